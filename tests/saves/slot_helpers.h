// What the slot and ring tests share: a fixed local time, texts in the
// registers for the string arguments, and slot files made or read here.
#pragma once
#include <climits>
#include <string>
#include "saves_fixture.h"
#include "game/ring.h"
#include "game/slotsave.h"
#include "game/snapshot.h"
#include "scene/snap.h"
#include "lib/handler_call.h"
#include "script/vm.h"
#include "script/image.h"
#include "script/compiler.h"
#include "script/cell.h"
#include <cstring>

class SlotTest : public SaveTest {
public:
    // The local time the tests' saves and pushes read.
    static inline PlatDateTime clockTime{2024, 5, 17, 5, 13, 45, 30, 250};
    static void fixedTime(PlatDateTime* out) { *out = clockTime; }
    // A snapshot whose every word tells where it stands and which fill it is.
    static void fillSnapshot(uint32_t tag)
    {
        for (int i = 0; i < SNAPSHOT_WORDS; i++) curPageSnapshot[i] = tag * 0x10000u + uint32_t(i);
    }

protected:
    void SetUp() override
    {
        SaveTest::SetUp();
        clockTime = PlatDateTime{2024, 5, 17, 5, 13, 45, 30, 250};
        TESTbackend().dateTime = fixedTime;
        fillSnapshot(0x1000);
    }
    void TearDown() override
    {
        TESTbackend().dateTime = nullptr;
        ENGreset();
        SaveTest::TearDown();
    }

    // Text for a string argument, kept in the registers from reg on; the
    // argument is then the register's number.
    static int32_t text(int32_t reg, const std::string& s)
    {
        std::memset(&RegisterFile[reg], 0, (s.size() / 4 + 1) * 4);
        std::memcpy(&RegisterFile[reg], s.data(), s.size());
        return reg;
    }
    std::string slotPath(const char* name) const { return saveDir + "/Save/" + name; }

    // The file's plain bytes, or "" when it does not unscramble.
    static std::string plain(std::string f)
    {
        uint32_t size = uint32_t(f.size());
        if (!FILEunscramble(f.data(), &size)) return "";
        return f.substr(0, size);
    }
    static uint32_t u32At(const std::string& s, size_t off)
    {
        uint32_t v = 0;
        for (int i = 3; i >= 0; i--) v = v << 8 | (uint8_t)s[off + i];
        return v;
    }
    static uint16_t u16At(const std::string& s, size_t off) { return uint16_t((uint8_t)s[off] | (uint8_t)s[off + 1] << 8); }

    // A whole slot file of the words, as the game writes it.
    static std::string makeSlotFile(const uint32_t* words, const char* magic = "ZEV1S100")
    {
        std::string f(SLOT_FILE_SIZE, '\0');
        SaveTimeRec t{2023, 12, 0, 24, 23, 59, 58, 0};
        EXPECT_EQ(SAVEbuildSlotFile(reinterpret_cast<uint8_t*>(f.data()), words, t,
                                    reinterpret_cast<const uint8_t*>(magic)), 1);
        return f;
    }
    // 1 when the file parses as a slot file of set 1.
    static int parses(std::string f)
    {
        static uint32_t words[SNAPSHOT_WORDS];
        return SAVEparseSlotFile(reinterpret_cast<uint8_t*>(f.data()), f.size(), SaveFileSets[1].magic, words, nullptr);
    }
    // 1 when the snapshot's own check takes a snapshot taken now; until it
    // does, a real restore cannot be tested.
    // Takes a real snapshot: a main task running a script of its own, as a
    // page start sees it. 1 when its check passes.
    static bool snapshotWorks()
    {
        CELLstartup();
        const char src[] = ":Start\nWait 1\nJump \"Start\"\n";
        ScriptCompileResult r;
        if (!SCRcompileSource(src, sizeof src - 1, &r))
            return false;
        const int32_t slot = SCRloadScriptFromMemory("main.gks", r.image.data(), r.image.size());
        CellRec* m = CELLget(TASK_MAIN);
        if (!m || slot <= 0)
            return false;
        m->taskSlot = slot;
        m->taskPc = 3;
        std::memset(m->taskFile, 0, sizeof m->taskFile);
        std::strcpy(m->taskFile, "main");
        curSlot = slot;
        SAVEtakeSnapshot(0);
        return SAVEcheckSnapshot(curPageSnapshot) == 1;
    }
};
