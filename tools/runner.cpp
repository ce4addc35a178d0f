// Headless runner: runs the game in a given folder with SDL's dummy video
// and audio drivers on a fake clock, so a run is deterministic and as fast
// as the machine allows, then writes what it was asked for.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include "base/display.h"
#include "engine/frame.h"
#include "engine/shell.h"
#include "plat/clock.h"
#include "plat/msgbox.h"
#include "plat/sysinfo.h"
#include "plat/window.h"
#include "script/vm.h"

namespace {
long maxSteps = 0;
long steps = 0;
const char* regsPath = nullptr;
const char* pagePath = nullptr;
bool dumped = false;
bool regsWritten = false;
bool pageWritten = false;
bool cutShort = false;

void usage()
{
    std::printf(
        "usage: runner GAME_FOLDER [options]\n"
        "Runs the game in GAME_FOLDER headless (SDL dummy drivers, fake clock).\n"
        "  --frames N     stop after N frame steps (0, the default: run until the game ends)\n"
        "  --regs FILE    write the register file: 5000 little-endian signed\n"
        "                 32-bit words, register 0 first (20000 bytes)\n"
        "  --page FILE    write the display page as a PNG\n"
        "  --msgbox N     answer every message box with N (1 OK, 2 Cancel,\n"
        "                 3 Abort, 4 Retry, 5 Ignore, 6 Yes, 7 No); without it\n"
        "                 each box answers Cancel, No or Abort where it has one, else OK\n"
        "The files are written when the game stops (at the end, or after N steps).\n"
        "Prints the exit status and exits with its low byte:\n"
        "  0x01 another instance runs      0x10 (0x8010) COM failed\n"
        "  0x11 (0xC011) environment failed 0x12 (0xE812) no window\n"
        "  0x13 (0xE813) system start failed 0x20 (0x6820) normal end\n");
}

bool writeRegs()
{
    FILE* f = std::fopen(regsPath, "wb");
    if (!f) return false;
    unsigned char buf[REG_COUNT * 4];
    for (int i = 0; i < REG_COUNT; i++) {
        uint32_t v = uint32_t(RegisterFile[i]);
        buf[i * 4] = uint8_t(v);
        buf[i * 4 + 1] = uint8_t(v >> 8);
        buf[i * 4 + 2] = uint8_t(v >> 16);
        buf[i * 4 + 3] = uint8_t(v >> 24);
    }
    bool ok = std::fwrite(buf, 1, sizeof buf, f) == sizeof buf;
    return std::fclose(f) == 0 && ok;
}

void dumpAll()
{
    if (dumped) return;
    dumped = true;
    if (regsPath) regsWritten = writeRegs();
    if (pagePath) pageWritten = DXGLdumpPage(0, pagePath) != 0;
}

void probe(int stage)
{
    if (stage == PROBE_STOP) {
        // The display still exists at the start of the stop.
        dumpAll();
    } else if (stage == PROBE_STEP_DONE) {
        steps++;
        if (maxSteps > 0 && steps >= maxSteps && !cutShort && PLATisWindow(AppState.window)) {
            cutShort = true;
            dumpAll();
            // Closed from outside: the window procedure runs the close path.
            PLATdestroyWindow(AppState.window);
        }
    }
}
}

int main(int argc, char** argv)
{
    const char* game = nullptr;
    int answer = 0;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        bool more = i + 1 < argc;
        if (a == "--help" || a == "-h") {
            usage();
            return 0;
        } else if (a == "--frames" && more) {
            maxSteps = std::strtol(argv[++i], nullptr, 0);
        } else if (a == "--regs" && more) {
            regsPath = argv[++i];
        } else if (a == "--page" && more) {
            pagePath = argv[++i];
        } else if (a == "--msgbox" && more) {
            answer = int(std::strtol(argv[++i], nullptr, 0));
        } else if (!game && a.size() && a[0] != '-') {
            game = argv[i];
        } else {
            usage();
            return 2;
        }
    }
    if (!game) {
        usage();
        return 2;
    }
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    PLATsetProgramFolder(game);
    PLATsetFakeClock(1, 0);
    PLATsetMessageBoxHeadless(1);
    PLATsetMessageBoxAnswer(answer);
    SYSprobe = probe;
    int status = WinMain(nullptr, nullptr, "", 1);
    SYSprobe = nullptr;
    // A start that failed never stopped: the registers are still worth writing.
    if (regsPath && !dumped) regsWritten = writeRegs();
    std::printf("status 0x%04X\nsteps %ld\n", unsigned(status), steps);
    if (regsPath && !regsWritten) std::fprintf(stderr, "runner: registers not written to %s\n", regsPath);
    if (pagePath && !pageWritten) std::fprintf(stderr, "runner: page not written to %s\n", pagePath);
    // Worker threads a failed start left running end with the process.
    std::fflush(nullptr);
    std::quick_exit(status & 0xFF);
}
