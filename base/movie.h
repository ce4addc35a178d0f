// Movie slots.
#pragma once

extern int movieClosingFlag;

int MOVinit();
int MOVcleanup();
int MOVclose(int slot);
int MOVanyActive();
int MOVpushState();
int MOVpopState();
int MOVpumpEvents();
