// End-to-end effect games: a blue sky under each script, then the script,
// then an idle loop, run by the headless runner.
#pragma once
#include <cstdint>
#include <string>
#include "lib/testlib.h"

constexpr uint32_t kSky = 0x0000C0;

struct Probe {
    int x, y;
    uint32_t want;
};

inline TestPage runSkyGame(const std::string& body, const char* tag)
{
    const std::string src = ":Start\n"
                            "SMake 20, 800, 600\n"
                            "SFillR 20, 0, 0, -1, -1, 0xFF0000C0\n"
                            "CMake 0, 20, 0, 0, 800, 600, 0, 0, 0, 0\n"
                            "CShow 0, 1\n" +
                            body + "Wait 3\n:Idle\nWait 1\nJump \"Idle\"\n";
    return TESTrunScriptGame(src, 6, tag);
}
