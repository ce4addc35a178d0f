// Picture loader thread: the handshake through which the main thread pauses it
// around synchronous loads and display switches.
#pragma once
#include <atomic>
#include <cstdint>

// 0 lets the loader run, 1 asks it to pause, 2 says it has paused.
extern std::atomic<int32_t> LoaderHandshake;

// Main thread: pause (nonzero) waits until the loader has paused; 0 resumes it.
// Nothing to wait for while no loader thread exists. Returns 1.
int DXGLpauseLoader(int pause);
// Loader thread, at the top of its loop: answers a pause request and blocks
// until it is resumed.
void DXGLloaderAnswerPause();
// The loader thread announces its start (1) and its end (0).
void DXGLsetLoaderThread(int exists);
