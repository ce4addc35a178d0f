// Application info as the scripts read and write it through the registers.
#include <SDL.h>
#include "sys_fixture.h"
#include "engine/shell.h"
#include "game/appinfo.h"
#include "plat/sysinfo.h"
#include "plat/window.h"
#include "script/pagemode.h"

namespace {
class AppInfo : public SysTest {
protected:
    void SetUp() override
    {
        SysTest::SetUp();
        APPINFOreset(SYS_GAME_TITLE);
    }
    // The register bytes from reg on, through the NUL and the byte after it.
    static std::string bytesAt(int reg, size_t n)
    {
        return std::string(reinterpret_cast<const char*>(&RegisterFile[reg]), n);
    }
};

TEST_F(AppInfo, TextIsCutToTheRegistersOnACharacterBoundary)
{
    const struct {
        const char* text;
        int32_t words;
        std::string kept; // the bytes kept and the NUL
    } cases[] = {
        {"ABCDEFGHIJ", 2, std::string("ABCDEFG\0", 8)},
        // The seventh byte begins a character that does not fit.
        {"ABCDEF\x88\x9f" "G", 2, std::string("ABCDEF\0", 7)},
        {"ABCDE\x88\x9f" "G", 2, std::string("ABCDE\x88\x9f\0", 8)},
        // A trail byte that looks like a lead byte does not move the cut.
        {"\x88\x9f\x88\x9f", 1, std::string("\x88\x9f\0", 3)},
        {"\x88\x9f\x88\x9f\x88\x9f\x88\x9f", 2, std::string("\x88\x9f\x88\x9f\x88\x9f\0", 7)},
        {"ABC", 1, std::string("ABC\0", 4)},
        {"ABCD", 1, std::string("ABC\0", 4)},
        {"ABCDEFGHIJ", 10, std::string("ABCDEFGHIJ\0", 11)},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(APPINFOsetText(0x200, c.text));
        std::memset(&RegisterFile[100], 0x55, 64);
        TESTcallHandler(SYScmdGetAppInfo, {100, c.words, 0x200});
        EXPECT_EQ(bytesAt(100, c.kept.size()), c.kept) << c.text;
        // Nothing past the room the words give.
        EXPECT_EQ(RegisterFile[100 + c.words], 0x55555555) << c.text;
    }
}

TEST_F(AppInfo, NumbersAndStartValues)
{
    TESTcallHandler(SYScmdGetAppInfo, {100, 1, 0x102});
    EXPECT_EQ(RegisterFile[100], 1);
    TESTcallHandler(SYScmdGetAppInfo, {101, 8, 0x100});
    EXPECT_EQ(textAt(101), "%s Ver.%d.%02d");
    TESTcallHandler(SYScmdGetAppInfo, {110, 8, 0x0});
    EXPECT_EQ(textAt(110), SYS_GAME_TITLE);

    RegisterFile[200] = 1234;
    TESTcallHandler(SYScmdSetAppInfo, {0x202, 200});
    EXPECT_EQ(APPINFOgetInt(0x202), 1234);
    putText(210, "spare");
    TESTcallHandler(SYScmdSetAppInfo, {0x1300, 210});
    EXPECT_STREQ(APPINFOgetText(0x1300), "spare");
}

TEST_F(AppInfo, NoItemNoRegisterAndNoRoomDoNothing)
{
    RegisterFile[100] = 7;
    const std::vector<std::vector<int32_t>> gets = {
        {100, 2, 0x800}, {100, 0, 0x100}, {100, -1, 0x100}, {-1, 2, 0x100}, {REG_COUNT, 2, 0x100}, {REG_COUNT, 1, 0x102},
    };
    for (const auto& g : gets) TESTcallHandler(SYScmdGetAppInfo, g);
    EXPECT_EQ(RegisterFile[100], 7);

    RegisterFile[200] = 99;
    for (std::vector<int32_t> s : std::vector<std::vector<int32_t>>{{0x800, 200}, {0x202, -1}, {0x202, REG_COUNT}})
        TESTcallHandler(SYScmdSetAppInfo, s);
    EXPECT_EQ(APPINFOgetInt(0x202), 0);
    EXPECT_FALSE(APPINFOexists(0x800));
}

TEST_F(AppInfo, TextsStayInsideTheRegisterFile)
{
    // Many words asked for at the last register: only its four bytes are used.
    TESTcallHandler(SYScmdGetAppInfo, {REG_COUNT - 1, 100, 0x100});
    EXPECT_EQ(bytesAt(REG_COUNT - 1, 4), std::string("%s \0", 4));
    // A text that runs to the end of the file without its NUL ends there.
    std::memset(&RegisterFile[REG_COUNT - 2], 'k', 8);
    TESTcallHandler(SYScmdSetAppInfo, {0x1000, REG_COUNT - 2});
    EXPECT_STREQ(APPINFOgetText(0x1000), "kkkkkkkk");
}

TEST_F(AppInfo, SetTextIsCutAt255BytesOnACharacterBoundary)
{
    putText(300, std::string(300, 'x'));
    TESTcallHandler(SYScmdSetAppInfo, {0x1100, 300});
    EXPECT_EQ(std::string(APPINFOgetText(0x1100)), std::string(255, 'x'));
    // A character that would end at byte 256 is left out whole.
    putText(300, std::string(254, 'x') + "\x88\x9f" + "yy");
    TESTcallHandler(SYScmdSetAppInfo, {0x1100, 300});
    EXPECT_EQ(std::string(APPINFOgetText(0x1100)), std::string(254, 'x'));
    ASSERT_TRUE(APPINFOsetText(0x1200, (std::string(253, 'x') + "\x88\x9f" + "yy").c_str()));
    EXPECT_EQ(std::string(APPINFOgetText(0x1200)), std::string(253, 'x') + "\x88\x9f");
}

TEST_F(AppInfo, ReplayedPageNeitherReadsNorWrites)
{
    PageModeWord |= PageModeReplay;
    replayTask = curTaskId;
    RegisterFile[100] = 5;
    TESTcallHandler(SYScmdGetAppInfo, {100, 1, 0x102});
    TESTcallHandler(SYScmdSetAppInfo, {0x102, 100});
    EXPECT_EQ(RegisterFile[100], 5);
    EXPECT_EQ(APPINFOgetInt(0x102), 1);
}

TEST_F(AppInfo, TitleChangesTheWindowCaptionAtOnce)
{
    ASSERT_TRUE(PLATinitVideo());
    ASSERT_TRUE(SYScreateWindow(nullptr, nullptr, 1));
    SDL_Window* w = PLATsdlWindow(AppState.window);
    ASSERT_NE(w, nullptr);
    putText(100, "New title");
    TESTcallHandler(SYScmdSetAppInfo, {0, 100});
    EXPECT_STREQ(SDL_GetWindowTitle(w), "New title");
    EXPECT_STREQ(APPINFOgetText(0), "New title");
    // Without a register the caption still takes the title, as it stands.
    ASSERT_TRUE(APPINFOsetText(0, "\x88\x9f"));
    TESTcallHandler(SYScmdSetAppInfo, {0, -1});
    EXPECT_STREQ(SDL_GetWindowTitle(w), "\xe4\xba\x9c");
    // Another text item leaves the caption alone.
    putText(100, "other");
    TESTcallHandler(SYScmdSetAppInfo, {0x101, 100});
    EXPECT_STREQ(SDL_GetWindowTitle(w), "\xe4\xba\x9c");
    PLATdestroyWindow(AppState.window);
    PLATresetMessages();
}
}  // namespace
