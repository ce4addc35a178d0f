// Parameter-record scripts compiled by our compiler and run in-process as
// the main task; the tests read the registers they leave.
#pragma once
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "base/app.h"
#include "game/reset.h"
#include "plat/msgbox.h"
#include "script/cell.h"
#include "script/compiler.h"
#include "script/image.h"
#include "script/vm.h"

// The registers the prelude hands over.
enum : int {
    R_RESULT = 100,
    R_COND = 101,
    R_DONE = 102,   // 32 registers
    R_SKIP = 140,   // 32 registers
    R_CLASS = 180,
    R_PICK_N = 181,
    R_DEBTS = 200,  // 32 registers
    R_PLAN = 240,   // 6 registers
    R_DATE = 300,   // year, month, day
    R_MONEY = 303,
    R_WORLD = 310,  // also the first of the world's bit array
    R_SLOT0 = 400,
    R_SLOT1 = 410,
    R_SLOT2 = 420,
    R_STATS0 = 500,
    R_STATS1 = 520,
    R_STATS2 = 540,
    R_SINGLE = 560,
    R_FOUR = 570,
};

// Register sets, three slot rows, and record 0 (id 7, subId 1) that passes
// every test: class 1, every type, dates open, no limits.
inline const char* kSlgPrelude =
    "SLGPrmCtrl 1, 100, 101, 102, 140, 180, 181, 200, 240\n"
    "SLGPrmCtrl 2, 300, 303, 310\n"
    "SLGPrmCtrl 3, 0, 400, 500\n"
    "SLGPrmCtrl 3, 1, 410, 520\n"
    "SLGPrmCtrl 3, 2, 420, 540, 560, 570\n"
    "@180 = 1\n"
    "@300 = 2007\n@301 = 9\n@302 = 15\n"
    "SLGPrmCtrl 0x13, 7, 1, 1, 0, 0, 0, -1, 0, 0\n"
    "SLGPrmCtrl 0x17, 7, 1, 0, 0, 0, 9999, 0, 0\n";

class SlgTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SCRreset();
        GAMEreset();
        CELLstartup();
        gameRunning = 1;
        PLATsetMessageBoxHeadless(1);
        PLATsetMessageBoxAnswer(0);
    }
    void TearDown() override
    {
        gameRunning = 0;
        GAMEreset();
        SCRreset();
    }
    // Compiles src after the prelude (unless bare) and runs it to its end.
    void run(const std::string& src, bool bare = false)
    {
        const std::string all = (bare ? std::string() : std::string(kSlgPrelude)) + src;
        ScriptCompileResult r;
        ASSERT_EQ(SCRcompileSource(all.data(), all.size(), &r), 1)
            << (r.diags.empty() ? std::string() : r.diags[0].text) << "\n" << all;
        const int32_t slot = SCRloadScriptFromMemory("slg.gks", r.image.data(), r.image.size());
        ASSERT_GT(slot, 0);
        CellRec* m = CELLget(TASK_MAIN);
        ASSERT_NE(m, nullptr);
        m->taskSlot = slot;
        m->taskPc = 1;
        std::memset(m->taskFile, 0, sizeof(m->taskFile));
        std::memcpy(m->taskFile, "slg", 3);
        // The script runs off its code, which ends the game, within a frame.
        int frames = 0;
        while (frames < 4 && !SCRrunFrame())
            frames++;
        ASSERT_LT(frames, 4) << "the script did not end";
    }
    static int32_t reg(int n) { return RegisterFile[n]; }
    static uint32_t ureg(int n) { return uint32_t(RegisterFile[n]); }
    static std::string regText(int n) { return std::string(reinterpret_cast<const char*>(&RegisterFile[n])); }
};
