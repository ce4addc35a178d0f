#include "base/fbx.h"
#include "plat/bytes.h"
#include <array>
#include <bit>
#include <cstddef>
#include <cstring>
#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

constinit thread_local FbxDecoderRec fbxDecoder = {};

namespace {

bool magicOk(ByteReader* r) { return BYTEStag(r, "FBX\x01", 4); }

// The decoded size a header claims; 0 for a short container or a wrong magic.
uint32_t headerSize(const void* container, uint32_t length)
{
    ByteReader r = BYTESreader(container, length);
    if (!magicOk(&r)) return 0;
    BYTESskip(&r, 8);
    uint32_t d = BYTESu32(&r);
    return BYTESok(&r) ? d : 0;
}

// The length and distance of a long copy: its code byte b and the two
// bytes at v.
inline void longCopy(uint32_t b, const uint8_t* v, uint32_t* len, uint32_t* dist)
{
    const uint32_t w = (uint32_t)v[0] << 8 | v[1];
    *len = ((b & 63) << 5) + (w & 31) + 36;
    *dist = (w >> 5) + 1;
}

// One block: operations from s on, output at offset o of out up to oEnd.
// With Write the bytes are made; without it they are only counted, which
// needs no output at all (every bound a stream can break depends on the
// counts alone). True while the stream keeps its bounds.
// It can also take over in the middle of a control byte: ctl holds the
// codes still to run from its low bits, k how many of the four have run,
// and ends the end codes just seen.
template <bool Write>
inline bool runBlock(uint8_t* out, uint32_t& oPos, uint32_t oEnd, const uint8_t*& sPos, const uint8_t* const sEnd,
                     uint32_t ctl = 0, int k = 4, int ends = 0)
{
    uint32_t o = oPos;
    const uint8_t* s = sPos;
    bool bad = false;

    for (;;) {
        if (k >= 4) {
            if (s >= sEnd) goto shortStream;
            ctl = *s++;
            k = 0;
        }
        for (; k < 4; k++, ctl >>= 2) {
            uint32_t len, dist;
            switch (ctl & 3) {
            case 0:
                if (s >= sEnd) goto shortStream;
                if (o >= oEnd) { bad = true; goto done; }
                if constexpr (Write) out[o] = *s;
                o++;
                s++;
                ends = 0;
                continue;
            case 1:
                if (s >= sEnd) goto shortStream;
                len = (uint32_t)*s++ + 2;
                goto literals;
            case 2: {
                if (sEnd - s < 2) goto shortStream;
                uint32_t v = (uint32_t)s[0] << 8 | s[1];
                s += 2;
                len = (v & 31) + 4;
                dist = (v >> 5) + 1;
                goto backref;
            }
            default: {
                if (s >= sEnd) goto shortStream;
                uint32_t b = *s++;
                switch (b >> 6) {
                case 0:
                    if (s >= sEnd) goto shortStream;
                    len = ((b & 63) << 8) + *s++ + 258;
                    goto literals;
                case 1: {
                    if (sEnd - s < 2) goto shortStream;
                    longCopy(b, s, &len, &dist);
                    s += 2;
                    goto backref;
                }
                case 3: {
                    uint32_t skip = b & 63;
                    s = (uint32_t)(sEnd - s) < skip ? sEnd : s + skip;
                    if (++ends == 2) goto done;
                    k = 4;  // the rest of this control byte is dropped
                    continue;
                }
                default:
                    continue;
                }
            }
            }
        literals:
            if ((uint64_t)(sEnd - s) < len || oEnd - o < len) { bad = true; goto done; }
            if constexpr (Write) memcpy(out + o, s, len);
            o += len;
            s += len;
            ends = 0;
            continue;
        backref:
            if (o < dist || oEnd - o < len) { bad = true; goto done; }
            if constexpr (Write) {
                uint8_t* w = out + o;
                if (dist >= len) {
                    memcpy(w, w - dist, len);
                } else if (dist == 1) {
                    memset(w, w[-1], len);
                } else {
                    FBXcopyOverlap(w, w - dist, len);
                }
            }
            o += len;
            ends = 0;
        }
    }
shortStream:
    // A stream may stop right after the last byte it makes.
    if (o != oEnd) bad = true;
done:
    oPos = o;
    sPos = s;
    return !bad;
}

// The fast loop. Away from both ends of the buffers no operation can reach
// past them, so it copies in fixed 8-, 16- or 32-byte moves that may run
// past the bytes an operation makes; later operations write over that. Near
// either end, and for whatever it cannot do safely, it hands over to the
// plain loop above at the operation it stopped at, so a damaged stream is
// judged by the plain loop alone.
constexpr uint32_t kMargin = 320;

inline void copy8(uint8_t* d, const uint8_t* s) { memcpy(d, s, 8); }
inline void copy16(uint8_t* d, const uint8_t* s) { memcpy(d, s, 16); }

// Literals in 32-byte moves: reads and writes up to 31 bytes past len.
inline void copyLiterals(uint8_t* w, const uint8_t* s, uint32_t len)
{
    uint8_t* e = w + len;
    do {
        copy16(w, s);
        copy16(w + 16, s + 16);
        w += 32;
        s += 32;
    } while (w < e);
}

// For a distance d under 8: the word that repeats the low d bytes over all
// eight, and the step between its stores (the largest multiple of d in 8).
constexpr uint64_t kRepeat[8] = {0, 0x0101010101010101u, 0x0001000100010001u, 0x0001000001000001u,
                                 0x0000000100000001u, 0x0000010000000001u, 0x0001000000000001u, 0x0100000000000001u};
constexpr uint8_t kStep[8] = {0, 8, 8, 6, 8, 5, 6, 7};
// For a distance d under 16: the step between 16-byte stores of its pattern
// (the largest multiple of d in 16).
constexpr uint8_t kStep16[16] = {0, 16, 16, 15, 16, 15, 12, 14, 16, 9, 10, 11, 12, 13, 14, 15};

#if defined(__x86_64__) || defined(__i386__)
// Byte k of the pattern of a distance d under 16 is byte k % d of the d
// bytes before the copy.
struct alignas(16) PatternMask {
    uint8_t at[16];
};
constexpr std::array<PatternMask, 16> kPatternMask = [] {
    std::array<PatternMask, 16> t{};
    for (int d = 1; d < 16; d++)
        for (int k = 0; k < 16; k++)
            t[size_t(d)].at[k] = uint8_t(k % d);
    return t;
}();
const bool haveSsse3 = [] {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3") != 0;
}();

// A copy from d back, d under 16, as one 16-byte pattern made by a shuffle
// of one load and stored whole periods apart: no load waits for bytes the
// copy itself just stored. Writes up to 15 bytes past e.
__attribute__((target("ssse3"))) void copyPattern(uint8_t* w, uint32_t d, const uint8_t* e)
{
    const __m128i v = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w - d)),
                                       _mm_load_si128(reinterpret_cast<const __m128i*>(kPatternMask[d].at)));
    const uint32_t step = kStep16[d];
    do {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(w), v);
        w += step;
    } while (w < e);
}
#endif

// A copy of len bytes from d back (1 <= d <= w - out start): writes up to 31
// bytes past len. Every move reads only bytes already final.
inline void copyMatch(uint8_t* w, uint32_t d, uint32_t len)
{
    uint8_t* e = w + len;
#if defined(__x86_64__) || defined(__i386__)
    if (d < 16 && haveSsse3) {
        copyPattern(w, d, e);
        return;
    }
#endif
    if (d >= 32) {
        const uint8_t* src = w - d;
        do {
            copy16(w, src);
            copy16(w + 16, src + 16);
            w += 32;
            src += 32;
        } while (w < e);
        return;
    }
    if (d >= 16) {
        const uint8_t* src = w - d;
        do {
            copy16(w, src);
            w += 16;
            src += 16;
        } while (w < e);
        return;
    }
    uint8_t* const start = w;
    uint8_t* first = len > 16 ? w + 16 : e;
    if (d >= 8) {
        const uint8_t* src = w - d;
        do {
            copy8(w, src);
            w += 8;
            src += 8;
        } while (w < first);
    } else if constexpr (std::endian::native == std::endian::little) {
        // The bytes past w that the load takes are masked off.
        uint64_t x;
        memcpy(&x, w - d, 8);
        x = (x & ((1ull << (8 * d)) - 1)) * kRepeat[d];
        const uint32_t step = kStep[d];
        do {
            memcpy(w, &x, 8);
            w += step;
        } while (w < first);
    } else {
        FBXcopyOverlap(w, w - d, (uint32_t)(first - w));
        w = first;
    }
    if (w >= e) return;
    // The first 16 bytes hold the pattern from its start: store them on
    // from the register, whole periods apart, with no load from bytes just
    // stored.
    uint8_t v[16];
    memcpy(v, start, 16);
    const uint32_t step = kStep16[d];
    for (uint8_t* q = start + step; q < e; q += step) memcpy(q, v, 16);
}

// What each code of a control byte means to the one path of the fast loop:
// masks that pick the run's length byte or the copy's length bits, the
// length added to them (255 for code 3, which sends it out of the one path),
// the stream bytes taken besides a run's literals, and where a literal
// starts; the mask that lets only a copy's distance send it out of the one
// path, and the one that picks a copy's source over a literal's. Whole
// words, so that each is used straight from the table.
struct FastCode {
    uint32_t runMask, copyMask, lenBase, advBase, litSkip, distMask;
    uintptr_t srcMask;
};
static_assert(sizeof(FastCode) == 32, "the fast loop cuts table offsets out of the control byte");
constexpr uintptr_t kAll = ~(uintptr_t)0;
constexpr FastCode kFastCodes[4] = {
    {0, 0, 1, 1, 0, 0, 0}, {255, 0, 2, 3, 1, 0, 0}, {0, 31, 4, 2, 0, ~0u, kAll}, {0, 0, 255, 1, 0, 0, 0}};

// What one operation of the fast loop did.
enum FastStep { STEP_ON, STEP_PLAIN, STEP_DROP, STEP_DONE };

struct FastPos {
    uint32_t o;
    const uint8_t* s;
    int ends;
};

// The operations the one path does not take, with the fast loop's margin
// still kept; STEP_PLAIN leaves the positions at the operation's start for
// the plain loop. Kept out of line so the one path keeps its registers.
__attribute__((noinline)) FastStep fastSlowStep(uint8_t* out, uint32_t oEnd, const uint8_t* sEnd, FastPos& p, uint32_t c,
                                                uint32_t len, uint32_t dist)
{
    uint32_t o = p.o;
    const uint8_t* s = p.s;
    switch (c) {
    case 0:
        out[o] = *s;
        p.o = o + 1;
        p.s = s + 1;
        p.ends = 0;
        return STEP_ON;
    case 1:
        if (sEnd - (s + 1) < (ptrdiff_t)(len + kMargin) || oEnd - o < len + kMargin) return STEP_PLAIN;
        copyLiterals(out + o, s + 1, len);
        p.o = o + len;
        p.s = s + 1 + len;
        p.ends = 0;
        return STEP_ON;
    case 2:
        if (dist > o) return STEP_PLAIN;
        copyMatch(out + o, dist, len);
        p.o = o + len;
        p.s = s + 2;
        p.ends = 0;
        return STEP_ON;
    default:
        break;
    }
    const uint32_t b = *s++;
    switch (b >> 6) {
    case 0: {
        uint32_t n = ((b & 63) << 8) + *s++ + 258;
        if (sEnd - s < (ptrdiff_t)(n + kMargin) || oEnd - o < n + kMargin) return STEP_PLAIN;
        copyLiterals(out + o, s, n);
        p.o = o + n;
        p.s = s + n;
        p.ends = 0;
        return STEP_ON;
    }
    case 1: {
        uint32_t n, d;
        longCopy(b, s, &n, &d);
        if (d > o || oEnd - o < n + kMargin) return STEP_PLAIN;
        copyMatch(out + o, d, n);
        p.o = o + n;
        p.s = s + 2;
        p.ends = 0;
        return STEP_ON;
    }
    case 3: {
        uint32_t skip = b & 63;
        p.s = (uint32_t)(sEnd - s) < skip ? sEnd : s + skip;
        return ++p.ends == 2 ? STEP_DONE : STEP_DROP;  // an end code drops the rest of its byte
    }
    default:
        p.s = s;
        return STEP_ON;
    }
}

// One block as runBlock<true> makes it, with the same result, positions and
// bytes made (past them, up to its margin, it may leave other bytes).
//
// A control byte is taken here only with kMargin bytes left in both buffers:
// enough for four short operations (each at most 35 bytes read or made, and
// 32 more run over). A long operation is taken only with its length plus kMargin
// left, so the operations after it in the byte fit too. Single literals,
// literal runs up to 32 and copies of up to 32 bytes from 16 or more back,
// which are most of all text, go through one path with no branch on the
// code, whose values are picked by masks: the codes of text follow no
// pattern a branch predictor could learn. The stream position, on which
// each next operation waits, takes one load and two steps.
bool runBlockFast(uint8_t* out, uint32_t& oPos, uint32_t oEnd, const uint8_t*& sPos, const uint8_t* const sEnd)
{
    FastPos p{oPos, sPos, 0};
    uint32_t o = p.o;
    const uint8_t* s = p.s;
    int ends = 0;
    uint32_t ctl = 0;
    int k = 4;
    FastStep r = STEP_ON;

    // One operation of code c by the out-of-line step; false when it did not go on.
    auto slowStep = [&](uint32_t c) -> bool {
        const FastCode& f = kFastCodes[c];
        const uint32_t b0 = s[0], b1 = s[1];
        p = FastPos{o, s, ends};
        r = fastSlowStep(out, oEnd, sEnd, p, c, (b0 & f.runMask) + (b1 & f.copyMask) + f.lenBase, (b0 << 3 | b1 >> 5) + 1);
        o = p.o;
        s = p.s;
        ends = p.ends;
        return r == STEP_ON;
    };

    // One operation of the code at byte offset at of the code table (the
    // code times its entry's size, cut straight out of the control byte);
    // false when it did not go on.
    auto step = [&](uint32_t at) __attribute__((always_inline)) -> bool {
        const FastCode& f = *reinterpret_cast<const FastCode*>(reinterpret_cast<const char*>(kFastCodes) + at);
        const uint32_t c = at / sizeof(FastCode);
        const uint32_t b0 = s[0], b1 = s[1];
        const uint32_t len = (b0 & f.runMask) + (b1 & f.copyMask) + f.lenBase;
        const uint32_t dist = (b0 << 3 | b1 >> 5) + 1;
        // Here o is 16 or more: a copy from dist back is taken here when
        // 16 <= dist <= o (its second move reads what the first made).
        const bool slow = (len > 32) | (((dist - 16) & f.distMask) > o - 16);
        if (!slow) [[likely]] {
            const uintptr_t m = f.srcMask;
            const uintptr_t src = (((uintptr_t)(out + o) - dist) & m) | ((uintptr_t)(s + f.litSkip) & ~m);
            copy16(out + o, (const uint8_t*)src);
            // Most operations make 16 bytes or fewer: one move, and fewer
            // stores in flight for the loads of later copies to wait on.
            if (len > 16) [[unlikely]] copy16(out + o + 16, (const uint8_t*)src + 16);
            o += len;
            s += f.advBase + (b0 & f.runMask);
            ends = 0;
            return true;
        }
        if (c == 2 && dist <= o) {
            // A copy from under 16 back, or of 33 to 35 bytes.
            copyMatch(out + o, dist, len);
            o += len;
            s += 2;
            ends = 0;
            return true;
        }
        if (c == 3 && (b0 >> 6) == 1) {
            // A long copy, as the out-of-line step takes it.
            uint32_t n, d;
            longCopy(b0, s + 1, &n, &d);
            if (d <= o && oEnd - o >= n + kMargin) {
                copyMatch(out + o, d, n);
                o += n;
                s += 3;
                ends = 0;
                return true;
            }
        }
        return slowStep(c);
    };

    for (;;) {
        if (sEnd - s < (ptrdiff_t)kMargin || oEnd - o < kMargin) {
            k = 4;
            goto plain;
        }
        ctl = *s++;
        if (o < 16) [[unlikely]] {
            // The first bytes of the output, where a copy may reach before
            // its start: every operation by the out-of-line step.
            for (k = 0; k < 4; k++)
                if (!slowStep(ctl >> 2 * k & 3)) goto stop;
            continue;
        }
        k = 0;
        if (!step(ctl << 5 & 0x60)) [[unlikely]] goto stop;
        k = 1;
        if (!step(ctl << 3 & 0x60)) [[unlikely]] goto stop;
        k = 2;
        if (!step(ctl << 1 & 0x60)) [[unlikely]] goto stop;
        k = 3;
        if (!step(ctl >> 1 & 0x60)) [[unlikely]] goto stop;
        continue;
    stop:
        if (r == STEP_DONE) {
            oPos = o;
            sPos = s;
            return true;
        }
        if (r == STEP_PLAIN) {
            ctl >>= 2 * k;
            goto plain;
        }
    }
plain:
    oPos = o;
    sPos = s;
    return runBlock<true>(out, oPos, oEnd, sPos, sEnd, ctl, k, ends);
}

// Whether the stream makes exactly d bytes, walked as FBXdecode walks it.
bool streamMakes(const uint8_t* stream, const uint8_t* end, uint32_t d)
{
    uint32_t o = 0;
    while (o < d) {
        const uint8_t* s = stream;
        if (!runBlock<false>(nullptr, o, d, stream, end) || stream == s) return false;
    }
    return true;
}

} // namespace

void FBXcopyOverlap(uint8_t* dst, const uint8_t* src, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) dst[i] = src[i];
}

uint32_t FBXheaderSize(const void* container, uint32_t length) { return headerSize(container, length); }

uint32_t FBXprobe(const void* container, uint32_t length)
{
    uint32_t d = headerSize(container, length);
    if (d == 0) return 0;
    // No operation makes more than 2083 bytes out of 3.25 stream bytes, so a
    // larger size cannot be real: refuse it before anything is allocated.
    if ((uint64_t)d * 13 > (uint64_t)(length - FBX_HEADER_SIZE) * 2083 * 4) return 0;
    // Nor is a size the stream does not make: the caller allocates what the
    // probe answers, so a damaged stream is found here, before that.
    const uint8_t* c = (const uint8_t*)container;
    if (!streamMakes(c + FBX_HEADER_SIZE, c + length, d)) return 0;
    return d;
}

namespace {

template <bool Fast>
uint32_t decodeBlock(uint8_t* outPos, const uint8_t* streamPos, uint32_t* consumed)
{
    FbxDecoderRec& st = fbxDecoder;
    uint32_t o = (uint32_t)(outPos - st.outStart);
    const uint8_t* s = streamPos;
    uint32_t oEnd = (uint32_t)(st.outEnd - st.outStart);
    bool ok = Fast ? runBlockFast(st.outStart, o, oEnd, s, st.streamEnd) : runBlock<true>(st.outStart, o, oEnd, s, st.streamEnd);
    uint8_t* oStop = st.outStart + o;
    uint32_t made = (uint32_t)(oStop - outPos);
    uint32_t used = (uint32_t)(s - streamPos);
    st.outPos = oStop;
    st.streamPos = s;
    st.produced += made;
    st.consumed += used;
    if (!ok) st.bad = 1;
    if (consumed) *consumed = used;
    return made;
}

template <bool Fast>
int decode(void* output, uint32_t outSize, const void* container, uint32_t length)
{
    const uint8_t* c = (const uint8_t*)container;
    FbxDecoderRec& st = fbxDecoder;
    st = FbxDecoderRec{};
    ByteReader r = BYTESreader(c, length);
    if (!magicOk(&r) || !BYTESskip(&r, 8)) return 0;
    uint32_t d = BYTESu32(&r);
    if (!BYTESok(&r)) return 0;
    st.outStart = st.outPos = (uint8_t*)output;
    st.streamPos = c + FBX_HEADER_SIZE;
    st.streamEnd = c + length;
    st.consumed = FBX_HEADER_SIZE;
    st.decodedSize = d;
    if (d == 0) return 1;
    if (d > outSize || !output) {
        st.bad = 1;
        return 0;
    }
    st.outEnd = st.outStart + d;
    while (st.produced < d) {
        uint32_t used = 0;
        decodeBlock<Fast>(st.outPos, st.streamPos, &used);
        if (st.bad) return 0;
        if (used == 0) {
            st.bad = 1;
            return 0;
        }
    }
    return 1;
}

} // namespace

uint32_t FBXdecodeBlock(uint8_t* outPos, const uint8_t* streamPos, uint32_t* consumed)
{
    return decodeBlock<true>(outPos, streamPos, consumed);
}

int FBXdecode(void* output, uint32_t outSize, const void* container, uint32_t length)
{
    return decode<true>(output, outSize, container, length);
}

int FBXdecodePlain(void* output, uint32_t outSize, const void* container, uint32_t length)
{
    return decode<false>(output, outSize, container, length);
}
