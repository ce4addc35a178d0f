// The global store and its file: the layout, what is refused, arming, the
// commands and numbers outside the tables.
#include "saves_fixture.h"
#include <climits>
#include <functional>
#include <sys/stat.h>
#include "game/reset.h"
#include "lib/handler_call.h"
#include "script/pagemode.h"
#include "script/vm.h"

namespace {

using GlobalFile = SaveTest;

uint32_t u32At(const std::string& s, size_t off)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--) v = v << 8 | (uint8_t)s[off + i];
    return v;
}

void fillStore()
{
    SAVEsetPageRead(0);
    SAVEsetPageRead(33);
    SAVEsetPageRead(GLOBAL_PAGE_COUNT - 1);
    SAVEsetGlobalFlag(5);
    SAVEsetGlobalFlag(GLOBAL_FLAG_COUNT - 1);
    SAVEsetGlobalValue(3, 0x11223344);
    SAVEsetGlobalValue(GLOBAL_VALUE_COUNT - 1, -7);
    ChosenOptionRec* r = SAVEtakeChosenOption(0x0ABCDEF);
    ASSERT_NE(r, nullptr);
    r->optionMask = 0x10005;
    SAVEnoteGlobalChange();
}

TEST_F(GlobalFile, RoundTripKeepsEveryTableAtItsPlace)
{
    arm();
    fillStore();
    GlobalStoreRec before = GlobalStore;
    ASSERT_EQ(SAVEwriteGlobalFile(), 1);
    std::string f = TESTreadFile(gblPath);
    ASSERT_EQ(f.size(), 8628u);

    // The tables stand plain, little-endian, at their offsets.
    EXPECT_EQ(u32At(f, 28), 1u);                       // page 0
    EXPECT_EQ(u32At(f, 28 + 4), 2u);                   // page 33
    EXPECT_EQ(u32At(f, 5024), 0x80000000u);            // page 39,999
    EXPECT_EQ(u32At(f, 5028), 0x20u);                  // flag 5
    EXPECT_EQ(u32At(f, 5424), 0x80000000u);            // flag 3,199
    EXPECT_EQ(u32At(f, 5428 + 12), 0x11223344u);       // value 3
    EXPECT_EQ(u32At(f, 7024), uint32_t(-7));           // value 399
    EXPECT_EQ(u32At(f, 7028), 0x0ABCDEFu);             // first record
    EXPECT_EQ(u32At(f, 7032), 0x10005u);
    // The head unscrambles to the time and the magic of the global set.
    std::string head = f.substr(0, 28);
    uint32_t size = 28;
    ASSERT_EQ(FILEunscramble(head.data(), &size), 1);
    EXPECT_EQ(size, 20u);
    EXPECT_EQ(head.substr(12, 8), "ZEV1G100");
    PlatDateTime now;
    PLATdateTime(&now);
    EXPECT_EQ((uint8_t)head[0] | (uint8_t)head[1] << 8, int(now.year));
    EXPECT_EQ((uint8_t)head[2], now.month);

    SAVEclearGlobalStore();
    ASSERT_EQ(SAVEreadGlobalFile(), 1);
    EXPECT_EQ(bytes(GlobalStore), bytes(before));
    // The start-up read neither arms nor leaves a write waiting.
    EXPECT_EQ(globalFileArmed, 0);
    EXPECT_EQ(SAVEglobalFilePending(), 0);
}

// A file that fails a check leaves the store as it was, and the next write
// keeps it beside the new one.
TEST_F(GlobalFile, AFileFailingACheckIsRefusedWholeAndKeptAsBad)
{
    arm();
    fillStore();
    ASSERT_EQ(SAVEwriteGlobalFile(), 1);
    const std::string good = TESTreadFile(gblPath);
    ASSERT_EQ(good.size(), 8628u);

    struct Case {
        const char* what;
        std::function<std::string(std::string)> damage;
    };
    const Case cases[] = {
        {"one byte short", [](std::string s) { return s.substr(0, 8627); }},
        {"one byte long", [](std::string s) { return s + '\0'; }},
        {"empty", [](std::string) { return std::string(); }},
        {"foreign magic",
         [](std::string s) {
             uint32_t n = 28;
             FILEunscramble(s.data(), &n);
             std::memcpy(&s[12], "ZEV1S100", 8);
             n = 20;
             void* p = s.data();
             FILEscramble(&p, &n, 0);
             return s;
         }},
        {"head scrambled with the wrong size",
         [](std::string s) {
             uint32_t n = 28;
             FILEunscramble(s.data(), &n);
             FILEscrambleWithKey(s.data(), 16, ScrambleState.key, 0);
             // 16 bytes scramble to 24: the trailer lands inside the magic.
             return s;
         }},
        {"head scrambled with another key",
         [](std::string s) {
             uint32_t n = 28;
             FILEunscramble(s.data(), &n);
             FILEscrambleWithKey(s.data(), 20, ScrambleState.key ^ 0x5555, 0);
             return s;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string bad = c.damage(good);
        ASSERT_TRUE(TESTwriteFile(gblPath, bad));
        SAVEclearGlobalStore();
        SAVEsetGlobalValue(7, 77);
        GlobalStoreRec before = GlobalStore;
        EXPECT_EQ(SAVEreadGlobalFile(), 0);
        EXPECT_EQ(bytes(GlobalStore), bytes(before));
        arm();
        ASSERT_EQ(SAVEwriteGlobalFile(), 1);
        EXPECT_EQ(TESTreadFile(gblPath + ".bad"), bad);
        EXPECT_EQ(TESTreadFile(gblPath).size(), 8628u);
        // Only the first write after the read moves it aside.
        std::string kept = TESTreadFile(gblPath);
        ASSERT_EQ(SAVEwriteGlobalFile(), 1);
        EXPECT_EQ(TESTreadFile(gblPath + ".bad"), bad);
        EXPECT_EQ(SAVEreadGlobalFile(), 1);
        EXPECT_EQ(GlobalStore.GlobalValues[7], 77);
        unlink((gblPath + ".bad").c_str());
    }
}

TEST_F(GlobalFile, NoFileOrAFolderInItsPlaceChangesNothing)
{
    SAVEsetGlobalValue(2, 5);
    GlobalStoreRec before = GlobalStore;
    EXPECT_EQ(SAVEreadGlobalFile(), 0);
    EXPECT_EQ(bytes(GlobalStore), bytes(before));
    arm();
    ASSERT_EQ(SAVEwriteGlobalFile(), 1);
    // A missing file is no bad file: nothing is kept aside.
    EXPECT_NE(access((gblPath + ".bad").c_str(), F_OK), 0);

    // A folder where the file should be: refused at once, never read.
    ASSERT_EQ(unlink(gblPath.c_str()), 0);
    ASSERT_TRUE(TESTwriteFile(gblPath + "/inside", "x"));
    EXPECT_EQ(SAVEreadGlobalFile(), 0);
    EXPECT_EQ(bytes(GlobalStore), bytes(before));
}

TEST_F(GlobalFile, AFailedWriteIsReportedAndTriedAgain)
{
    arm();
    // A save folder that cannot be made: a plain file is in the way.
    ASSERT_TRUE(TESTwriteFile(saveDir, "not a folder"));
    SAVEsetGlobalFlag(1);
    EXPECT_EQ(SAVEwriteGlobalFile(), 0);
    EXPECT_EQ(SAVEglobalFilePending(), 1);
    ASSERT_EQ(unlink(saveDir.c_str()), 0);

    // The rename fails: a folder that is not empty has the file's name.
    ASSERT_TRUE(TESTwriteFile(gblPath + "/inside", "x"));
    EXPECT_EQ(SAVEwriteGlobalFile(), 0);
    EXPECT_EQ(FileError, uint32_t(FILE_ERR_WRITE));
    EXPECT_EQ(SAVEglobalFilePending(), 1);
    EXPECT_TRUE(writes.empty());
    // Not at every frame: a second later.
    SAVEflushGlobalFile(0);
    EXPECT_EQ(SAVEglobalFilePending(), 1);
    TESTremoveDir(gblPath);
    PLATadvanceFakeClock(1000);
    SAVEflushGlobalFile(0);
    EXPECT_EQ(SAVEglobalFilePending(), 0);
    EXPECT_EQ(writes.size(), 1u);
}

// Retried every second, a write failing the same way is told once; a new
// reason, or a failure after a good write, is told again.
TEST_F(GlobalFile, AFailedWriteIsToldOnceWhileItFailsTheSameWay)
{
    arm();
    SAVEsetGlobalFlag(1);
    ASSERT_EQ(SAVEwriteGlobalFile(), 1);
    const std::string line = "sorano: the global data was not saved to " + gblPath + ": ";
    const auto failFor = [&](int seconds) {
        testing::internal::CaptureStderr();
        for (int i = 0; i < seconds; i++) {
            SAVEsetGlobalValue(1, SAVEgetGlobalValue(1) + 1);
            PLATadvanceFakeClock(1000);
            SAVEflushGlobalFile(0);
        }
        return testing::internal::GetCapturedStderr();
    };
    // A folder that is not empty has the file's name: the rename fails.
    const auto folderInTheWay = [&] { return unlink(gblPath.c_str()) == 0 && TESTwriteFile(gblPath + "/inside", "x"); };

    ASSERT_TRUE(folderInTheWay());
    EXPECT_EQ(failFor(4), line + "Is a directory\n");
    EXPECT_EQ(failedWrites, 4);
    // Another reason: the save folder itself is a file now.
    TESTremoveDir(saveDir);
    ASSERT_TRUE(TESTwriteFile(saveDir, "not a folder"));
    EXPECT_EQ(failFor(3), line + "Not a directory\n");
    // Tried again a second later, not at the next frame.
    ASSERT_EQ(unlink(saveDir.c_str()), 0);
    SAVEflushGlobalFile(0);
    EXPECT_EQ(writes.size(), 1u);
    // A good write in between: the same failure is told again.
    EXPECT_EQ(failFor(1), "");
    EXPECT_EQ(writes.size(), 2u);
    ASSERT_TRUE(folderInTheWay());
    EXPECT_EQ(failFor(2), line + "Is a directory\n");
    EXPECT_EQ(SAVEglobalFilePending(), 1);
}

TEST_F(GlobalFile, NothingIsWrittenUntilAScriptLoadsOrSaves)
{
    // Start-up and anything before the script arms it: store only.
    SAVEsetGlobalFlag(11);
    SAVEsetGlobalValue(32, 1);
    SAVEsetPageRead(4);
    SAVEflushGlobalFile(1);
    EXPECT_EQ(SAVEwriteGlobalFile(), 0);
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(SAVEtestGlobalFlag(11), 1);

    // The first ISaveGbl writes nothing either; it arms the writes.
    TESTcallHandler(PAGEcmdISaveGbl, {});
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(globalFileArmed, 1);
    SAVEflushGlobalFile(1);
    EXPECT_TRUE(writes.empty());
    // The next change is written.
    SAVEsetGlobalFlag(12);
    SAVEflushGlobalFile(1);
    EXPECT_EQ(writes.size(), 1u);
    // The next ISaveGbl writes at once, changed or not.
    TESTcallHandler(PAGEcmdISaveGbl, {});
    EXPECT_EQ(writes.size(), 2u);
}

TEST_F(GlobalFile, ILoadGblArmsEvenWhenNoFileIsThere)
{
    SAVEsetGlobalValue(31, 4);
    TESTcallHandler(PAGEcmdILoadGbl, {});
    EXPECT_EQ(globalFileArmed, 1);
    EXPECT_EQ(SAVEgetGlobalValue(31), 4);
    SAVEsetGlobalValue(31, 5);
    SAVEflushGlobalFile(0);
    EXPECT_EQ(writes.size(), 1u);

    // A load replaces the store: a change it undid is not written.
    SAVEsetGlobalValue(31, 6);
    EXPECT_EQ(SAVEglobalFilePending(), 1);
    TESTcallHandler(PAGEcmdILoadGbl, {});
    EXPECT_EQ(SAVEgetGlobalValue(31), 5);
    EXPECT_EQ(SAVEglobalFilePending(), 0);
}

TEST_F(GlobalFile, SettingWhatIsAlreadyThereWritesNothing)
{
    SAVEsetGlobalFlag(3);
    SAVEsetGlobalValue(9, 42);
    SAVEsetPageRead(100);
    ChosenOptionRec* rec = SAVEtakeChosenOption(55);
    ASSERT_NE(rec, nullptr);
    arm();
    const std::function<void()> noOps[] = {
        [] { SAVEsetGlobalFlag(3); },
        [] { SAVEclearGlobalFlag(4); },
        [] { SAVEsetGlobalValue(9, 42); },
        [] { SAVEsetPageRead(100); },
        [] { SAVEtakeChosenOption(55); },
        [] { TESTcallHandler(PAGEcmdIGblFlgSet, {3}); },
        [] { TESTcallHandler(PAGEcmdIGblFlgSet, {4, 0}); },
        [] { TESTcallHandler(PAGEcmdIGblFlgMsk, {4}); },
        [] {
            RegisterFile[50] = 42;
            TESTcallHandler(PAGEcmdIGblValSet, {9, 50, 1});
        },
    };
    for (const auto& op : noOps) {
        op();
        SAVEflushGlobalFile(1);
    }
    EXPECT_TRUE(writes.empty());
    EXPECT_EQ(SAVEglobalFilePending(), 0);
}

TEST_F(GlobalFile, ChangesAreWrittenAtMostOnceASecondAndAtOnceWhenForced)
{
    arm();
    SAVEsetPageRead(1);
    SAVEflushGlobalFile(0);  // the first change goes at once
    EXPECT_EQ(writes.size(), 1u);
    // A skip marking a page read every frame: no write within the second.
    for (int page = 2; page < 60; page++) {
        PLATadvanceFakeClock(16);
        SAVEsetPageRead(page);
        SAVEflushGlobalFile(0);
    }
    EXPECT_EQ(writes.size(), 1u);  // 58 frames of 16 ms: 928 ms
    PLATadvanceFakeClock(72);
    SAVEflushGlobalFile(0);
    EXPECT_EQ(writes.size(), 2u);
    // Page 59: word 1, bit 27.
    EXPECT_EQ(u32At(TESTreadFile(gblPath), 28 + 4) >> 27 & 1, 1u);

    // The stop does not wait for the second.
    SAVEsetGlobalValue(27, 3);
    SAVEflushGlobalFile(0);
    EXPECT_EQ(writes.size(), 2u);
    SAVEflushGlobalFile(1);
    EXPECT_EQ(writes.size(), 3u);
    // Nothing changed: nothing to write, forced or not.
    PLATadvanceFakeClock(5000);
    SAVEflushGlobalFile(0);
    SAVEflushGlobalFile(1);
    EXPECT_EQ(writes.size(), 3u);
}

TEST_F(GlobalFile, NumbersOutsideTheTablesReadZeroAndChangeNothing)
{
    arm();
    std::memset(&GlobalStore, 0xA5, sizeof GlobalStore);
    GlobalStoreRec before = GlobalStore;
    for (int n : {-1, INT_MIN, GLOBAL_FLAG_COUNT, INT_MAX}) {
        EXPECT_EQ(SAVEtestGlobalFlag(n), 0) << n;
        SAVEsetGlobalFlag(n);
        SAVEclearGlobalFlag(n);
    }
    for (int n : {-1, INT_MIN, GLOBAL_VALUE_COUNT, INT_MAX}) {
        EXPECT_EQ(SAVEgetGlobalValue(n), 0) << n;
        SAVEsetGlobalValue(n, 1);
    }
    for (int n : {-1, INT_MIN, GLOBAL_PAGE_COUNT, INT_MAX}) {
        EXPECT_EQ(SAVEtestPageRead(n), 0) << n;
        SAVEsetPageRead(n);
    }
    EXPECT_EQ(SAVEfindChosenOption(0), nullptr);
    EXPECT_EQ(SAVEtakeChosenOption(0), nullptr);
    EXPECT_EQ(bytes(GlobalStore), bytes(before));
    EXPECT_EQ(SAVEglobalFilePending(), 0);
}

TEST_F(GlobalFile, ChosenOptionRecordsFillUpAndThenTakeNoMore)
{
    for (uint32_t id = 1; id <= CHOSEN_OPTION_COUNT; id++) ASSERT_NE(SAVEtakeChosenOption(id), nullptr);
    EXPECT_EQ(SAVEtakeChosenOption(CHOSEN_OPTION_COUNT + 1), nullptr);
    EXPECT_EQ(SAVEfindChosenOption(CHOSEN_OPTION_COUNT), &GlobalStore.ChosenOptionTable[CHOSEN_OPTION_COUNT - 1]);
    // A freed record is taken again.
    GlobalStore.ChosenOptionTable[10] = ChosenOptionRec{0, 0};
    EXPECT_EQ(SAVEtakeChosenOption(999), &GlobalStore.ChosenOptionTable[10]);
}

TEST_F(GlobalFile, FlagAndValueCommands)
{
    arm();
    TESTcallHandler(PAGEcmdIGblFlgSet, {40});
    EXPECT_EQ(SAVEtestGlobalFlag(40), 1);
    TESTcallHandler(PAGEcmdIGblFlgGet, {100, 40});
    EXPECT_EQ(RegisterFile[100], 1);
    TESTcallHandler(PAGEcmdIGblFlgSet, {40, 0});
    TESTcallHandler(PAGEcmdIGblFlgGet, {100, 40});
    EXPECT_EQ(RegisterFile[100], 0);
    TESTcallHandler(PAGEcmdIGblFlgSet, {41, 2});
    TESTcallHandler(PAGEcmdIGblFlgMsk, {41});
    EXPECT_EQ(SAVEtestGlobalFlag(41), 0);

    for (int i = 0; i < 3; i++) RegisterFile[200 + i] = 10 + i;
    TESTcallHandler(PAGEcmdIGblValSet, {397, 200, 3});
    EXPECT_EQ(SAVEgetGlobalValue(399), 12);
    RegisterFile[300] = RegisterFile[301] = RegisterFile[302] = RegisterFile[303] = -1;
    TESTcallHandler(PAGEcmdIGblValGet, {300, 398, 3});
    EXPECT_EQ(RegisterFile[300], 11);
    EXPECT_EQ(RegisterFile[301], 12);
    EXPECT_EQ(RegisterFile[302], 0);  // value 400 is outside: it reads 0
    EXPECT_EQ(RegisterFile[303], -1);
    // Count 0 copies nothing.
    TESTcallHandler(PAGEcmdIGblValGet, {303, 398, 0});
    EXPECT_EQ(RegisterFile[303], -1);
}

TEST_F(GlobalFile, ValueCommandsStopAtTheEndOfTheRegisters)
{
    arm();
    for (int i = 0; i < GLOBAL_VALUE_COUNT; i++) GlobalStore.GlobalValues[i] = i + 1;
    // A count read as unsigned: -1 is four thousand million, cut to what fits.
    RegisterFile[4999] = 0;
    TESTcallHandler(PAGEcmdIGblValGet, {4990, 0, -1});
    EXPECT_EQ(RegisterFile[4990], 1);
    EXPECT_EQ(RegisterFile[4999], 10);
    GlobalStoreRec before = GlobalStore;
    TESTcallHandler(PAGEcmdIGblValSet, {0, 4999, -1});
    EXPECT_EQ(SAVEgetGlobalValue(0), 10);  // register 4999 only
    EXPECT_EQ(SAVEgetGlobalValue(1), before.GlobalValues[1]);
    TESTcallHandler(PAGEcmdIGblValSet, {-5, -5, 3});
    TESTcallHandler(PAGEcmdIGblValGet, {-5, -5, 3});
    EXPECT_EQ(SAVEgetGlobalValue(0), 10);
}

TEST_F(GlobalFile, CommandsDoNothingOnAReplayedPage)
{
    PageModeWord |= PageModeReplay;
    replayTask = curTaskId;
    RegisterFile[7] = 9;
    TESTcallHandler(PAGEcmdIGblFlgSet, {1});
    TESTcallHandler(PAGEcmdIGblValSet, {1, 7, 1});
    TESTcallHandler(PAGEcmdILoadGbl, {});
    TESTcallHandler(PAGEcmdISaveGbl, {});
    EXPECT_EQ(SAVEtestGlobalFlag(1), 0);
    EXPECT_EQ(SAVEgetGlobalValue(1), 0);
    EXPECT_EQ(globalFileArmed, 0);
    PageModeWord &= ~uint32_t(PageModeReplay);
    replayTask = -1;
}

TEST_F(GlobalFile, TheGameResetPutsEveryPartBack)
{
    ASSERT_TRUE(TESTwriteFile(gblPath, "too short"));
    EXPECT_EQ(SAVEreadGlobalFile(), 0);  // a bad file is noted
    arm();
    fillStore();
    SAVEflushGlobalFile(0);
    SAVEsetGlobalFlag(9);  // waits for the second
    std::memcpy(SaveFileSets[0].magic, "OTHERMAG", 8);
    ASSERT_EQ(writes.size(), 1u);
    ASSERT_EQ(unlink((gblPath + ".bad").c_str()), 0);

    GAMEreset();
    GlobalStoreRec zero{};
    EXPECT_EQ(bytes(GlobalStore), bytes(zero));
    EXPECT_EQ(globalFileArmed, 0);
    EXPECT_EQ(SAVEglobalFilePending(), 0);
    EXPECT_EQ(std::string((const char*)SaveFileSets[0].magic, 8), "ZEV1G100");
    // No second is waited for and no file is taken for bad.
    ASSERT_TRUE(TESTwriteFile(gblPath, "too short"));
    arm();
    SAVEsetGlobalFlag(9);
    SAVEflushGlobalFile(0);
    EXPECT_EQ(writes.size(), 2u);
    EXPECT_NE(access((gblPath + ".bad").c_str(), F_OK), 0);
}

}  // namespace
