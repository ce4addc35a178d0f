// Text escapes run from compiled message blocks in window 0 (showing cell
// 5), with the game's character names reachable as the engine installs them.
#pragma once
#include <gtest/gtest.h>
#include <string>
#include "game/charname.h"
#include "game/reset.h"
#include "lang/langtest.h"
#include "scene/reset.h"
#include "script/cell.h"
#include "text/msgwin.h"
#include "text/reset.h"
#include "text/textdraw.h"

class EscTest : public LangTest {
protected:
    static constexpr int kCell = 5;
    MsgWinRec* win = &MsgWinTable[0];

    void SetUp() override
    {
        LangTest::SetUp();
        TEXTreset();
        SCENEreset();
        GAMEreset();
        ASSERT_NE(CELLalloc(kCell), nullptr);
        win->id = kCell;
        msgTextSpeed[0] = 0;
        TEXTcharNameHook = GAMEcharName;
    }
    void TearDown() override
    {
        TEXTcharNameHook = nullptr;
        TEXTreset();
        SCENEreset();
        GAMEreset();
        LangTest::TearDown();
    }
    // Everything back to a new test's start, for tables of cases.
    void fresh()
    {
        TearDown();
        SetUp();
    }
    // Runs one message block to the script's end.
    void run(const std::string& text)
    {
        start("{5 " + text + "}\n");
        EXPECT_LT(runFrames(10), 10) << text;
    }
};
