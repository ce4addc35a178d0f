// Sound output layer (channels of PCM buffers) and the music stream manager.
#pragma once
#include "plat/window.h"

extern int dslSoundAvailable;

int DSLcreate(WinHandle window, int flags);
int DSLrelease();
int STRMinit();
int STRMrelease();
int STRMresendHost();
