// Runs the headless runner on a game folder of the test's own, with the
// start script compiled from source.
#pragma once
#include <sys/wait.h>
#include <cstdio>
#include <cstdlib>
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

// Script lines that load slot 3 when it is found (register 3,000 says
// whether it was) and wait there for the load.
inline const char kLoadSlot3IfFound[] =
    "IFileChk(3, 100)\n"
    "@3000 = @101\n"
    "If2 @101\n"
    "  ILoad(3)\n"
    "  Wait 1000000\n"
    "EndIf\n";

// The start of a paged game: a message window on cell 10 and the page
// table over _system.gks.
inline const char kPagedGameStart[] =
    ":Start\n"
    "SMake 10, 256, 88\n"
    "CMake 10, 10, 0, 0, 256, 88, 0, 0, 0, 40\n"
    "CShow 10, 1\n"
    "TSet 10, 18, 0, 0, 0, 0, 0, 0\n"
    "ISSurfSet 10\n"
    "ISChrSet 10\n"
    "IFileSet(1, \"_system.gks\")\n"
    "IPageInit()\n";

// A game folder of the test's own (here/game) beside a private runtime folder.
class RunnerGame : public ::testing::Test {
protected:
    std::string runtimeDir, here, game;
    // Writes src as Script/name.gks, where the page table's rebuild finds
    // it, and compiles it with gsc into ScrBin.
    bool compile(const std::string& name, const std::string& src)
    {
        const std::string gks = game + "/Script/" + name + ".gks";
        if (!TESTwriteFile(gks, src)) return false;
        const std::string cmd = TESTquote(std::string(TEST_TOOLS_DIR) + "/gsc") + " -o " +
                                TESTquote(game + "/ScrBin/" + name + ".gkx") + " " + TESTquote(gks) + " 2>&1";
        return std::system(cmd.c_str()) == 0;
    }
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
