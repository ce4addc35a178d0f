// Scripts run as the main task with every module at its start, a program
// folder and a save folder of the test's own, and a count of file writes.
#pragma once
#include <gtest/gtest.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include "base/pack.h"
#include "engine/reset.h"
#include "game/filereg.h"
#include "game/globalstore.h"
#include "game/history.h"
#include "game/pagetable.h"
#include "lang/langtest.h"
#include "lib/testlib.h"
#include "plat/savedir.h"

class PageScripts : public LangTest {
protected:
    std::string dir;
    static inline int writes = 0;
    static void counted(const char*, int ok) { writes += ok ? 1 : 0; }

    void SetUp() override
    {
        ENGreset();
        LangTest::SetUp();
        dir = TESTmakeTempDir("pagescripts");
        ASSERT_FALSE(dir.empty());
        TESTuseProgramFolder(dir);
        const char* old = std::getenv(SAVE_DIR_SETTING);
        savedSetting = old ? old : "";
        hadSetting = old != nullptr;
        setenv(SAVE_DIR_SETTING, (dir + "/save").c_str(), 1);
        writes = 0;
        TESTbackend().fileWritten = counted;
    }
    void TearDown() override
    {
        TESTbackend().fileWritten = nullptr;
        if (hadSetting) setenv(SAVE_DIR_SETTING, savedSetting.c_str(), 1);
        else unsetenv(SAVE_DIR_SETTING);
        LangTest::TearDown();
        ENGreset();
        FPKfreeAll();
        TESTremoveDir(dir);
    }
    // Registers name under number in the first free entry, as IFileSet does.
    static uint32_t registerFile(const char* name, uint32_t number)
    {
        for (FileRegEntry& e : FileRegistry.entry)
            if (!e.id) {
                std::memset(e.name, 0, sizeof e.name);
                std::strncpy(e.name, name, sizeof e.name - 1);
                e.id = number + 1;
                FileRegistry.count++;
                return e.id;
            }
        return 0;
    }
    // Loads src under name and makes it the main task's script.
    void run(const char* name, const std::string& src, int frames = 1)
    {
        start(src, name);
        for (int i = 0; i < frames; i++) SCRrunFrame();
    }
    static void setHistory(std::initializer_list<uint32_t> ids)
    {
        PageHistory.count = 0;
        for (uint32_t id : ids) {
            PageHistory.ids[PageHistory.count] = id;
            PageHistory.choices[PageHistory.count++] = 0xff;
        }
    }

private:
    std::string savedSetting;
    bool hadSetting = false;
};
