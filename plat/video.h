// Platform video: shows the 800x600 picture in the window, scaled with its aspect
// kept by nearest neighbour.
#pragma once
#include <cstdint>

struct SDL_Window;

// Opens the output on the window: one streaming texture of the picture size.
// Without a window, or when no renderer can be had, there is no output and
// showing only returns 1. Returns 0 only for a bad picture size.
int PLATvideoOpen(SDL_Window* window, int width, int height);
void PLATvideoClose();
// 1 while a renderer and texture exist.
int PLATvideoHasOutput();
// Uploads the rectangle (x, y, w, h) of the picture, whose rows of 0xAARRGGBB
// pixels start at pixels with the given pitch, and shows the whole picture.
// vsync: wait for the vertical blank. 0 when the output failed.
int PLATvideoShow(const uint8_t* pixels, int pitch, int x, int y, int w, int h, int vsync);
// The same for count rectangles (x, y, w, h each) of the whole picture at
// pixels; count 0 shows nothing unless the window needs all of it again
// (first show, resize, expose), when the whole picture goes out.
int PLATvideoShowRects(const uint8_t* pixels, int pitch, const int* rects, int count, int vsync);
// 0: the show never waits for the vertical blank, whatever it is asked
// (the headless runner); 1, the default: it waits when asked.
void PLATvideoAllowVsync(int on);
// Maps a point in window pixels to picture coordinates.
void PLATwindowToPicture(int* x, int* y);
// The same for where the pointer is: the black bars beside the page are
// the window's too, so a point on them is the nearest point of the page;
// a point off the window (a button held while the pointer left it) stays
// off the page.
void PLATwindowToPage(int* x, int* y);
