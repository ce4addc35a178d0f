// Register and stack commands with arguments from the edges of their
// ranges: scripts are outside data, so nothing may be read or written
// outside the tables whatever they say.
#include <climits>
#include <random>
#include <string>
#include "langtest.h"

namespace {

// Builds scripts from random commands with hostile arguments, compiles them and runs them over
// registers full of random bytes. Text read from a register may then have no NUL before the table
// ends, and each round must leave the call stacks within their depth.
class Mangled : public LangTest {};

// Two draws in three come from the edge list, the third is a raw 32-bit value.
std::string randomInt(std::mt19937& rng)
{
    // Several entries sit on limits the commands keep: 36 and 37 around the largest radix, 1023
    // around the longest formatted text, 4999 and 5000 around the last register.
    static const int32_t edges[] = {0, 1, -1, 2, 3, 31, 32, 33, 36, 37, 255, 256, 257, 1023, 1024, 4095, 4998,
        4999, 5000, 5001, -5000, INT_MAX, INT_MIN, 0x100, 0x200, 0x30011, 0x10130013, 0x3030000, 0x1100023};
    const int32_t v = (rng() % 3) ? edges[rng() % std::size(edges)] : int32_t(rng());
    return v == INT_MIN ? "0x80000000" : std::to_string(v);
}

std::string randomText(std::mt19937& rng)
{
    // Unfinished conversions, huge widths and a lead byte right before a percent sign, joined in
    // random order.
    static const char* pieces[] = {"%", "%%", "%d", "%s", "%-9999999999d", "%.99999s", "%c", "%#x", "%0*d", "\x82\xa0",
        "\\n", "abc", "%5", "\x82%"};
    std::string s = "\"";
    for (int n = int(rng() % 6); n > 0; n--)
        s += pieces[rng() % std::size(pieces)];
    return s + "\"";
}

}  // namespace

TEST_F(Mangled, EdgeArgumentsNeverLeaveTheTables)
{
    struct Kw { const char* name; int ints; bool text; };
    // ints and text describe the plain argument list. CallPush, GetLabel and ForceJump are built
    // by their own branches, so their counts go unused.
    const Kw kws[] = {
        {"RegSet", 4, false}, {"RegSetStr", 2, true}, {"RegSetNum", 7, false}, {"RegPrintf", 2, true},
        {"RegCopy", 3, false}, {"RegFill", 3, false}, {"RegStrLen", 2, false}, {"RegStrCut", 6, false},
        {"RegCalc", 3, false}, {"CallPop", 4, false}, {"CallPush", 0, true}, {"ReserveJump", 2, true},
        {"ForceJump", 3, true}, {"GetLabel", 0, true}, {"On", 1, false},
    };
    // The fixed seed lets a failing round come up again in the next run.
    std::mt19937 rng(20261218);
    for (int round = 0; round < 300; round++) {
        std::string src;
        for (int st = 0; st < 25; st++) {
            const Kw& k = kws[rng() % std::size(kws)];
            std::string args;
            if (k.name == std::string("CallPush"))
                args = randomText(rng) + ", " + randomInt(rng);
            else if (k.name == std::string("GetLabel"))
                args = randomText(rng) + ", " + randomInt(rng) + ", " + randomInt(rng);
            else if (k.name == std::string("ForceJump"))
                args = std::to_string(rng() % 3) + ", " + randomInt(rng) + ", 0, " + randomText(rng) + ", \"L\", " +
                    randomInt(rng);
            else {
                for (int i = 0; i < k.ints; i++)
                    args += (i ? ", " : "") + randomInt(rng);
                if (k.text)
                    args += ", " + randomText(rng);
                // Printf takes further arguments of either kind.
                if (k.name == std::string("RegPrintf"))
                    for (int n = int(rng() % 5); n > 0; n--)
                        args += ", " + ((rng() % 2) ? randomInt(rng) : randomText(rng));
            }
            src += std::string(k.name) + "(" + args + ")\n";
        }
        SCOPED_TRACE(src);
        // Each round needs an empty script cache and fresh tasks, so the fixture is set up and
        // torn down inside the loop too.
        SetUp();
        // Strings in registers with and without an end inside the file.
        for (int r = 0; r < REG_COUNT; r++)
            RegisterFile[r] = int32_t(rng());
        start(src);
        runFrames(2);
        // A depth equal to CALL_STACK_DEPTH is a full stack and still allowed.
        for (const CallStackRec& s : CallStack)
            ASSERT_TRUE(s.depth >= 0 && s.depth <= CALL_STACK_DEPTH);
        TearDown();
    }
}
