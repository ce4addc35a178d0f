// A save that cannot be written: the game goes on, the old file stays
// whole with no temporary beside it, and one line on standard error names
// the file and the reason. The runner runs in a shell of its own that sets
// the limit or takes away the right to write.
#include <gtest/gtest.h>
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>
#include "runner_run.h"

namespace {

// Register 12 is saved; the script goes on after the save, and the game
// runs its frames.
const char kScript[] =
    ":Start\n"
    "@12 = @12 + 1\n"
    "IPageStart(1)\n"
    "ISave(3)\n"
    "@11 = 1\n"
    ":L\nWait 1\nJump \"L\"\n";

// A change to the global store at every frame: a write is tried every second.
const char kGlobalScript[] =
    ":Start\n"
    "ILoadGbl()\n"
    "@11 = 1\n"
    ":L\n@1 = @1 + 1\nIGblValSet(6, 1, 1)\nWait 1\nJump \"L\"\n";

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

// A way the second run's writes fail, set up from outside the runner.
struct WriteFail {
    const char* what;
    std::string prefix;  // before the runner in its shell; "-": cannot be had here
    const char* reason;
    bool readOnly;       // the file's folder loses the right to write
    int limitBytes;      // the file-size limit, at least; 0: none
};

// limit: a file-size limit in blocks (of 512 or 1,024 bytes, after the
// shell) below the file's size.
std::vector<WriteFail> writeFails(int limit)
{
    return {
        {"past the file-size limit", "ulimit -f " + std::to_string(limit) + "; ", "File too large", false, limit * 512},
        {"a read-only save folder", withoutOverride(), "Permission denied", true, 0},
    };
}

class SaveFails : public RunnerGame {
protected:
    // A first run writes file (of size bytes); a second of frames steps
    // finds every write of it failing, each way in turn (limit: the size
    // limit in blocks): the game goes on (steps > 0: for that many steps),
    // the old file stays whole with no temporary beside it, and the player
    // is told in one line, line and the reason.
    void failEachWay(const std::string& file, size_t size, int limit, int frames, int steps, const std::string& line)
    {
        for (const WriteFail& c : writeFails(limit)) {
            SCOPED_TRACE(c.what);
            if (c.prefix == "-") {
                std::printf("skipped: %s needs setpriv when run as root\n", c.what);
                continue;
            }
            fail(c, file, size, frames, steps, line);
        }
    }

private:
    void fail(const WriteFail& c, const std::string& file, size_t size, int frames, int steps, const std::string& line)
    {
        const std::string folder = file.substr(0, file.rfind('/')), name = file.substr(file.rfind('/') + 1);
        TESTremoveDir(here + "/saves");
        TestRunResult r = TESTrunRunner(TESTquote(game) + " --frames 4 --save-dir saves --regs first.bin", here);
        ASSERT_EQ(r.exitCode, 0x20) << r.out;
        const std::string old = TESTreadFile(file);
        ASSERT_EQ(old.size(), size);
        if (c.readOnly) {
            ASSERT_EQ(chmod(folder.c_str(), 0500), 0);
        }

        // Unless the register file's 20,000 bytes would pass the limit too.
        const bool regs = c.limitBytes == 0 || c.limitBytes > 20000;
        r = TESTrunRunner(TESTquote(game) + " --frames " + std::to_string(frames) + " --save-dir saves" +
                              (regs ? " --regs second.bin" : ""),
                          here, c.prefix);
        if (c.readOnly) chmod(folder.c_str(), 0700);
        EXPECT_EQ(r.exitCode, 0x20) << r.out;
        if (regs) {
            EXPECT_EQ(regAt(TESTreadFile(here + "/second.bin"), 11), 1) << "the script went on after the save";
        }
        if (steps > 0) {
            EXPECT_EQ(countOf(r.out, "steps " + std::to_string(steps) + "\n"), 1) << r.out;
        }
        EXPECT_TRUE(TESTreadFile(file) == old) << "the old file is not whole";
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{name});
        EXPECT_EQ(countOf(r.out, "sorano:"), 1) << r.out;
        EXPECT_EQ(countOf(r.out, line + c.reason + "\n"), 1) << r.out;
    }
};

TEST_F(SaveFails, TheGameGoesOnTheOldFileStaysAndThePlayerIsTold)
{
    ASSERT_TRUE(writeScript(game, kScript));
    const std::string slot = here + "/saves/Save/ZEV_s03.dat";
    failEachWay(slot, 228484, 100, 4, 4, "sorano: the game was not saved to " + slot + ": ");
}

// The global file is tried again every second while it keeps failing; the
// player hears of it once.
TEST_F(SaveFails, AGlobalFileThatCannotBeWrittenIsToldOnce)
{
    ASSERT_TRUE(writeScript(game, kGlobalScript));
    const std::string file = here + "/saves/ZEV_gbl.dat";
    // 600 steps of 1/60 s: ten seconds, ten tries and the one at the stop.
    failEachWay(file, 8628, 8, 600, 600, "sorano: the global data was not saved to " + file + ": ");
}

// A script that saves at every frame into a folder that cannot take the
// file: one line while it fails the same way, another when the file
// changes, and another when it fails again after a save that was written
// (into a folder of its own, through IFNameSet).
TEST_F(SaveFails, ASlotSavedAtEveryFrameIsToldOnceWhileItFailsTheSameWay)
{
    const std::string prefix = withoutOverride();
    if (prefix == "-") GTEST_SKIP() << "a read-only folder needs setpriv when run as root";
    ASSERT_TRUE(writeScript(game,
                            ":Start\n"
                            "IPageStart(1)\n"
                            ":L\n"
                            "@12 = @12 + 1\n"
                            "If2 @12 == 31\n"
                            "  IFNameSet(1, \"Open\", \"ZEV_s\", \"dat\", \"ZEV1S100\")\n"
                            "EndIf\n"
                            "If2 @12 == 41\n"
                            "  IFNameSet(1, \"Save\", \"ZEV_s\", \"dat\", \"ZEV1S100\")\n"
                            "EndIf\n"
                            "If2 @12 > 20 && @12 <= 30\n"
                            "  ISave(4)\n"
                            "Else\n"
                            "  ISave(3)\n"
                            "EndIf\n"
                            "Wait 1\nJump \"L\"\n"));
    const std::string saves = here + "/saves";
    ASSERT_EQ(mkdir(saves.c_str(), 0700), 0);
    ASSERT_EQ(mkdir((saves + "/Save").c_str(), 0500), 0);
    const TestRunResult r =
        TESTrunRunner(TESTquote(game) + " --frames 60 --save-dir saves --regs regs.bin", here, prefix);
    chmod((saves + "/Save").c_str(), 0700);
    EXPECT_EQ(r.exitCode, 0x20) << r.out;
    EXPECT_EQ(regAt(TESTreadFile(here + "/regs.bin"), 12), 60) << "the script saved at every frame";
    EXPECT_EQ(TESTreadFile(saves + "/Open/ZEV_s03.dat").size(), 228484u);
    const std::string head = "sorano: the game was not saved to " + saves + "/Save/";
    EXPECT_EQ(countOf(r.out, "sorano:"), 3) << r.out;
    EXPECT_EQ(countOf(r.out, head + "ZEV_s03.dat: Permission denied\n"), 2) << r.out;
    EXPECT_EQ(countOf(r.out, head + "ZEV_s04.dat: Permission denied\n"), 1) << r.out;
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
