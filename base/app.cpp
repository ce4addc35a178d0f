#include "base/app.h"
#include "plat/msgbox.h"
#include "plat/testbackend.h"
#include <chrono>

const char SYS_GAME_TITLE[] = "\x83\x5c\x83\x89\x83\x6d\x83\x8f\x81\x40\x91\xcc\x8c\xb1\x94\xc5";
const char SYS_CLASS_NAME[] = "TALVORN_GAMES_CLASS";

AppStateRec AppState;
int gameRunning = 0;
int sysUnicode = 0;
char16_t programFolderW[260];
char programFolderA[260];
char16_t altFolderW[260];
char altFolderA[260];
int sysCleanupDone = 0;
std::atomic<int64_t> sysStepBusySince{0};

int64_t SYSsteadyNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}


int SYSmessageBox(WinHandle owner, const char* text, const char* caption, uint32_t type)
{
    int answer = PLATmessageBox(owner, text, caption, type);
    if (sysStepBusySince.load())
        sysStepBusySince.store(SYSsteadyNs());
    if (PlatTestBackend* t = PLATtestBackend(); t && t->boxSeen)
        t->boxSeen(text, caption, type, answer);
    return answer;
}
