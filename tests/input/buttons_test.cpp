// Logical buttons: repeats, conflict filters, skip and auto keys, muting,
// the keyboard cursor and the async query.
#include <vector>
#include "input_fixture.h"
#include "plat/video.h"
#include "script/vm.h"

using Buttons = InputTest;

namespace {

std::vector<int> framesWithBit(uint32_t* mask, uint32_t bit, int count, int from = 1)
{
    std::vector<int> out;
    for (int f = from; f < from + count; f++) {
        INPupdateFrame();
        if (*mask & bit) out.push_back(f);
    }
    return out;
}

}  // namespace

TEST_F(Buttons, RepeatTimelines)
{
    struct Case {
        const char* name;
        uint32_t* mask;
        std::vector<int> expected;
    } cases[] = {
        {"repeat 1 (41/6)", &repeatMask1, {1, 47, 53, 59, 65, 71, 77, 83, 89, 95, 101, 107, 113, 119, 125}},
        {"repeat 2 (62/20)", &repeatMask2, {1, 82, 102, 122}},
    };
    for (const Case& c : cases) {
        INPresetRepeat();
        sendKey(SDL_SCANCODE_RETURN, false);
        INPupdateFrame();
        INPresetRepeat();
        sendKey(SDL_SCANCODE_RETURN, true);
        EXPECT_EQ(framesWithBit(c.mask, 0x10, 130), c.expected) << c.name;
    }
}

TEST_F(Buttons, ReleaseAndPressAgainRestartsTheDelay)
{
    sendKey(SDL_SCANCODE_RETURN, true);
    frames(50);  // first repeat at frame 47, interval now at 3
    sendKey(SDL_SCANCODE_RETURN, false);
    frame();
    EXPECT_EQ(repeatMask1, 0u);  // a change to nothing
    sendKey(SDL_SCANCODE_RETURN, true);
    frame();
    EXPECT_TRUE(repeatMask1 & 0x10);
    // 41 frames of delay, then the interval count left over runs out.
    std::vector<int> got = framesWithBit(&repeatMask1, 0x10, 60, 2);
    ASSERT_FALSE(got.empty());
    EXPECT_GE(got[0], 42);
    EXPECT_LE(got[0], 47);
    EXPECT_EQ(got[1] - got[0], 6);
}

TEST_F(Buttons, MouseRepeatRunsItsDelayOnce)
{
    sendButton(SDL_BUTTON_LEFT, true);
    std::vector<int> got = framesWithBit(&mouseRepeatMask, 1, 60);
    EXPECT_EQ(got, (std::vector<int>{46, 52, 58}));
}

TEST_F(Buttons, ConflictFilters)
{
    struct Case {
        std::vector<SDL_Scancode> keys;
        uint32_t held, heldRawExpected;
    } cases[] = {
        {{SDL_SCANCODE_W}, (1u << 14) | (1u << 22), (1u << 14) | (1u << 22)},
        {{SDL_SCANCODE_UP, SDL_SCANCODE_W}, (1u << 2) | (1u << 22), (1u << 2) | (1u << 14) | (1u << 22)},
        {{SDL_SCANCODE_X}, (1u << 5) | (1u << 9), (1u << 5) | (1u << 9)},
        {{SDL_SCANCODE_RETURN, SDL_SCANCODE_X}, 0x110u | (1u << 9) | (1u << 27),
         0x110u | (1u << 5) | (1u << 9) | (1u << 27)},
        // W and E would keep cancel out, but the wheel clears them first.
        {{SDL_SCANCODE_PAGEUP, SDL_SCANCODE_E, SDL_SCANCODE_X}, (1u << 30) | (1u << 5) | (1u << 9),
         (1u << 30) | (1u << 15) | (1u << 5) | (1u << 9)},
    };
    for (const Case& c : cases) {
        for (SDL_Scancode k : c.keys) sendKey(k, true);
        frame();
        EXPECT_EQ(heldMask, c.held);
        EXPECT_EQ(heldRaw, c.heldRawExpected);
        EXPECT_EQ(pressedMask, c.held);
        EXPECT_EQ(repeatMask1, c.held);
        for (SDL_Scancode k : c.keys) sendKey(k, false);
        frame();
    }
}

TEST_F(Buttons, PointerOutsideThePictureMutesEverything)
{
    sendKey(SDL_SCANCODE_RETURN, true);
    sendMotion(900, 100);
    frame();
    EXPECT_EQ(mouseX, 900);
    EXPECT_EQ(heldMask, 0u);
    EXPECT_EQ(pressedMask, 0u);
    EXPECT_EQ(heldRaw, 0u);
    EXPECT_EQ(INPasyncMask(0xFFFFFFFFu, 0x8001), 0u);
    struct Case {
        int x, y;
        bool muted;
    } cases[] = {{0, 0, false}, {799, 599, false}, {800, 10, true}, {10, 600, true}, {-1, 10, true}, {10, -1, true}};
    for (const Case& c : cases) {
        sendMotion(c.x, c.y);
        frame();
        EXPECT_EQ(heldMask == 0, c.muted) << c.x << "," << c.y;
    }
}

// A window larger than the page in another shape, as full screen is: the
// page as large as it holds it, black bars beside. A button pressed on the
// bars is a press at the nearest point of the page, quick or held; it was
// a press off the page, which no button counts at. A point off the window
// (a button held while the pointer leaves it) is still off the page.
TEST_F(Buttons, APressOnTheBlackBarsIsAPressAtTheNearestPointOfThePage)
{
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
    struct Case {
        int width, height;  // the window's
        int x, y;           // the press, in the window
        int pageX, pageY;   // where the game takes it
        bool off;           // off the window, so off the page
    } cases[] = {
        {1280, 1024, 640, 10, 400, 0, false},
        {1280, 1024, 640, 1012, 400, 599, false},
        {1280, 1024, 10, 10, 6, 0, false},
        {1280, 1024, 1279, 1023, 799, 599, false},
        {1280, 720, 10, 360, 0, 300, false},
        {1280, 720, 1270, 700, 799, 583, false},
        {1280, 720, 640, 360, 400, 300, false},
        {1280, 1024, 640, -5, 400, -24, true},
        {1280, 720, 1290, 360, 941, 300, true},
    };
    for (const Case& c : cases)
        for (const bool quick : {true, false}) {
            SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + std::to_string(c.x) +
                         "," + std::to_string(c.y) + (quick ? ", quick" : ", held"));
            SDL_Window* w = SDL_CreateWindow("bars", 0, 0, c.width, c.height, SDL_WINDOW_HIDDEN);
            ASSERT_NE(w, nullptr) << SDL_GetError();
            ASSERT_EQ(PLATvideoOpen(w, 800, 600), 1);
            if (!PLATvideoHasOutput()) {
                PLATvideoClose();
                SDL_DestroyWindow(w);
                GTEST_SKIP() << "no window output with this video driver";
            }
            sendButton(SDL_BUTTON_RIGHT, true, c.x, c.y);
            if (quick) sendButton(SDL_BUTTON_RIGHT, false, c.x, c.y);
            frame();
            EXPECT_EQ(mouseX, c.pageX);
            EXPECT_EQ(mouseY, c.pageY);
            // Right is cancel, logical button 5.
            EXPECT_EQ((pressedMask & 0x20) != 0, !c.off);
            EXPECT_EQ((releasedMask & 0x20) != 0, quick && !c.off);
            if (!quick) {
                sendButton(SDL_BUTTON_RIGHT, false, c.x, c.y);
                frame();
                EXPECT_EQ((releasedMask & 0x20) != 0, !c.off);
            }
            EXPECT_EQ(INPasyncMask(0x20, 0x8001) != 0, false) << "the button is up";
            frame();
            PLATvideoClose();
            SDL_DestroyWindow(w);
        }
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

TEST_F(Buttons, AsyncQueryHasThePressedSinceLastQueryBit)
{
    sendKey(SDL_SCANCODE_RETURN, true);
    sendKey(SDL_SCANCODE_RETURN, false);
    EXPECT_EQ(INPasyncMask(1u << 27, 0x0001), 1u << 27);
    EXPECT_EQ(INPasyncMask(1u << 27, 0x0001), 0u);  // taken by the last query
    EXPECT_EQ(INPasyncMask(1u << 27, 0x8000), 0u);  // and not down now
    sendKey(SDL_SCANCODE_Z, true);
    sendKey(SDL_SCANCODE_Z, false);
    EXPECT_EQ(INPasyncMask(1u << 4, 0x8000), 0u);  // any query takes the bit
    EXPECT_EQ(INPasyncMask(1u << 4, 0x0001), 0u);
    sendKey(SDL_SCANCODE_RETURN, true);
    EXPECT_EQ(INPasyncMask(1u << 27, 0x8000), 1u << 27);
    // Mouse buttons go by their own async state, wheel codes by the frame.
    sendButton(SDL_BUTTON_LEFT, true);
    EXPECT_EQ(INPasyncMask(1u << 16, 0x8000), 1u << 16);
    sendWheel(0, 1);
    EXPECT_EQ(INPasyncMask(1u << 30, 0x8001), 0u);
    frame();
    EXPECT_EQ(INPasyncMask(1u << 30, 0x8001), 1u << 30);
}

TEST_F(Buttons, KeyboardCursorSteps)
{
    struct Case {
        std::vector<SDL_Scancode> keys;
        int startX, startY, dx, dy;
    } cases[] = {
        {{SDL_SCANCODE_RIGHT}, 100, 100, 12, 0},
        {{SDL_SCANCODE_RIGHT, SDL_SCANCODE_LSHIFT}, 100, 100, 4, 0},
        {{SDL_SCANCODE_RIGHT, SDL_SCANCODE_RCTRL}, 100, 100, 36, 0},
        {{SDL_SCANCODE_RIGHT, SDL_SCANCODE_Q, SDL_SCANCODE_LCTRL}, 100, 100, 36, 0},
        {{SDL_SCANCODE_LEFT}, 5, 100, -5, 0},
        {{SDL_SCANCODE_UP}, 100, 3, 0, -3},
        {{SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT}, 100, 100, -12, 12},
    };
    keyCursorMode = 1;
    for (const Case& c : cases) {
        sendMotion(c.startX, c.startY);
        frame();
        for (SDL_Scancode k : c.keys) sendKey(k, true);
        frame();  // repeat 1 fires as the keys go down
        frame();  // the pointer was moved; this frame reads it
        EXPECT_EQ(mouseX, c.startX + c.dx) << c.keys.size();
        EXPECT_EQ(mouseY, c.startY + c.dy) << c.keys.size();
        for (SDL_Scancode k : c.keys) sendKey(k, false);
        frame();
    }
    keyCursorMode = 0;
    sendMotion(100, 100);
    frame();
    sendKey(SDL_SCANCODE_RIGHT, true);
    frames(2);
    EXPECT_EQ(mouseX, 100);
}

TEST_F(Buttons, ClearLatchesByGroup)
{
    auto fill = [] {
        heldMask = pressedMask = releasedMask = repeatMask1 = repeatMask2 = 1;
        mousePressedMask = mouseReleasedMask = mouseHeldMask = mouseRepeatMask = 1;
        heldRaw = pressedRaw = releasedRaw = repeatRaw1 = repeatRaw2 = 1;
    };
    fill();
    INPclearLatches(1, 0, 1, 1);
    EXPECT_EQ(heldMask | pressedMask | releasedMask | repeatMask1 | repeatMask2, 0u);
    EXPECT_EQ(mousePressedMask | mouseReleasedMask | mouseHeldMask | mouseRepeatMask, 0u);
    EXPECT_EQ(heldRaw & pressedRaw & releasedRaw & repeatRaw1 & repeatRaw2, 1u);
    fill();
    INPclearLatches(0, 1, 0, 0);
    EXPECT_EQ(heldRaw | pressedRaw | releasedRaw | repeatRaw1 | repeatRaw2, 0u);
    EXPECT_EQ(heldMask & mouseRepeatMask, 1u);
}

TEST(PageMode, SetModeKeepsActiveAndAdvancingInStep)
{
    struct Case {
        uint32_t before, bits;
        int op;
        uint32_t after;
    } cases[] = {
        {0, PageModeSkip, 1, PageModeSkip | PageModeSkipActive | PageModeAdvancing},
        {0, PageModeAuto, 1, PageModeAuto | PageModeAutoActive | PageModeAdvancing},
        {PageModeSkip | PageModeSkipActive | PageModeAdvancing, PageModeSkip, 2, PageModeAdvancing},
        {PageModeAutoActive | PageModeSkipActive, 0x100, 1, 0x100},
        {0xFFFFFFFFu, 0x100, 0, 0x100},
        {0x100, PageModeAuto | PageModeSkip, 7,
         PageModeAuto | PageModeSkip | PageModeAutoActive | PageModeSkipActive | PageModeAdvancing},
    };
    for (const Case& c : cases) {
        PageModeWord = c.before;
        PAGEsetMode(c.bits, c.op);
        EXPECT_EQ(PageModeWord, c.after) << std::hex << c.before << " " << c.bits << " " << c.op;
    }
}

TEST(MessageKeys, Defaults)
{
    EXPECT_EQ(MsgKeyTable.masks[MsgKeyHoldSkip], 1u << 22);
    EXPECT_EQ(MsgKeyTable.masks[MsgKeySkip1], 1u << 15);
    EXPECT_EQ(MsgKeyTable.masks[MsgKeySkipStop], 0xA03Fu);
    EXPECT_EQ(MsgKeyTable.masks[MsgKeyAuto], 1u << 13);
    EXPECT_EQ(MsgKeyTable.skipOptions[3], 0x140000u);
    EXPECT_EQ(MsgKeyTable.masks[MsgKeyAdvance], 0xA010u);
}

// Skip and auto keys: from page-mode word, enable bits and keys to the new word.
namespace {
constexpr uint32_t DEF = PageModeSkipKeys | PageModeAutoKey;
constexpr uint32_t SKIP = PageModeSkip | PageModeSkipActive;
constexpr uint32_t AUTO = PageModeAuto | PageModeAutoActive;
enum Press { Tap, Hold };
struct SkipCase {
    const char* name;
    uint32_t page;
    uint32_t enable;
    std::vector<std::pair<SDL_Scancode, Press>> keys;
    uint32_t expected;
    int32_t reg150 = 0;
    uint32_t hideWord = 0;
    int32_t hidden = 0;
};
}  // namespace

TEST_F(Buttons, SkipAndAutoRules)
{
    const SkipCase cases[] = {
        {"skip key released starts skip", DEF | PageModeSkipReadOnly | PageModeStopAtChoice, 0xCF,
         {{SDL_SCANCODE_E, Tap}}, DEF | SKIP},
        {"skip key held does nothing yet", DEF, 0xCF, {{SDL_SCANCODE_E, Hold}}, DEF},
        {"hold-to-skip starts and stops auto", DEF | AUTO, 0xCF, {{SDL_SCANCODE_LCTRL, Hold}},
         DEF | SKIP | PageModeSkipHeld},
        {"hold-to-skip ends at the page end", DEF | SKIP | PageModeSkipHeld, 0xCF, {},
         DEF | SKIP | PageModeSkipByKey},
        {"advance key ends skip at the page end", DEF | SKIP, 0xCF, {{SDL_SCANCODE_RETURN, Tap}},
         DEF | SKIP | PageModeSkipByKey},
        {"no page-end stop while fast skip is blocked", DEF | SKIP, 0xCF, {{SDL_SCANCODE_RETURN, Tap}}, DEF | SKIP,
         1},
        {"no page-end stop while advancing", DEF | SKIP | PageModeAdvancing, 0xCF, {{SDL_SCANCODE_RETURN, Tap}},
         DEF | SKIP},
        {"skip key with the stop key is the exception", DEF | SKIP, 0xCF,
         {{SDL_SCANCODE_RETURN, Tap}, {SDL_SCANCODE_END, Hold}}, DEF | SKIP},
        {"skip stop needs its enable bit", DEF | SKIP, 0xC7, {{SDL_SCANCODE_RETURN, Tap}}, DEF | SKIP},
        {"auto key starts auto", DEF, 0xCF, {{SDL_SCANCODE_D, Tap}}, DEF | AUTO},
        {"auto key needs its enable bit", DEF, 0x8F, {{SDL_SCANCODE_D, Tap}}, DEF},
        {"auto key stops a skip", DEF | SKIP, 0xC7, {{SDL_SCANCODE_D, Tap}}, DEF},
        {"advance key ends auto at the page end", DEF | AUTO, 0xCF, {{SDL_SCANCODE_RETURN, Tap}},
         DEF | AUTO | PageModeAutoByKey},
        {"auto stop needs its enable bit", DEF | AUTO, 0x4F, {{SDL_SCANCODE_RETURN, Tap}}, DEF | AUTO},
        {"skip keys off", DEF | PageModeSkipKeysOff, 0xCF, {{SDL_SCANCODE_E, Tap}}, DEF | PageModeSkipKeysOff},
        {"skip keys need their enable bit", DEF, 0xCB, {{SDL_SCANCODE_E, Tap}}, DEF},
        {"hide word byte 2 turns the keys off", DEF, 0xCF, {{SDL_SCANCODE_E, Tap}}, DEF, 0, 0x10000},
        {"hide word byte 0 does not", DEF, 0xCF, {{SDL_SCANCODE_E, Tap}}, DEF | SKIP, 0, 0xFF},
        {"hidden windows turn the keys off", DEF, 0xCF, {{SDL_SCANCODE_D, Tap}}, DEF, 0, 0, 1},
        {"only the low byte of the hidden word counts", DEF, 0xCF, {{SDL_SCANCODE_D, Tap}}, DEF | AUTO, 0, 0, 0x100},
    };
    for (const SkipCase& c : cases) {
        PageModeWord = c.page;
        msgKeyEnable = c.enable;
        RegisterFile[150] = c.reg150;
        cursorHideWord = c.hideWord;
        msgHidden = c.hidden;
        bool tapped = false;
        for (auto& k : c.keys) sendKey(k.first, true);
        for (auto& k : c.keys)
            if (k.second == Tap) {
                sendKey(k.first, false);
                tapped = true;
            }
        frame();
        // A tap inside one frame is let go, for these rules, in the next.
        if (tapped) frame();
        EXPECT_EQ(PageModeWord, c.expected) << c.name << std::hex << " got " << PageModeWord;
        for (auto& k : c.keys) sendKey(k.first, false);
        PageModeWord = DEF;
        frame();
    }
    RegisterFile[150] = 0;
}

TEST_F(Buttons, SkipKeyStartsSkipAndAnAdvanceKeyEndsIt)
{
    sendKey(SDL_SCANCODE_E, true);
    frame();
    sendKey(SDL_SCANCODE_E, false);
    frame();
    EXPECT_EQ(PageModeWord, DEF | SKIP);
    sendKey(SDL_SCANCODE_E, true);
    frame();
    sendKey(SDL_SCANCODE_E, false);
    frame();
    EXPECT_EQ(PageModeWord, DEF | SKIP);  // releasing again does not stop it
    sendKey(SDL_SCANCODE_SPACE, true);
    frame();
    EXPECT_EQ(PageModeWord, DEF | SKIP | PageModeSkipByKey);
}

// A key that ends hold-to-skip before its page does: afterwards, once Ctrl
// is let go, each skip and auto key starts its mode again.
TEST_F(Buttons, KeysThatEndHoldToSkipLeaveEachKeyFree)
{
    auto tap = [this](SDL_Scancode sc) {
        sendKey(sc, true);
        frame();
        sendKey(sc, false);
        frame();
    };
    const struct {
        const char* what;
        SDL_Scancode key;
        bool pageEnd;  // the stop takes effect at the page end
    } stops[] = {
        {"an advance key, at the page end", SDL_SCANCODE_RETURN, true},
        {"the auto key", SDL_SCANCODE_D, false},
    };
    const struct {
        const char* what;
        SDL_Scancode key;
        bool hold;
        uint32_t expected;
    } keys[] = {
        {"Ctrl held", SDL_SCANCODE_LCTRL, true, DEF | SKIP | PageModeSkipHeld},
        {"E tapped", SDL_SCANCODE_E, false, DEF | SKIP},
        {"D tapped", SDL_SCANCODE_D, false, DEF | AUTO},
    };
    for (const auto& s : stops)
        for (const auto& k : keys) {
            SCOPED_TRACE(std::string(s.what) + ", then " + k.what);
            PageModeWord = DEF;
            sendKey(SDL_SCANCODE_LCTRL, true);
            frame();
            ASSERT_EQ(PageModeWord, DEF | SKIP | PageModeSkipHeld);
            tap(s.key);
            if (s.pageEnd) PAGEstopKeyModes();
            EXPECT_EQ(PageModeWord & SKIP, 0u);
            frame();
            EXPECT_EQ(PageModeWord & SKIP, 0u) << "Ctrl still down starts no skip";
            sendKey(SDL_SCANCODE_LCTRL, false);
            frame();
            EXPECT_EQ(PageModeWord, DEF);
            sendKey(k.key, true);
            frame();
            if (!k.hold) {
                sendKey(k.key, false);
                frame();
            }
            EXPECT_EQ(PageModeWord, k.expected) << std::hex << PageModeWord;
            // The mode lasts past the page end, and an advance key ends it there.
            PAGEstopKeyModes();
            EXPECT_EQ(PageModeWord, k.expected) << std::hex << PageModeWord;
            if (k.hold) {
                sendKey(k.key, false);
                frame();
            } else {
                tap(SDL_SCANCODE_RETURN);
            }
            PAGEstopKeyModes();
            EXPECT_EQ(PageModeWord, DEF) << std::hex << PageModeWord;
        }
}

// A button pressed and let go inside one frame, as a quick tap often is,
// moves the skip and auto modes frame by frame as a press held over one
// frame does: its press acts in its frame, its release in the next. Auto
// started by the release in the frame of the press met that press at the
// page end, as a key that stops auto, and the tap was lost.
TEST_F(Buttons, ATapInsideOneFrameActsAsAPressHeldOverOne)
{
    const SDL_Scancode keys[] = {SDL_SCANCODE_D, SDL_SCANCODE_DELETE, SDL_SCANCODE_KP_MINUS, SDL_SCANCODE_E,
        SDL_SCANCODE_END, SDL_SCANCODE_KP_PLUS, SDL_SCANCODE_RETURN};
    const uint32_t pages[] = {DEF, DEF | SKIP, DEF | AUTO};
    auto run = [this](uint32_t page, SDL_Scancode key, bool inOneFrame) {
        PageModeWord = page;
        std::vector<uint32_t> words;
        sendKey(key, true);
        if (inOneFrame) sendKey(key, false);
        frame();
        words.push_back(heldMask);
        words.push_back(PageModeWord);
        if (!inOneFrame) sendKey(key, false);
        for (int i = 0; i < 2; i++) {
            frame();
            words.push_back(PageModeWord);
        }
        return words;
    };
    for (const uint32_t page : pages)
        for (const SDL_Scancode key : keys) {
            const std::vector<uint32_t> held = run(page, key, false), tapped = run(page, key, true);
            EXPECT_EQ(tapped, held) << SDL_GetScancodeName(key) << std::hex << " from " << page;
            EXPECT_NE(held[0], 0u) << SDL_GetScancodeName(key);
        }
    PageModeWord = DEF;
}

// The script's lock of the auto key (ISkipSet with PageModeAutoKeyOff).
TEST_F(Buttons, TheAutoKeyLockedByTheScriptDoesNothing)
{
    const uint32_t locked = DEF | PageModeAutoKeyOff;
    PAGEsetMode(locked, 0);
    sendKey(SDL_SCANCODE_D, true);
    frame();
    sendKey(SDL_SCANCODE_D, false);
    frame();
    EXPECT_EQ(PageModeWord, locked) << std::hex << PageModeWord;
    // Nor does it end a skip, as the locked skip keys do nothing either.
    PAGEsetMode(locked | PageModeSkip, 0);
    sendKey(SDL_SCANCODE_D, true);
    frame();
    sendKey(SDL_SCANCODE_D, false);
    frame();
    EXPECT_EQ(PageModeWord, locked | SKIP) << std::hex << PageModeWord;
    PAGEsetMode(DEF, 0);
    sendKey(SDL_SCANCODE_D, true);
    frame();
    sendKey(SDL_SCANCODE_D, false);
    frame();
    EXPECT_EQ(PageModeWord, DEF | AUTO) << "the lock cleared" << std::hex << PageModeWord;
    PageModeWord = DEF;
}

TEST(InputTables, AsyncMapOfTheBoundKeys)
{
    const uint16_t pairs[][2] = {
        {0x01, 0x1B}, {0x0E, 0x08}, {0x0F, 0x09}, {0x10, 0x51}, {0x11, 0x57}, {0x12, 0x45}, {0x1C, 0x0D},
        {0x1D, 0xA2}, {0x1E, 0x41}, {0x1F, 0x53}, {0x20, 0x44}, {0x2A, 0xA0}, {0x2C, 0x5A}, {0x2D, 0x58},
        {0x2E, 0x43}, {0x36, 0xA1}, {0x37, 0x6A}, {0x39, 0x20}, {0x3B, 0x70}, {0x48, 0x68}, {0x4A, 0x6D},
        {0x4B, 0x64}, {0x4D, 0x66}, {0x4E, 0x6B}, {0x50, 0x62}, {0x52, 0x60}, {0x9C, 0x00}, {0x9D, 0xA3},
        {0xB5, 0x6F}, {0xC7, 0x24}, {0xC8, 0x26}, {0xC9, 0x21}, {0xCB, 0x25}, {0xCD, 0x27}, {0xCF, 0x23},
        {0xD0, 0x28}, {0xD1, 0x22}, {0xD2, 0x2D}, {0xD3, 0x2E},
    };
    for (auto& p : pairs) EXPECT_EQ(InputCodeMap[p[0]], p[1]) << std::hex << p[0];
    const uint32_t mouseVk[5] = {1, 2, 4, 5, 6};
    for (int n = 0; n < 5; n++) EXPECT_EQ(InputCodeMap[0x110 + n], mouseVk[n]);
    for (int c : {0x104, 0x107, 0x115, 0x11F}) EXPECT_EQ(InputCodeMap[c] >> 24, 1u) << c;
    for (int c : {0x120, 0x127, 0x130, 0x13F, 0x140, 0x147, 0x150, 0x15F}) EXPECT_EQ(InputCodeMap[c] >> 24, 2u) << c;
    for (int c : {0x000, 0x100, 0x108, 0x128, 0x12F, 0x148}) EXPECT_EQ(InputCodeMap[c], 0u) << c;
    // The plain key state's table, a few rows.
    EXPECT_EQ(KeyToCodeTable[0x0D], 0x1C);
    EXPECT_EQ(KeyToCodeTable[0x10], 0x2A);
    EXPECT_EQ(KeyToCodeTable[0xA5], 0xB8);
    EXPECT_EQ(KeyToCodeTable[0xE1], 0x2B);
    EXPECT_EQ(KeyToCodeTable[0x01], 0);
}
