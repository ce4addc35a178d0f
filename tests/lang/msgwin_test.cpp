// TSet as scripts write it: arguments from constants and registers.
#include "langtest.h"
#include "text/msgwin.h"
#include "text/reset.h"

namespace {

// Text state is reset inside the script machine's lifetime: after the base sets up, before it
// tears down.
class MsgWinScript : public LangTest {
protected:
    void SetUp() override
    {
        LangTest::SetUp();
        TEXTreset();
    }
    void TearDown() override
    {
        TEXTreset();
        LangTest::TearDown();
    }
};

// The third TSet names id 5 again and so rewrites entry 0 instead of adding one. For id 6 the size
// argument is -3 - 3 = -6, and a negative size counts up from textSizeBase: 9 + 6 = 15.
TEST_F(MsgWinScript, TSetDefinesWindowsInOrder)
{
    textSizeBase = 9;
    start(
        "@10 = 6\n"
        "@11 = -3\n"
        "TSet 5, -3, 1, 2, 3, 7, 0, 1\n"
        "TSet @10, @11 - 3, 0, 0, 0, 2, 0, 0\n"
        "TSet 5, 24, 0, 0, 0, 3, 0, 0\n"
        "@1 = 1\n");
    runFrames(5);
    ASSERT_EQ(RegisterFile[1], 1);
    EXPECT_EQ(boxes(), 0);
    EXPECT_EQ(MsgWinTable[0].id, 5);
    EXPECT_EQ(MsgWinTable[0].size, 24);
    EXPECT_EQ(MsgWinTable[0].spare1, 0);
    EXPECT_EQ(MsgWinTable[0].colour, 3);
    EXPECT_EQ(MsgWinTable[1].id, 6);
    EXPECT_EQ(MsgWinTable[1].baseSize, -6);
    EXPECT_EQ(MsgWinTable[1].size, 15);
    EXPECT_EQ(MsgWinTable[1].height, 20);
    EXPECT_EQ(MsgWinTable[2].id, 0);
}

}  // namespace
