// Shared set-up of the file-layer tests: a fresh program folder, loose
// files in it and packs made by the pack tool.
#pragma once
#include "base/file.h"
#include "base/pack.h"
#include "base/app.h"
#include "lib/testlib.h"
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <vector>

using Bytes = std::vector<uint8_t>;

inline Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

class FilesTest : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override
    {
        dir = TESTmakeTempDir("files");
        ASSERT_FALSE(dir.empty());
        TESTuseProgramFolder(dir);
    }
    void TearDown() override
    {
        FPKfreeAll();
        TESTremoveDir(dir);
    }

    std::string at(const std::string& rel) const { return dir + "/" + rel; }

    // Writes a file under the program folder, making its folders.
    void put(const std::string& rel, const Bytes& data) const
    {
        TESTwriteFile(at(rel), std::string(data.begin(), data.end()));
    }
    void put(const std::string& rel, const std::string& text) const { put(rel, bytesOf(text)); }

    Bytes get(const std::string& rel) const { return bytesOf(TESTreadFile(at(rel))); }

    // Runs the pack tool in the program folder; args are passed to the shell.
    int tool(const std::string& args) const { return TESTpackTool(dir, args); }
    void pack(const std::string& args) const { ASSERT_EQ(0, tool("create " + args)) << args; }

    // Reads a whole file through the layer, packs first; "" when it fails.
    std::string read(const char* path, uint32_t offset = 0, uint32_t length = 0) const
    {
        uint32_t size = 0;
        void* b = FILEreadAlloc(path, 1, 1, 0, &size, offset, length);
        if (!b) return "<fail>";
        std::string s((const char*)b, size);
        FILEfree(b);
        return s;
    }
};
