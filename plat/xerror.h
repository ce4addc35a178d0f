// X errors where video runs on an X server.
#pragma once

// Once video is up on the X11 driver: an X error is told in one line on
// standard error and the game goes on, where Xlib's own handler (which SDL
// calls on) ends the process with status 1; a lost connection ends it with
// the low byte of 0xE812. Other drivers are left alone.
void PLATwatchXErrors();
