// Fuzz target of the page table file (ScrBin "PageInfo"): the input is
// changes to the table the registered script gives (or, as long as one, a
// whole file), loaded as the page start's init does, then the position of
// every page the input names asked for in the script the table names. A
// position handed out must be an IPageStart of that script. Must neither
// crash nor touch memory outside what it was given and made.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "engine/reset.h"
#include "game/filereg.h"
#include "game/pagetable.h"
#include "lib/fuzzhelp.h"
#include "script/compiler.h"
#include "script/image.h"
#include "script/keyword.h"

namespace fuzzpage {

constexpr uint32_t kTableWords = 3 * PAGE_COUNT;
inline const char kSource[] = ":Start\nIPageStart(0)\n@1 = 1\nIPageStart(5, 0x1020003)\n@2 = 2\nIPageStart(7)\n"
                              "IPageStart(39999, 0x20000)\n:L\nWait 1\nJump \"L\"\n";

inline int pageStartKind()
{
    for (int i = 0; i < KW_COUNT && KeywordTable[i].name; i++)
        if (std::strcmp(KeywordTable[i].name, "IPageStart") == 0) return i;
    return -1;
}

inline std::string image()
{
    ScriptCompileResult r;
    SCRcompileSource(kSource, sizeof kSource - 1, &r);
    return std::string(r.image.begin(), r.image.end());
}

}  // namespace fuzzpage

// A game folder of the process with the script as source and image,
// registered under id 1 and loaded; the table rebuilt from it, which the
// function returns (made once).
inline const std::vector<uint32_t>& FUZZpageSetUp(int32_t* slot)
{
    static std::vector<uint32_t> table;
    static const std::string dir = FUZZtempFolder() + "/game";
    static const std::string img = fuzzpage::image();
    if (table.empty()) {
        TESTwriteFile(dir + "/Script/main.gks", fuzzpage::kSource);
        TESTwriteFile(dir + "/ScrBin/main.gkx", img);
    }
    ENGreset();
    TESTuseProgramFolder(dir);
    FileRegEntry& e = FileRegistry.entry[0];
    std::strcpy(e.name, "main.gks");
    e.id = 1;
    FileRegistry.count = 1;
    *slot = SCRloadScriptFromMemory("main.gks", reinterpret_cast<const uint8_t*>(img.data()), img.size());
    if (table.empty()) {
        PAGErebuildPageInfo();
        table.resize(fuzzpage::kTableWords);
        std::memcpy(table.data(), &PageInfo, sizeof PageInfo);
    }
    return table;
}

inline int FUZZpageInfo(const uint8_t* data, size_t size)
{
    int32_t slot = 0;
    std::vector<uint32_t> table = FUZZpageSetUp(&slot);
    std::vector<int32_t> pages = {0, 5, 7, 39999};
    std::string file(PAGE_INFO_FILE_SIZE, '\0');
    if (size == size_t(PAGE_INFO_FILE_SIZE)) {
        file.assign(reinterpret_cast<const char*>(data), size);
        for (int32_t p = 0; p < PAGE_COUNT; p += 1999) pages.push_back(p);
    } else {
        // Changes of eight bytes: a word of the three tables (modulo their
        // size) and its value.
        for (size_t at = 0; at + 8 <= size; at += 8) {
            uint32_t n, v;
            std::memcpy(&n, data + at, 4);
            std::memcpy(&v, data + at + 4, 4);
            n %= fuzzpage::kTableWords;
            table[n] = v;
            pages.push_back(int32_t(n % PAGE_COUNT));
        }
        std::memcpy(&file[8], table.data(), table.size() * 4);
    }
    if (!TESTwriteFile(FUZZtempFolder() + "/game/ScrBin/PageInfo.GKX", file)) return 0;
    PAGEloadPageInfo();
    const ScriptSlot* s = SCRslot(slot);
    for (int32_t page : pages) {
        uint32_t flags = 0;
        const uint32_t addr = PAGEscriptPos(slot, page, &flags);
        if (!addr) continue;
        // The keyword cell follows the one or two operands the position starts.
        const uint64_t first = uint64_t(addr) - 1;
        bool start = false;
        for (uint64_t k = first + 1; k <= first + 2 && s && k < s->image.cellCount; k++)
            start = start || s->image.code[k].kind == fuzzpage::pageStartKind();
        if (!start || flags != PageInfo.flags[page]) std::abort();
    }
    return 0;
}

// Changes to the table as rebuilt that move, flag and misname pages (a
// whole file is left to the fuzzer: as a seed it slows every run).
inline std::vector<std::string> FUZZpageSeeds()
{
    int32_t slot = 0;
    const std::vector<uint32_t>& table = FUZZpageSetUp(&slot);
    auto change = [](uint32_t table, uint32_t page, uint32_t v) {
        std::string s(8, '\0');
        const uint32_t n = table * PAGE_COUNT + page;
        std::memcpy(&s[0], &n, 4);
        std::memcpy(&s[4], &v, 4);
        return s;
    };
    return {
        std::string(8, '\0'),
        change(1, 5, table[PAGE_COUNT + 5] + 8) + change(1, 7, 0xFFFFFFF8u),
        change(0, 3, 1) + change(1, 3, table[PAGE_COUNT]) + change(2, 3, 0x10001),
        change(0, 5, 2) + change(0, 7, 0) + change(1, 39999, 0x7FFFFFFF),
    };
}
