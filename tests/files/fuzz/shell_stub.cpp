// The few shell words the file layer reads, for fuzz builds that link the
// data readers alone.
#include "base/app.h"
#include "plat/signals.h"

const char SYS_GAME_TITLE[] = "fuzz";
AppStateRec AppState;
int sysUnicode = 0;
char16_t programFolderW[260];
char programFolderA[260];
char16_t altFolderW[260];
char altFolderA[260];

int SYSmessageBox(WinHandle, const char*, const char*, uint32_t) { return IDCANCEL; }

// The readers never write; the signal layer would bring the whole platform.
void PLATignoreFileSizeSignal() {}
