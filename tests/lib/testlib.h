// Helpers shared by the test programs.
#pragma once
#include <string>

// A fresh empty folder under the system's temporary folder, removed by the caller.
std::string TESTmakeTempDir(const char* tag);

// Removes a folder made by TESTmakeTempDir with everything in it.
void TESTremoveDir(const std::string& dir);
// Writes a file (creating its folders); true on success.
bool TESTwriteFile(const std::string& path, const std::string& bytes);

// Gives this test process a runtime folder of its own, so the engine's
// single-instance lock of one test never meets another's (tests run in parallel).
// Returns the folder; call once per test, before anything takes the lock.
std::string TESTprivateRuntimeDir();

// Writes the smallest game folder the engine starts from: a system script
// that loads. The form of that script follows the script loader.
bool TESTmakeMinimalGame(const std::string& dir);
