// The runner's --wav file: a 44-byte header of 16-bit PCM, then the data.
// Its sizes are 32-bit fields, so the data stops where the RIFF size (the
// data and the 36 header bytes counted with it) would pass 32 bits.
#pragma once
#include <cstdint>
#include <cstring>

enum : uint32_t { WAV_HEADER_BYTES = 44 };

// The most data bytes a file of frames of align bytes may hold.
constexpr uint64_t WAVmostData(uint32_t align)
{
    return align ? (0xFFFFFFFFull - (WAV_HEADER_BYTES - 8)) / align * align : 0;
}

// How many of n more data bytes after written fit: n, or the whole frames
// up to the limit, 0 once it is reached.
constexpr uint64_t WAVroom(uint64_t written, uint64_t n, uint32_t align)
{
    const uint64_t most = WAVmostData(align);
    if (written >= most) return 0;
    return n < most - written ? n : (most - written) / align * align;
}

// The header of dataBytes of data (at most WAVmostData) at rate, channels.
inline void WAVputHeader(unsigned char h[WAV_HEADER_BYTES], int rate, int channels, uint64_t dataBytes)
{
    auto put = [&](int at, uint32_t v, int n) {
        for (int i = 0; i < n; i++) h[at + i] = uint8_t(v >> (8 * i));
    };
    const uint32_t align = uint32_t(channels * 2);
    const uint32_t data = uint32_t(dataBytes <= WAVmostData(align) ? dataBytes : WAVmostData(align));
    std::memcpy(h, "RIFF", 4);
    put(4, WAV_HEADER_BYTES - 8 + data, 4);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put(16, 16, 4);
    put(20, 1, 2);
    put(22, uint32_t(channels), 2);
    put(24, uint32_t(rate), 4);
    put(28, uint32_t(rate) * align, 4);
    put(32, align, 2);
    put(34, 16, 2);
    std::memcpy(h + 36, "data", 4);
    put(40, data, 4);
}
