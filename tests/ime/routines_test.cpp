// The input-method layer's text routines in both encodings, and the class
// machine that splits a composition by its attributes.
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "base/ime.h"
#include "base/reset.h"

namespace {

// Runs the routines in one encoding for the life of the object.
struct Encoding {
    explicit Encoding(int unicode)
    {
        // The reset comes first so that it cannot undo the encoding chosen after it.
        BASEreset();
        ImeState.unicode = unicode;
    }
    ~Encoding() { ImeState.unicode = 0; }
};

struct SizeCase {
    const char* name;
    int unicode;
    std::u16string wide;  // used in Unicode mode
    std::string ansi;  // used in Shift-JIS mode
    // A byte offset in both encodings, so the second UTF-16 unit is at 2.
    int pos;
    int bytes, columns;
};

// The pointer is into the case's own string and is good only while the case lives. The routines
// take it untyped and read it by ImeState.unicode, so the choice made here must match the active
// Encoding.
const void* textOf(const SizeCase& c) { return c.unicode ? static_cast<const void*>(c.wide.c_str()) : c.ansi.c_str(); }

TEST(ImeText, CharacterSizesAndWidths)
{
    // Bytes and columns are independent: a surrogate pair is 4 bytes but 2 columns, and a
    // half-width form is 2 bytes but 1 column. A lead byte with no trail counts as a single byte,
    // so a step never jumps over the terminator.
    const SizeCase cases[] = {
        {"double-byte character whose trail is a backslash", 0, u"", "\x83\x5C", 0, 2, 2},
        {"single byte", 0, u"", "a", 0, 1, 1},
        {"half-width katakana byte", 0, u"", "\xB1", 0, 1, 1},
        {"terminator", 0, u"", "a", 1, 0, 0},
        {"lead byte right before the terminator", 0, u"", "a\x83", 1, 1, 1},
        {"surrogate pair", 1, u"\xD83D\xDE00", "", 0, 4, 2},
        {"half-width form U+FF61", 1, u"\xFF61", "", 0, 2, 1},
        {"half-width form U+FF9F", 1, u"\xFF9F", "", 0, 2, 1},
        {"just past the half-width forms", 1, u"\xFFA0", "", 0, 2, 2},
        {"Latin-1", 1, u"\x00E9", "", 0, 2, 1},
        {"full-width", 1, u"\x3042", "", 0, 2, 2},
        {"lone high surrogate before the terminator", 1, u"\xD83D", "", 0, 2, 2},
        {"UTF-16 terminator", 1, u"a", "", 2, 0, 0},
    };
    for (const SizeCase& c : cases) {
        Encoding e(c.unicode);
        int b = -1, w = -1;
        EXPECT_EQ(IMEcharNext(&b, &w, textOf(c), c.pos), c.pos + c.bytes) << c.name;
        EXPECT_EQ(b, c.bytes) << c.name;
        EXPECT_EQ(w, c.columns) << c.name;
        // The terminator has size 0, so there is no character to step back over.
        if (c.bytes > 0) {
            // The same character seen from its end.
            EXPECT_EQ(IMEcharPrev(&b, &w, textOf(c), c.pos + c.bytes), c.pos) << c.name;
            EXPECT_EQ(b, c.bytes) << c.name;
            EXPECT_EQ(w, c.columns) << c.name;
        }
    }
    Encoding e(0);
    int b = -1, w = -1;
    // At the start of the text there is nothing before the caret: the position stays 0 and both
    // sizes are written as 0.
    EXPECT_EQ(IMEcharPrev(&b, &w, "ab", 0), 0);
    EXPECT_EQ(b, 0);
    EXPECT_EQ(w, 0);
}

TEST(ImeText, FullLineSendsTheCaretToTheNextLine)
{
    Encoding e(0);
    int col = -1, line = -1, atEnd = -1;
    IMEmeasureText(&col, &line, &atEnd, 100, 4, "abcd", 4);
    EXPECT_EQ(line, 1);
    EXPECT_EQ(col, 0);
    EXPECT_EQ(atEnd, 1);
    // From the wrap limit on, nothing wraps.
    IMEmeasureText(&col, &line, &atEnd, 3, 2, "abcdef", 6);
    EXPECT_EQ(line, 1);
    EXPECT_EQ(col, 4);
}

struct WrapCase {
    const char* name;
    int unicode;
    std::u16string wide;
    std::string ansi;
    // The width is in columns. A limit of 100 lies beyond every text in the table, so those rows
    // wrap to the end; the limit of 5 falls inside its 12 letters.
    int width, wrapLimit;
};

TEST(ImeText, LocatingUndoesMeasuring)
{
    // Literals are split where a letter that is also a hex digit follows a hex escape; joined, the
    // compiler would read it as part of the escape. The width of one puts a two-column character
    // on a line narrower than itself.
    const WrapCase cases[] = {
        {"single bytes", 0, u"", "abcdefghij", 4, 100},
        {"double-byte characters that do not fill a line", 0, u"", "a\x82\xA0\x82\xA2""bc\x83\x5C""d", 3, 100},
        {"wrap limit inside the text", 0, u"", "abcdefghijkl", 3, 5},
        {"width of one", 0, u"", "ab\x82\xA0", 1, 100},
        {"UTF-16 mixed widths", 1, u"a\x3042\xFF71" u"bc\xD83D\xDE00" u"d\x00E9\x3044", "", 3, 100},
        {"UTF-16 full lines", 1, u"\x3042\x3044\x3046\x3048", "", 4, 100},
    };
    for (const WrapCase& c : cases) {
        Encoding e(c.unicode);
        const void* text = c.unicode ? static_cast<const void*>(c.wide.c_str()) : c.ansi.c_str();
        // Walks every character boundary, the terminator's included: the exit comes after the
        // checks, when IMEcharNext() reports a size of 0.
        for (int p = 0;;) {
            int col, line, atEnd, back = -1, backEnd = -1;
            IMEmeasureText(&col, &line, &atEnd, c.wrapLimit, c.width, text, p);
            IMElocateText(&back, &backEnd, c.wrapLimit, c.width, text, col, line);
            EXPECT_EQ(back, p) << c.name << " at " << p << " (" << col << ", " << line << ")";
            EXPECT_EQ(backEnd, atEnd) << c.name << " at " << p;
            int b, w;
            const int next = IMEcharNext(&b, &w, text, p);
            if (!b) break;
            p = next;
        }
    }
}

TEST(ImeText, EscapingKeepsTrailBytesAndCharactersWhole)
{
    struct Case {
        const char* name;
        const char* in;
        size_t cap;
        const char* want;
    };
    // The capacity counts the terminator. "ab" with an escaped '#' needs 5 bytes, so with 4 the
    // whole escape is left out; "a" with one kana needs 4, so with 3 only the letter remains. A
    // 0x5C that is a trail byte must not be escaped, or the character would be broken.
    const Case cases[] = {
        {"hash and backslash", "a#b\\c", 64, "a\\#b\\\\c"},
        {"trail byte with the value of a backslash", "\x83\x5C#", 64, "\x83\x5C\\#"},
        {"cut never parts an escape from its character", "ab#", 4, "ab"},
        {"cut never splits a double-byte character", "a\x82\xA0", 3, "a"},
        {"lead byte before the terminator stays one byte", "a\x83", 64, "a\x83"},
    };
    for (int unicode = 0; unicode <= 1; unicode++) {
        Encoding e(unicode);
        for (const Case& c : cases) {
            char out[64];
            // Filled with a visible letter so that a missing terminator shows up in the
            // comparison.
            std::memset(out, 'x', sizeof out);
            // The Shift-JIS road in both modes (through UTF-16 in Unicode mode).
            if (unicode && std::strcmp(c.name, "lead byte before the terminator stays one byte") == 0) continue;
            EXPECT_EQ(IMEescapeTextA(out, c.cap, c.in), std::strlen(c.want)) << c.name << " unicode " << unicode;
            EXPECT_STREQ(out, c.want) << c.name << " unicode " << unicode;
        }
    }
    {
        Encoding e(0);
        char out[64];
        // The result is the length without the terminator: a, \#, b, \\, c and the two-byte
        // character make 9 bytes. That last character ends in 0x5C and gains no escape.
        EXPECT_EQ(IMEescapeText(out, sizeof out, "a#b\\c\x83\x5C"), 9u);
        EXPECT_STREQ(out, "a\\#b\\\\c\x83\x5C");
    }
    {
        Encoding e(1);
        char16_t out[16];
        // Size and result are in bytes here too: 9 units after escaping, the pair counted as two,
        // make 18.
        EXPECT_EQ(IMEescapeText(out, sizeof out, u"a#b\\c\xD83D\xDE00"), 18u);
        EXPECT_EQ(std::u16string(out), u"a\\#b\\\\c\xD83D\xDE00");
        // Room for "a" and a terminator only: the escape of '#' does not fit.
        EXPECT_EQ(IMEescapeText(out, 6, u"a#"), 2u);
        EXPECT_EQ(std::u16string(out), u"a");
        // A pair is never split by the cut.
        EXPECT_EQ(IMEescapeText(out, 6, u"a\xD83D\xDE00"), 2u);
        EXPECT_EQ(std::u16string(out), u"a");
    }
}

TEST(ImeText, StrippingControls)
{
    {
        Encoding e(0);
        char out[32];
        // Tab, 0x7F, 0x80, CR and LF are dropped. Left are "a", "b", the two-byte character and
        // the half-width katakana byte 0xB1, 5 bytes in all.
        EXPECT_EQ(IMEstripControls(out, sizeof out, "a\tb\x7F\x83\x5C\x80\xB1\r\n"), 5u);
        EXPECT_STREQ(out, "ab\x83\x5C\xB1");
        EXPECT_EQ(IMEstripControls(out, sizeof out, ""), 0u);
        EXPECT_STREQ(out, "");
        // The cut keeps a double-byte character whole.
        EXPECT_EQ(IMEstripControls(out, 3, "a\x82\xA0"), 1u);
        EXPECT_STREQ(out, "a");
    }
    {
        Encoding e(1);
        char16_t out[32];
        // Controls, lead-byte values and half-width katakana values below
        // U+0100 go; units from U+0100 up and pairs stay.
        const std::u16string in = u"a\t\x0085\x00B1\x00E9" u"b\x3042\xD83D\xDE00\x007F" u"c";
        // U+00B1 goes although the byte 0xB1 stays in Shift-JIS. The six units left, two of them
        // the pair, are 12 bytes.
        EXPECT_EQ(IMEstripControls(out, sizeof out, in.c_str()), 6u * 2);
        EXPECT_EQ(std::u16string(out), u"ab\x3042\xD83D\xDE00" u"c");
        // 8 bytes are 4 units. "ab", the pair and a terminator would need 5, so the pair is
        // dropped whole.
        EXPECT_EQ(IMEstripControls(out, 8, u"ab\xD83D\xDE00"), 4u);
        EXPECT_EQ(std::u16string(out), u"ab");
    }
}

TEST(ImeCapture, ClassMachineOverAttributeSequences)
{
    struct Case {
        const char* name;
        std::vector<int> attrs;
        std::vector<int> classes;
    };
    // Attribute 2, converted text, is the one that depends on place: class 0 before the target, 4
    // after it, 5 after plain input. An input error gives class 5 but does not move the machine
    // on, so converted text after it is still class 0. An unknown attribute repeats the previous
    // class, or gives 5 when there is none.
    const Case cases[] = {
        {"plain input", {0, 0, 0}, {3, 3, 3}},
        {"converted around the target", {2, 2, 1, 1, 2}, {0, 0, 2, 2, 4}},
        {"unconverted target between converted text", {2, 3, 3, 2}, {0, 1, 1, 4}},
        {"input after the target", {1, 0, 0}, {2, 3, 3}},
        {"converted text after unconverted input", {0, 2}, {3, 5}},
        {"fixed text anywhere", {5, 0, 5}, {6, 3, 6}},
        {"input error", {4, 2}, {5, 0}},
        {"attribute out of range keeps the previous class", {2, 9, 1}, {0, 0, 2}},
        {"attribute out of range first", {9, 0}, {5, 3}},
    };
    for (const Case& c : cases) {
        // Both values carry over from one character to the next: state is the machine's own place
        // in the composition, and cls hands back the previous class, with -1 meaning none yet.
        int state = 0, cls = -1;
        std::vector<int> got;
        for (int a : c.attrs) {
            cls = IMEclassStep(&state, a, cls);
            got.push_back(cls);
        }
        EXPECT_EQ(got, c.classes) << c.name;
    }
}

}  // namespace
