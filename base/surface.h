// Numbered surfaces: creation and release.
#pragma once

int DXGLcreateSurf(int id, int width, int height, int flags);
