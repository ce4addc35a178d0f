/*
 * Holds the process-wide state and shows message boxes. Once a box is answered, the wrapper
 * restarts the running step's clock, then reports the answer to the test backend.
 */
#include "base/app.h"
#include "plat/clock.h"
#include "plat/msgbox.h"
#include "plat/testbackend.h"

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


int SYSmessageBox(WinHandle owner, const char* text, const char* caption, uint32_t type)
{
    int answer = PLATmessageBox(owner, text, caption, type);
    // Zero means no step is under way and must stay zero, or the watch would time a step that
    // never ends.
    if (sysStepBusySince.load())
        sysStepBusySince.store(int64_t(PLATperfCounter()));
    if (PlatTestBackend* t = PLATtestBackend(); t && t->boxSeen)
        t->boxSeen(text, caption, type, answer);
    return answer;
}
