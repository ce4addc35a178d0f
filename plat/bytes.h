// Bounds-checked reads of outside data held in memory: little-endian
// fields over one byte span, for every parser of packs, containers,
// pictures, sounds, cursors and compiled scripts. A read past the end sets
// the sticky error flag; that read and every later one gives 0, so a
// parser may read a whole record and test the flag once.
#pragma once
#include <cstdint>
#include <cstring>

struct ByteReader {
    const uint8_t* data;
    uint64_t size;
    uint64_t pos;
    int bad;  // set by the first read past the end, never cleared
};

inline ByteReader BYTESreader(const void* data, uint64_t size)
{
    return ByteReader{static_cast<const uint8_t*>(data), data ? size : 0, 0, 0};
}

inline uint64_t BYTESpos(const ByteReader* r) { return r->pos; }
inline uint64_t BYTESremaining(const ByteReader* r) { return r->bad ? 0 : r->size - r->pos; }
// 1 while no read has passed the end.
inline int BYTESok(const ByteReader* r) { return !r->bad; }

// The next n bytes in place, and the position moved past them; null (and
// the flag set) when fewer remain.
inline const uint8_t* BYTESbytes(ByteReader* r, uint64_t n)
{
    if (r->bad || n > r->size - r->pos) {
        r->bad = 1;
        return nullptr;
    }
    const uint8_t* p = r->data + r->pos;
    r->pos += n;
    return p;
}

inline int BYTESskip(ByteReader* r, uint64_t n) { return BYTESbytes(r, n) != nullptr; }

// Moves to an offset from the start of the span; past its end sets the flag.
inline int BYTESseek(ByteReader* r, uint64_t pos)
{
    if (r->bad || pos > r->size) {
        r->bad = 1;
        return 0;
    }
    r->pos = pos;
    return 1;
}

inline uint8_t BYTESu8(ByteReader* r)
{
    const uint8_t* p = BYTESbytes(r, 1);
    return p ? p[0] : 0;
}

inline uint16_t BYTESu16(ByteReader* r)
{
    const uint8_t* p = BYTESbytes(r, 2);
    return p ? uint16_t(p[0] | p[1] << 8) : 0;
}

inline uint32_t BYTESu32(ByteReader* r)
{
    const uint8_t* p = BYTESbytes(r, 4);
    return p ? uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24 : 0;
}

inline int32_t BYTESi32(ByteReader* r) { return static_cast<int32_t>(BYTESu32(r)); }

// Big-endian, for the chunk lengths of PNG files.
inline uint32_t BYTESu32be(ByteReader* r)
{
    const uint8_t* p = BYTESbytes(r, 4);
    return p ? uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]) : 0;
}

// 1 when the next n bytes are those of tag; the position moves past them
// either way (a short span sets the flag).
inline int BYTEStag(ByteReader* r, const void* tag, uint64_t n)
{
    const uint8_t* p = BYTESbytes(r, n);
    return p && std::memcmp(p, tag, n) == 0;
}

// A reader over the next n bytes, and this one moved past them. Too few
// left: an empty reader with its flag set, and this one's flag set too.
inline ByteReader BYTESsub(ByteReader* r, uint64_t n)
{
    const uint8_t* p = BYTESbytes(r, n);
    if (!p) return ByteReader{nullptr, 0, 0, 1};
    return ByteReader{p, n, 0, 0};
}
