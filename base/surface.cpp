#include "base/surface.h"

int DXGLcreateSurf(int id, int width, int height, int flags) { return 1; }
