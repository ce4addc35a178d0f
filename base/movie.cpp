#include "base/movie.h"

int movieClosingFlag = 0;

int MOVinit() { return 1; }
int MOVcleanup() { return 1; }
int MOVclose(int) { return 1; }
int MOVanyActive() { return 0; }
int MOVpushState() { return 1; }
int MOVpopState() { return 1; }
int MOVpumpEvents() { return 0; }
