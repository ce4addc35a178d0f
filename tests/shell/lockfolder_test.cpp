// The lock folder made under the shared temporary folder when there is no
// runtime folder: anyone may make /tmp/<uid> first, so only a private folder
// of our own holds the lock.
#include <gtest/gtest.h>
#include <cstdlib>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include "plat/instance.h"
#include "lib/testlib.h"

namespace {

class LockFolder : public ::testing::Test {
protected:
    std::string base, own, savedXdg;
    bool hadXdg = false;

    void SetUp() override
    {
        const char* xdg = std::getenv("XDG_RUNTIME_DIR");
        hadXdg = xdg != nullptr;
        if (xdg) savedXdg = xdg;
        unsetenv("XDG_RUNTIME_DIR");
        base = TESTmakeTempDir("lockbase");
        ASSERT_FALSE(base.empty());
        PLATsetRuntimeBase(base.c_str());
        own = base + "/" + std::to_string(unsigned(getuid()));
    }
    void TearDown() override
    {
        PLATreleaseInstanceLock();
        PLATsetRuntimeBase(nullptr);
        if (hadXdg) setenv("XDG_RUNTIME_DIR", savedXdg.c_str(), 1);
        TESTremoveDir(base);
    }
};

mode_t modeOf(const std::string& p)
{
    struct stat st;
    return lstat(p.c_str(), &st) == 0 ? st.st_mode : 0;
}

TEST_F(LockFolder, MadePrivateWhenMissing)
{
    EXPECT_EQ(own, PLATruntimeFolder());
    EXPECT_EQ(1, PLATacquireInstanceLock("TALVORN_GAMES_CLASS"));
    EXPECT_TRUE(S_ISDIR(modeOf(own)));
    EXPECT_EQ(0700u, modeOf(own) & 07777);
    EXPECT_TRUE(S_ISREG(modeOf(own + "/TALVORN_GAMES_CLASS")));
}

// A folder that is not a private one of ours is left as it is and holds no
// lock: the lock cannot be made there, as when the folder cannot be made.
TEST_F(LockFolder, OnlyAPrivateFolderOfOursIsUsed)
{
    struct Case {
        const char* what;
        std::function<bool(const std::string& own, const std::string& base)> make;
        int want;
        bool needsRoot;
    };
    const Case cases[] = {
        {"private", [](auto& o, auto&) { return mkdir(o.c_str(), 0700) == 0; }, 1, false},
        {"group may read", [](auto& o, auto&) { return mkdir(o.c_str(), 0700) == 0 && chmod(o.c_str(), 0750) == 0; }, -1, false},
        {"others may write", [](auto& o, auto&) { return mkdir(o.c_str(), 0700) == 0 && chmod(o.c_str(), 01777) == 0; }, -1, false},
        {"a link to a private folder",
         [](auto& o, auto& b) { return mkdir((b + "/real").c_str(), 0700) == 0 && symlink((b + "/real").c_str(), o.c_str()) == 0; },
         -1, false},
        {"a file", [](auto& o, auto&) { return TESTwriteFile(o, "x") && chmod(o.c_str(), 0600) == 0; }, -1, false},
        {"another user's",
         [](auto& o, auto&) { return mkdir(o.c_str(), 0700) == 0 && chown(o.c_str(), getuid() + 1, getgid()) == 0; }, -1, true},
    };
    for (const Case& c : cases) {
        if (c.needsRoot && getuid() != 0) {
            std::printf("skipped \"%s\": only root can give a folder to another user\n", c.what);
            continue;
        }
        TESTremoveDir(base);
        ASSERT_EQ(0, mkdir(base.c_str(), 0700)) << c.what;
        ASSERT_TRUE(c.make(own, base)) << c.what;
        mode_t before = modeOf(own);
        testing::internal::CaptureStderr();
        int got = PLATacquireInstanceLock("TALVORN_GAMES_CLASS");
        std::string said = testing::internal::GetCapturedStderr();
        PLATreleaseInstanceLock();
        EXPECT_EQ(c.want, got) << c.what;
        EXPECT_EQ(before, modeOf(own)) << c.what;
        if (c.want == 1) {
            EXPECT_EQ("", said) << c.what;
        } else {
            EXPECT_NE(std::string::npos, said.find(own)) << c.what << ": " << said;
            EXPECT_EQ(0u, modeOf(own + "/TALVORN_GAMES_CLASS")) << c.what;
            EXPECT_EQ(0u, modeOf(base + "/real/TALVORN_GAMES_CLASS")) << c.what;
        }
    }
}

// The runtime folder of the session is its owner's to keep; it is used as it is.
TEST_F(LockFolder, RuntimeFolderIsUsedAsItIs)
{
    std::string xdg = base + "/run";
    ASSERT_EQ(0, mkdir(xdg.c_str(), 0755));
    setenv("XDG_RUNTIME_DIR", xdg.c_str(), 1);
    EXPECT_EQ(xdg, PLATruntimeFolder());
    EXPECT_EQ(1, PLATacquireInstanceLock("TALVORN_GAMES_CLASS"));
    EXPECT_TRUE(S_ISREG(modeOf(xdg + "/TALVORN_GAMES_CLASS")));
}

} // namespace
