// Scripts written as source, compiled by our compiler and run by the
// machine as the main task; the tests then read the registers.
#pragma once
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include "base/app.h"
#include "plat/msgbox.h"
#include "script/cell.h"
#include "script/compiler.h"
#include "script/flow.h"
#include "script/flowcmd.h"
#include "script/image.h"
#include "script/vm.h"

class LangTest : public ::testing::Test {
protected:
    int boxes0 = 0;

    void SetUp() override
    {
        SCRreset();
        CELLstartup();
        gameRunning = 1;
        PLATsetMessageBoxHeadless(1);
        PLATsetMessageBoxAnswer(0);
        boxes0 = PLATmessageBoxCount();
    }
    void TearDown() override
    {
        gameRunning = 0;
        SCRreset();
    }

    static std::string compileImage(const std::string& src)
    {
        ScriptCompileResult r;
        const int ok = SCRcompileSource(src.data(), src.size(), &r);
        EXPECT_EQ(ok, 1) << (r.diags.empty() ? std::string() : r.diags[0].text) << "\n" << src;
        return std::string(reinterpret_cast<const char*>(r.image.data()), r.image.size());
    }
    // Compiles src and puts it into the script cache under name.
    static int32_t load(const char* name, const std::string& src)
    {
        const std::string img = compileImage(src);
        return SCRloadScriptFromMemory(name, img.data(), img.size());
    }
    // Makes a loaded script the main task's, from the start of its code.
    static void enterMain(int32_t slot)
    {
        CellRec* m = CELLget(TASK_MAIN);
        ASSERT_NE(m, nullptr);
        m->taskSlot = slot;
        m->taskPc = 1;
        std::memset(m->taskFile, 0, sizeof(m->taskFile));
        std::memcpy(m->taskFile, SCRslot(slot)->name, strnlen(SCRslot(slot)->name, sizeof(m->taskFile) - 1));
    }
    void start(const std::string& src, const char* name = "main.gks")
    {
        const int32_t s = load(name, src);
        ASSERT_GT(s, 0);
        enterMain(s);
    }
    // Runs frames until the game ends (a script that runs off its code
    // ends it); returns how many frames ran before that, max when none ended it.
    static int runFrames(int max)
    {
        for (int i = 0; i < max; i++)
            if (SCRrunFrame())
                return i;
        return max;
    }
    int boxes() const { return PLATmessageBoxCount() - boxes0; }
    static std::string regText(int r) { return std::string(reinterpret_cast<const char*>(&RegisterFile[r])); }
};
