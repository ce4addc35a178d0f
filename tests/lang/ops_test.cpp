// Operators and value functions: every case runs twice, once folded by the
// compiler and once at run time from registers, and both must agree.
#include <climits>
#include <string>
#include <vector>
#include "base/input.h"
#include "langtest.h"
#include "script/keyword.h"
#include "script/math.h"

namespace {

// One row feeds both forms of a case: literals for the compiler to fold, and registers it cannot
// fold.
struct OpCase {
    const char* op;  // binary operator, or a value function with its '('
    int32_t a, b;
    int32_t want;
};

std::string lit(int32_t v)
{
    // INT_MIN has no positive literal: its bit pattern in hexadecimal.
    if (v == INT_MIN)
        return "0x80000000";
    return std::to_string(v);
}

class Ops : public LangTest {};

}  // namespace

// Pins the arithmetic where C++ leaves it undefined or a reader might guess wrong. Division
// truncates towards zero (7 / -2 is -3) and gives 0 for a zero divisor; overflow wraps. Shift
// counts use their low five bits, so 1 << 33 is 1 << 1 = 2, and >> keeps the sign.
TEST_F(Ops, BinaryOperatorsFoldedAndAtRunTimeAgree)
{
    const OpCase cases[] = {
        {"/", 7, -2, -3}, {"%", 7, -2, 1}, {"%", -7, 2, -1}, {"/", -7, 2, -3}, {"/", 5, 0, 0}, {"%", 5, 0, 0},
        {"/", INT_MIN, -1, INT_MIN}, {"%", INT_MIN, -1, 0}, {"<<", 1, 33, 2}, {"<<", 1, -1, INT_MIN},
        {">>", -8, 1, -4}, {">>", -1, 40, -1}, {">>", 64, 33, 32}, {"*", 0x10000, 0x10000, 0}, {"*", -3, 7, -21},
        {"*", INT_MIN, -1, INT_MIN}, {"+", INT_MAX, 1, INT_MIN}, {"-", INT_MIN, 1, INT_MAX}, {"-", 3, 5, -2},
        {"<=", 3, 3, 1}, {"<=", 4, 3, 0}, {"<", -1, 0, 1}, {"<", 1, 1, 0}, {">=", 2, 3, 0}, {">=", 3, 3, 1},
        {">", -2, -3, 1}, {">", INT_MIN, INT_MAX, 0}, {"==", 4, 4, 1}, {"==", 4, -4, 0}, {"!=", 4, 4, 0},
        {"!=", 4, 5, 1}, {"&", 6, 3, 2}, {"^", 6, 3, 5}, {"|", 6, 3, 7}, {"&&", 2, 0, 0}, {"&&", 2, -3, 1},
        {"||", 0, 0, 0}, {"||", 0, -5, 1},
    };
    std::string src;
    int r = 1000;
    // Each case owns two result registers, the even one for the folded form and the odd one for
    // the run-time form. Registers 3000 and 3001 are operands reloaded for each case, so the
    // results have to stay below them.
    for (const OpCase& c : cases) {
        src += "@" + std::to_string(r) + " = " + lit(c.a) + " " + c.op + " " + lit(c.b) + "\n";
        src += "@3000 = " + lit(c.a) + "\n@3001 = " + lit(c.b) + "\n";
        src += "@" + std::to_string(r + 1) + " = @3000 " + c.op + " @3001\n";
        r += 2;
    }
    start(src);
    // 0 means the script ran off its end in the first frame.
    EXPECT_EQ(runFrames(2), 0);
    r = 1000;
    for (const OpCase& c : cases) {
        EXPECT_EQ(RegisterFile[r], c.want) << "folded " << c.a << " " << c.op << " " << c.b;
        EXPECT_EQ(RegisterFile[r + 1], c.want) << "run time " << c.a << " " << c.op << " " << c.b;
        r += 2;
    }
    EXPECT_EQ(boxes(), 0);
}

// Folding goes through functions as well as operators: 7 / -2 is -3, the shift times 0 is 0, and
// the sine of a quarter turn times 100 is 100, which makes 97.
TEST_F(Ops, ConstantExpressionsLeaveOnlyTheirValue)
{
    ScriptCompileResult out;
    const std::string src = "@1 = 7 / -2 + %BitSHR(-8, 1) * 0 + %SinMul(16384, 100)\n";
    ASSERT_EQ(SCRcompileSource(src.data(), src.size(), &out), 1);
    // The register, one constant, the assignment and the statement end.
    ASSERT_EQ(out.code.size(), 4u);
    EXPECT_EQ(out.code[1].kind, OPK_INT);
    EXPECT_EQ(int32_t(out.code[1].value), 97);
}

TEST_F(Ops, UnaryOperatorsFoldedAndAtRunTimeAgree)
{
    struct Case { const char* op; int32_t a, want; };
    const Case cases[] = {
        {"-", INT_MIN, INT_MIN}, {"-", 5, -5}, {"~", 0, -1}, {"~", -1, 0}, {"!", 0, 1}, {"!", 7, 0}, {"+", -9, -9},
    };
    std::string src;
    int r = 1000;
    for (const Case& c : cases) {
        // The parentheses keep the operator apart from the sign of a negative literal, as in
        // ~(-1).
        src += "@" + std::to_string(r) + " = " + c.op + "(" + lit(c.a) + ")\n";
        src += "@3000 = " + lit(c.a) + "\n@" + std::to_string(r + 1) + " = " + c.op + "@3000\n";
        r += 2;
    }
    start(src);
    runFrames(2);
    r = 1000;
    for (const Case& c : cases) {
        EXPECT_EQ(RegisterFile[r], c.want) << c.op << c.a;
        EXPECT_EQ(RegisterFile[r + 1], c.want) << c.op << c.a;
        r += 2;
    }
}

// %BitSHR shifts in zeros, unlike >>, so -8 by 1 gives 2147483644; %BitMask clears in a the bits
// set in b. The table products wrap at 32 bits before they are scaled down: 65536 * 0x10000000
// leaves 0. %CosMul(8192, 1000) is 46340 * 1000 / 65536, truncated to 707. %Ang is signed, so
// straight down is -16384 and not 49152, while the half turn stays 32768.
TEST_F(Ops, ValueFunctionsFoldedAndAtRunTimeAgree)
{
    // MATHsin(-1) is -25: a small negative product truncates to 0, not -1.
    const OpCase cases[] = {
        {"%BitSHR(", -8, 1, 2147483644}, {"%BitSHR(", -1, 32, -1}, {"%BitSHR(", INT_MIN, 31, 1},
        {"%BitSHL(", 1, 33, 2}, {"%BitMask(", 0xFF, 0x0F, 0xF0}, {"%BitMask(", -1, INT_MIN, INT_MAX},
        {"%SinMul(", 16384, 100, 100}, {"%CosMul(", 16384, 100, 0}, {"%SinMul(", -1, 100, 0},
        {"%SinMul(", -16384, 100, -100}, {"%CosMul(", 0, -3, -3}, {"%CosMul(", 32768, 7, -7},
        {"%CosMul(", 8192, 1000, 707}, {"%SinMul(", 16384, 0x10000000, 0}, {"%CosMul(", 65536 + 16384, 9, 0},
        {"%Ang(", 0, 1, 16384}, {"%Ang(", -1, 0, 32768}, {"%Ang(", 0, -1, -16384}, {"%Ang(", 1, 0, 0},
        {"%Ang(", 1, 1, 8192}, {"%Ang(", -1, 1, 24576}, {"%Ang(", -1, -1, -24576}, {"%Ang(", 1, -1, -8192},
        {"%Ang(", 0, 0, 0}, {"%Dist(", 3, 4, 5}, {"%Dist(", -3, -4, 5}, {"%Dist(", INT_MIN, 0, INT_MIN},
        {"%Dist(", 46340, 46340, 65534},
    };
    std::string src;
    int r = 1000;
    for (const OpCase& c : cases) {
        src += "@" + std::to_string(r) + " = " + c.op + lit(c.a) + ", " + lit(c.b) + ")\n";
        src += "@3000 = " + lit(c.a) + "\n@3001 = " + lit(c.b) + "\n";
        src += "@" + std::to_string(r + 1) + " = " + c.op + "@3000, @3001)\n";
        r += 2;
    }
    // Roots truncate, so 17 gives 4; a negative operand gives INT_MIN.
    const struct { int32_t v, want; } roots[] = {{-4, INT_MIN}, {17, 4}, {0, 0}, {INT_MAX, 46340}, {INT_MIN, INT_MIN}};
    for (auto& q : roots) {
        src += "@" + std::to_string(r) + " = %Sqrt(" + lit(q.v) + ")\n";
        src += "@3000 = " + lit(q.v) + "\n@" + std::to_string(r + 1) + " = %Sqrt(@3000)\n";
        r += 2;
    }
    start(src);
    EXPECT_EQ(runFrames(2), 0);
    // Results are read back in the order they were written, cases first and then roots, with r
    // running on through both.
    r = 1000;
    for (const OpCase& c : cases) {
        EXPECT_EQ(RegisterFile[r], c.want) << "folded " << c.op << c.a << ", " << c.b;
        EXPECT_EQ(RegisterFile[r + 1], c.want) << "run time " << c.op << c.a << ", " << c.b;
        r += 2;
    }
    for (auto& q : roots) {
        EXPECT_EQ(RegisterFile[r], q.want) << "%Sqrt " << q.v;
        EXPECT_EQ(RegisterFile[r + 1], q.want) << "%Sqrt " << q.v;
        r += 2;
    }
}

// Lines depend on the ones before them: @@3 must already hold 5 for @@(@@3) to name local 5, and
// @6 must hold 30 for both computed register numbers.
TEST_F(Ops, ReferencesAssignmentAndIndirection)
{
    start(
        "@6 = 30\n"
        "@(@6) = 8\n"           // register 30
        "@@3 = 5\n"
        "@1 = @@3 + 1\n"
        "@@(@@3) = 44\n"        // local 5
        "@2 = @@5\n"
        "@(100 + @6) = 9\n"     // register 130
        "@7 = (@8 = 12) + 1\n"  // an assignment yields its value
        "@9 = 0 && (@10 = 3)\n" // both operands always run
        "@11 = 1 || (@12 = 4)\n"
        "@(5000) = 1\n"         // outside the registers: nothing
        "@@(64) = 1\n");
    runFrames(2);
    EXPECT_EQ(RegisterFile[30], 8);
    EXPECT_EQ(TaskLocals[TASK_MAIN][3], 5);
    EXPECT_EQ(RegisterFile[1], 6);
    EXPECT_EQ(TaskLocals[TASK_MAIN][5], 44);
    EXPECT_EQ(RegisterFile[2], 44);
    EXPECT_EQ(RegisterFile[130], 9);
    EXPECT_EQ(RegisterFile[8], 12);
    EXPECT_EQ(RegisterFile[7], 13);
    EXPECT_EQ(RegisterFile[9], 0);
    // Set although the left side of && was 0, which shows there is no short circuit.
    EXPECT_EQ(RegisterFile[10], 3);
    EXPECT_EQ(RegisterFile[11], 1);
    EXPECT_EQ(RegisterFile[12], 4);
}

TEST_F(Ops, MouseAndPadFunctionsReadTheInputWords)
{
    start(
        "@1 = %MouseX\n@2 = %MouseY\n@3 = %MouseBL\n@4 = %MouseBR\n@5 = %PADALL\n@6 = %FileFlag\n"
        "@10 = %AINBOX(10, 10, 5, 5)\n");
    // start only loads the script, so input set here is what its first frame sees.
    mouseX = 14, mouseY = 15;
    InputState.current[0x110] = 0x80;
    InputState.current[0x111] = 0;
    heldMask = 0x80000005u;
    runFrames(2);
    EXPECT_EQ(RegisterFile[1], 14);
    EXPECT_EQ(RegisterFile[2], 15);
    // The button functions return the stored byte itself, 0x80, not 1.
    EXPECT_EQ(RegisterFile[3], 0x80);
    EXPECT_EQ(RegisterFile[4], 0);
    EXPECT_EQ(RegisterFile[5], int32_t(0x80000005u));
    EXPECT_EQ(RegisterFile[6], 0);
    EXPECT_EQ(RegisterFile[10], 0);  // y 15 is outside
    // The input words are globals shared with other tests, so they go back to no input.
    InputState.current[0x110] = 0;
    heldMask = 0;
    mouseX = mouseY = 0;
}

// The box is half open: from x 10 with width 5 it holds 10 to 14, and 15 is outside. A zero or
// negative width holds nothing.
TEST_F(Ops, InBoxEdges)
{
    struct Case { int32_t mx, my, x, y, w, h, want; };
    const Case cases[] = {
        {14, 14, 10, 10, 5, 5, 1}, {15, 14, 10, 10, 5, 5, 0}, {14, 15, 10, 10, 5, 5, 0}, {10, 10, 10, 10, 5, 5, 1},
        {9, 10, 10, 10, 5, 5, 0}, {10, 9, 10, 10, 5, 5, 0}, {10, 10, 10, 10, 0, 5, 0}, {10, 10, 10, 10, -5, 5, 0},
        {-3, -3, -5, -5, 3, 3, 1},
        // A box reaching past the largest coordinate does not wrap around.
        {INT_MAX - 1, 0, INT_MAX - 5, 0, INT_MAX, 1, 1},
    };
    std::string src;
    for (size_t i = 0; i < std::size(cases); i++) {
        const Case& c = cases[i];
        // The Wait ends the frame after each box, so the loop below can move the mouse between
        // cases.
        src += "@" + std::to_string(100 + i) + " = %AINBOX(" + lit(c.x) + ", " + lit(c.y) + ", " + lit(c.w) + ", " +
            lit(c.h) + ")\nWait 1\n";
    }
    start(src);
    for (size_t i = 0; i < std::size(cases); i++) {
        // The mouse has to be in place before the frame that evaluates this case.
        mouseX = cases[i].mx, mouseY = cases[i].my;
        SCRrunFrame();
        EXPECT_EQ(RegisterFile[100 + i], cases[i].want) << i;
    }
    mouseX = mouseY = 0;
}

TEST_F(Ops, RandomFunctionsDrawFromTheirGenerators)
{
    mathRandomState = 12345;
    MATHseedRandom2(7);
    start("@1 = %Random(10)\n@2 = %Random(0)\n@3 = %Random2(1000)\n@4 = %Random2(0)\n@5 = %Random(-1)\n");
    runFrames(2);
    // The same draws from freshly seeded generators.
    mathRandomState = 12345;
    // The reference calls below must follow the script's order, since each draw moves its
    // generator on, even a draw with range 0.
    MATHseedRandom2(7);
    EXPECT_EQ(RegisterFile[1], int32_t(MATHrandom(10)));
    EXPECT_EQ(RegisterFile[2], int32_t(MATHrandom(0)));
    EXPECT_EQ(RegisterFile[3], int32_t(MATHrandom2(1000)));
    EXPECT_EQ(RegisterFile[4], int32_t(MATHrandom2(0)));
    // The script's -1 is taken as an unsigned range.
    EXPECT_EQ(RegisterFile[5], int32_t(MATHrandom(0xFFFFFFFFu)));
    EXPECT_GE(RegisterFile[1], 0);
    EXPECT_LT(RegisterFile[1], 10);
    EXPECT_EQ(RegisterFile[2], 0);
    // Seeding set the count to 0, and the two reference calls raised it to 2: a range of 0 returns
    // 0 but still uses up a draw.
    EXPECT_EQ(mathMt.draws, 2u);
}

// Folding would freeze one draw into the image, and the script would get the same number on each
// run.
TEST_F(Ops, RandomIsNeverFoldedAtCompileTime)
{
    ScriptCompileResult out;
    const std::string src = "@1 = %Random(10)\n";
    ASSERT_EQ(SCRcompileSource(src.data(), src.size(), &out), 1);
    bool found = false;
    for (const ScriptCell& c : out.code)
        found |= c.kind == 39;
    EXPECT_TRUE(found);
}
