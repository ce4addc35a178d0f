// Picture loader thread: the handshake through which the main thread pauses it
// around synchronous loads and display switches, its idle wait and its stop.
#pragma once
#include <atomic>
#include <cstdint>

// 0 lets the loader run, 1 asks it to pause, 2 says it has paused.
extern std::atomic<int32_t> LoaderHandshake;

// Main thread: pause (nonzero) waits until the loader has paused; 0 resumes it.
// Nothing to wait for while no loader thread exists. Returns 1.
int DXGLpauseLoader(int pause);
// Loader thread, at the top of its loop: answers a pause request and blocks
// until it is resumed (or asked to stop).
void DXGLloaderAnswerPause();
// The loader thread announces its start (1) and its end (0).
void DXGLsetLoaderThread(int exists);

// Loader thread: waits up to ms milliseconds (a negative ms: until woken),
// or less when woken, asked to pause, resumed or asked to stop. Returns 0
// once a stop is asked.
int DXGLloaderIdle(int ms);
// Nonzero while the loader waits in its idle wait.
int DXGLloaderIdling();
// Wakes an idle loader (a new request, new permits).
void DXGLwakeLoader();
// Asks the loader to end (1) or clears that request (0).
void DXGLloaderSetStop(int stop);
int DXGLloaderStopAsked();
