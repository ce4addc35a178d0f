#include "plat/video.h"

void PLATwindowToPicture(int* x, int* y) {}
