// Helpers shared by the test programs.
#pragma once
#include <cstdint>
#include <string>
#include <vector>
#include "plat/testbackend.h"

// The test backend every test program runs with, installed by the test main
// with every field null; a test sets the fields it needs and clears them after.
PlatTestBackend& TESTbackend();

// A fresh empty folder under the system's temporary folder, removed by the caller.
std::string TESTmakeTempDir(const char* tag);

// Removes a folder made by TESTmakeTempDir with everything in it.
void TESTremoveDir(const std::string& dir);
// Writes a file (creating its folders); true on success.
bool TESTwriteFile(const std::string& path, const std::string& bytes);

// Every program linked with these helpers starts with XDG_RUNTIME_DIR set to
// a fresh folder of its own, so single-instance locks of parallel tests never
// meet. This gives the calling test another fresh one and returns it.
std::string TESTprivateRuntimeDir();

// Writes the smallest game folder the engine starts from: a system script
// that loads. The form of that script follows the script loader.
bool TESTmakeMinimalGame(const std::string& dir);

// Reads a PNG file as 0xAARRGGBB pixels, rows top down; empty when it cannot.
std::vector<uint32_t> TESTreadPng(const std::string& path, int* w, int* h);
