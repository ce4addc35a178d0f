#include "plat/codepage.h"
#include <gtest/gtest.h>
#include <string>

namespace {

// "ソ" is 0x83 0x5C in Shift-JIS: its trail byte is a backslash.
const char SO[] = "\x83\x5c";

TEST(Codepage, LeadBytes)
{
    EXPECT_FALSE(CPisLeadByte(0x80));
    EXPECT_TRUE(CPisLeadByte(0x81));
    EXPECT_TRUE(CPisLeadByte(0x9F));
    EXPECT_FALSE(CPisLeadByte(0xA0));
    EXPECT_FALSE(CPisLeadByte(0xDF));  // half-width kana are single bytes
    EXPECT_TRUE(CPisLeadByte(0xE0));
    EXPECT_TRUE(CPisLeadByte(0xFC));
    EXPECT_FALSE(CPisLeadByte(0xFD));
    EXPECT_FALSE(CPisLeadByte('\\'));
}

// The ANSI cut at 259 bytes stops before a lead byte at 258 or later and
// before a single byte at 259 or later.
TEST(Codepage, AnsiCutNeverSplitsACharacter)
{
    struct Case { size_t singles; size_t expect; } cases[] = {
        {257, 259},  // a pair at 257-258 fits exactly
        {258, 258},  // a pair would start at 258: cut before it
        {259, 259},  // all single bytes up to the limit
    };
    for (auto c : cases) {
        std::string s(c.singles, 'a');
        s += SO;
        s += "bbbb";
        EXPECT_EQ(c.expect, CPcutAnsi(s.c_str(), 259)) << c.singles;
    }
    std::string shortOne = std::string("ab") + SO;
    EXPECT_EQ(4u, CPcutAnsi(shortOne.c_str(), 259));
}

TEST(Codepage, WideCutKeepsSurrogatePairs)
{
    std::u16string s(518, u'a');
    s += u"\U0001F600";  // a pair at units 518-519
    EXPECT_EQ(518u, CPcutWide(s.c_str(), 519));
    std::u16string t(517, u'a');
    t += u"\U0001F600";
    EXPECT_EQ(519u, CPcutWide(t.c_str(), 519));
    std::u16string u(600, u'b');
    EXPECT_EQ(519u, CPcutWide(u.c_str(), 519));
}

TEST(Codepage, ShiftJisRoundTripsThroughUtf8AndUtf16)
{
    std::string sjis = std::string("Graph\\") + SO + "\x83\x89.png";  // Graph\ソラ.png
    char utf8[64];
    ASSERT_GT(CPansiToUtf8(sjis.c_str(), utf8, sizeof utf8), 0u);
    EXPECT_STREQ("Graph\\\xe3\x82\xbd\xe3\x83\xa9.png", utf8);
    char back[64];
    CPutf8ToAnsi(utf8, back, sizeof back);
    EXPECT_EQ(sjis, back);

    char16_t w[64];
    CPansiToWide(sjis.c_str(), w, 64);
    EXPECT_EQ(std::u16string(u"Graph\\ソラ.png"), std::u16string(w));
    char a[64];
    CPwideToAnsi(w, a, sizeof a);
    EXPECT_EQ(sjis, a);
    char u8[64];
    CPwideToUtf8(w, u8, sizeof u8);
    EXPECT_STREQ(utf8, u8);
    char16_t w2[64];
    CPutf8ToWide(utf8, w2, 64);
    EXPECT_EQ(std::u16string(w), std::u16string(w2));
}

TEST(Codepage, ConversionCutsToTheBufferWithoutSplitting)
{
    char16_t w[] = u"abソ";
    char out[4];  // room for 3 bytes: "ab" and not half of ソ
    EXPECT_EQ(2u, CPwideToAnsi(w, out, sizeof out));
    EXPECT_STREQ("ab", out);
    char16_t wout[3];
    EXPECT_EQ(2u, CPansiToWide("abcd", wout, 3));
}

TEST(Codepage, UnconvertibleTextGivesAnEmptyResult)
{
    char out[16] = "x";
    EXPECT_EQ(0u, CPansiToUtf8("\x85\x20", out, sizeof out));  // lead byte and no valid trail
    EXPECT_STREQ("", out);
    char16_t lone[] = {0xD800, 'a', 0};
    EXPECT_EQ(0u, CPwideToUtf8(lone, out, sizeof out));
    EXPECT_EQ(0u, CPutf8ToAnsi("\xff", out, sizeof out));
}

} // namespace

namespace {

// Text from files as a terminal line shows it: control bytes of every kind
// escaped, Shift-JIS in UTF-8 or escaped whole, cut between characters.
TEST(Codepage, ShownTextIsOneLineCutBetweenCharacters)
{
    const struct {
        std::string in;
        bool fromUtf8, utf8;
        size_t cap;
        std::string out;
    } cases[] = {
        {"a\x1b[2J\x07\x08\x0b\x0c\r\n\x7f", false, true, 100, "a\\x1B[2J\\x07\\x08\\x0B\\x0C\\x0D\\x0A\\x7F"},
        {std::string("n\0x", 3), false, true, 100, "n\\x00x"},
        {"\x83\x5c\x8a\xbf\xb1", false, true, 100, "\xE3\x82\xBD\xE6\xBC\xA2\xEF\xBD\xB1"},  // ソ漢ｱ
        {"\x83\x5c\x8a\xbf\xb1", false, false, 100, "\\x83\\x5C\\x8A\\xBF\\xB1"},
        {"\x80\xA0\xFD\xFE\xFF\x81\x0a\x81", false, true, 100, "\\x80\\xA0\\xFD\\xFE\\xFF\\x81\\x0A\\x81"},
        {"ab\x8a\xbf", false, true, 5, "ab"},       // the kanji's three bytes do not fit
        {"ab\x8a\xbf", false, false, 10, "ab"},     // nor its two escapes
        {"ab\x1b", false, true, 6, "ab"},           // nor half an escape
        {"\xC2\x9B" "2J\xC3", true, true, 100, "\\xC2\\x9B2J\\xC3"},  // C1 CSI, a cut sequence
        {"\xE6\xBC\xA2\xED\xA0\x80\xC0\xAF", true, true, 100, "\xE6\xBC\xA2\\xED\\xA0\\x80\\xC0\\xAF"},  // surrogate, overlong
        {"\xE6\xBC\xA2", true, false, 100, "\\xE6\\xBC\\xA2"},
        {"\xF0\x9F\x98\x80!", true, false, 17, "\\xF0\\x9F\\x98\\x80"},
        {"a\xE6\xBC\xA2", true, true, 4, "a"},
        // Bidi overrides, isolates and marks, the line and paragraph
        // separators: escaped whole, on a UTF-8 terminal too.
        {"s\xE2\x80\xAEz", true, true, 100, "s\\xE2\\x80\\xAEz"},
        {"\xE2\x81\xA6" "a\xE2\x81\xA9\xE2\x80\x8F", true, true, 100, "\\xE2\\x81\\xA6a\\xE2\\x81\\xA9\\xE2\\x80\\x8F"},
        {"1\xE2\x80\xA8" "2\xE2\x80\xA9", true, true, 100, "1\\xE2\\x80\\xA8" "2\\xE2\\x80\\xA9"},
        {"\xE2\x80\xAA\xE2\x80\x8E\xD8\x9C\xEF\xBB\xBF", true, true, 100,
         "\\xE2\\x80\\xAA\\xE2\\x80\\x8E\\xD8\\x9C\\xEF\\xBB\\xBF"},
        {"a\xE2\x80\xAE", true, true, 12, "a"},  // an escaped character stays whole
        {"\xE2\x80\x90", true, true, 100, "\xE2\x80\x90"},  // the hyphen beside them is text
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.out);
        std::string out(c.cap, '#');
        const size_t n = c.fromUtf8 ? CPshowUtf8(c.in.data(), c.in.size(), c.utf8, out.data(), c.cap)
                                    : CPshowAnsi(c.in.data(), c.in.size(), c.utf8, out.data(), c.cap);
        EXPECT_EQ(std::string(out.data(), n), c.out);
        EXPECT_EQ(out[n], '\0');
    }
}

}  // namespace
