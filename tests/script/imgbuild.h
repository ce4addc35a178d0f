// A small image maker for the tests, written apart from the compiler so
// that one misunderstanding cannot pass both.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>
#include "script/handler.h"
#include "script/keyword.h"

// Collects a string pool, labels, blocks and cells through mostly chained calls, then bytes() lays
// them out behind a 40-byte header as one little-endian image. Strings enter the pool as they are
// named, so labels and text cells hold pool offsets. A label takes the code offset reached when it
// is added, so label() must come just before the cells it marks. Blocks have no helper and are
// pushed by hand. bytes() changes nothing, so one object can be written out again with another
// signature or more cells.
struct TestImage {
    std::string pool;
    struct Label { uint32_t name, code; };
    struct Block { int16_t depth; uint16_t kind; uint32_t code; };
    std::vector<Label> labels;
    std::vector<Block> blocks;
    std::vector<ScriptCell> code;

    // Equal strings are stored again, not shared: "ab" then "c" gives offsets 0 and 3.
    uint32_t str(const char* s)
    {
        uint32_t off = uint32_t(pool.size());
        pool.append(s);
        pool.push_back('\0');
        return off;
    }
    // A label at the current end of the code.
    TestImage& label(const char* name)
    {
        // A cell takes 8 bytes in the image, so a label after three cells gets code 24.
        labels.push_back({str(name), uint32_t(code.size() * 8)});
        return *this;
    }
    TestImage& num(int32_t v) { return cell(0, 0, OPK_INT, uint32_t(v)); }
    TestImage& reg(uint32_t n) { return cell(0, 0, OPK_REG, n); }
    TestImage& text(const char* s) { return cell(CELL_FLAG_POOL, 0, OPK_STRING, str(s)); }
    TestImage& flt(float f)
    {
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        return cell(0, 0, OPK_FLOAT, bits);
    }
    // The keyword's index goes into kind, the field that holds the OPK_ value in operand cells.
    TestImage& kw(uint16_t index, uint8_t argc) { return cell(CELL_FLAG_SOURCE, argc, index, 0); }
    TestImage& end() { return kw(KW_STATEMENT_END, 0); }
    TestImage& cell(uint8_t flags, uint8_t argc, uint16_t kind, uint32_t value)
    {
        code.push_back(ScriptCell{flags, argc, kind, value});
        return *this;
    }

    std::vector<uint8_t> bytes(uint32_t signature = SCR_IMAGE_SIGNATURE) const
    {
        std::vector<uint8_t> out;
        auto put = [&out](uint32_t v) {
            for (int i = 0; i < 4; i++)
                out.push_back(uint8_t(v >> (8 * i)));
        };
        // Pads a copy, so offsets that str() gives out later still fit the real pool; 5 bytes
        // become 8, and 8 stay 8.
        std::string p = pool;
        while (p.size() % 8)
            p.push_back('\0');
        // 40 is the magic, the signature and four pairs of offset and size: 4 + 4 + 4 * 8. With an
        // 8-byte pool, one label and no blocks, labels start at 48, blocks and code both at 64.
        const uint32_t poolOff = 40, labelOff = poolOff + uint32_t(p.size());
        const uint32_t blockOff = labelOff + uint32_t(labels.size() * 16);
        const uint32_t codeOff = blockOff + uint32_t(blocks.size() * 8);
        out.insert(out.end(), {'G', 'S', 'X', '1'});
        put(signature);
        put(poolOff), put(uint32_t(p.size()));
        put(labelOff), put(uint32_t(labels.size() * 16));
        put(blockOff), put(uint32_t(blocks.size() * 8));
        put(codeOff), put(uint32_t(code.size() * 8));
        out.insert(out.end(), p.begin(), p.end());
        for (const Label& l : labels)
            put(0), put(l.name), put(0), put(l.code);
        for (const Block& b : blocks) {
            out.push_back(uint8_t(b.depth)), out.push_back(uint8_t(uint16_t(b.depth) >> 8));
            out.push_back(uint8_t(b.kind)), out.push_back(uint8_t(b.kind >> 8));
            put(b.code);
        }
        for (const ScriptCell& c : code) {
            out.push_back(c.flags), out.push_back(c.argc);
            out.push_back(uint8_t(c.kind)), out.push_back(uint8_t(c.kind >> 8));
            put(c.value);
        }
        return out;
    }
};

// Overwrites four bytes in place, low byte first, so b must already hold at + 4 bytes. At 4 it
// replaces the signature in an image from bytes().
inline void TESTput32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++)
        b[at + i] = uint8_t(v >> (8 * i));
}
