// Cursor files made by the tests: one-image .CUR files and animated .ANI
// files over them, as the formats lay them out.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace curfile {

// Builds cursor files in memory as byte strings, with every number appended low byte first through
// put16 and put32. makeCur yields a complete one-image file, solidCur calls it with a single
// colour, and makeAni nests such files as chunks inside a RIFF container.
inline void put16(std::string& s, uint32_t v)
{
    s += char(v & 0xFF);
    s += char((v >> 8) & 0xFF);
}
inline void put32(std::string& s, uint32_t v)
{
    put16(s, v & 0xFFFF);
    put16(s, v >> 16);
}

// A one-image cursor file: 32-bit pixels from colour(x, y), top row first,
// stored bottom-up with an AND mask as the format has it.
template <class F>
std::string makeCur(int w, int h, int hotX, int hotY, F colour, int bpp = 32)
{
    std::string img;
    put32(img, 40);
    put32(img, uint32_t(w));
    // The format counts the XOR and AND rows together, so an image 3 high stores 6.
    put32(img, uint32_t(h * 2));
    put16(img, 1);
    put16(img, uint32_t(bpp));
    for (int i = 0; i < 6; i++) put32(img, 0);
    if (bpp == 1) {
        put32(img, 0x000000);
        put32(img, 0xFFFFFF);
    }
    // Rows are padded to whole 4-byte units: w = 5 gives 20 bytes at 32 bpp and 4 at 1 bpp.
    int xorStride = (w * bpp + 31) / 32 * 4, andStride = (w + 31) / 32 * 4;
    for (int y = h - 1; y >= 0; y--) {
        std::string row(size_t(xorStride), '\0');
        for (int x = 0; x < w; x++) {
            uint32_t c = colour(x, y);
            if (bpp == 32) {
                for (int b = 0; b < 4; b++) row[size_t(x * 4 + b)] = char((c >> (8 * b)) & 0xFF);
            } else if (c & 0xFFFFFF) {
                // The leftmost pixel is the highest bit: x = 5 sets 0x04 in byte 0.
                row[size_t(x >> 3)] = char(row[size_t(x >> 3)] | (0x80 >> (x & 7)));
            }
        }
        img += row;
    }
    for (int y = h - 1; y >= 0; y--) {
        std::string row(size_t(andStride), '\0');
        // Zero alpha sets the mask bit, which marks the pixel transparent. This is the second call
        // of colour for each pixel, so it must return the same value both times.
        for (int x = 0; x < w; x++)
            if ((colour(x, y) >> 24) == 0) row[size_t(x >> 3)] = char(row[size_t(x >> 3)] | (0x80 >> (x & 7)));
        img += row;
    }
    std::string f;
    put16(f, 0);
    put16(f, 2);
    put16(f, 1);
    f += char(w);
    f += char(h);
    f += char(0);
    f += char(0);
    put16(f, uint32_t(hotX));
    put16(f, uint32_t(hotY));
    put32(f, uint32_t(img.size()));
    // Offset of the image: a 6-byte header plus one 16-byte directory entry.
    put32(f, 22);
    return f + img;
}

inline std::string solidCur(uint32_t colour, int hot = 1)
{
    return makeCur(8, 8, hot, hot, [colour](int, int) { return colour; });
}

inline std::string chunk(const char* id, const std::string& body)
{
    std::string s(id, 4);
    put32(s, uint32_t(body.size()));
    s += body;
    // The pad byte keeps chunks at even offsets and is not counted in the size: a 5-byte body
    // takes 14 bytes in all.
    if (body.size() & 1) s += '\0';
    return s;
}

inline std::string makeAni(const std::vector<std::string>& frames, const std::vector<uint32_t>& rates,
                    const std::vector<uint32_t>& seq, uint32_t defRate = 10)
{
    uint32_t steps = uint32_t(seq.empty() ? frames.size() : seq.size());
    std::string anih;
    put32(anih, 36);
    put32(anih, uint32_t(frames.size()));
    put32(anih, steps);
    for (int i = 0; i < 4; i++) put32(anih, 0);
    put32(anih, defRate);
    // Bit 1 announces the "seq " chunk, so it is set only when one is written below.
    put32(anih, seq.empty() ? 1 : 3);
    std::string body = "ACON" + chunk("anih", anih);
    if (!rates.empty()) {
        std::string r;
        for (uint32_t v : rates) put32(r, v);
        body += chunk("rate", r);
    }
    if (!seq.empty()) {
        std::string q;
        for (uint32_t v : seq) put32(q, v);
        body += chunk("seq ", q);
    }
    std::string list = "fram";
    for (const std::string& f : frames) list += chunk("icon", f);
    body += chunk("LIST", list);
    return chunk("RIFF", body);
}

}  // namespace curfile
