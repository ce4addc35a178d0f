// Where the save folder is, how it is made, and that a write reaches the
// disk: the file and then the folder that names it.
#include "saves_fixture.h"
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
// The folders each fsync of the program was given.
std::vector<std::string> syncedDirs;
}  // namespace

// Stands in for the C library's for the whole test program and passes
// every call on, so a test sees which folders a write syncs.
extern "C" int fsync(int fd)
{
    struct stat st;
    if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        char link[64], target[PATH_MAX];
        snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
        ssize_t n = readlink(link, target, sizeof target - 1);
        syncedDirs.push_back(n > 0 ? std::string(target, (size_t)n) : "");
    }
    return (int)syscall(SYS_fsync, fd);
}

namespace {

using SaveFolder = SaveTest;

std::string realOf(const std::string& p)
{
    char buf[PATH_MAX];
    return realpath(p.c_str(), buf) ? buf : p;
}

int modeOf(const std::string& p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode) ? int(st.st_mode & 07777) : -1;
}

TEST_F(SaveFolder, ComesFromEachSettingAndIsMadePrivateAtTheFirstWrite)
{
    struct Case {
        const char* what;
        const char* saveDir;  // relative to the test folder; null: unset
        const char* xdg;
        const char* home;
        const char* expected;
    };
    const Case cases[] = {
        {"its own setting first", "/own/saves", "/xdg", "/home", "/own/saves"},
        {"then XDG_DATA_HOME", nullptr, "/xdg", "/home", "/xdg/sorano"},
        {"then the home folder", nullptr, nullptr, "/home", "/home/.local/share/sorano"},
        {"a relative setting is passed over", "rel/saves", "xdg", "/home", "/home/.local/share/sorano"},
        {"an empty one too", "", "", "/home", "/home/.local/share/sorano"},
    };
    mode_t oldMask = umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto value = [&](const char* v) {
            return !v ? std::string() : v[0] == '/' ? dir + "/" + c.what[0] + v : std::string(v);
        };
        std::string s = value(c.saveDir), x = value(c.xdg), h = value(c.home);
        env.set(SAVE_DIR_SETTING, c.saveDir ? s.c_str() : nullptr);
        env.set("XDG_DATA_HOME", c.xdg ? x.c_str() : nullptr);
        env.set("HOME", h.c_str());
        std::string want = dir + "/" + c.what[0] + c.expected;
        std::string got;
        ASSERT_EQ(PLATsaveDir(got), 1);
        EXPECT_EQ(got, want);
        // Nothing is made before something is written.
        EXPECT_EQ(modeOf(want), -1);
        SAVEclearGlobalStore();
        globalFileArmed = 1;
        ASSERT_EQ(SAVEwriteGlobalFile(), 1);
        EXPECT_EQ(modeOf(want), 0700);
        EXPECT_EQ(TESTreadFile(want + "/ZEV_gbl.dat").size(), 8628u);
        TESTremoveDir(dir + "/" + c.what[0]);
    }
    umask(oldMask);
}

TEST_F(SaveFolder, NoneWithoutAnySetting)
{
    env.set(SAVE_DIR_SETTING, nullptr);
    env.set("XDG_DATA_HOME", nullptr);
    env.set("HOME", nullptr);
    std::string got;
    EXPECT_EQ(PLATsaveDir(got), 0);
    globalFileArmed = 1;
    SAVEsetGlobalFlag(1);
    EXPECT_EQ(SAVEwriteGlobalFile(), 0);
    EXPECT_EQ(SAVEreadGlobalFile(), 0);
}

TEST_F(SaveFolder, AnExistingFolderKeepsItsMode)
{
    ASSERT_EQ(mkdir(saveDir.c_str(), 0755), 0);
    chmod(saveDir.c_str(), 0755);
    globalFileArmed = 1;
    ASSERT_EQ(SAVEwriteGlobalFile(), 1);
    EXPECT_EQ(modeOf(saveDir), 0755);
}

TEST_F(SaveFolder, AWriteSyncsTheFolderAfterTheFile)
{
    globalFileArmed = 1;
    ASSERT_EQ(SAVEwriteGlobalFile(), 1);  // makes the folder
    syncedDirs.clear();
    SAVEsetGlobalFlag(2);
    ASSERT_EQ(SAVEwriteGlobalFile(), 1);
    ASSERT_EQ(syncedDirs.size(), 1u);
    EXPECT_EQ(syncedDirs[0], realOf(saveDir));
    // A folder made on the way is synced into its parent too.
    TESTremoveDir(saveDir);
    syncedDirs.clear();
    ASSERT_EQ(SAVEwriteGlobalFile(), 1);
    EXPECT_NE(std::find(syncedDirs.begin(), syncedDirs.end(), realOf(dir)), syncedDirs.end());
    EXPECT_EQ(syncedDirs.back(), realOf(saveDir));
}

TEST_F(SaveFolder, FilesOfTheSetsAreNamedInsideIt)
{
    struct Case {
        int32_t slot;
        const char* path;
    };
    const Case cases[] = {
        {-1, "ZEV_gbl.dat"}, {3, "Save\\ZEV_s03.dat"}, {0x103, "Save\\ZEV_s03.dat"}, {0xFF, "Save\\ZEV_sFF.dat"},
    };
    for (const Case& c : cases) {
        char path[600];
        uint8_t magic[8];
        ASSERT_EQ(SAVEbuildPath(path, sizeof path, magic, c.slot, 0), 1);
        EXPECT_STREQ(path, c.path) << c.slot;
        EXPECT_EQ(std::string((const char*)magic, 8), c.slot == -1 ? "ZEV1G100" : "ZEV1S100");
    }
    std::string host;
    ASSERT_EQ(SAVEhostPath(host, nullptr, 3, 1), 1);
    EXPECT_EQ(host, saveDir + "/Save/ZEV_s03.dat");
    EXPECT_EQ(modeOf(saveDir + "/Save"), 0700);
    // A set whose folder would leave the save folder names no file.
    std::snprintf(SaveFileSets[1].folder, sizeof SaveFileSets[1].folder, "..\\out");
    EXPECT_EQ(SAVEhostPath(host, nullptr, 3, 1), 0);
    EXPECT_EQ(modeOf(dir + "/out"), -1);
}

}  // namespace
