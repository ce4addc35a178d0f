// A save that cannot be written: the game goes on, the old slot file stays
// whole with no temporary beside it, and one line on standard error names
// the file and the reason. The runner runs in a shell of its own that sets
// the limit or takes away the right to write.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include "runner_run.h"

namespace {

// Register 10 picks what is saved; the script goes on after the save.
const char kScript[] =
    ":Start\n"
    "@10 = @10 + 1\n"
    "IPageStart(1)\n"
    "ISave(3)\n"
    "@11 = 1\n"
    ":L\nWait 1\nJump \"L\"\n";

int countOf(const std::string& text, const std::string& what)
{
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) n++;
    return n;
}

std::vector<std::string> namesIn(const std::string& dir)
{
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
    }
    return names;
}

// Permissions bind root only without the right to pass over them.
std::string withoutOverride()
{
    if (geteuid() != 0) return "";
    if (access("/usr/bin/setpriv", X_OK) != 0) return "-";
    return "setpriv --bounding-set=-dac_override,-dac_read_search ";
}

class SaveFails : public RunnerGame {};

TEST_F(SaveFails, TheGameGoesOnTheOldFileStaysAndThePlayerIsTold)
{
    ASSERT_TRUE(writeScript(game, kScript));
    const std::string saves = here + "/saves", folder = saves + "/Save", slot = folder + "/ZEV_s03.dat";
    struct Case {
        const char* what;
        std::function<bool()> setUp;  // after the first save
        std::string prefix;           // before the runner in its shell
        const char* reason;
        std::function<void()> tidy;
    };
    const std::string noOverride = withoutOverride();
    const Case cases[] = {
        {"past the file-size limit", [] { return true; }, "ulimit -f 100; ", "File too large", [] {}},
        {"a read-only save folder", [&] { return chmod(folder.c_str(), 0500) == 0; }, noOverride,
         "Permission denied", [&] { chmod(folder.c_str(), 0700); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.prefix == "-") {
            std::printf("skipped: %s needs setpriv when run as root\n", c.what);
            continue;
        }
        TESTremoveDir(saves);
        TestRunResult r = TESTrunRunner(TESTquote(game) + " --frames 4 --save-dir saves --regs first.bin", here);
        ASSERT_EQ(r.exitCode, 0x20) << r.out;
        const std::string old = TESTreadFile(slot);
        ASSERT_EQ(old.size(), 228484u);
        ASSERT_TRUE(c.setUp());

        r = TESTrunRunner(TESTquote(game) + " --frames 4 --save-dir saves --regs second.bin", here, c.prefix);
        c.tidy();
        EXPECT_EQ(r.exitCode, 0x20) << r.out;
        EXPECT_EQ(regAt(TESTreadFile(here + "/second.bin"), 11), 1) << "the script went on after the save";
        EXPECT_TRUE(TESTreadFile(slot) == old) << "the old file is not whole";
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{"ZEV_s03.dat"});
        EXPECT_EQ(countOf(r.out, "sorano:"), 1) << r.out;
        EXPECT_EQ(countOf(r.out, "sorano: the game was not saved to " + slot + ": " + c.reason + "\n"), 1) << r.out;
    }
}

// A folder the save needs is a file: nothing is written, and the line says so.
TEST_F(SaveFails, AFileWhereTheFolderShouldBeIsTold)
{
    ASSERT_TRUE(writeScript(game, kScript));
    const std::string saves = here + "/saves";
    for (const std::string& taken : {saves + "/Save", saves}) {
        SCOPED_TRACE(taken);
        TESTremoveDir(saves);
        ASSERT_TRUE(TESTwriteFile(taken, "not a folder"));
        const TestRunResult r = TESTrunRunner(TESTquote(game) + " --frames 4 --save-dir saves --regs regs.bin", here);
        EXPECT_EQ(r.exitCode, 0x20) << r.out;
        EXPECT_EQ(regAt(TESTreadFile(here + "/regs.bin"), 11), 1);
        EXPECT_EQ(TESTreadFile(taken), "not a folder");
        EXPECT_EQ(countOf(r.out, "sorano: the game was not saved to " + saves + "/Save/ZEV_s03.dat: Not a directory\n"), 1)
            << r.out;
    }
}

// Without any setting that names a save folder, the line says which to set.
TEST_F(SaveFails, NoSaveFolderIsTold)
{
    ASSERT_TRUE(writeScript(game, kScript));
    const TestRunResult r = TESTrunRunner(TESTquote(game) + " --frames 4 --regs regs.bin", here,
                                          "env -u HOME -u XDG_DATA_HOME -u SORANO_SAVE_DIR ");
    EXPECT_EQ(r.exitCode, 0x20) << r.out;
    EXPECT_EQ(regAt(TESTreadFile(here + "/regs.bin"), 11), 1);
    EXPECT_EQ(countOf(r.out, "sorano: the game was not saved: no save folder can be named (set SORANO_SAVE_DIR)\n"), 1)
        << r.out;
}

}  // namespace
