// Headless runner: runs the game in a given folder with SDL's dummy video
// driver on a fake clock and a fixed date, its sound mixed on that clock
// with no device, so a run is deterministic and as fast as the machine
// allows, then writes what it was asked for.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/time.h>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>
#include "base/display.h"
#include "base/dsl.h"
#include "base/surface.h"
#include "engine/frame.h"
#include "engine/shell.h"
#include "plat/audio.h"
#include "plat/clock.h"
#include "plat/codepage.h"
#include "plat/input.h"
#include "plat/msgbox.h"
#include "plat/savedir.h"
#include "plat/signals.h"
#include "plat/sysinfo.h"
#include "plat/testbackend.h"
#include "plat/video.h"
#include "plat/window.h"
#include "script/vm.h"
#include "tools/wavfile.h"

namespace {
// The runner's own statuses; none is the low byte of a game status.
enum : int {
    RUN_USAGE = 2,
    RUN_NOT_WRITTEN = 3,
    RUN_TIMEOUT = 4,
    RUN_SIGNAL = 5,
};
// 2000-01-01 00:00:00 UTC: the date every run starts at.
constexpr int64_t kFixedDate = 946684800;

long maxSteps = 0;
long steps = 0;
// --timeout: the run's whole time; --step-timeout: the time of one frame
// step, counted from the first step's start and again at each step's end.
// 0: none.
long timeLimit = 0;
long stepLimit = 0;
bool stepLimitArmed = false;
// When the --timeout limit falls, on the monotonic clock.
int64_t runDeadlineNs = 0;
std::string regsPath, pagePath, wavPath;
// The outputs by number, in the order of their options.
enum { OUT_REGS, OUT_PAGE, OUT_WAV, OUT_COUNT };
std::string* const outputPath[OUT_COUNT] = {&regsPath, &pagePath, &wavPath};
// The check found a link at an output's last name: its open follows it as
// the check did. A name that was no link is opened as none.
bool followLast[OUT_COUNT];
// The file each output was opened on, to keep the others off it.
bool outputOpened[OUT_COUNT];
struct stat outputFile[OUT_COUNT];
// Why an output's open was refused, for its line; null when it was not.
const char* outputRefused[OUT_COUNT];
// What the run reads before the game holds it open: the input files, the
// packs. An output on one would be written over before it is read.
struct stat readFiles[32];
int readCount = 0;
// An output is standard output's file: the runner's own lines go to
// standard error instead of into it.
bool linesToStderr = false;
bool dumped = false;
bool regsWritten = false;
bool pageWritten = false;
bool cutShort = false;
// Set by the first limit's alarm; the next frame step ends the run there.
volatile sig_atomic_t timedOut = 0;
// Set with it when that limit was --step-timeout's.
volatile sig_atomic_t stepLimitHit = 0;
// Set once the files were written: a second alarm then only exits.
volatile sig_atomic_t dumpDone = 0;
// How long a frame step may take to come back after a limit's alarm before
// the run ends without it.
constexpr unsigned kTimeoutGrace = 3;

// The sound follows the fake clock: each move of it mixes the frames the
// time passed holds at the output's rate, in pieces of a device buffer,
// each once the sound threads have done all they can without it. The
// origin is the clock when the output was first seen open.
constexpr int kMixPiece = 1024;
bool mixOpen = false;
uint64_t mixOriginNs = 0, lastClockNs = 0, framesMixed = 0;
// --wav: the mix as it plays, a WAV file whose header is kept up to date.
// The main thread alone writes it, and every signal that ends the run
// waits while it writes a piece and its header, so however the run ends
// (but by SIGKILL or a crash) the header gives the data that follows it.
int wavFd = -1;
bool wavFailed = false;
// The data reached the most a WAV file holds: the rest is not written.
bool wavFull = false;
// A write of it failed, and one line said how much it holds.
bool wavCutTold = false;
uint64_t wavBytes = 0;
int wavRate = 44100, wavChannels = 2;
pthread_t mainThread;

// A name from the command line or a file, as a terminal may show it.
std::string shown(const std::string& s) { return CPshownUtf8(s); }

void putLe(unsigned char* p, uint32_t v, int n)
{
    for (int i = 0; i < n; i++) p[i] = uint8_t(v >> (8 * i));
}

bool sameFileId(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

void noteReadFile(const std::string& path)
{
    struct stat st = {};
    if (readCount < int(std::size(readFiles)) && stat(path.c_str(), &st) == 0) readFiles[readCount++] = st;
}

// Whether the process has the file st open under a descriptor but skip
// (a pack, a save, the WAV), leaving out standard output's file (out).
// Async-signal-safe: system calls only.
bool heldOpen(const struct stat& st, int skip, const struct stat* out)
{
    auto held = [&](int fd) {
        struct stat o = {};
        return fd != skip && fstat(fd, &o) == 0 && sameFileId(o, st) && !(out && sameFileId(o, *out));
    };
    const int dir = open("/proc/self/fd", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) {
        for (int fd = 0; fd < 1024; fd++)
            if (held(fd)) return true;
        return false;
    }
    alignas(8) static char buf[4096];
    bool found = false;
    for (long n; !found && (n = syscall(SYS_getdents64, dir, buf, sizeof buf)) > 0;) {
        for (long at = 0; at < n && !found;) {
            const struct dirent64* e = reinterpret_cast<const struct dirent64*>(buf + at);
            at += e->d_reclen;
            int fd = 0;
            const char* c = e->d_name;
            for (; *c >= '0' && *c <= '9' && fd < 1 << 24; c++) fd = fd * 10 + (*c - '0');
            found = c != e->d_name && !*c && fd != dir && held(fd);
        }
    }
    close(dir);
    return found;
}

// Opens output i to be written from its start, checked on the file opened,
// so a name swapped after the check (for a link, a FIFO, another output)
// is caught: without blocking, without following a last link the check
// did not follow, and then only a plain file that no other output, no file
// the run reads and no standard error is. -1 when not opened, with
// outputRefused[i] saying why when it was refused.
// Async-signal-safe: the limit's alarm writes the registers too.
int openOutput(int i)
{
    static const char* const takenBy[OUT_COUNT] = {
        "it is the file --regs writes", "it is the file --page writes", "it is the file --wav writes"};
    static const char kNoPlainFile[] = "it is no plain file now (a FIFO, a device or a folder)";
    outputRefused[i] = nullptr;
    const int fd = open(outputPath[i]->c_str(),
                        O_WRONLY | O_CREAT | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (followLast[i] ? 0 : O_NOFOLLOW), 0644);
    if (fd < 0) {
        if (errno == ELOOP && !followLast[i]) outputRefused[i] = "it is a link now, where the check found none";
        else if (errno == ENXIO) outputRefused[i] = kNoPlainFile;
        return -1;
    }
    struct stat st = {}, out = {}, err = {};
    const bool hasOut = fstat(1, &out) == 0;
    const char* why = nullptr;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) why = kNoPlainFile;
    for (int j = 0; j < OUT_COUNT && !why; j++)
        if (j != i && outputOpened[j] && sameFileId(outputFile[j], st)) why = takenBy[j];
    if (!why && fstat(2, &err) == 0 && sameFileId(err, st)) why = "it is standard error's file, where the runner's lines go";
    for (int k = 0; k < readCount && !why; k++)
        if (sameFileId(readFiles[k], st)) why = "it is a file the game reads";
    if (!why && heldOpen(st, fd, hasOut ? &out : nullptr)) why = "it is a file the run holds open";
    const int flags = why ? -1 : fcntl(fd, F_GETFL);
    if (why || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0 || ftruncate(fd, 0) != 0) {
        close(fd);
        outputRefused[i] = why;
        return -1;
    }
    if (hasOut && sameFileId(out, st)) linesToStderr = true;
    outputOpened[i] = true;
    outputFile[i] = st;
    return fd;
}

// The signals whose default is to end the process, but the faults
// (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS: left to the
// system and the sanitizers) and SIGXFSZ (ignored: a write past the file
// size limit fails instead): their handlers end the run.
const int kEndSignals[] = {SIGHUP,  SIGINT,    SIGQUIT, SIGTERM, SIGALRM, SIGUSR1, SIGUSR2,
                           SIGPIPE, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT, SIGXCPU};

sigset_t endSignals()
{
    sigset_t s;
    sigemptyset(&s);
    for (int sig : kEndSignals) sigaddset(&s, sig);
    for (int sig = SIGRTMIN; sig <= SIGRTMAX; sig++) sigaddset(&s, sig);
    return s;
}

// The handlers run on the main thread: one that came to another thread
// goes there, to wait while the main thread writes the WAV file.
bool onMainThread(int sig)
{
    if (pthread_equal(pthread_self(), mainThread)) return true;
    pthread_kill(mainThread, sig);
    return false;
}

// How many of the n bytes went to the file at at: n, or fewer where a
// write failed (a full disk, a file size limit).
size_t writeAt(int fd, const void* data, size_t n, off_t at)
{
    const unsigned char* p = (const unsigned char*)data;
    size_t done = 0;
    while (done < n) {
        const ssize_t k = pwrite(fd, p + done, n - done, at + off_t(done));
        if (k <= 0) break;
        done += size_t(k);
    }
    return done;
}

void wavHeader()
{
    unsigned char h[WAV_HEADER_BYTES];
    WAVputHeader(h, wavRate, wavChannels, wavBytes);
    if (writeAt(wavFd, h, sizeof h, 0) != sizeof h) wavFailed = true;
}

void wavAppend(const int16_t* pcm, int frames)
{
    if (wavFd < 0 || wavFailed || wavFull) return;
    unsigned char buf[kMixPiece * 2 * 2];
    const uint32_t align = uint32_t(wavChannels) * 2;
    const size_t n = size_t(WAVroom(wavBytes, uint64_t(frames) * align, align));
    for (size_t i = 0; i < n / 2; i++) putLe(buf + 2 * i, uint16_t(pcm[i]), 2);
    const sigset_t ends = endSignals();
    sigset_t old;
    pthread_sigmask(SIG_BLOCK, &ends, &old);
    const size_t done = writeAt(wavFd, buf, n, off_t(WAV_HEADER_BYTES + wavBytes));
    const int why = errno;
    if (done < n) {
        // Cut short (a full disk, the file size limit): the file keeps the
        // whole frames written, and the header gives exactly those.
        wavFailed = true;
        const int cut = ftruncate(wavFd, off_t(WAV_HEADER_BYTES + wavBytes + done / align * align));
        (void)cut;
    }
    wavBytes += done / align * align;
    wavHeader();
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    if (done < n) {
        wavCutTold = true;
        std::fprintf(stderr, "runner: %s holds the first %.0f seconds of the sound only: %s\n",
                     shown(wavPath).c_str(), double(wavBytes / align) / wavRate, std::strerror(why));
        return;
    }
    if (n < uint64_t(frames) * align) {
        wavFull = true;
        std::fprintf(stderr,
                     "runner: %s holds the first %.0f seconds of the sound only: a WAV file holds at most 4 GiB\n",
                     shown(wavPath).c_str(), double(wavBytes / align) / wavRate);
    }
}

void onClockMoved()
{
    const uint64_t now = PLATperfCounter();
    int rate = 0, channels = 0;
    if (!AUDoutputFormat(&rate, &channels) || rate <= 0) {
        mixOpen = false;
        lastClockNs = now;
        return;
    }
    if (!mixOpen) {
        // Opened in the step that ran at the clock's last reading.
        mixOpen = true;
        mixOriginNs = lastClockNs;
        framesMixed = 0;
        if (wavBytes == 0) {
            wavRate = rate;
            wavChannels = channels;
        }
    }
    lastClockNs = now;
    const uint64_t t = now - mixOriginNs;
    const uint64_t due = t / 1000000000u * uint64_t(rate) + t % 1000000000u * uint64_t(rate) / 1000000000u;
    static int16_t piece[kMixPiece * 2];
    while (framesMixed < due) {
        const int n = int(std::min<uint64_t>(kMixPiece, due - framesMixed));
        AUDsettle();
        AUDmix(piece, n);
        // What the mix woke is done before the positions are read.
        AUDsettle();
        DSLpoll();
        if (channels == wavChannels) wavAppend(piece, n);
        framesMixed += uint64_t(n);
    }
}

// Input from --input: each event goes to the platform's event queue at the
// start of its frame step, before the step's input update.
struct InputEvent {
    long frame;
    int kind;  // 0 pointer move, 1 mouse button, 2 key, 3 window close, 4 wheel
    int a, b;  // x, y; button, down; key code, down; notches
};
std::vector<InputEvent> inputs;
size_t nextInput = 0;
long inputStep = 0;

// Key names an --input line may give in place of an engine key code, beside
// the letters, Digit0-Digit9, F1-F12 and Kp0-Kp9 of keyCode().
struct KeyName {
    const char* name;
    uint8_t code;
};
const KeyName keyNames[] = {
    {"Escape", 0x01}, {"Esc", 0x01}, {"Return", 0x1C}, {"Enter", 0x1C}, {"Space", 0x39},
    {"Backspace", 0x0E}, {"Tab", 0x0F}, {"Left", 0xCB}, {"Right", 0xCD}, {"Up", 0xC8},
    {"Down", 0xD0}, {"Home", 0xC7}, {"End", 0xCF}, {"PageUp", 0xC9}, {"PageDown", 0xD1},
    {"Insert", 0xD2}, {"Delete", 0xD3}, {"Ctrl", 0x1D}, {"LCtrl", 0x1D}, {"RCtrl", 0x9D},
    {"Shift", 0x2A}, {"LShift", 0x2A}, {"RShift", 0x36}, {"Alt", 0x38}, {"LAlt", 0x38},
    {"RAlt", 0xB8}, {"CapsLock", 0x3A}, {"NumLock", 0x45}, {"ScrollLock", 0x46},
    {"Minus", 0x0C}, {"Equals", 0x0D}, {"LeftBracket", 0x1A}, {"RightBracket", 0x1B},
    {"Semicolon", 0x27}, {"Apostrophe", 0x28}, {"Grave", 0x29}, {"Backslash", 0x2B},
    {"Comma", 0x33}, {"Period", 0x34}, {"Slash", 0x35}, {"KpEnter", 0x9C},
    {"KpPlus", 0x4E}, {"KpMinus", 0x4A}, {"KpMultiply", 0x37}, {"KpDivide", 0xB5},
    {"KpPeriod", 0x53},
};

bool sameName(const std::string& a, const char* b)
{
    size_t i = 0;
    for (; i < a.size() && b[i]; i++)
        if (std::tolower((unsigned char)a[i]) != std::tolower((unsigned char)b[i])) return false;
    return i == a.size() && !b[i];
}

// An engine key code in C notation or a key name (any case); 0 for neither.
int keyCode(const std::string& s)
{
    char* end = nullptr;
    const long n = std::strtol(s.c_str(), &end, 0);
    if (!s.empty() && std::isdigit((unsigned char)s[0])) return *end || n < 1 || n > 0xFF ? 0 : int(n);
    for (const KeyName& k : keyNames)
        if (sameName(s, k.name)) return k.code;
    // Letters by their rows on the keyboard.
    static const char* const rows[] = {"QWERTYUIOP", "ASDFGHJKL", "ZXCVBNM"};
    static const int rowStart[] = {0x10, 0x1E, 0x2C};
    if (s.size() == 1)
        for (int r = 0; r < 3; r++)
            if (const char* at = std::strchr(rows[r], std::toupper((unsigned char)s[0])); at && *at)
                return rowStart[r] + int(at - rows[r]);
    auto numbered = [&](const char* prefix, int* v) {
        const size_t len = std::strlen(prefix);
        if (s.size() <= len || !sameName(s.substr(0, len), prefix)) return false;
        char* e = nullptr;
        const std::string tail = s.substr(len);
        if (!std::isdigit((unsigned char)tail[0])) return false;
        const long d = std::strtol(tail.c_str(), &e, 10);
        if (*e || d > 99) return false;
        *v = int(d);
        return true;
    };
    int d = 0;
    if (numbered("Digit", &d) && d <= 9) return d == 0 ? 0x0B : 0x01 + d;
    if (numbered("F", &d) && d >= 1 && d <= 12) return d <= 10 ? 0x3A + d : 0x56 + (d - 10);
    static const uint8_t pad[] = {0x52, 0x4F, 0x50, 0x51, 0x4B, 0x4C, 0x4D, 0x47, 0x48, 0x49};
    if (numbered("Kp", &d) && d <= 9) return pad[d];
    return 0;
}

// What is wrong with the first bad input line: its number, the word and why.
struct BadInput {
    long line = 0;
    std::string word;  // the bad word; "" when one is missing
    std::string why;   // "is not ...", or what is missing
};

// Reads lines "FRAME mouse move X Y", "FRAME mouse wheel N",
// "FRAME button down|up N", "FRAME key down|up KEY" or "FRAME window close"
// (numbers in C notation); blank lines and lines starting with '#' are
// skipped. 0 with the first bad line in bad.
int readInput(const std::string& path, bool* opened, BadInput* bad)
{
    std::ifstream f(path);
    *opened = bool(f);
    if (!f) return 0;
    noteReadFile(path);
    std::string line;
    long n = 0;
    auto refuse = [&](const std::string& word, const std::string& why) {
        *bad = BadInput{n, word, why};
        return 0;
    };
    // A whole number of the line in C notation; 0 when it is none.
    auto number = [](const std::string& w, long* v) {
        char* end = nullptr;
        *v = std::strtol(w.c_str(), &end, 0);
        return !w.empty() && !*end;
    };
    while (std::getline(f, line)) {
        n++;
        std::istringstream in(line);
        std::string frame, what, how, x, y;
        if (!(in >> frame) || frame[0] == '#') continue;
        InputEvent e{0, 0, 0, 0};
        if (!number(frame, &e.frame) || e.frame < 1) return refuse(frame, "is not a frame number (1 or more)");
        if (!(in >> what)) return refuse("", "an event is missing after the frame number");
        const bool mouse = what == "mouse", button = what == "button", key = what == "key", window = what == "window";
        if (!mouse && !button && !key && !window) return refuse(what, "is not mouse, button, key or window");
        if (!(in >> how)) return refuse("", "a word is missing after \"" + what + "\"");
        if (window && how != "close") return refuse(how, "is not close (window close)");
        if (mouse && how != "move" && how != "wheel") return refuse(how, "is not move or wheel (mouse move X Y, mouse wheel N)");
        if ((button || key) && how != "down" && how != "up") return refuse(how, "is not down or up");
        if (!window && !(in >> x)) return refuse("", "a value is missing after \"" + what + " " + how + "\"");
        const bool move = mouse && how == "move";
        if (move && !(in >> y)) return refuse("", "a value is missing after \"mouse move " + shown(x) + "\"");
        if (std::string extra; in >> extra) return refuse(extra, "is one word too many");
        long a = 0, b = 0;
        if (window) {
            e = InputEvent{e.frame, 3, 0, 0};
        } else if (key) {
            const int code = keyCode(x);
            if (!code) return refuse(x, "is not a key name or code (0x01 to 0xFF)");
            e = InputEvent{e.frame, 2, code, how == "down" ? 1 : 0};
        } else if (!number(x, &a)) {
            return refuse(x, "is not a number");
        } else if (how == "wheel") {
            if (a == 0 || a < -100 || a > 100) return refuse(x, "is not a wheel step (-100 to 100, not 0)");
            e = InputEvent{e.frame, 4, int(a), 0};
        } else if (move) {
            if (!number(y, &b)) return refuse(y, "is not a number");
            e = InputEvent{e.frame, 0, int(std::clamp(a, -100000L, 100000L)), int(std::clamp(b, -100000L, 100000L))};
        } else {
            if (a < 0 || a > 2) return refuse(x, "is not a mouse button (0 to 2)");
            e = InputEvent{e.frame, 1, int(a), how == "down" ? 1 : 0};
        }
        inputs.push_back(e);
    }
    std::stable_sort(inputs.begin(), inputs.end(), [](const InputEvent& l, const InputEvent& r) { return l.frame < r.frame; });
    return 1;
}

// Alt keys the input holds down, for Alt+Enter.
bool altDown[2];

// A window takes Alt+Enter between two frame steps: its procedure switches
// the screen and arms the cool-down, so the next input update drops that
// Return. Posted inside the step, the switch would come only after the
// game saw the Return: the messages up to it are handled here, as long as
// they are ones keys and the pointer make; a close waits for the loop.
void takeScreenSwitch()
{
    PlatMsg m;
    while (PLATpeekMessage(&m) &&
           (m.message == WM_SYSKEYDOWN || m.message == WM_SETCURSOR || m.message == WM_MOUSEWHEEL)) {
        PLATgetMessage(&m);
        PLATdispatchMessage(&m);
        if (m.message == WM_SYSKEYDOWN && m.wParam == VK_RETURN) return;
    }
}

// At the first logic frame of step s: the events of frame s reach the queue
// and are taken from it at once, so this step's input update sees them.
void postInput()
{
    const long frame = steps + 1;
    if (inputStep == frame) return;
    inputStep = frame;
    bool posted = false, altEnter = false;
    for (; nextInput < inputs.size() && inputs[nextInput].frame <= frame; nextInput++) {
        const InputEvent& e = inputs[nextInput];
        if (e.kind == 0) PLATpostMouseMove(e.a, e.b);
        else if (e.kind == 1) PLATpostMouseButton(e.a, e.b);
        else if (e.kind == 2 && PLATpostKey(e.a, e.b)) {
            if (e.a == 0x38 || e.a == 0xB8) altDown[e.a == 0xB8] = e.b != 0;
            altEnter |= e.a == 0x1C && e.b && (altDown[0] || altDown[1]);
        } else if (e.kind == 4) PLATpostMouseWheel(e.a);
        else if (e.kind == 3) PLATpostQuit();
        posted = true;
    }
    if (posted) PLATpumpEvents();
    if (altEnter) takeScreenSwitch();
}

void usage(FILE* to)
{
    std::fprintf(to,
        "usage: runner GAME_FOLDER [options]\n"
        "Runs the game in GAME_FOLDER headless: SDL's dummy video driver, no sound\n"
        "device, a fake clock and a fixed date (2000-01-01 00:00 UTC), no\n"
        "single-instance lock, no waiting for the screen; two runs of the same game\n"
        "give the same results.\n"
        "  --frames N        stop after N frame steps (N from 1 to 2147483647;\n"
        "                    without it the run lasts until the game ends)\n"
        "  --timeout SECONDS end the run after that much wall-clock time (1 to 2147483647)\n"
        "  --step-timeout SECONDS\n"
        "                    end the run when one frame step goes on that long\n"
        "                    (1 to 2147483647): a step that never ends, however slow\n"
        "                    the machine; the start-up before the first is --timeout's\n"
        "  --regs FILE       write the register file: 5000 little-endian signed\n"
        "                    32-bit words, register 0 first (20000 bytes)\n"
        "  --page FILE       write the display page as a PNG\n"
        "  --wav FILE        write the sound as the run mixes it: a WAV file of the\n"
        "                    output's format (44.1 kHz, stereo, 16-bit), its header\n"
        "                    kept up to date however the run ends; at the 4 GiB a\n"
        "                    WAV file holds (about 6 h 45 min) the rest is left out\n"
        "                    with one line; --regs, --page and --wav name three files\n"
        "  --input FILE      feed input events, one a line (blank lines and lines\n"
        "                    starting with # are skipped); each reaches the input\n"
        "                    update of frame step FRAME (from 1), in file order:\n"
        "                      FRAME mouse move X Y    the pointer to window pixel X, Y\n"
        "                      FRAME mouse wheel N     N notches, + away from you, - toward\n"
        "                      FRAME button down|up N  0 left, 1 right, 2 middle\n"
        "                      FRAME key down|up KEY   an engine key code (0x1C) or a name\n"
        "                      FRAME window close      the close box\n"
        "                    A key carries the modifiers held down before it, as on a\n"
        "                    keyboard: \"5 key down Alt\", \"5 key down Return\" is\n"
        "                    Alt+Enter, which switches the screen as in a window:\n"
        "                    the game never sees that Return. KEY names (any case):\n"
        "                    A to Z, Digit0 to Digit9, F1 to F12, Kp0 to Kp9,\n");
    // The rest of the names, from the table the lines are read with.
    int col = 0;
    for (const KeyName& k : keyNames) {
        const int len = int(std::strlen(k.name)) + 1;
        if (col == 0 || col + len > 78) {
            std::fprintf(to, "%s                   ", col ? "\n" : "");
            col = 19;
        }
        std::fprintf(to, " %s", k.name);
        col += len;
    }
    std::fprintf(to,
        "\n"
        "  --save-dir DIR    keep the game's saves in DIR (made with mode 0700 at\n"
        "                    the first write) in place of $SORANO_SAVE_DIR, else\n"
        "                    $XDG_DATA_HOME/sorano, else ~/.local/share/sorano\n"
        "  --msgbox N        answer every message box with N (1 OK, 2 Cancel,\n"
        "                    3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No); without it\n"
        "                    each box answers Cancel, No or Abort where it has one, else OK;\n"
        "                    a box without button N answers so too\n"
        "The sound is mixed on the fake clock: a frame step that moves it by T ms\n"
        "mixes the sound of T ms, and what streams fills its ring before the mix\n"
        "goes on, so play positions, sound ends and the --wav bytes repeat too.\n"
        "Relative FILE and DIR paths are taken from the folder the runner was started in.\n"
        "The files are written when the game stops (at the end, after N steps, or at\n"
        "a --timeout or --step-timeout limit: then after the frame step under way, or\n"
        "without the page when that step does not end within a few seconds).\n"
        "Each message box answered is reported on standard error with its caption\n"
        "and text. Prints the exit status and the steps run (on standard error\n"
        "when an output is standard output's file), and exits with the status's\n"
        "low byte:\n"
        "  0x01 another instance runs       0x10 (0x8010) COM failed\n"
        "  0x11 (0xC011) environment failed 0x12 (0xE812) no window\n"
        "  0x13 (0xE813) system start failed 0x20 (0x6820) normal end\n"
        "or with a status of its own:\n"
        "  2 bad arguments   3 a FILE asked for was not written\n"
        "  4 a --timeout or --step-timeout limit ended the run\n"
        "  5 a signal ended the run (SIGINT, SIGTERM, SIGHUP, SIGQUIT, ...)\n");
}

// A decimal number from first to last; nothing else.
bool parseInRange(const char* s, long first, long last, long* out)
{
    if (!s || !*s) return false;
    int64_t v = 0;
    for (const char* p = s; *p; p++) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
        if (v > last) return false;
    }
    if (v < first) return false;
    *out = long(v);
    return true;
}

// A positive decimal number that fits 31 bits; nothing else.
bool parseCount(const char* s, long* out) { return parseInRange(s, 1, INT32_MAX, out); }

// Output paths stay where the runner was started: the engine changes the
// current folder to the game's.
bool absolutePath(const char* path, std::string* out)
{
    if (!path[0]) return false;
    if (path[0] == '/') {
        *out = path;
        return true;
    }
    char* cwd = getcwd(nullptr, 0);
    if (!cwd) return false;
    *out = std::string(cwd) + "/" + path;
    std::free(cwd);
    return true;
}

// Signal handlers: write and _exit only.
void say(const char* text)
{
    ssize_t n = write(2, text, std::strlen(text));
    (void)n;
}
void onStopSignal(int sig)
{
    if (!onMainThread(sig)) return;
    say("runner: stopped by a signal\n");
    _exit(RUN_SIGNAL);
}
bool writeRegs();

// Async-signal-safe: the alarm reads it too.
int64_t monotonicNs()
{
    struct timespec t = {};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

const char* limitName() { return stepLimitHit ? "--step-timeout" : "--timeout"; }

// The step limit from now, or the --timeout limit where that falls sooner.
// The alarm is held back meanwhile: one that fell just before would lose
// its grace to the new count.
void armStepLimit()
{
    sigset_t alrm, old;
    sigemptyset(&alrm);
    sigaddset(&alrm, SIGALRM);
    sigprocmask(SIG_BLOCK, &alrm, &old);
    if (!timedOut) {
        int64_t ns = int64_t(stepLimit) * 1000000000;
        // To the microsecond, so that counting again leaves that limit where it was.
        if (timeLimit > 0) ns = std::max<int64_t>(std::min(ns, runDeadlineNs - monotonicNs()), 1000);
        struct itimerval t = {};
        t.it_value.tv_sec = time_t(ns / 1000000000);
        t.it_value.tv_usec = suseconds_t(ns % 1000000000 / 1000);
        setitimer(ITIMER_REAL, &t, nullptr);
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

// The first alarm asks the next frame step to end the run with the files
// written; a second one comes when no step came back in time.
void onAlarm(int sig)
{
    if (!onMainThread(sig)) return;
    if (!timedOut) {
        // The run's own limit is named where both fall at once.
        stepLimitHit = stepLimit > 0 && !(timeLimit > 0 && monotonicNs() >= runDeadlineNs - 10000000);
        timedOut = 1;
        alarm(kTimeoutGrace);
        return;
    }
    if (dumpDone) {
        say("runner: the ");
        say(limitName());
        say(" limit ended the run while the game stopped\n");
        _exit(RUN_TIMEOUT);
    }
    // Which script held the step, and where: a loop that never waits, mostly.
    // Shown as every line is (on one line, escaped), by plain loops over a
    // table built at the start.
    static char place[600];
    static char shown[sizeof place * 4];
    CPshowAnsi(place, SCRrunningPlace(place, sizeof place), CPshowLocaleUtf8(), shown, sizeof shown);
    say("runner: the ");
    say(limitName());
    say(" limit ended the run inside a frame step (");
    say(shown);
    say(")\n");
    if (!regsPath.empty() && !writeRegs()) {
        say("runner: registers not written");
        if (outputRefused[OUT_REGS]) {
            say(": ");
            say(outputRefused[OUT_REGS]);
        }
        say("\n");
    }
    if (!pagePath.empty()) say("runner: page not written: the frame step did not end\n");
    _exit(RUN_TIMEOUT);
}
// A stop's handler holds back the other signals that end the run, so a
// burst of them says its line once; the alarm's stays open to them.
void catchSignal(int sig, void (*fn)(int))
{
    struct sigaction sa = {};
    sa.sa_handler = fn;
    if (fn == onStopSignal) sa.sa_mask = endSignals();
    else sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
}

// A box's text as one line: its own last line ends are dropped.
std::string oneLine(const char* sjis)
{
    std::string s = sjis ? sjis : "";
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return CPshownAnsi(s);
}

void boxSeen(const char* text, const char* caption, uint32_t, int answer)
{
    std::fprintf(stderr, "runner: message box \"%s\": %s (answered %d)\n", oneLine(caption).c_str(),
                 oneLine(text).c_str(), answer);
}

// Plain system calls only: the limit's alarm writes the file too.
bool writeRegs()
{
    static unsigned char buf[REG_COUNT * 4];
    for (int i = 0; i < REG_COUNT; i++) {
        uint32_t v = uint32_t(RegisterFile[i]);
        buf[i * 4] = uint8_t(v);
        buf[i * 4 + 1] = uint8_t(v >> 8);
        buf[i * 4 + 2] = uint8_t(v >> 16);
        buf[i * 4 + 3] = uint8_t(v >> 24);
    }
    const int fd = openOutput(OUT_REGS);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < sizeof buf) {
        const ssize_t n = write(fd, buf + done, sizeof buf - done);
        if (n <= 0) break;
        done += size_t(n);
    }
    return close(fd) == 0 && done == sizeof buf;
}

bool writePage()
{
    // No page: the file is not opened, as a page written by name.
    if (!DXGLisSurfValid(SURF_PAGE0)) return false;
    const int fd = openOutput(OUT_PAGE);
    FILE* f = fd < 0 ? nullptr : fdopen(fd, "wb");
    if (!f) {
        if (fd >= 0) close(fd);
        return false;
    }
    const bool ok = DXGLdumpPageToFile(0, f) != 0;
    if (std::fclose(f) == 0 && ok) return true;
    // As a page written by name: none is left half written, where the
    // name still gives the file.
    struct stat now = {};
    if ((followLast[OUT_PAGE] ? stat : lstat)(pagePath.c_str(), &now) == 0 && sameFileId(now, outputFile[OUT_PAGE]))
        unlink(pagePath.c_str());
    return false;
}

void dumpAll()
{
    if (dumped) return;
    dumped = true;
    if (!regsPath.empty()) regsWritten = writeRegs();
    if (!pagePath.empty()) pageWritten = writePage();
    dumpDone = 1;
}

void probe(int stage)
{
    if (stage == PROBE_LOGIC_FRAME) {
        if (stepLimit > 0 && !stepLimitArmed) {
            stepLimitArmed = true;
            armStepLimit();
        }
        postInput();
    } else if (stage == PROBE_STOP) {
        // The display still exists at the start of the stop.
        dumpAll();
    } else if (stage == PROBE_STEP_DONE) {
        steps++;
        if (stepLimit > 0) armStepLimit();
        if ((timedOut || (maxSteps > 0 && steps >= maxSteps)) && !cutShort && PLATisWindow(AppState.window)) {
            cutShort = true;
            dumpAll();
            // Closed from outside: the window procedure runs the close path.
            PLATdestroyWindow(AppState.window);
        }
    }
}

// The folder of a path as the system finds it, and its last name; the
// path itself where the folder is not there.
std::string fileKey(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    const std::string dir = path.substr(0, slash == 0 ? 1 : slash);
    char* real = realpath(dir.c_str(), nullptr);
    if (!real) return path;
    std::string key = std::string(real) + (std::strcmp(real, "/") ? "/" : "") + path.substr(slash + 1);
    std::free(real);
    return key;
}

// The path a write to path creates: through a link to a file not there
// yet, the link's target (a relative one from the link's folder), link
// after link as the system follows them.
std::string createdPath(std::string path)
{
    for (int hops = 0; hops < 40; hops++) {
        struct stat st = {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) break;
        std::vector<char> to(size_t(st.st_size > 0 ? st.st_size : 255) + 2);
        const ssize_t n = readlink(path.c_str(), to.data(), to.size());
        if (n <= 0 || size_t(n) >= to.size()) break;
        const std::string target(to.data(), size_t(n));
        path = target[0] == '/' ? target : path.substr(0, path.find_last_of('/') + 1) + target;
    }
    return path;
}

// Two outputs that would write one file: one that is there under both
// names (device and inode: also through links), or one path, also where a
// link names a file not there yet.
bool sameFile(const std::string& a, const std::string& b)
{
    struct stat sa = {}, sb = {};
    const bool hasA = stat(a.c_str(), &sa) == 0, hasB = stat(b.c_str(), &sb) == 0;
    if (hasA && hasB) return sameFileId(sa, sb);
    return hasA == hasB && fileKey(createdPath(a)) == fileKey(createdPath(b));
}

// An output that is there must be a plain file: a FIFO would hold the run
// in its open for good, and a device or folder takes no file.
bool plainOrAbsent(const std::string& path)
{
    struct stat st = {};
    return stat(path.c_str(), &st) != 0 || S_ISREG(st.st_mode);
}

int misuse(const std::string& what, const char* arg)
{
    std::fprintf(stderr, "runner: %s%s%s%s (runner --help shows the usage)\n", what.c_str(), arg ? " \"" : "",
                 arg ? shown(arg).c_str() : "", arg ? "\"" : "");
    return RUN_USAGE;
}
}

int main(int argc, char** argv)
{
    mainThread = pthread_self();
    const char* game = nullptr;
    int answer = 0;
    // The output options as given, for a line that names them.
    const char* given[3] = {};
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        bool more = i + 1 < argc;
        if (a == "--help" || a == "-h") {
            usage(stdout);
            return 0;
        } else if (a == "--frames" || a == "--timeout" || a == "--step-timeout" || a == "--regs" || a == "--page" ||
                   a == "--msgbox" || a == "--save-dir" || a == "--input" || a == "--wav") {
            if (!more) return misuse("a value is missing after", argv[i]);
            const char* v = argv[++i];
            if (a == "--frames") {
                if (!parseCount(v, &maxSteps)) return misuse("--frames takes a positive decimal number, not", v);
            } else if (a == "--timeout") {
                if (!parseCount(v, &timeLimit)) return misuse("--timeout takes a positive decimal number of seconds, not", v);
            } else if (a == "--step-timeout") {
                if (!parseCount(v, &stepLimit))
                    return misuse("--step-timeout takes a positive decimal number of seconds, not", v);
            } else if (a == "--regs") {
                if (!absolutePath(v, &regsPath)) return misuse("cannot use the register file path", v);
                given[0] = v;
            } else if (a == "--page") {
                if (!absolutePath(v, &pagePath)) return misuse("cannot use the page file path", v);
                given[1] = v;
            } else if (a == "--wav") {
                if (!absolutePath(v, &wavPath)) return misuse("cannot use the sound file path", v);
                given[2] = v;
            } else if (a == "--input") {
                bool opened = false;
                BadInput bad;
                const int read = readInput(v, &opened, &bad);
                if (!opened) return misuse("cannot read the input file", v);
                if (!read) {
                    // The word first, then where it stands, then what a line holds.
                    const std::string what = bad.word.empty() ? bad.why : "\"" + shown(bad.word) + "\" " + bad.why;
                    std::fprintf(stderr,
                                 "runner: %s, in \"%s\" line %ld (an input line is FRAME mouse move X Y | "
                                 "mouse wheel N | button down|up N | key down|up KEY | window close; "
                                 "runner --help shows the key names)\n",
                                 what.c_str(), shown(v).c_str(), bad.line);
                    return RUN_USAGE;
                }
            } else if (a == "--save-dir") {
                std::string dir;
                if (!absolutePath(v, &dir)) return misuse("cannot use the save folder path", v);
                // The engine and anything it starts find it where they always look.
                setenv(SAVE_DIR_SETTING, dir.c_str(), 1);
            } else {
                long n = 0;
                if (!parseInRange(v, 1, 7, &n)) return misuse("--msgbox takes an answer from 1 to 7, not", v);
                answer = int(n);
            }
        } else if (!game && a.size() && a[0] != '-') {
            game = argv[i];
        } else {
            return misuse("unknown argument", argv[i]);
        }
    }
    if (!game) return misuse("no GAME_FOLDER given", nullptr);
    // Each output is written whole in its turn: one file for two would
    // keep only the last.
    {
        const std::string* paths[3] = {&regsPath, &pagePath, &wavPath};
        static const char* const names[3] = {"--regs", "--page", "--wav"};
        for (int i = 0; i < 3; i++)
            for (int j = i + 1; j < 3; j++)
                if (given[i] && given[j] && sameFile(*paths[i], *paths[j])) {
                    const std::string what = std::string(names[i]) + " and " + names[j] + " name one file, \"" +
                                             shown(given[i]) + "\" and";
                    return misuse(what, given[j]);
                }
        for (int i = 0; i < 3; i++)
            if (given[i] && !plainOrAbsent(*paths[i]))
                return misuse(std::string(names[i]) + " names no plain file (a FIFO, a device or a folder):", given[i]);
        for (int k = 0; const char* pack = SYSstartPackName(k); k++) noteReadFile(std::string(game) + "/" + pack);
        // Standard output may be one (the runner's lines then go to
        // standard error), standard error may not. Each open checks again
        // on what it opened.
        struct stat out = {}, err = {};
        const bool hasOut = fstat(1, &out) == 0, hasErr = fstat(2, &err) == 0;
        for (int i = 0; i < 3; i++) {
            if (!given[i]) continue;
            struct stat st = {};
            followLast[i] = lstat(paths[i]->c_str(), &st) == 0 && S_ISLNK(st.st_mode);
            if (stat(paths[i]->c_str(), &st) != 0) continue;
            if (hasErr && sameFileId(st, err))
                return misuse(std::string(names[i]) + " names standard error's file, where the runner's lines go:",
                              given[i]);
            if (hasOut && sameFileId(st, out)) linesToStderr = true;
            for (int k = 0; k < readCount; k++)
                if (sameFileId(st, readFiles[k]))
                    return misuse(std::string(names[i]) + " names a file the game reads:", given[i]);
        }
    }

    CPshowPrepare();
    // Every signal that ends the run ends it in a handler, which waits for
    // the WAV file's piece and header. One ignored at the start (nohup, a
    // caller that takes EPIPE) stays ignored; SIGINT and SIGTERM always stop.
    const sigset_t ends = endSignals();
    for (int sig = 1; sig < NSIG; sig++) {
        if (!sigismember(&ends, sig)) continue;
        struct sigaction was = {};
        sigaction(sig, nullptr, &was);
        if (sig == SIGALRM && (timeLimit > 0 || stepLimit > 0)) catchSignal(sig, onAlarm);
        else if (sig == SIGINT || sig == SIGTERM || was.sa_handler != SIG_IGN) catchSignal(sig, onStopSignal);
    }
    PLATignoreFileSizeSignal();
    if (timeLimit > 0) {
        runDeadlineNs = monotonicNs() + int64_t(timeLimit) * 1000000000;
        alarm(unsigned(timeLimit));
    }
    // A runner started with these blocked still answers them; one that
    // arrived before the handlers were in place is taken now.
    sigprocmask(SIG_UNBLOCK, &ends, nullptr);
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The date is read in local time too: one zone for every run.
    setenv("TZ", "UTC0", 1);
    tzset();
    PLATsetProgramFolder(game);
    if (!wavPath.empty()) {
        wavFd = openOutput(OUT_WAV);
        if (wavFd >= 0) wavHeader();
        else wavFailed = true;
    }
    PLATsetFakeClock(1, 0);
    // No device: the run's clock drives the mixer, and the positions are
    // polled after each piece it mixes.
    AUDsetManual(1);
    DSLsetPollByHand(1);
    PLATsetFakeClockListener(onClockMoved);
    PLATsetFixedDate(1, kFixedDate);
    PLATvideoAllowVsync(0);
    PLATsetMessageBoxHeadless(1);
    PLATsetMessageBoxAnswer(answer);
    sysNoInstanceLock = 1;
    static PlatTestBackend backend{};
    backend.boxSeen = boxSeen;
    backend.probe = probe;
    // Movies decode on the frame step, so a run repeats frame for frame.
    backend.movieSync = 1;
    PLATinstallTestBackend(&backend);
    int status = WinMain(nullptr, nullptr, "", 1);
    PLATinstallTestBackend(nullptr);
    // A start that failed never stopped: the registers are still worth writing.
    if (!regsPath.empty() && !dumped) regsWritten = writeRegs();
    const char* why = SYSstartFailure();
    if (why[0]) std::fprintf(stderr, "runner: %s\n", CPshownUtf8(why).c_str());
    std::fprintf(linesToStderr ? stderr : stdout, "status 0x%04X\nsteps %ld\n", unsigned(status), steps);
    int code = status & 0xFF;
    auto notWritten = [&](const char* what, int i) {
        const char* refused = outputRefused[i];
        std::fprintf(stderr, "runner: %s not written to %s%s%s\n", what, shown(*outputPath[i]).c_str(),
                     refused ? ": " : "", refused ? refused : "");
        code = RUN_NOT_WRITTEN;
    };
    if (!regsPath.empty() && !regsWritten) notWritten("registers", OUT_REGS);
    if (!pagePath.empty() && !pageWritten) notWritten("page", OUT_PAGE);
    if (!wavPath.empty() && (wavFailed || close(wavFd) != 0)) {
        if (!wavCutTold) notWritten("sound", OUT_WAV);
        code = RUN_NOT_WRITTEN;
    }
    if (timedOut) {
        std::fprintf(stderr, "runner: the %s limit ended the run after %ld steps\n", limitName(), steps);
        code = RUN_TIMEOUT;
    }
    // Worker threads a failed start left running end with the process.
    std::fflush(nullptr);
    std::quick_exit(code);
}
