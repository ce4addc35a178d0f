// A destination rectangle for converted frames inside a block whose other
// bytes hold a pattern: margins beside its rows and above and below them,
// and a canary before and after the whole. The scaler writes inside its
// library, out of the sanitizer's sight, so a write past the rectangle
// shows only as a changed guard byte.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

struct GuardedRect {
    static constexpr uint8_t FILL = 0xA5;
    static constexpr size_t CANARY = 256;
    int width, height, pitch, left, top, rows;
    std::vector<uint8_t> block;

    // marginX pixels on each side of a row (0: the rows touch), marginY
    // rows above and below.
    GuardedRect(int w, int h, int marginX, int marginY)
        : width(w), height(h), pitch((w + 2 * marginX) * 4), left(marginX), top(marginY), rows(h + 2 * marginY),
          block(2 * CANARY + size_t(pitch) * size_t(rows), FILL)
    {
    }
    uint8_t* dst() { return block.data() + CANARY + size_t(top) * pitch + size_t(left) * 4; }
    // The pattern everywhere, the rectangle too.
    void clear() { std::fill(block.begin(), block.end(), FILL); }
    // Pixel (x, y) of the rectangle.
    uint32_t at(int x, int y) const
    {
        const uint8_t* p = block.data() + CANARY + size_t(top + y) * pitch + size_t(left + x) * 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    // Bytes outside the rectangle that are no longer the pattern; each
    // is set back, so every check sees only what came after the one before.
    size_t spoiled()
    {
        size_t n = 0;
        const size_t begin = CANARY + size_t(top) * pitch, row = size_t(width) * 4, side = size_t(left) * 4;
        n += mend(0, begin + side);
        for (int y = 0; y < height; y++) {
            const size_t next = begin + size_t(y + 1) * pitch;
            n += mend(begin + size_t(y) * pitch + side + row, y + 1 < height ? next + side : block.size());
        }
        return n;
    }

private:
    size_t mend(size_t from, size_t to)
    {
        size_t n = 0;
        for (size_t i = from; i < to; i++)
            if (block[i] != FILL) {
                n++;
                block[i] = FILL;
            }
        return n;
    }
};
