// The input-method layer on SDL's text input: requests, the message
// handler, and the capture of compositions and commits from pushed events.
#include <string>
#include "ime_fixture.h"

namespace {

std::string classA(int c) { return std::string(ImeState.cls[c].a, size_t(ImeState.clsLen[c])); }
// clsLen counts UTF-16 units in Unicode mode, so it is used as it is, while resultLen counts bytes
// in both modes and resultW() has to halve it.
std::u16string classW(int c) { return std::u16string(ImeState.cls[c].w, size_t(ImeState.clsLen[c])); }
std::string resultA() { return std::string(ImeState.result.a, size_t(ImeState.resultLen)); }
std::u16string resultW() { return std::u16string(ImeState.result.w, size_t(ImeState.resultLen / 2)); }

TEST_F(ImeWindow, AttachStopsTextInputAndTypingOpensItInOneApplication)
{
    // Text input is started first so that the attach has something to stop.
    PLATtextInputStart();
    ASSERT_EQ(IMEattach(window), 1);
    EXPECT_EQ(PLATtextInputActive(), 0) << "closed until a field asks";
    EXPECT_EQ(IMEgetOpen(), 0);
    IMEclearRequests();
    ImeState.enableReq = 1;
    // The open request is -1, yet the input method ends up open: the typing request opens it
    // within the same call, with no second application needed.
    ImeState.openReq = -1;
    ImeState.typingReq = 1;
    ASSERT_EQ(IMEapplyRequests(), 1);
    EXPECT_EQ(IMEisTyping(), 1);
    EXPECT_EQ(IMEgetOpen(), 1);
    EXPECT_EQ(PLATtextInputActive(), 1);
    // Disabled, the input method cannot stay open.
    ImeState.enableReq = 0;
    ImeState.typingReq = -1;
    IMEapplyRequests();
    EXPECT_EQ(PLATtextInputActive(), 0);
    EXPECT_EQ(IMEgetOpen(), 0);
    EXPECT_EQ(IMEisTyping(), 0);
}

TEST_F(ImeWindow, RequestsThatContradictTheRequestAreRefused)
{
    ASSERT_EQ(IMEattach(window), 1);
    IMEclearRequests();
    // With the requests cleared, direct calls that would switch something on are refused with 0
    // and leave text input stopped.
    EXPECT_EQ(IMEsetOpen(1), 0);
    EXPECT_EQ(IMEsetTyping(1), 0);
    EXPECT_EQ(IMEenable(1), 0);
    EXPECT_EQ(PLATtextInputActive(), 0);
    IMEdetach();
    EXPECT_EQ(IMEgetOpen(), 0) << "nothing without a window";
    EXPECT_EQ(IMEsetConversion(9, 8), 0);
}

TEST_F(ImeWindow, TheLastSetBitOfAModeRequestDecides)
{
    ASSERT_EQ(IMEattach(window), 1);
    IMEclearRequests();
    struct Case {
        uint32_t conv, sent;
        int32_t wantConv, wantSent;
    };
    // The bit that decides is the lowest one set. 0x4000 alone gives 25, but with bit 0 added the
    // mode is 0; 0x10 alone gives 8, but 0x18 gives 1. The rows share one state and must stay in
    // order, since the last expects the 19 set by the row before it.
    const Case cases[] = {
        {0x4001, 0, 0, 0},
        {0x4000, 0x6, 25, 4},
        {0x2020, 0x18, 19, 1},
        {0x0, 0x10, 19, 8},  // no conversion request keeps the mode
    };
    for (const Case& c : cases) {
        ImeState.conversionReq = c.conv;
        ImeState.sentenceReq = c.sent;
        IMEapplyRequests();
        int32_t conv = -1, sent = -1;
        IMEgetConversion(&conv, &sent);
        EXPECT_EQ(conv, c.wantConv) << std::hex << c.conv;
        EXPECT_EQ(sent, c.wantSent) << std::hex << c.sent;
    }
}

TEST_F(ImeWindow, SetContextLosesItsShowBitsWhileNoFieldIsTyped)
{
    ASSERT_EQ(IMEattach(window), 1);
    imeSeenLParam() = 0;
    PLATsendMessage(window, WM_IME_SETCONTEXT, 1, intptr_t(0xC000000F));
    EXPECT_EQ(imeSeenLParam(), intptr_t(0));
    // Both flags are written directly, without IMEapplyRequests(), so typing is the only
    // difference between the two sends.
    ImeState.typingReq = 1;
    ImeState.typing = 1;
    PLATsendMessage(window, WM_IME_SETCONTEXT, 1, intptr_t(0xC000000F));
    EXPECT_EQ(imeSeenLParam(), intptr_t(0xC000000F));
}

TEST_F(ImeWindow, EveryQueuedCompositionKeepsItsOwnText)
{
    open(0);
    // Two updates queued before either is handled.
    ASSERT_TRUE(pushEditing("か", 1, 0));
    ASSERT_TRUE(pushEditing("かき", 2, 0));
    // Both events become messages before the first is dispatched. If the handler read only the
    // newest text, the first composition message would already show two characters.
    PLATpumpEvents();
    PlatMsg m;
    ASSERT_TRUE(PLATgetMessage(&m));
    EXPECT_EQ(m.message, uint32_t(WM_IME_STARTCOMPOSITION));
    PLATdispatchMessage(&m);
    ASSERT_TRUE(PLATgetMessage(&m));
    ASSERT_EQ(m.message, uint32_t(WM_IME_COMPOSITION));
    PLATdispatchMessage(&m);
    EXPECT_EQ(classA(3), "\x82\xA9");
    // The caret counts bytes, two for each kana.
    EXPECT_EQ(ImeState.caret, 2);
    ASSERT_TRUE(PLATgetMessage(&m));
    PLATdispatchMessage(&m);
    EXPECT_EQ(classA(3), "\x82\xA9\x82\xAB");
    EXPECT_EQ(ImeState.caret, 4);
    EXPECT_EQ(ImeState.mask, 1u << 3);
    EXPECT_EQ(ImeState.inputChanged, 1);
}

TEST_F(ImeWindow, SelectionSplitsAConvertedComposition)
{
    for (int unicode = 0; unicode <= 1; unicode++) {
        open(unicode);
        // Five characters, the middle two the conversion target.
        ASSERT_TRUE(pushEditing("漢字変換中", 2, 2));
        PLATpumpEvents();
        dispatchAll();
        // One mask bit is set per class that has text: 0 before the target, 2 for the target, 4
        // after it. The caret is the start of the selection in bytes, two characters of two bytes,
        // and so 4 in both encodings even though clsLen differs.
        EXPECT_EQ(ImeState.mask, (1u << 0) | (1u << 2) | (1u << 4)) << unicode;
        if (unicode) {
            EXPECT_EQ(classW(0), u"漢字");
            EXPECT_EQ(classW(2), u"変換");
            EXPECT_EQ(classW(4), u"中");
            EXPECT_EQ(ImeState.caret, 4);
        } else {
            EXPECT_EQ(classA(0), "\x8A\xBF\x8E\x9A");
            EXPECT_EQ(classA(2), "\x95\xCF\x8A\xB7");
            EXPECT_EQ(classA(4), "\x92\x86");
            EXPECT_EQ(ImeState.caret, 4);
        }
        // Emptied, the composition is gone and the change is told.
        ImeState.inputChanged = 0;
        ASSERT_TRUE(pushEditing("", 0, 0));
        PLATpumpEvents();
        dispatchAll();
        EXPECT_EQ(ImeState.mask, 0u);
        EXPECT_EQ(ImeState.inputChanged, 1);
        // open() attaches again on the next pass, so the window is released here.
        IMEdetach();
    }
}

TEST_F(ImeWindow, PlainTypingAndSplitCommitsAllArrive)
{
    for (int unicode = 0; unicode <= 1; unicode++) {
        open(unicode);
        // No composition at all: typing without an input method.
        ASSERT_TRUE(pushText("ab"));
        // A commit, then the rest of it in a second event.
        ASSERT_TRUE(pushEditing("あ", 1, 0));
        ASSERT_TRUE(pushText("あ"));
        ASSERT_TRUE(pushText("😀い"));
        PLATpumpEvents();
        dispatchAll();
        // Bit 7 stands for committed text, apart from the bits of the composition classes.
        EXPECT_TRUE(ImeState.mask & 0x80u);
        if (unicode)
            EXPECT_EQ(resultW(), u"abあ😀い") << "the editor drops what Shift-JIS lacks";
        else
            EXPECT_EQ(resultA(), "ab\x82\xA0\x82\xA2") << "only the emoji is lost";
        // No editor takes the result in this test, and commits add up, so it is emptied by hand
        // before the next pass.
        std::memset(&ImeState.result, 0, sizeof ImeState.result);
        ImeState.resultLen = 0;
        IMEdetach();
    }
}

TEST_F(ImeWindow, LongCompositionsArriveWholeAndTheCopyIsCutToTheLimit)
{
    open(0);
    std::string kana;
    for (int i = 0; i < 30; i++) kana += "あ";  // 90 bytes of UTF-8, 60 of Shift-JIS
    // 22 kana make 44 bytes and a 23rd would need 46, so the copy stops at 44. The caret, pushed
    // at character 30 or byte 60, is pulled back to the same end.
    IMEsetCompositionLimit(45);
    // The long form is needed because the text of a plain SDL editing event holds only 32 bytes.
    ASSERT_TRUE(pushEditingExt(kana, 30, 0));
    PLATpumpEvents();
    dispatchAll();
    EXPECT_EQ(ImeState.clsLen[3], 44) << "whole characters within the limit";
    EXPECT_EQ(ImeState.caret, 44);
    // However much arrives, the buffers hold their 4,096 bytes at most.
    std::string huge;
    for (int i = 0; i < 5000; i++) huge += "い";
    IMEsetCompositionLimit(1 << 30);
    ASSERT_TRUE(pushEditingExt(huge, 5000, 0));
    PLATpumpEvents();
    dispatchAll();
    // One byte of the 4,096 belongs to the terminator, and an odd 4,095 cannot be filled with
    // two-byte characters, so 4,094 is the most that fits.
    EXPECT_LE(ImeState.clsLen[3], 4094);
    EXPECT_EQ(ImeState.clsLen[3] % 2, 0);
    EXPECT_LE(ImeState.caret, ImeState.clsLen[3]);
    for (int i = 0; i < 200; i++) ASSERT_TRUE(pushText("abcdefghijklmnopqrstuvwxyz01234"));
    PLATpumpEvents();
    dispatchAll();
    // 200 commits of 31 letters are 6,200 bytes. Single bytes can use the room to the last one
    // before the terminator.
    EXPECT_EQ(ImeState.resultLen, 4095);
}

TEST_F(ImeWindow, ARecordOutlivedByLaterOnesReadsAsNone)
{
    open(0);
    EXPECT_EQ(PLATimeText(0, nullptr, nullptr), nullptr);
    // 1,024 records are kept. Of 1,100 commits the first 76, the "a" ones, are overwritten, while
    // their messages stay queued and still name the lost records.
    for (int i = 0; i < 1100; i++) ASSERT_TRUE(pushText(i < 76 ? "a" : "b"));
    PLATpumpEvents();
    PlatMsg m;
    ASSERT_TRUE(PLATpeekMessage(&m));
    EXPECT_EQ(PLATimeText(m.wParam, nullptr, nullptr), nullptr) << "the oldest were replaced";
    dispatchAll();
    EXPECT_EQ(resultA(), std::string(1024, 'b')) << "a gone record adds nothing";
}

TEST_F(ImeWindow, ClosedInputMethodTakesNoText)
{
    ASSERT_EQ(IMEattach(window), 1);
    // Nothing is requested, so the input method stays closed as the attach left it.
    IMEclearRequests();
    IMEapplyRequests();
    // The outcome of the push is not checked: whether or not the event gets through, no text may
    // reach the result.
    pushText("a");
    PLATpumpEvents();
    dispatchAll();
    EXPECT_EQ(ImeState.resultLen, 0);
}

}  // namespace
