// FILEwrite against what a crash, a busy process or a spawned program can
// do to it: stale temporaries, the umask, inherited descriptors.
#include "lib/files_fixture.h"
#include <algorithm>
#include <climits>
#include <dirent.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What each fsync of the program was given.
struct SyncRec {
    std::string path;
    bool isDir;
    bool closeOnExec;
};
int umaskCalls = 0;
std::vector<SyncRec> syncs;

} // namespace

// These stand in for the C library's for the whole test program and pass
// every call on, so a test sees each one FILEwrite makes.
extern "C" mode_t umask(mode_t mask) noexcept
{
    umaskCalls++;
    return (mode_t)syscall(SYS_umask, mask);
}

extern "C" int fsync(int fd)
{
    char link[64], target[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    ssize_t n = readlink(link, target, sizeof target - 1);
    struct stat st;
    bool isDir = ::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
    int flags = fcntl(fd, F_GETFD);
    syncs.push_back({n > 0 ? std::string(target, (size_t)n) : "", isDir, flags >= 0 && (flags & FD_CLOEXEC)});
    return (int)syscall(SYS_fsync, fd);
}

namespace {

using FileWrite = FilesTest;

std::vector<std::string> namesIn(const std::string& d)
{
    std::vector<std::string> names;
    if (DIR* p = opendir(d.c_str())) {
        while (dirent* e = readdir(p))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
        closedir(p);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::string textOf(const std::string& p)
{
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

std::string realOf(const std::string& p)
{
    char buf[PATH_MAX];
    return realpath(p.c_str(), buf) ? buf : p;
}

TEST_F(FileWrite, SyncsTheTemporaryThenTheFolderThroughPrivateDescriptors)
{
    syncs.clear();
    ASSERT_EQ(1, FILEwrite("save.dat", "data", 4));
    ASSERT_GE(syncs.size(), 1u);
    // The temporary has the name the clean-up below looks for.
    std::string tmpStart = realOf(dir) + "/.sorano-tmp-" + std::to_string(getpid()) + "-";
    EXPECT_EQ(0u, syncs[0].path.rfind(tmpStart, 0)) << syncs[0].path;
    EXPECT_FALSE(syncs[0].isDir);
    EXPECT_TRUE(syncs[0].closeOnExec);
    ASSERT_EQ(2u, syncs.size());
    EXPECT_EQ(realOf(dir), syncs[1].path);
    EXPECT_TRUE(syncs[1].isDir);
    EXPECT_TRUE(syncs[1].closeOnExec);
    EXPECT_EQ(std::vector<std::string>{"save.dat"}, namesIn(dir));
}

// The new file's mode comes from the umask as for any new file, and the
// umask itself is never changed, not even for a moment.
TEST_F(FileWrite, ModeFollowsTheUmaskWhichIsLeftAlone)
{
    const struct { mode_t mask, mode; } cases[] = {{022, 0644}, {077, 0600}, {002, 0664}, {0, 0666}, {027, 0640}};
    mode_t saved = umask(022);
    for (auto c : cases) {
        umask(c.mask);
        int before = umaskCalls;
        ASSERT_EQ(1, FILEwrite("save.dat", "x", 1));
        EXPECT_EQ(before, umaskCalls) << std::oct << c.mask;
        struct stat st;
        ASSERT_EQ(0, stat(at("save.dat").c_str(), &st));
        EXPECT_EQ(c.mode, st.st_mode & 07777) << std::oct << c.mask;
        EXPECT_EQ(c.mask, umask(c.mask)) << std::oct << c.mask;
    }
    umask(saved);
}

// A write killed part way leaves its temporary. The next write in that
// folder removes those of a process that is gone, and nothing else.
TEST_F(FileWrite, RemovesOnlyStaleTemporariesOfItsOwnForm)
{
    pid_t dead = fork();
    ASSERT_GE(dead, 0);
    if (dead == 0) _exit(0);
    ASSERT_EQ(dead, waitpid(dead, nullptr, 0));
    std::string gone = ".sorano-tmp-" + std::to_string(dead);
    std::string outside = TESTmakeTempDir("outside");
    ASSERT_TRUE(TESTwriteFile(outside + "/target", "keep"));

    const std::vector<std::string> stale = {gone + "-0", gone + "-12345"};
    std::vector<std::string> kept = {
        ".sorano-tmp-" + std::to_string(getpid()) + "-7",  // a write of this process in flight
        ".sorano-tmp-1-3",                                 // of a live process
        gone,                                              // not of the form
        gone + "-",
        gone + "-1.bak",
        gone + "-x",
        "x" + gone + "-1",
        ".sorano-tmp--1",
        ".save.dat.Ab12Cd",
        "notes.txt",
        gone + "-2",  // a folder of the form
        gone + "-3",  // a link of the form
        "sub",
    };
    for (const std::string& n : stale) put(n, std::string(1000, 's'));
    for (size_t i = 0; i < 10; i++) put(kept[i], "mine");
    ASSERT_EQ(0, mkdir(at(gone + "-2").c_str(), 0700));
    ASSERT_EQ(0, symlink((outside + "/target").c_str(), at(gone + "-3").c_str()));
    put("sub/" + gone + "-4", "another folder's");

    ASSERT_EQ(1, FILEwrite("save.dat", "new", 3));
    kept.push_back("save.dat");
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, namesIn(dir));
    EXPECT_EQ("keep", textOf(outside + "/target"));
    EXPECT_EQ(std::vector<std::string>{gone + "-4"}, namesIn(at("sub")));
    // A write into that folder clears its own.
    ASSERT_EQ(1, FILEwrite("Sub\\x.dat", "x", 1));
    EXPECT_EQ(std::vector<std::string>{"x.dat"}, namesIn(at("sub")));
    TESTremoveDir(outside);
}

} // namespace
