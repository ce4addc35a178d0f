#include "base/sound.h"

int dslSoundAvailable = 0;

int DSLcreate(WinHandle window, int flags) { return 0; }
int DSLrelease() { return 1; }
int STRMinit() { return 1; }
int STRMrelease() { return 1; }
int STRMresendHost() { return 1; }
