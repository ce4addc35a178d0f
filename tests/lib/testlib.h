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

// Every test program (through lib/main.cpp) starts with XDG_RUNTIME_DIR set
// to a fresh folder of its own, so single-instance locks of parallel tests
// never meet. This gives the calling test another fresh one and returns it.
std::string TESTprivateRuntimeDir();

// Writes the smallest game folder the engine starts from: a system script
// that loads. The form of that script follows the script loader.
bool TESTmakeMinimalGame(const std::string& dir);

// Reads a whole file; empty when it cannot.
std::string TESTreadFile(const std::string& path);

// Makes dir the one program folder the file layer resolves from (no second
// folder, ANSI names) and closes every open pack; "" leaves no folder.
void TESTuseProgramFolder(const std::string& dir);

// Runs the pack tool in folder with args as shell words (a redirection of
// its output among them), its errors dropped; the tool's exit status, or -1
// when it did not run.
int TESTpackTool(const std::string& folder, const std::string& args);

// Reads a PNG file as 0xAARRGGBB pixels, rows top down; empty when it cannot.
std::vector<uint32_t> TESTreadPng(const std::string& path, int* w, int* h);
// A PNG file of w x h 0xAARRGGBB pixels, rows top down; empty when it cannot.
std::string TESTmakePngFile(const std::vector<uint32_t>& px, int w, int h);

// What the runner printed (standard error folded in) and its exit status,
// -1 when it did not end normally.
struct TestRunResult {
    int exitCode;
    std::string out;
};
// The shell's single quotes around s.
std::string TESTquote(const std::string& s);
// Runs the headless runner with args through the shell, from folder cwd when
// given, with prefix (environment settings, say) before the program.
TestRunResult TESTrunRunner(const std::string& args, const std::string& cwd = "", const std::string& prefix = "");

// The page a headless run left and how the run ended.
struct TestPage {
    std::vector<uint32_t> px;  // 0xAARRGGBB, rows top down; empty when none was written
    int w = 0, h = 0;
    int status = -1;  // the runner's exit status, -1 when it did not end normally
    std::vector<int32_t> regs;  // the register file at the end, empty when none was written
    uint32_t at(int x, int y) const { return px[size_t(y) * w + x] & 0xFFFFFF; }
};
// The peak resident memory of this process in KB (since the last reset
// through /proc/self/clear_refs), -1 when it cannot be read.
long TESTpeakKb();
// The peak resident memory in KB of a program run through the peak helper
// (TEST_PEAK_PROGRAM FILE PROGRAM ARG...: its own, not its starter's), as
// the helper wrote it to FILE; -1 when it did not.
long TESTpeakKbOf(const std::string& file);
// 1 when the tools the end-to-end tests run are built.
bool TESTtoolsBuilt();
// 1 in a ThreadSanitizer build. Its runtime runs a signal's handler only
// once the thread it came to makes a call the runtime watches: a thread that
// spins, or waits in a call the runtime lets restart, holds it back.
bool TESTthreadSanitized();
// A file of a test game: its path in the game folder and its bytes.
struct TestGameFile {
    std::string path;
    std::string bytes;
};
// Compiles src as the system script of a game folder of its own (named
// after tag) that also holds files, runs it headless for frames frames with
// the runner options extra and reads the page and the registers it wrote.
TestPage TESTrunScriptGame(const std::string& src, int frames, const char* tag, const std::string& extra = "",
    const std::vector<TestGameFile>& files = {});
