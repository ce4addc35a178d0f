// Runs the headless runner on a game folder of the test's own, with the
// start script compiled from source.
#pragma once
#include <sys/wait.h>
#include <cstdio>
#include <cstring>
#include <string>
#include <gtest/gtest.h>
#include "script/compiler.h"
#include "lib/testlib.h"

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

// A game folder of the test's own (here/game) beside a private runtime folder.
class RunnerGame : public ::testing::Test {
protected:
    std::string runtimeDir, here, game;
    void SetUp() override
    {
        runtimeDir = TESTprivateRuntimeDir();
        here = TESTmakeTempDir("saves_run");
        game = here + "/game";
    }
    void TearDown() override
    {
        TESTremoveDir(here);
        TESTremoveDir(runtimeDir);
    }
};
