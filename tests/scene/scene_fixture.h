// Shared set-up of the scene tests: a fresh program folder with loose files
// and packs made by the pack tool, clean surface, cell and loader state, and
// scripts compiled here and run by the virtual machine.
#pragma once
#include "base/reset.h"
#include "draw/reset.h"
#include "scene/reset.h"
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>
#include "base/file.h"
#include "base/loader.h"
#include "base/pack.h"
#include "base/piccache.h"
#include "base/picture.h"
#include "base/app.h"
#include "base/surface.h"
#include "lib/testlib.h"
#include "picture/picmake.h"
#include "plat/msgbox.h"
#include "script/cell.h"
#include "scene/surfnames.h"
#include "script/compiler.h"
#include "script/image.h"
#include "script/keyword.h"
#include "script/vm.h"

inline uint32_t pixelOf(int id, int x, int y)
{
    SurfRec* r = DXGLgetSurf(id);
    if (!r || x < 0 || y < 0 || x >= r->width || y >= r->height)
        return 0xDEADBEEF;
    uint32_t v;
    std::memcpy(&v, r->pixels + int64_t(y) * r->pitch + x * 4, 4);
    return v;
}

inline void setPixel(int id, int x, int y, uint32_t v)
{
    SurfRec* r = DXGLgetSurf(id);
    ASSERT_TRUE(r && x >= 0 && y >= 0 && x < r->width && y < r->height);
    std::memcpy(r->pixels + int64_t(y) * r->pitch + x * 4, &v, 4);
}

// One 32-bit BMP row from 0xAARRGGBB pixels.
inline Bytes bgraRow(std::initializer_list<uint32_t> px)
{
    Bytes r;
    for (uint32_t v : px)
        for (int i = 0; i < 4; i++)
            r.push_back(uint8_t(v >> (8 * i)));
    return r;
}

// A w x h 32-bit BMP of one colour.
inline Bytes solidBmp(int w, int h, uint32_t colour)
{
    std::vector<Bytes> rows;
    for (int y = 0; y < h; y++) {
        Bytes r;
        for (int x = 0; x < w; x++)
            for (int i = 0; i < 4; i++)
                r.push_back(uint8_t(colour >> (8 * i)));
        rows.push_back(r);
    }
    return TESTmakeBmp(32, w, h, rows);
}

class SceneTest : public ::testing::Test {
protected:
    std::string dir;
    KeywordHandler savedHandlers[KW_COUNT + 1];

    void SetUp() override
    {
        dir = TESTmakeTempDir("scene");
        ASSERT_FALSE(dir.empty());
        std::memcpy(savedHandlers, SCRhandlerTable, sizeof savedHandlers);
        resetModules();
        TESTuseProgramFolder(dir);
        PLATsetMessageBoxHeadless(1);
        CELLstartup();
        gameRunning = 1;
    }
    void TearDown() override
    {
        std::memcpy(SCRhandlerTable, savedHandlers, sizeof savedHandlers);
        DXGLregistryLookup = nullptr;
        resetModules();
        TESTremoveDir(dir);
    }
    // The modules these tests drive, each back to its start-up state.
    static void resetModules()
    {
        SCENEreset();
        DRAWreset();
        SCRreset();
        BASEreset();
    }

    std::string at(const std::string& rel) const { return dir + "/" + rel; }
    void put(const std::string& rel, const Bytes& data) const
    {
        ASSERT_TRUE(TESTwriteFile(at(rel), std::string(data.begin(), data.end())));
    }
    // Packs files of the program folder under a prefix and opens the pack.
    void pack(const std::string& packName, const std::string& prefix, const std::string& entries)
    {
        const std::string args = "create '" + packName + "' --prefix '" + prefix + "' " + entries;
        ASSERT_EQ(TESTpackTool(dir, args), 0) << "the pack tool is built with the tests: " << args;
        ASSERT_GE(FPKopen(packName.c_str(), 0, 0), 1);
    }

    // Compiles the source and makes it the main task's script from its start.
    int32_t startMain(const char* src, const char* name = nullptr)
    {
        // Each run its own script name: the script cache keeps loaded names.
        static int serial = 0;
        char own[32];
        if (!name) {
            std::snprintf(own, sizeof own, "main%d.gks", ++serial);
            name = own;
        }
        ScriptCompileResult r;
        EXPECT_EQ(SCRcompileSource(src, std::strlen(src), &r), 1) << src;
        int32_t s = SCRloadScriptFromMemory(name, r.image.data(), r.image.size());
        EXPECT_GT(s, 0);
        CellRec* m = CELLget(TASK_MAIN);
        m->taskSlot = s;
        m->taskPc = 1;  // the code start
        std::memcpy(m->taskFile, SCRslot(s)->name, sizeof m->taskFile - 1);
        return s;
    }
    // Loads a further script (for cross-file labels) without starting it.
    int32_t addScript(const char* name, const char* src)
    {
        ScriptCompileResult r;
        EXPECT_EQ(SCRcompileSource(src, std::strlen(src), &r), 1) << src;
        return SCRloadScriptFromMemory(name, r.image.data(), r.image.size());
    }
    // Whether the script machine calls and returns yet.
    bool callWorks()
    {
        RegisterFile[4990] = RegisterFile[4991] = 0;
        startMain("Call \"Sub\"\n@4990 = 1\n:Idle\nWait 1\nJump \"Idle\"\n:Sub\n@4991 = 1\nReturn\n");
        SCRrunFrame();
        return RegisterFile[4990] == 1 && RegisterFile[4991] == 1;
    }
    // Runs body as the main script for n frames; past its end it idles.
    void run(const std::string& body, int n = 1)
    {
        std::string src = body + "\n:Idle\nWait 1\nJump \"Idle\"\n";
        startMain(src.c_str());
        frames(n);
    }
    void frames(int n)
    {
        for (int i = 0; i < n; i++)
            SCRrunFrame();
    }

    // Waits until the predicate holds. The bound only keeps a broken run
    // from hanging: it is far beyond any wait here on a loaded machine.
    template <class F>
    bool waitFor(F f, int ms = 120000)
    {
        for (int i = 0; i < ms; i += 2) {
            if (f())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return f();
    }
};
