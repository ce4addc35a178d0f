// Test backend: what a test or the headless runner puts in place of the
// machine's own answers, installed as a whole as a driver is. Every field
// may stay null, which keeps the machine's answer for that point.
#pragma once
#include <cstdint>

struct PlatDateTime;

struct PlatTestBackend {
    // Called at fixed points of the system start, the stop and the frame step
    // (the stages are the engine's probe stages).
    void (*probe)(int stage);
    // Told of every message box after it was answered.
    void (*boxSeen)(const char* text, const char* caption, uint32_t type, int answer);
    // The free memory the picture cache budgets from.
    void (*memoryStatus)(uint64_t* availPhysical, uint64_t* availVirtual);
    // The resolver's look-up of one candidate path (both path forms).
    int (*existsA)(const char* path, int usePacks, int alternate);
    int (*existsW)(const char16_t* path, int usePacks, int alternate);
    // The calendar clock the random seeds read.
    void (*dateTime)(PlatDateTime* out);
    // Receives each debug print, formatted.
    void (*debugCapture)(int32_t id, uint32_t category, const char* text);
    // Told of every whole-file write with its host path and result.
    void (*fileWritten)(const char* hostPath, int ok);
    // Told of each system call the loose-file lookup makes ("stat",
    // "lstat", "opendir", "open"), before it is made.
    void (*fsCall)(const char* call, const char* path);
    // Non-zero: the text rasteriser lists stub faces and draws a box per unit.
    int fontStub;
    // Non-zero: movies decode on the thread that asks for the due frame, so
    // each frame is ready before the draw whatever a worker's timing.
    int movieSync;
    // Told of each movie picture the decoder takes, on the decoding thread:
    // decoded 1 before it is decoded (tests hold a slow decoder there), 0
    // when it is dropped.
    void (*moviePicture)(int decoded);
};

// Installs a backend; the caller keeps it alive and may change its fields
// while it is installed. Null puts the machine's own answers back.
void PLATinstallTestBackend(PlatTestBackend* backend);
// The installed backend, or null.
PlatTestBackend* PLATtestBackend();
