// The spin watch: a frame step whose script runs without yielding holds the
// window. After some seconds the game says where the script runs, and a
// close request or a stop signal then ends the game as its close does.
#pragma once

// Seconds a frame step may run before the game speaks of it.
enum : int { SPIN_SECONDS = 3 };

// Starts and stops the watching thread around the main loop. On the fake
// clock (the headless runner, the tests) it stays off: the runner bounds a
// step with --step-timeout instead.
void SYSspinWatchStart();
void SYSspinWatchStop();
// Around each frame step of the main loop.
void SYSstepBegins();
void SYSstepEnds();
