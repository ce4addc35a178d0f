// A load places the main script by the page table: the first run saves at
// a page of one story, the second run has the story as a later game ships
// it and loads the slot. The page resumes where the table puts it now, not
// at the place the save's page-start frame remembers.
#include <gtest/gtest.h>
#include <map>
#include "runner_run.h"

namespace {

// The same system script in both runs: a slot found (register 3,000) is
// loaded, else the story plays; register 3,001 says the story returned.
const std::string kSystem = std::string(":Start\nIFileSet(0, \"story.gks\")\nIPageInit()\n") + kLoadSlot3IfFound +
                            "ExtCall(\"story\", \"Story\")\n@3001 = 1\n:L\nWait 1\nJump \"L\"\n";

// Saves at page 5, one statement into the story.
const char kSaved[] =
    ":Story\n"
    "@20 = 1\n"
    "IPageStart(5)\n"
    "@21 = @21 + 1\n"
    "ISave(3)\n"
    "IPageEnd(0, 0)\n"
    "Return\n";

class PagePlace : public RunnerGame {};

TEST_F(PagePlace, ALoadResumesWhereThePageTableNowPutsThePage)
{
    if (!TESTtoolsBuilt()) GTEST_SKIP() << "tools not built";
    struct Case {
        const char* what;
        const char* saved;  // the story of the first run
        const char* later;  // the story of the second
        std::map<int, int32_t> regs;  // after the load, as the page went on
    };
    const Case cases[] = {
        // The old place now holds @22 = 1, which the page must not run.
        {"a statement more before the page", kSaved,
         ":Story\n@20 = 1\n@22 = 1\nIPageStart(5)\n@21 = @21 + 1\nIPageEnd(0, 0)\nReturn\n",
         {{21, 1}, {22, 0}, {3001, 1}}},
        // Page 5 goes on page 4's text now: the load starts at page 4.
        {"the page continues the one before", kSaved,
         ":Story\nIPageStart(4)\n@23 = @23 + 1\nIPageEnd(0, 0)\n@20 = 2\nIPageStart(5, 1)\n@21 = @21 + 1\n"
         "IPageEnd(0, 0)\nReturn\n",
         {{20, 2}, {21, 1}, {23, 1}, {3001, 1}}},
        // A page the history leaves out: the load keeps page 3's entry.
        {"a page outside the history",
         ":Story\nIPageStart(3)\nIPageEnd(0, 0)\nIPageStart(5, 0x20000)\nIHistCntGet(30)\nISave(3)\n"
         "IPageEnd(0, 0)\nReturn\n",
         nullptr, {{30, 1}, {3001, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TESTremoveDir(here);
        here = TESTmakeTempDir("saves_place");
        game = here + "/game";
        ASSERT_TRUE(TESTwriteFile(game + "/ScrBin/.keep", ""));
        ASSERT_TRUE(compile("_system", kSystem));
        ASSERT_TRUE(compile("story", c.saved));
        TestRunResult r = TESTrunRunner(TESTquote(game) + " --frames 6 --save-dir saves --regs first.bin", here);
        ASSERT_EQ(r.exitCode, 0x20) << r.out;
        const std::string first = TESTreadFile(here + "/first.bin");
        ASSERT_EQ(regAt(first, 3000), 0) << "no slot before the first save";
        ASSERT_EQ(regAt(first, 3001), 1);

        if (c.later) {
            ASSERT_TRUE(compile("story", c.later));
        }
        r = TESTrunRunner(TESTquote(game) + " --frames 6 --save-dir saves --regs second.bin", here);
        ASSERT_EQ(r.exitCode, 0x20) << r.out;
        const std::string second = TESTreadFile(here + "/second.bin");
        ASSERT_NE(regAt(second, 3000), 0) << "slot 3 read as empty";
        for (const auto& [reg, value] : c.regs) EXPECT_EQ(regAt(second, reg), value) << "register " << reg;
    }
}

}  // namespace
