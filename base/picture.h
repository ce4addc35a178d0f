// Picture loading into numbered surfaces.
#pragma once

int DXGLloadSurf(int id, const char* name, int flags, int step);
