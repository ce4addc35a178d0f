// Scheduler and map scripts compiled by our compiler and run as the main
// task; the tests read the registers and the tables the run left.
#pragma once
#include <gtest/gtest.h>
#include <cstdint>
#include <string>
#include "engine/reset.h"
#include "game/event.h"
#include "lang/langtest.h"

class EventScripts : public LangTest {
protected:
    void SetUp() override
    {
        ENGreset();
        LangTest::SetUp();
    }
    void TearDown() override
    {
        LangTest::TearDown();
        ENGreset();
    }
    int runs = 0;
    // Runs src to its end; each run is a script of its own, as the cache
    // keeps a name's first image.
    void run(const std::string& src)
    {
        const std::string name = "run" + std::to_string(runs++) + ".gks";
        start(src, name.c_str());
        EXPECT_LT(runFrames(10), 10) << src;
    }

    // The fields of an event definition (sub-command 4).
    struct Ev {
        int id = 1, elig = 200, queue = 0, priority = 0, placeId = 0, groupId = -1, maxPerGroup = -1;
        int timer = 0, extra = 0, chance = 100, pinBudget = 10, w0 = 0, w1 = 0, w2 = 0;
        const char* name = "ev";
    };
    static std::string define(const Ev& e)
    {
        char b[256];
        std::snprintf(b, sizeof b, "EvtCtrl(4, \"%s\", %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d, %d)\n", e.name,
            e.id, e.elig, e.queue, e.priority, e.placeId, e.groupId, e.maxPerGroup, e.timer, e.extra, e.chance,
            e.pinBudget, e.w0, e.w1, e.w2);
        return b;
    }
    // Event index 0 is out of reach of several sub-commands: a filler
    // that is never eligible takes it.
    static std::string filler() { return define(Ev{.id = 999, .elig = -1, .chance = 0}); }
    static std::string queueOf(int q)
    {
        std::string s;
        for (int i = 0; i < EvtQueues[q].count; i++)
            s += (i ? "," : "") + std::to_string(EvtQueues[q].slots[i]);
        return s;
    }
};
