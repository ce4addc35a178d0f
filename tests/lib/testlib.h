// Helpers shared by the test programs.
#pragma once
#include <string>

// A fresh empty folder under the system's temporary folder, removed by the caller.
std::string TESTmakeTempDir(const char* tag);
