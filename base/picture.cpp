#include "base/picture.h"

int DXGLloadSurf(int id, const char* name, int flags, int step) { return 0; }
