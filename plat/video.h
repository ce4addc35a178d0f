// Platform video: shows the 800x600 picture in the window, scaled with its aspect kept.
#pragma once

// Maps a point in window pixels to picture coordinates.
void PLATwindowToPicture(int* x, int* y);
