#include "plat/msgbox.h"
#include <SDL.h>
#include <pthread.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include "plat/signals.h"
#include "plat/sysinfo.h"

namespace {
int setAnswer = 0;
int forceHeadless = 0;
int shown = 0;
std::string lastText;

struct BoxKind {
    int count;
    int ids[3];
    const char* labels[3];
    int safe;
};
// Button results: 1 OK, 2 Cancel, 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No.
const BoxKind kinds[6] = {
    {1, {1}, {"OK"}, 1},
    {2, {1, 2}, {"OK", "Cancel"}, 2},
    {3, {3, 4, 5}, {"Abort", "Retry", "Ignore"}, 3},
    {3, {6, 7, 2}, {"Yes", "No", "Cancel"}, 2},
    {2, {6, 7}, {"Yes", "No"}, 7},
    {2, {4, 2}, {"Retry", "Cancel"}, 2},
};

// SDL shows a desktop box in a process it forks and waits for. That process
// is told apart by the thread that forks it while a box is being shown; it
// gives its number in a page it shares with the game, and a stop noted in
// the same page ends it before or after it got there.
struct BoxWatch {
    std::atomic<int> pid;
    std::atomic<int> stop;
};
BoxWatch* watch = nullptr;
std::atomic<int> showing{0};
pthread_t showingThread;
pid_t gamePid = 0;

// In the forked child: only async-signal-safe calls.
void inBoxProcess()
{
    if (!showing.load() || !pthread_equal(pthread_self(), showingThread)) return;
    // Gone with the game, even with a game killed outright.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (getppid() != gamePid) _exit(1);
    // The game's stop handlers are not the box's.
    struct sigaction dfl = {};
    dfl.sa_handler = SIG_DFL;
    sigaction(SIGINT, &dfl, nullptr);
    sigaction(SIGTERM, &dfl, nullptr);
    watch->pid.store(getpid());
    if (watch->stop.load()) _exit(1);
}

bool watchReady()
{
    static bool tried = false;
    if (!tried) {
        tried = true;
        void* page = mmap(nullptr, sizeof(BoxWatch), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (page != MAP_FAILED && pthread_atfork(nullptr, nullptr, inBoxProcess) == 0)
            watch = new (page) BoxWatch{};
    }
    return watch != nullptr;
}

// Shows the box through SDL; -1 when it was ended or could not be shown.
int showWatched(const SDL_MessageBoxData& data)
{
    int hit = -1;
    if (!watchReady()) return SDL_ShowMessageBox(&data, &hit) == 0 ? hit : -1;
    watch->pid.store(0);
    watch->stop.store(0);
    showingThread = pthread_self();
    gamePid = getpid();
    showing.store(1);
    // A stop signal from here on finds the box showing; one before is seen here.
    int ok = PLATstopSignalCount() > 0 ? -1 : SDL_ShowMessageBox(&data, &hit);
    showing.store(0);
    watch->pid.store(0);
    if (watch->stop.load()) return -1;
    return ok == 0 ? hit : -1;
}

bool headless()
{
    if (forceHeadless || setAnswer) return true;
    const char* drv = SDL_GetCurrentVideoDriver();
    if (!drv) drv = std::getenv("SDL_VIDEODRIVER");
    return drv && (std::strcmp(drv, "dummy") == 0 || std::strcmp(drv, "offscreen") == 0);
}
}

void PLATsetMessageBoxAnswer(int answer) { setAnswer = answer; }
void PLATsetMessageBoxHeadless(int on) { forceHeadless = on; }
void PLATendMessageBox()
{
    if (!watch || !showing.load()) return;
    watch->stop.store(1);
    const int pid = watch->pid.load();
    if (pid > 0) kill(pid, SIGKILL);
}

int PLATmessageBoxCount() { return shown; }
const char* PLATlastMessageBoxText() { return lastText.c_str(); }

int PLATmessageBox(WinHandle owner, const char* text, const char* caption, uint32_t type)
{
    uint32_t k = type & 0xF;
    const BoxKind& kind = kinds[k < 6 ? k : 0];
    std::string body = PLATsjisToUtf8(text ? text : "");
    std::string title = PLATsjisToUtf8(caption ? caption : "");
    shown++;
    lastText = body;
    // After a stop signal the game is ending: no box holds it up.
    if (headless() || PLATstopSignalCount() > 0) {
        for (int i = 0; i < kind.count; i++)
            if (kind.ids[i] == setAnswer) return setAnswer;
        return kind.safe;
    }
    SDL_MessageBoxButtonData buttons[3];
    // SDL lays buttons out in its own order; give them in the Windows order.
    for (int i = 0; i < kind.count; i++) {
        buttons[i].flags = 0;
        if (i == 0) buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
        if (kind.ids[i] == kind.safe && kind.count > 1) buttons[i].flags |= SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
        buttons[i].buttonid = kind.ids[i];
        buttons[i].text = kind.labels[i];
    }
    uint32_t icon = type & 0xF0;
    SDL_MessageBoxData data{};
    data.flags = icon == 0x10 ? SDL_MESSAGEBOX_ERROR : icon == 0x30 ? SDL_MESSAGEBOX_WARNING : SDL_MESSAGEBOX_INFORMATION;
    data.window = PLATsdlWindow(owner);
    data.title = title.c_str();
    data.message = body.c_str();
    data.numbuttons = kind.count;
    data.buttons = buttons;
    const int hit = showWatched(data);
    return hit < 0 ? kind.safe : hit;
}
