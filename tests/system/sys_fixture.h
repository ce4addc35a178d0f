// A fresh engine per test, handlers called directly, and what the message
// boxes were asked to show.
#pragma once
#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>
#include "base/app.h"
#include "engine/reset.h"
#include "lib/handler_call.h"
#include "lib/testlib.h"
#include "plat/clock.h"
#include "plat/msgbox.h"
#include "script/vm.h"

struct BoxSeen {
    std::string text, caption;
    uint32_t type;
    int answer;
};

class SysTest : public ::testing::Test {
protected:
    static inline std::vector<BoxSeen> boxes;
    // Run when a box has been answered (the time a person spends in it).
    static inline void (*duringBox)() = nullptr;

    void SetUp() override
    {
        ENGreset();
        PLATsetFakeClock(1, 1000);
        PLATsetMessageBoxHeadless(1);
        PLATsetMessageBoxAnswer(0);
        boxes.clear();
        duringBox = nullptr;
        TESTbackend().boxSeen = seen;
    }
    void TearDown() override
    {
        TESTbackend().boxSeen = nullptr;
        duringBox = nullptr;
        PLATsetMessageBoxAnswer(0);
        PLATsetFakeClock(0);
        ENGreset();
    }
    static void seen(const char* text, const char* caption, uint32_t type, int answer)
    {
        boxes.push_back(BoxSeen{text, caption, type, answer});
        if (duringBox) duringBox();
    }
    // Puts a text in the registers from reg on, with its NUL.
    static void putText(int reg, const std::string& s)
    {
        char* dst = reinterpret_cast<char*>(&RegisterFile[reg]);
        for (size_t i = 0; i < s.size(); i++) dst[i] = s[i];
        dst[s.size()] = 0;
    }
    static std::string textAt(int reg)
    {
        const char* p = reinterpret_cast<const char*>(&RegisterFile[reg]);
        return std::string(p, strnlen(p, size_t(REG_COUNT - reg) * 4));
    }
};
