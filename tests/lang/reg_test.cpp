// Register commands as scripts: string fields, numbers, the formatter,
// copies, cuts, data-file loads and RegCalc with its spaces and floats.
#include <cmath>
#include <cstring>
#include <string>
#include <vector>
#include "base/file.h"
#include "base/app.h"
#include "langtest.h"
#include "lib/testlib.h"
#include "script/regcmd.h"
#include "script/util.h"

namespace {

// Scripts run here on registers that the tests fill after loading or just before it; nothing
// executes until runFrames.
class Reg : public LangTest {};

// Copies the bit pattern, as registers hold floats; a cast would convert the value instead.
int32_t fbits(float f)
{
    int32_t b;
    std::memcpy(&b, &f, 4);
    return b;
}

// Takes a fixed number of bytes, so NULs and whatever follows them can be compared, where regText
// stops at the first NUL.
std::string bytesAt(int reg, size_t n) { return std::string(reinterpret_cast<const char*>(&RegisterFile[reg]), n); }

// Writes the text and its NUL, four bytes to a register. Bytes after the NUL in the last register
// keep their old value.
void putText(int reg, const std::string& s) { std::memcpy(&RegisterFile[reg], s.c_str(), s.size() + 1); }

// The capture hook is a plain function with no context, so its lines collect in this global.
std::vector<std::string> debugLines;
void captureDebug(int32_t, uint32_t, const char* text) { debugLines.push_back(text); }

}  // namespace

// The arguments after the register are field size in registers, double-byte digits, width, radix,
// signed and value. A negative width fills with zeros and a positive one with spaces. In the
// second case -42 is read as 4294967254, and a width of 5 keeps the last five digits, 67254.
TEST_F(Reg, SetNumFormatsAndFitsItsField)
{
    // fieldBytes is four times the field's registers, and at least 4.
    struct Case { const char* args; const char* want; size_t fieldBytes; };
    const Case cases[] = {
        {"2, 0, -5, 10, 1, 42", "00042", 8},
        {"2, 0, -5, 10, 1, -42", "67254", 8},       // a zero-filled field is unsigned
        {"2, 0, 3, 10, 1, 12345", "345", 8},        // a long text keeps its last characters
        {"2, 0, 5, 10, 1, -42", "  -42", 8},
        {"2, 0, 0, 10, 1, -42", "-42", 8},
        {"4, 0, 0, 10, 0, -1", "4294967295", 16},
        {"4, 0, 0, 16, 1, -1", "ffffffff", 16},      // only decimal is signed
        {"4, 1, 0, 16, 0, 255", "\x82\x86\x82\x86", 16},
        {"4, 1, 4, 10, 1, -7", "\x81\x40\x81\x40\x81\x7c\x82\x56", 16},
        {"4, 1, 0, 36, 0, 35", "\x82\x9a", 16},
        {"2, 1, 0, 10, 0, 1234", "\x82\x50\x82\x51\x82\x52", 8},  // 7 bytes left: the cut character goes
        {"9, 0, 0, 2, 0, -1", "11111111111111111111111111111111", 36},
        {"10, 0, 40, 10, 1, 5", "                                5", 40},  // width stays within 33
        {"1, 0, 0, 10, 0, 123456", "123", 4},
        {"0, 0, 0, 10, 0, 123456", "123", 4},        // at least one register
    };
    std::string src;
    // Twenty registers apart, so that the largest field, ten registers, cannot reach the next
    // case.
    for (size_t i = 0; i < std::size(cases); i++)
        src += "RegSetNum(" + std::to_string(100 + 20 * i) + ", " + cases[i].args + ")\n";
    // Three refused calls: radix 1, radix 37 and a register past the end.
    src += "RegSetNum(500, 2, 0, 0, 1, 0, 5)\nRegSetNum(500, 2, 0, 0, 37, 0, 5)\nRegSetNum(5000, 2, 0, 0, 10, 0, 5)\n";
    // Eight registers are asked for but one is left, which holds three digits and the NUL. The
    // field's end cuts the tail of the text, while a width cuts its front.
    src += "RegSetNum(4999, 8, 0, 0, 10, 0, 123456)\n";
    RegisterFile[500] = 77;
    start(src);
    EXPECT_EQ(runFrames(2), 0);
    for (size_t i = 0; i < std::size(cases); i++) {
        const int r = int(100 + 20 * i);
        EXPECT_EQ(regText(r), cases[i].want) << cases[i].args;
        // The whole field is written: NUL up to its last byte.
        const std::string field = bytesAt(r, cases[i].fieldBytes);
        EXPECT_EQ(field.back(), '\0') << cases[i].args;
    }
    EXPECT_EQ(RegisterFile[500], 77);  // radix outside 2-36 refused
    EXPECT_EQ(regText(4999), "123");
}

// A field of two registers holds seven bytes and a NUL. Four double-byte characters need eight
// bytes, so three are kept and the last two bytes become NUL.
TEST_F(Reg, SetStrCutsWithoutHalfCharacters)
{
    start(
        "RegSetStr(100, 2, \"abcdefghij\")\n"
        "RegSetStr(110, 2, \"\x82\xa0\x82\xa0\x82\xa0\x82\xa0\")\n"
        "RegSetStr(120, 1, \"a\x82\x82z\")\n"  // the trail byte ends inside: the character stays whole
        "RegSetStr(130, 0, \"xyzw\")\n"
        "RegSetStr(4999, 100, \"longer than a word\")\n"
        "RegSetStr(5000, 1, \"x\")\n"
        "RegSetStr(140, 2, 300)\n");  // text from registers
    putText(300, "from regs");
    // Makes the bytes after the cut text nonzero beforehand, so the check shows that the command
    // clears them.
    RegisterFile[111] = -1;
    EXPECT_EQ(runFrames(2), 0);
    EXPECT_EQ(regText(100), "abcdefg");
    EXPECT_EQ(bytesAt(110, 8), std::string("\x82\xa0\x82\xa0\x82\xa0\0\0", 8));
    EXPECT_EQ(regText(120), "a\x82\x82");
    // A size of 0 still gives a field of one register.
    EXPECT_EQ(regText(130), "xyz");
    EXPECT_EQ(regText(4999), "lon");
    EXPECT_EQ(regText(140), "from re");
}

// The format is handled in pieces, each from one percent sign up to the next, and a piece that
// cannot be shown goes with its literal text. In "a%qb%dc" the piece "%qb" vanishes and 7 goes to
// "%dc", giving "a7c". In "%d-%d" with "x" and 5, the dash disappears along with the first
// conversion.
TEST_F(Reg, PrintfWithOurOwnFormatter)
{
    struct Case { const char* call; const char* want; };
    const Case cases[] = {
        {"\"%5d|%s\", 42, \"abc\"", "   42|abc"},
        {"\"100%%\"", "100%"},
        {"\"%%d and %d\", 5", "%d and 5"},
        {"\"a%qb%dc\", 7", "a7c"},                // unknown conversion: no argument used
        {"\"[%s]\", 300", "[xyz]"},                // a number names the registers of the text
        {"\"[%s]\", @301", "[xyz]"},
        {"\"%d-%d\", \"x\", 5", "5"},             // a string for %d shows nothing, but is used
        {"\"%x %X %#x %o\", 255, 255, 255, 1", "ff FF 0xff "},
        {"\"%-4d|%04d|%.3d|%u\", 7, 7, 7, -1", "7   |0007|007|4294967295"},
        {"\"%c%c%3c\", 65, 322, 67", "AB  C"},
        {"\"%d %d\", 1", "1 "},                   // no argument left: nothing
        {"\"%-6s|%.2s|%4s\", \"ab\", \"xyz\", \"q\"", "ab    |xy|   q"},
        {"\"%ld %i\", 1, 2", "1"},             // %l is no conversion: the 1 goes to %i
        {"\"%.0d|%5\", 3", ""},
        {"\"%d\", 0x80000000", "-2147483648"},
        {"\"%c|\", 0", ""},                       // a NUL character ends the piece
        {"\"\x82\x93%d\", 9", "\x82\x93" "9"},
        {"310, 4", "reg 4"},                        // the format itself from registers
    };
    std::string src;
    // Fields of sixteen registers, twenty apart, leave a gap between cases.
    for (size_t i = 0; i < std::size(cases); i++)
        src += "RegPrintf(" + std::to_string(1000 + 20 * i) + ", 16, " + cases[i].call + ")\n";
    putText(300, "xyz");
    // Makes @301 evaluate to 300, so it names the same text as the plain number.
    RegisterFile[301] = 300;
    putText(310, "reg %d");
    start(src);
    EXPECT_EQ(runFrames(2), 0);
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(regText(int(1000 + 20 * i)), cases[i].want) << cases[i].call;
}

// The first call asks for 4,000 characters, but 256 registers hold 1,024 bytes, so 1,023 and a NUL
// remain. The second has 32 bytes and keeps 31. The third starts at register 4998, where two
// registers are left, and keeps 7.
TEST_F(Reg, PrintfResultStaysWithinItsLimits)
{
    // 2,000 bytes of text in registers 100-599 and its NUL.
    std::string big(2000, 'x');
    putText(100, big);
    start("RegPrintf(2000, 256, \"%s%s\", 100, 100)\nRegPrintf(2500, 8, \"%s\", 100)\nRegPrintf(4998, 64, \"%s\", 100)\n");
    // Guards the register right behind the first field, which covers 2000 to 2255.
    RegisterFile[2256] = 55;
    EXPECT_EQ(runFrames(2), 0);
    EXPECT_EQ(regText(2000).size(), 1023u);
    EXPECT_EQ(RegisterFile[2256], 55);  // the field ends after 256 registers
    EXPECT_EQ(regText(2500), std::string(31, 'x'));
    EXPECT_EQ(bytesAt(4998, 8), std::string("xxxxxxx\0", 8));
}

// Ranges are cut at the last register, while a start outside the table makes copies and fills do
// nothing. The length of the text at 4999 is taken first, because later commands overwrite that
// register.
TEST_F(Reg, CopyFillAndSetStayInsideTheRegisters)
{
    start(
        "RegStrLen(81, 4999)\n"
        "RegCopy(11, 10, 4)\n"       // overlapping forward
        "RegCopy(20, 21, 4)\n"       // overlapping backward
        "RegCopy(4998, 30, 10)\n"
        "RegCopy(40, 4997, 10)\n"
        "RegCopy(-1, 30, 3)\nRegCopy(50, 5000, 3)\nRegCopy(50, 30, 0)\nRegCopy(50, 30, -4)\n"
        "RegFill(4996, 10, 7)\nRegFill(-1, 3, 9)\nRegFill(60, 0, 9)\nRegFill(61, 2, -3)\n"
        "RegSet(4990, 1, 2)\nRegSet(-1, 5, 6)\nRegSet(70)\n"
        "RegStrLen(80, 200)\nRegStrLen(5000, 200)\nRegStrLen(82, -1)\n");
    for (int i = 0; i < 5; i++)
        RegisterFile[10 + i] = i + 1, RegisterFile[20 + i] = i + 1;
    RegisterFile[30] = 31, RegisterFile[31] = 32, RegisterFile[32] = 33;
    RegisterFile[4997] = 97;
    RegisterFile[50] = RegisterFile[60] = 5;
    RegisterFile[82] = -8;
    putText(200, "hello");
    std::memcpy(&RegisterFile[4999], "abcd", 4);
    EXPECT_EQ(runFrames(2), 0);
    // As with memmove, the source is read as it was before the copy: 1, 2, 3, 4 move up one place
    // and the first 1 stays.
    EXPECT_EQ(std::vector<int32_t>(RegisterFile + 10, RegisterFile + 15), (std::vector<int32_t>{1, 1, 2, 3, 4}));
    EXPECT_EQ(std::vector<int32_t>(RegisterFile + 20, RegisterFile + 25), (std::vector<int32_t>{2, 3, 4, 5, 5}));
    EXPECT_EQ(RegisterFile[4998], 7);  // the fill came after the copy
    EXPECT_EQ(RegisterFile[4999], 7);
    EXPECT_EQ(RegisterFile[40], 97);
    EXPECT_EQ(RegisterFile[41], 31);   // register 4998 at the time of the copy
    // The copy from 4997 found three registers up to the end, so 40 to 42 were written and 43 was
    // not.
    EXPECT_EQ(RegisterFile[43], 0);
    EXPECT_EQ(RegisterFile[50], 5);
    EXPECT_EQ(RegisterFile[4996], 7);
    // RegSet checks each register on its own: from -1 the value 5 is dropped and 6 lands in
    // register 0.
    EXPECT_EQ(RegisterFile[0], 6);
    EXPECT_EQ(RegisterFile[60], 5);
    EXPECT_EQ(RegisterFile[61], -3);
    EXPECT_EQ(RegisterFile[62], -3);
    EXPECT_EQ(RegisterFile[4990], 1);
    EXPECT_EQ(RegisterFile[4991], 2);
    EXPECT_EQ(RegisterFile[80], 5);
    EXPECT_EQ(RegisterFile[81], 4);  // no NUL before the end: the bytes up to it
    // A source outside the registers leaves the destination as it was.
    EXPECT_EQ(RegisterFile[82], -8);
}

// The arguments are mode, start and count. Mode 0 counts bytes, 0x100 characters and 0x200 lines,
// whose newlines are dropped. Modes 1 and 2 count bytes but keep only double-byte characters
// wholly inside the range. A start before the text uses up count: -2 with 4 covers positions -2 to
// 1 and gives "ab".
TEST_F(Reg, StrCutModes)
{
    struct Case { const char* text; const char* args; const char* want; };
    const Case cases[] = {
        {"ab\ncd\nef", "0x200, 1, 1", "cd"},
        {"ab\ncd\nef", "0x200, 0, 3", "abcdef"},
        {"ab\ncd\nef", "0x200, 2, 5", "ef"},
        {"ab\ncd\nef", "0x200, 3, 1", ""},
        {"ab\ncd\nef", "0, 1, 3", "b\nc"},
        {"ab\ncd\nef", "0, -2, 4", "ab"},
        {"ab\ncd\nef", "0x100, 2, 2", "\nc"},
        {"a\x82\xa0" "b", "1, 0, 2", "a"},        // the double-byte character is not wholly inside
        {"a\x82\xa0" "b", "2, 1, 2", "\x82\xa0"},
        {"a\x82\xa0" "b", "0x100, 1, 1", "\x82\xa0"},
        {"a\x82\xa0" "b", "0x100, 2, 9", "b"},
        {"a\x82\xa0" "b", "0, 2, 1", "\xa0"},     // bytes, whatever they are
        {"abcdef", "5, 0, 3", ""},
        {"abcdef", "0x100, 0, 0x7fffffff", "abcdef"},
    };
    std::string src;
    for (size_t i = 0; i < std::size(cases); i++) {
        putText(int(100 + 10 * i), cases[i].text);
        src += "RegStrCut(" + std::to_string(1000 + 10 * i) + ", 4, " + std::to_string(100 + 10 * i) + ", " +
            cases[i].args + ")\n";
    }
    // The field's room: one register keeps three bytes and never half a character.
    putText(300, "abcdef");
    putText(310, "ab\x82\xa0");
    putText(320, "abcdef");
    src += "RegStrCut(2000, 1, 300, 0x100, 0, 10)\nRegStrCut(2010, 1, 310, 0x100, 0, 10)\n";
    src += "RegStrCut(2020, 1, 310, 0, 0, 10)\n";
    // Source and field are the same registers, so the result must not be read from bytes already
    // overwritten.
    src += "RegStrCut(320, 4, 320, 0x100, 1, 5)\n";  // the source under the field
    // A field or a source outside the registers is refused, and 2030 keeps its 9.
    src += "RegStrCut(5000, 4, 300, 0, 0, 2)\nRegStrCut(2030, 4, 5000, 0, 0, 2)\n";
    RegisterFile[2030] = 9;
    start(src);
    EXPECT_EQ(runFrames(2), 0);
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(regText(int(1000 + 10 * i)), cases[i].want) << i << ": " << cases[i].args;
    EXPECT_EQ(regText(2000), "abc");
    EXPECT_EQ(regText(2010), "ab");
    EXPECT_EQ(regText(2020), "ab");  // bytes, but the field still drops the cut lead byte
    EXPECT_EQ(regText(320), "bcdef");
    EXPECT_EQ(RegisterFile[2030], 9);
}

// The low byte of the mode picks the operation, 0x100000 marks a float source and 0x10000000 a
// float destination. Float results going to an integer are truncated: 10 + 2.5 gives 12. Results
// that do not fit become INT32_MIN. The unsigned operations work on whole numbers even for floats,
// so 1.5 times 2 in mode 0x22 is 1 * 2 = 2. Codes that are not operations, such as 0xF0 and 0x55,
// leave the destination alone.
TEST_F(Reg, CalcOnSpacesAndFloats)
{
    struct Case { int32_t d, s; uint32_t mode; int32_t want; };
    const Case cases[] = {
        {100, 3, 0x11, 97}, {5, 0, 0x13, 0}, {5, 0, 0x14, 0}, {-7, 2, 0x14, -1}, {7, -2, 0x13, -3},
        {INT32_MIN, -1, 0x13, INT32_MIN}, {-2, 2, 0x23, 0x7FFFFFFF}, {9, 0, 0x23, 0}, {3, -5, 0x80, -1},
        {3, 0, 0x80, 0}, {3, 8, 0x80, 1}, {3, 0, 0xF0, 3}, {3, 1, 0x55, 3}, {6, 3, 0x02, 4}, {6, 3, 0x04, 5},
        {0x10000, 0x10000, 0x12, 0}, {0x10000, 0x10000, 0x22, 0}, {INT32_MAX, 1, 0x10, INT32_MIN},
        // Float source, integer destination.
        {10, fbits(2.5f), 0x100013, 4}, {10, fbits(2.5f), 0x100010, 12}, {10, fbits(2.5f), 0x100000, 2},
        {10, fbits(-2.5f), 0x100080, -1}, {10, fbits(2.5f), 0x100014, 0}, {1, fbits(0.0f), 0x100013, INT32_MIN},
        {10, fbits(3e9f), 0x100000, INT32_MIN},
        // Integer source, float destination.
        {fbits(1.5f), 2, 0x10000010, fbits(3.5f)}, {fbits(1.5f), 2, 0x10000000, fbits(2.0f)},
        {fbits(1.5f), 2, 0x10000022, fbits(2.0f)}, {fbits(-2.0f), 2, 0x10000023, fbits(2147483648.0f)},
        {fbits(7.9f), 2, 0x10000014, fbits(1.0f)}, {fbits(1.0f), -3, 0x10000080, fbits(-1.0f)},
        {fbits(1.0f), 0, 0x10000013, fbits(INFINITY)},
        // Both floats.
        {fbits(1.5f), fbits(0.5f), 0x10100010, fbits(2.0f)}, {fbits(1.5f), fbits(0.25f), 0x10100000, fbits(0.25f)},
        {fbits(6.5f), fbits(4.5f), 0x10100003, fbits(4.0f)}, {fbits(1.0f), fbits(-0.5f), 0x10100080, fbits(-1.0f)},
        {fbits(3.0f), fbits(0.5f), 0x10100012, fbits(1.5f)},
    };
    std::string src;
    for (size_t i = 0; i < std::size(cases); i++) {
        // Operands sit in the registers beforehand, so float bit patterns never pass through the
        // script text.
        RegisterFile[1000 + i] = cases[i].d;
        RegisterFile[2000 + i] = cases[i].s;
        src += "RegCalc(" + std::to_string(1000 + i) + ", " + std::to_string(2000 + i) + ", " +
            std::to_string(cases[i].mode) + ")\n";
    }
    // Immediate sources, locals, work words and an immediate destination.
    src += "RegCalc(10, 3, 0x30011)\nRegCalc(5, 0, 0x2030000)\nRegCalc(11, 3, 0x3030011)\n";
    // 0x20000 reads the source from the task's locals: 1 plus local 7, which is 20, gives 21.
    // 0x1000000 writes into the work words of the task's cell.
    src += "RegCalc(12, 7, 0x20010)\nRegCalc(2, 3, 0x1030000)\nRegCalc(4, 3, 0x1030000)\n";
    src += "RegCalc(13, 3, 0x10130000)\nRegCalc(64, 1, 0x2030000)\nRegCalc(5000, 1, 0x30000)\nRegCalc(14, 5000, 0)\n";
    RegisterFile[10] = 100, RegisterFile[11] = 50, RegisterFile[12] = 1, RegisterFile[14] = 8;
    TaskLocals[TASK_MAIN][5] = 9;
    TaskLocals[TASK_MAIN][7] = 20;
    start(src);
    EXPECT_EQ(runFrames(2), 0);
    for (size_t i = 0; i < std::size(cases); i++)
        EXPECT_EQ(RegisterFile[1000 + i], cases[i].want) << i << " mode " << std::hex << cases[i].mode;
    // 0x30000 makes the source the number itself: 100 - 3.
    EXPECT_EQ(RegisterFile[10], 97);
    EXPECT_EQ(TaskLocals[TASK_MAIN][5], 0);
    // An immediate destination has nowhere to store a result, so the register of the same number
    // stays 50.
    EXPECT_EQ(RegisterFile[11], 50);
    EXPECT_EQ(RegisterFile[12], 21);
    EXPECT_EQ(CELLget(TASK_MAIN)->work[2], 3);
    // The immediate 3 is converted to 3.0, not taken as a bit pattern.
    EXPECT_EQ(RegisterFile[13], fbits(3.0f));
    EXPECT_EQ(RegisterFile[14], 8);
}

// Flags decide what the shared operation does in the doubtful cases. Dividing by zero keeps 9 with
// FOP_DIV0_KEEP, a remainder by zero gives 0, and FOP_UDIV_SIGNED turns -4 / 2 into -2. FOP_SIGN
// without its flag returns 0 and leaves the value alone.
TEST(FieldOp, CallersChooseDivisionAndSign)
{
    int32_t d = 9;
    EXPECT_EQ(SCRfieldOp(&d, 0, FOP_DIV, FOP_DIV0_KEEP), 1);
    EXPECT_EQ(d, 9);
    EXPECT_EQ(SCRfieldOp(&d, 0, FOP_MOD, 0), 1);
    EXPECT_EQ(d, 0);
    d = -4;
    EXPECT_EQ(SCRfieldOp(&d, 2, FOP_UDIV, FOP_UDIV_SIGNED), 1);
    EXPECT_EQ(d, -2);
    EXPECT_EQ(SCRfieldOp(&d, 5, FOP_SIGN, 0), 0);
    EXPECT_EQ(d, -2);
    EXPECT_EQ(SCRfieldOp(&d, 0, 0xF3, FOP_WITH_SIGN), 0);
    // The codes compare the value with zero: 0xF0 equal, 0xF1 not equal, 0xF2 greater, 0xF3 at
    // least, 0xF4 less, 0xF5 at most. A code that is no test gives -1.
    const struct { uint32_t code; int32_t s; int want; } tests[] = {
        {0xF0, 0, 1}, {0xF0, 1, 0}, {0xF1, 2, 1}, {0xF2, 0, 0}, {0xF2, 1, 1}, {0xF3, 0, 1}, {0xF3, -1, 0},
        {0xF4, -1, 1}, {0xF4, 0, 0}, {0xF5, 0, 1}, {0xF5, 1, 0}, {0x10, 0, -1},
    };
    for (auto& t : tests)
        EXPECT_EQ(SCRfieldTest(t.s, t.code), t.want) << std::hex << t.code << " " << t.s;
}

// Adds a temporary program folder holding one ten-byte data file, an odd length for four-byte
// registers.
class RegLoad : public Reg {
protected:
    std::string dir;
    void SetUp() override
    {
        Reg::SetUp();
        dir = TESTmakeTempDir("lang_regload");
        ASSERT_FALSE(dir.empty());
        TESTuseProgramFolder(dir);
        ASSERT_TRUE(TESTwriteFile(dir + "/Dat/table.bin", "ABCDEFGHIJ"));
    }
    void TearDown() override
    {
        TESTremoveDir(dir);
        TESTuseProgramFolder("");
        // The hook is global, so it is removed before other tests run.
        TESTbackend().debugCapture = nullptr;
        Reg::TearDown();
    }
};

TEST_F(RegLoad, CopiesTheFileBytesIntoRegisters)
{
    // -1 makes untouched bytes show up as 0xff.
    for (int r = 100; r < 110; r++)
        RegisterFile[r] = -1;
    RegisterFile[4999] = -1;
    RegisterFile[0] = -1;
    debugLines.clear();
    TESTbackend().debugCapture = captureDebug;
    start(
        "RegLoad(100, 2, \"table.bin\")\n"
        "RegLoad(104, 0, \"table.bin\")\n"     // the whole file
        "RegLoad(4999, 0, \"table.bin\")\n"    // no further than the last register
        "RegLoad(108, 1, \"missing.bin\")\n"
        "RegLoad(5000, 1, \"table.bin\")\nRegLoad(-1, 1, \"table.bin\")\n");
    EXPECT_EQ(runFrames(2), 0);
    EXPECT_EQ(bytesAt(100, 8), "ABCDEFGH");
    EXPECT_EQ(RegisterFile[102], -1);
    EXPECT_EQ(bytesAt(104, 10), "ABCDEFGHIJ");
    // The whole file fills two registers and half of a third, whose other two bytes keep their old
    // value.
    EXPECT_EQ(bytesAt(106, 4), std::string("IJ\xff\xff", 4));
    EXPECT_EQ(bytesAt(4999, 4), "ABCD");
    EXPECT_EQ(RegisterFile[108], -1);
    EXPECT_EQ(RegisterFile[0], -1);
    // The missing file logs one line; the calls with a register outside the table log nothing.
    ASSERT_EQ(debugLines.size(), 1u);
    EXPECT_EQ(debugLines[0].rfind("Data Load Error:[", 0), 0u) << debugLines[0];
}

// The arguments are buffer, byte count, name, file offset and room. A count of 0 means the rest of
// the file, here cut to 6 bytes by the room.
TEST_F(RegLoad, LoaderTakesAnOffsetAndKeepsToItsRoom)
{
    char buf[8];
    std::memset(buf, '-', sizeof(buf));
    EXPECT_EQ(SCRloadRegisterFile(buf, 3, "table.bin", 4, sizeof(buf)), 1);
    EXPECT_EQ(std::string(buf, 8), "EFG-----");
    std::memset(buf, '-', sizeof(buf));
    EXPECT_EQ(SCRloadRegisterFile(buf, 0, "table.bin", 0, 6), 1);
    EXPECT_EQ(std::string(buf, 8), "ABCDEF--");
    std::memset(buf, '-', sizeof(buf));
    // An offset past the end succeeds and copies nothing, while a negative offset or a missing
    // file returns 0. The buffer is not refilled between these three calls, so the last check
    // covers them all.
    EXPECT_EQ(SCRloadRegisterFile(buf, 0, "table.bin", 20, sizeof(buf)), 1);
    EXPECT_EQ(SCRloadRegisterFile(buf, 0, "table.bin", -1, sizeof(buf)), 0);
    EXPECT_EQ(SCRloadRegisterFile(buf, 4, "nothing.bin", 0, sizeof(buf)), 0);
    EXPECT_EQ(std::string(buf, 8), "--------");
}
