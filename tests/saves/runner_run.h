// Runs the headless runner on a game folder of the test's own, with the
// start script compiled from source.
#pragma once
#include <sys/wait.h>
#include <cstdio>
#include <cstring>
#include <string>
#include "script/compiler.h"
#include "lib/testlib.h"

struct RunResult {
    int exitCode;
    std::string out;
};

inline std::string quote(const std::string& s) { return "'" + s + "'"; }

inline RunResult runRunner(const std::string& args, const std::string& cwd)
{
    std::string cmd = "cd " + quote(cwd) + " && " + TEST_TOOLS_DIR + "/runner " + args + " 2>&1";
    RunResult r{-1, ""};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) r.out += buf;
    int st = pclose(p);
    r.exitCode = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

inline bool writeScript(const std::string& game, const char* source)
{
    ScriptCompileResult out;
    if (!SCRcompileSource(source, std::strlen(source), &out)) return false;
    return TESTwriteFile(game + "/ScrBin/_system.gkx",
                         std::string(reinterpret_cast<const char*>(out.image.data()), out.image.size()));
}

inline int32_t regAt(const std::string& regs, int n)
{
    int32_t v = 0;
    if (regs.size() >= size_t(n) * 4 + 4) std::memcpy(&v, regs.data() + n * 4, 4);
    return v;
}
