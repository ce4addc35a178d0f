// Shared set-up of the save tests: a save folder of the test's own, the
// store as at start-up, the fake clock, and a count of the file writes.
#pragma once
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "base/file.h"
#include "base/scramble.h"
#include "engine/reset.h"
#include "game/globalstore.h"
#include "game/saveset.h"
#include "plat/clock.h"
#include "plat/savedir.h"
#include "lib/testlib.h"

// Environment settings a test changes, put back as they were.
class SavedEnv {
    std::vector<std::pair<std::string, std::string>> kept;
    std::vector<std::string> unset;

public:
    void set(const char* name, const char* value)
    {
        if (const char* old = std::getenv(name)) kept.emplace_back(name, old);
        else unset.push_back(name);
        if (value) setenv(name, value, 1);
        else unsetenv(name);
    }
    ~SavedEnv()
    {
        for (auto it = kept.rbegin(); it != kept.rend(); ++it) setenv(it->first.c_str(), it->second.c_str(), 1);
        for (const std::string& n : unset) unsetenv(n.c_str());
    }
};

class SaveTest : public ::testing::Test {
protected:
    std::string dir, saveDir, gblPath;
    SavedEnv env;
    static inline std::vector<std::string> writes;
    static inline std::vector<uint32_t> writeTimes;  // the millisecond timer at each
    static inline int failedWrites = 0;

    static void counted(const char* path, int ok)
    {
        if (!ok) {
            failedWrites++;
            return;
        }
        writes.push_back(path);
        writeTimes.push_back(PLATtickCount());
    }

    void SetUp() override
    {
        dir = TESTmakeTempDir("saves");
        ASSERT_FALSE(dir.empty());
        saveDir = dir + "/save";
        gblPath = saveDir + "/ZEV_gbl.dat";
        env.set(SAVE_DIR_SETTING, saveDir.c_str());
        ENGreset();
        PLATsetFakeClock(1, 100000);
        writes.clear();
        writeTimes.clear();
        failedWrites = 0;
        TESTbackend().fileWritten = counted;
    }
    void TearDown() override
    {
        TESTbackend().fileWritten = nullptr;
        PLATsetFakeClock(0);
        TESTremoveDir(dir);
    }

    // Arms the writes as a system script does with ILoadGbl.
    static void arm() { globalFileArmed = 1; }
    static std::string bytes(const GlobalStoreRec& s) { return std::string((const char*)&s, sizeof s); }
};
