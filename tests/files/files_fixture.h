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
        sysUnicode = 0;
        snprintf(programFolderA, sizeof programFolderA, "%s", dir.c_str());
        for (size_t i = 0; i <= dir.size(); i++) programFolderW[i] = (char16_t)(unsigned char)dir.c_str()[i];
        altFolderA[0] = 0;
        altFolderW[0] = 0;
        FPKfreeAll();
    }
    void TearDown() override
    {
        FPKfreeAll();
        std::string cmd = "rm -rf '" + dir + "'";
        (void)system(cmd.c_str());
    }

    std::string at(const std::string& rel) const { return dir + "/" + rel; }

    // Writes a file under the program folder, making its folders.
    void put(const std::string& rel, const Bytes& data) const
    {
        std::string p = at(rel);
        for (size_t i = dir.size() + 1; i < p.size(); i++)
            if (p[i] == '/') mkdir(p.substr(0, i).c_str(), 0777);
        std::ofstream f(p, std::ios::binary);
        f.write((const char*)data.data(), (std::streamsize)data.size());
    }
    void put(const std::string& rel, const std::string& text) const { put(rel, bytesOf(text)); }

    Bytes get(const std::string& rel) const
    {
        std::ifstream f(at(rel), std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(f), {});
    }

    // Runs the pack tool in the program folder; args are passed to the shell.
    int tool(const std::string& args) const
    {
        std::string cmd = "cd '" + dir + "' && '" TEST_TOOLS_DIR "/fpk' " + args + " 2>/dev/null";
        int r = system(cmd.c_str());
        return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
    }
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
