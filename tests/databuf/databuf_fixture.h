// Shared set-up of the data-buffer tests: a fresh program folder for the
// text tables and palette files (loose, or packed by the pack tool), clean
// pool, cell and register state, handler calls and compiled scripts.
#pragma once
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "base/app.h"
#include "base/pack.h"
#include "base/reset.h"
#include "draw/databuf.h"
#include "draw/reset.h"
#include "lib/handler_call.h"
#include "lib/testlib.h"
#include "plat/msgbox.h"
#include "scene/databuf.h"
#include "scene/freedb.h"
#include "scene/reset.h"
#include "script/cell.h"
#include "script/compiler.h"
#include "script/image.h"
#include "script/math.h"
#include "script/vm.h"

// The debug prints of the test running now.
inline std::vector<std::string>& debugLines()
{
    static std::vector<std::string> lines;
    return lines;
}

class DataBufTest : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override
    {
        dir = TESTmakeTempDir("databuf");
        ASSERT_FALSE(dir.empty());
        resetModules();
        TESTuseProgramFolder(dir);
        PLATsetMessageBoxHeadless(1);
        CELLstartup();
        gameRunning = 1;
        debugLines().clear();
        TESTbackend().debugCapture = [](int32_t, uint32_t, const char* text) { debugLines().push_back(text); };
    }
    void TearDown() override
    {
        TESTbackend().debugCapture = nullptr;
        gameRunning = 0;
        resetModules();
        FPKfreeAll();
        TESTremoveDir(dir);
    }
    static void resetModules()
    {
        SCENEreset();
        DRAWreset();
        SCRreset();
        BASEreset();
    }

public:
    // Free helpers of the test files use these too.
    static void call(KeywordHandler h, const std::vector<int32_t>& args) { TESTcallHandler(h, args); }
    // Puts text into the registers from reg on, as a string argument names it.
    static int32_t text(int32_t reg, const std::string& s)
    {
        std::memset(&RegisterFile[reg], 0, (s.size() / 4 + 1) * 4);
        std::memcpy(&RegisterFile[reg], s.data(), s.size());
        return reg;
    }

    std::string at(const std::string& rel) const { return dir + "/" + rel; }
    void put(const std::string& rel, const std::string& bytes) const { ASSERT_TRUE(TESTwriteFile(at(rel), bytes)); }
    // Packs files of the program folder under a prefix and opens the pack.
    void pack(const std::string& packName, const std::string& prefix, const std::string& entries) const
    {
        const std::string args = "create '" + packName + "' --prefix '" + prefix + "' " + entries;
        ASSERT_EQ(TESTpackTool(dir, args), 0) << args;
        ASSERT_GE(FPKopen(packName.c_str(), 0, 0), 1);
    }

    // Compiles body and runs it as the main task for one frame.
    static void run(const std::string& body)
    {
        const std::string src = body + "\n:Idle\nWait 1\nJump \"Idle\"\n";
        ScriptCompileResult r;
        ASSERT_EQ(SCRcompileSource(src.data(), src.size(), &r), 1) << (r.diags.empty() ? std::string() : r.diags[0].text);
        static int serial = 0;
        const std::string name = "db" + std::to_string(++serial) + ".gks";
        const int32_t s = SCRloadScriptFromMemory(name.c_str(), r.image.data(), r.image.size());
        ASSERT_GT(s, 0);
        CellRec* m = CELLget(TASK_MAIN);
        ASSERT_NE(m, nullptr);
        m->taskSlot = s;
        m->taskPc = 1;
        std::memset(m->taskFile, 0, sizeof m->taskFile);
        std::memcpy(m->taskFile, SCRslot(s)->name, strnlen(SCRslot(s)->name, sizeof m->taskFile - 1));
        SCRrunFrame();
    }

    // Slot contents as bytes, for "nothing changed" checks.
    static std::string bytesOf(int slot)
    {
        const DataBufSlot& s = DataBufTable[slot];
        return s.block ? std::string(reinterpret_cast<const char*>(s.block), s.size) : std::string("<empty>");
    }
    static int16_t i16At(int slot, uint64_t off)
    {
        int16_t v;
        std::memcpy(&v, DataBufTable[slot].block + off, 2);
        return v;
    }
    static uint32_t u32At(int slot, uint64_t off)
    {
        uint32_t v;
        std::memcpy(&v, DataBufTable[slot].block + off, 4);
        return v;
    }
    static void setU32(int slot, uint64_t off, uint32_t v) { std::memcpy(DataBufTable[slot].block + off, &v, 4); }
};
