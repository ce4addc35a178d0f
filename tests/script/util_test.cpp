/*
 * Checks the script commands SCRcmdDebugT and SCRcmdFileExist and the PLATdebugPrint capture hook
 * by calling the handlers directly with integer arguments, without a script image. Results come
 * back through RegisterFile, where 4999 is the last valid index. Clock, file lookup and replay
 * state are globals, so the fixture puts them back after each test.
 */
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "base/file.h"
#include "base/resolve.h"
#include "game/page.h"
#include "script/pagemode.h"
#include "plat/clock.h"
#include "lib/handler_call.h"
#include "script/util.h"
#include "script/vm.h"
#include "lib/testlib.h"

namespace {

void call(KeywordHandler h, std::vector<int32_t> args) { TESTcallHandler(h, args); }

std::string hit;
int fakeExists(const char* path, int, int)
{
    // FileOpenInfo is written on an exact match alone; a miss leaves it as it was.
    if (hit == path) {
        FileOpenInfo = {1, 0};
        return 1;
    }
    return 0;
}

class UtilTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        SCRreset();
        PLATsetFakeClock(1, 1000);
    }
    void TearDown() override
    {
        PLATsetFakeClock(0);
        TESTbackend().existsA = nullptr;
        PageModeWord &= ~PageModeReplay;
        replayTask = -1;
        SCRreset();
    }
};

}  // namespace

TEST_F(UtilTest, DebugTMeasuresTheTimeBetweenCalls)
{
    call(SCRcmdDebugT, {5});
    PLATadvanceFakeClock(16);
    call(SCRcmdDebugT, {5});
    // The first call sets the starting point; the second stores the 16 that passed since.
    EXPECT_EQ(RegisterFile[5], 16);
    PLATadvanceFakeClock(40);
    RegisterFile[4999] = -3;
    call(SCRcmdDebugT, {5000});
    call(SCRcmdDebugT, {-1});
    EXPECT_EQ(RegisterFile[5], 16);
    EXPECT_EQ(RegisterFile[4999], -3);
    // The failed stores still restarted the stopwatch.
    call(SCRcmdDebugT, {6});
    EXPECT_EQ(RegisterFile[6], 0);
}

TEST_F(UtilTest, FileExistThroughTheResolver)
{
    TESTbackend().existsA = fakeExists;
    // The script gives only "Graph" and "bg01", so a match means that the lookup added the
    // separator and the extension.
    hit = "Graph\\bg01.PNG";
    // Six bytes include the NUL, so the text takes register 200 and half of 201.
    std::memcpy(&RegisterFile[200], "Graph", 6);
    std::memcpy(&RegisterFile[300], "bg01", 5);
    std::memcpy(&RegisterFile[400], "nothing", 8);
    call(SCRcmdFileExist, {5, 0, 200, 300});
    EXPECT_EQ(RegisterFile[5], 1);
    call(SCRcmdFileExist, {6, 1, 200, 300});
    EXPECT_EQ(RegisterFile[6] & (RESOLVE_IN_PACK | RESOLVE_BY_TABLE), int32_t(RESOLVE_IN_PACK | RESOLVE_BY_TABLE));
    RegisterFile[7] = 9;
    call(SCRcmdFileExist, {7, 1, 200, 400});
    // A miss stores 0 over the old 9; it does not leave the register alone.
    EXPECT_EQ(RegisterFile[7], 0);
    RegisterFile[4999] = 9;
    call(SCRcmdFileExist, {5000, 0, 200, 300});
    call(SCRcmdFileExist, {-1, 0, 200, 300});
    EXPECT_EQ(RegisterFile[4999], 9);
}

TEST_F(UtilTest, ReplayedPageRunsNoUtility)
{
    TESTbackend().existsA = fakeExists;
    hit = "x";
    std::memcpy(&RegisterFile[300], "x", 2);
    PageModeWord |= PageModeReplay;
    // The commands are skipped only when the replay bit is set and replayTask is the current task,
    // so both are set up here.
    replayTask = curTaskId;
    RegisterFile[5] = 77;
    call(SCRcmdFileExist, {5, 0, 300, 300});
    call(SCRcmdDebugT, {5});
    EXPECT_EQ(RegisterFile[5], 77);
    // Another task's page is not this one's.
    replayTask = curTaskId - 1;
    call(SCRcmdFileExist, {5, 0, 300, 300});
    EXPECT_EQ(RegisterFile[5], 1);
}

TEST_F(UtilTest, DebugPrintIsDroppedUnlessCaptured)
{
    // Static, because a lambda without captures can still reach it.
    static std::vector<std::string> got;
    got.clear();
    PLATdebugPrint(-1, 0x10, "CallSub stack overflow in [%s].\n", "a.gks");
    EXPECT_TRUE(got.empty());
    TESTbackend().debugCapture = [](int32_t id, uint32_t category, const char* text) {
        got.push_back(std::to_string(id) + "/" + std::to_string(category) + "/" + text);
    };
    PLATdebugPrint(-1, 0x1000, "Data Load Error:[%s]\n", "x.dat");
    // TearDown does not clear this hook, so the test does it itself.
    TESTbackend().debugCapture = nullptr;
    EXPECT_EQ(got, std::vector<std::string>{"-1/4096/Data Load Error:[x.dat]\n"});
}
