// Fuzz targets of the save folder's readers that need the engine: the page
// snapshot's check and restore, the global file and the ring file. The
// snapshot and ring inputs are changes to a valid file (or, as long as one,
// a whole body), and the files are summed and scrambled as the game writes
// them, so that the words themselves are reached, not only the checksum.
// Must neither crash nor touch memory outside what they were given and made.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "base/app.h"
#include "base/file.h"
#include "base/scramble.h"
#include "base/surface.h"
#include "draw/extprm.h"
#include "engine/reset.h"
#include "game/filereg.h"
#include "game/globalstore.h"
#include "game/history.h"
#include "game/pagetable.h"
#include "game/ring.h"
#include "game/saveset.h"
#include "game/slotfile.h"
#include "game/slotsave.h"
#include "game/snaplists.h"
#include "game/snapshot.h"
#include "lib/fuzzhelp.h"
#include "lib/handler_call.h"
#include "plat/msgbox.h"
#include "plat/savedir.h"
#include "script/cell.h"
#include "script/compiler.h"
#include "script/flow.h"
#include "script/image.h"
#include "script/task.h"
#include "script/vm.h"

namespace fuzzstore {

inline int32_t loadScript(const char* name, const char* src)
{
    ScriptCompileResult r;
    if (!SCRcompileSource(src, std::strlen(src), &r)) return 0;
    return SCRloadScriptFromMemory(name, r.image.data(), r.image.size());
}

inline void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}
inline uint32_t get32(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The words of a page of our own: the main task and a cell running scripts
// loaded here, a listed empty surface, registers, the page's place and a
// history entry.
inline std::vector<uint32_t> takePage()
{
    TESTcallHandler(PAGEcmdIChrSet, {5});
    TESTcallHandler(PAGEcmdISurfSet, {20});
    DXGLcreateSurf(20, 16, 8, 0);
    if (CellRec* c = CELLalloc(5)) {
        c->x = 40;
        c->srcSurf = 20;
        c->extSlot = DRAWextSlotAlloc(5);
        const int32_t running = curSlot;
        curSlot = SCRfindSlot(-1, "anim.gks");
        CELLsetAnime(5, "anim.gks", 3);
        curSlot = running;
    }
    TESTcallHandler(PAGEcmdIChrSet, {6});
    CELLalloc(6);
    RegisterFile[7] = 77;
    pageResumeOffset = 8;
    curPageId = 12;
    PAGEappendHistory(12);
    SAVEtakeSnapshot(0);
    return std::vector<uint32_t>(curPageSnapshot, curPageSnapshot + SNAPSHOT_WORDS);
}

}  // namespace fuzzstore

// Play as a game runs it: the save folder of the process, the engine reset,
// the scripts loaded, the main task at its place, file set 2 named. Made
// anew for every input; returns the snapshot of the page it builds.
inline const std::vector<uint32_t>& FUZZsaveSetUp()
{
    static std::vector<uint32_t> page;
    setenv(SAVE_DIR_SETTING, (FUZZtempFolder() + "/save").c_str(), 1);
    ENGreset();
    CELLstartup();
    gameRunning = 1;
    PLATsetMessageBoxHeadless(1);
    PLATsetMessageBoxAnswer(0);
    const int32_t main = fuzzstore::loadScript("main.gks", ":Start\n@1 = 1\n@2 = 2\n@3 = 3\nWait 1\nJump \"Start\"\n");
    fuzzstore::loadScript("anim.gks", ":Start\n@10 = @10 + 1\nWait 1\nJump \"Start\"\n");
    const char* names[] = {"main.gks", "anim.gks", "pic.png", "bgm.ogg"};
    for (uint32_t i = 0; i < 4; i++) {
        FileRegEntry& e = FileRegistry.entry[i];
        std::strcpy(e.name, names[i]);
        e.id = i + 1;
    }
    FileRegistry.count = 4;
    std::strcpy(SaveFileSets[2].name, "ZEV_r");
    std::strcpy(SaveFileSets[2].extension, "dat");
    std::memcpy(SaveFileSets[2].magic, "ZEV1R100", 8);
    if (CellRec* m = CELLget(TASK_MAIN)) {
        m->taskSlot = main;
        m->taskPc = 3;
        std::memset(m->taskFile, 0, sizeof m->taskFile);
        std::strcpy(m->taskFile, "main");
    }
    curSlot = main;
    if (page.empty()) {
        page = fuzzstore::takePage();
        return FUZZsaveSetUp();
    }
    return page;
}

// The input over the words: a whole body when it is as long as one, else
// changes of six bytes each (a word number, taken modulo the count, and its
// new value).
inline void FUZZpatchWords(uint32_t* words, uint32_t count, const uint8_t* data, size_t size)
{
    if (size >= size_t(count) * 4) {
        for (uint32_t i = 0; i < count; i++) words[i] = fuzzstore::get32(data + 4 * i);
        return;
    }
    for (size_t at = 0; at + 6 <= size; at += 6) {
        const uint32_t n = (uint32_t(data[at]) | uint32_t(data[at + 1]) << 8) % count;
        words[n] = fuzzstore::get32(data + at + 2);
    }
}

// One change record of FUZZpatchWords.
inline std::string FUZZwordChange(uint32_t n, uint32_t v)
{
    std::string s(6, '\0');
    s[0] = char(n);
    s[1] = char(n >> 8);
    fuzzstore::put32(reinterpret_cast<uint8_t*>(&s[2]), v);
    return s;
}

// The snapshot, as a slot file the game wrote, read back, checked, restored,
// run for a frame and taken again.
inline int FUZZsnapshot(const uint8_t* data, size_t size)
{
    static uint32_t words[SNAPSHOT_WORDS], back[SNAPSHOT_WORDS];
    static uint8_t file[SLOT_FILE_SIZE];
    const std::vector<uint32_t>& page = FUZZsaveSetUp();
    std::memcpy(words, page.data(), sizeof words);
    FUZZpatchWords(words, SNAPSHOT_WORDS, data, size);
    const uint8_t magic[8] = {'Z', 'E', 'V', '1', 'S', '1', '0', '0'};
    SaveTimeRec t{2020, 1, 0, 2, 3, 4, 5, 0};
    if (!SAVEbuildSlotFile(file, words, t, magic) || !SAVEparseSlotFile(file, SLOT_FILE_SIZE, magic, back, &t) ||
        std::memcmp(words, back, sizeof words) != 0)
        std::abort();
    const int checked = SAVEcheckSnapshot(back);
    if (SAVErestoreSnapshot(back)) {
        if (!checked) std::abort();
        // The tasks go on from the places the snapshot gave them.
        SCRrunFrame();
    }
    CallStackRec& st = CallStack[CALL_STACK_MAIN];
    if (st.depth < 0 || st.depth >= CALL_STACK_DEPTH) {
        // Another page start would find no free place: the snapshot stays.
        if (SAVEtakeSnapshot(0)) std::abort();
    } else {
        SAVEtakeSnapshot(0);
    }
    return 0;
}

// Changes to the page's words that a check must refuse or a restore must
// bear (a whole body is left to the fuzzer: as a seed it slows every run).
inline std::vector<std::string> FUZZsnapshotSeeds()
{
    return {
        std::string(6, '\0'),
        FUZZwordChange(SNAP_STACK_DEPTHS, 2) + FUZZwordChange(SNAP_STACKS + 9 + 8, 4),
        FUZZwordChange(SNAP_CELLS + 48, 400) + FUZZwordChange(SNAP_CELLS + 26, 1),
        FUZZwordChange(SNAP_CELLS + 25, 0x80000000u) + FUZZwordChange(SNAP_CELLS + 55, 4),
        FUZZwordChange(SNAP_SURF_COUNTS + 1, 3) + FUZZwordChange(SNAP_SURF_IDS + 4, 3) +
            FUZZwordChange(SNAP_SURF_LAYERS + 24, 0x10005) + FUZZwordChange(SNAP_SURF_LAYERS + 28, 1),
        FUZZwordChange(SNAP_BGM, 4) + FUZZwordChange(SNAP_BGM + 2, 1) + FUZZwordChange(SNAP_CHIP + 1, 3),
        FUZZwordChange(SNAP_HIST_COUNT, 8000) + FUZZwordChange(SNAP_MSGOBJ_STATE, 40) +
            FUZZwordChange(SNAP_EVT_COUNTS, 15) + FUZZwordChange(SNAP_EVT_MAP_COUNT, 64),
        FUZZwordChange(SNAP_ADB_SLOTS, 1) + FUZZwordChange(SNAP_ADB_TARGETS, 3) + FUZZwordChange(SNAP_REGS + 40, 0x61),
    };
}

// The global file: the input over a file as the game writes it, the head's
// magic put right (first byte odd) and the head scrambled (second byte
// odd); the length of the input when the third byte is odd. A file read
// is written back and read again to the same store.
inline int FUZZglobalFile(const uint8_t* data, size_t size)
{
    FUZZsaveSetUp();
    std::string path;
    uint8_t magic[8];
    if (!SAVEhostPath(path, magic, -1, 1)) std::abort();
    std::string file(GLOBAL_FILE_SIZE, '\0');
    std::memcpy(file.data(), data, size < file.size() ? size : file.size());
    uint8_t* p = reinterpret_cast<uint8_t*>(file.data());
    if (size > 0 && (data[0] & 1)) std::memcpy(p + GLOBAL_FILE_MAGIC, magic, 8);
    if (size > 1 && (data[1] & 1)) FILEscrambleWithKey(p, GLOBAL_FILE_HEAD, ScrambleState.key, 0);
    if (size > 2 && (data[2] & 1)) file.assign(reinterpret_cast<const char*>(data), size);
    if (!TESTwriteFile(path, file)) return 0;
    if (SAVEreadGlobalFile()) {
        const GlobalStoreRec read = GlobalStore;
        globalFileArmed = 1;
        SAVEtakeChosenOption(0x1234);
        for (int n = -1; n <= GLOBAL_PAGE_COUNT; n += 997) SAVEtestPageRead(n);
        GlobalStore = read;
        if (!SAVEwriteGlobalFile()) std::abort();
        std::memset(&GlobalStore, 0, sizeof GlobalStore);
        if (!SAVEreadGlobalFile() || std::memcmp(&GlobalStore, &read, sizeof read) != 0) std::abort();
    }
    return 0;
}

inline std::vector<std::string> FUZZglobalSeeds()
{
    std::string plain(GLOBAL_FILE_SIZE, '\0');
    plain[0] = 3;
    plain[2] = 0;
    for (size_t i = GLOBAL_FILE_PAGES; i < plain.size(); i += 7) plain[i] = char(i * 31);
    std::string whole = plain;
    whole[2] = 1;
    std::string head(43, '\x7f');
    head.replace(0, 3, "\x03\x01\x00", 3);
    return {plain, whole, head, std::string(30, '\x01')};
}

// The ring file: the input as changes of six bytes over the words of a
// file of two entries (the page's snapshot twice): a word number n below
// 0xFF00 names word n of the entries, one above it word n - 0xFF00 (modulo
// 195) of the times and the three counters. Then summed (unless the first
// byte of the input is 0xFF) and scrambled, read as the game reads it, and
// every ring slot asked for and loaded.
enum : uint32_t { FUZZ_RING_TAIL = 0xFF00, FUZZ_RING_TAIL_WORDS = (RING_FILE_PLAIN - RING_FILE_TIMES) / 4 };
inline int FUZZringFile(const uint8_t* data, size_t size)
{
    constexpr uint32_t words = RING_FILE_PLAIN / 4;
    static uint8_t file[RING_FILE_SIZE];
    const std::vector<uint32_t>& page = FUZZsaveSetUp();
    std::vector<uint32_t> w(words, 0);
    std::memcpy(&w[1], SaveFileSets[2].magic, 8);
    for (int e = 0; e < 2; e++) std::memcpy(&w[RING_FILE_ENTRIES / 4 + size_t(e) * SNAPSHOT_WORDS], page.data(), SNAPSHOT_WORDS * 4);
    w[RING_FILE_WORDS / 4] = 2;
    w[RING_FILE_WORDS / 4 + 1] = 2;
    for (size_t at = 0; at + 6 <= size; at += 6) {
        const uint32_t n = uint32_t(data[at]) | uint32_t(data[at + 1]) << 8;
        const uint32_t to = n < FUZZ_RING_TAIL ? RING_FILE_ENTRIES / 4 + n : RING_FILE_TIMES / 4 + (n - FUZZ_RING_TAIL) % FUZZ_RING_TAIL_WORDS;
        w[to] = fuzzstore::get32(data + at + 2);
    }
    uint32_t sum = 0;
    for (uint32_t i = RING_FILE_ENTRIES / 4; i < words; i++) sum += w[i];
    w[0] = size > 0 && data[0] == 0xFF ? ~sum : sum;
    for (uint32_t i = 0; i < words; i++) fuzzstore::put32(file + 4 * i, w[i]);
    FILEscrambleWithKey(file, RING_FILE_PLAIN, ScrambleState.key, 0);
    std::string path;
    uint8_t magic[8];
    if (!SAVEhostPath(path, magic, 0x10000, 1)) std::abort();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(file, 1, sizeof file, f);
    std::fclose(f);
    if (!SAVEreadRingFile()) return 0;
    if (ringCount < 0 || ringCount > ringAvail || ringAvail > RING_ENTRIES) std::abort();
    for (int32_t k = 0; k <= RING_ENTRIES; k++) {
        const int entry = SAVEringEntry(SLOT_RING_BIT | k);
        if (entry >= RING_ENTRIES || (entry >= 0 && !SnapshotRing)) std::abort();
    }
    for (int32_t k = 0; k < 2; k++) {
        ScriptRequestWord = SRW_LOAD_PENDING | uint32_t(SLOT_RING_BIT | k);
        SAVEperformLoad();
    }
    return 0;
}

inline std::vector<std::string> FUZZringSeeds()
{
    const uint32_t counters = FUZZ_RING_TAIL + FUZZ_RING_TAIL_WORDS - 3;
    return {
        std::string(6, '\0'),
        FUZZwordChange(counters, 40) + FUZZwordChange(counters + 1, 3),
        FUZZwordChange(counters + 1, 1) + FUZZwordChange(counters + 2, 0xFFFFFFFFu) + FUZZwordChange(FUZZ_RING_TAIL + 5, 7),
        FUZZwordChange(SNAP_STACK_DEPTHS, 0) + FUZZwordChange(SNAP_PAGE_ID, 0x7FFFFFFF),
        FUZZwordChange(SNAP_CELLS + 48, 0x40) + FUZZwordChange(SNAP_BGM, 4),
        std::string(1, '\xFF').append(5, '\0'),
    };
}
