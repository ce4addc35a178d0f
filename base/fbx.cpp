#include "base/fbx.h"
#include "plat/bytes.h"
#include <cstring>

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

// One block: operations from s on, output at offset o of out up to oEnd.
// With Write the bytes are made; without it they are only counted, which
// needs no output at all (every bound a stream can break depends on the
// counts alone). True while the stream keeps its bounds.
template <bool Write>
inline bool runBlock(uint8_t* out, uint32_t& oPos, uint32_t oEnd, const uint8_t*& sPos, const uint8_t* const sEnd)
{
    uint32_t o = oPos;
    const uint8_t* s = sPos;
    int ends = 0;
    bool bad = false;

    for (;;) {
        if (s >= sEnd) goto shortStream;
        uint32_t ctl = *s++;
        for (int k = 0; k < 4; k++, ctl >>= 2) {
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
                    uint32_t v = (uint32_t)s[0] << 8 | s[1];
                    s += 2;
                    len = ((b & 63) << 5) + (v & 31) + 36;
                    dist = (v >> 5) + 1;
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

uint32_t FBXdecodeBlock(uint8_t* outPos, const uint8_t* streamPos, uint32_t* consumed)
{
    FbxDecoderRec& st = fbxDecoder;
    uint32_t o = (uint32_t)(outPos - st.outStart);
    const uint8_t* s = streamPos;
    bool ok = runBlock<true>(st.outStart, o, (uint32_t)(st.outEnd - st.outStart), s, st.streamEnd);
    uint8_t* oEnd = st.outStart + o;
    uint32_t made = (uint32_t)(oEnd - outPos);
    uint32_t used = (uint32_t)(s - streamPos);
    st.outPos = oEnd;
    st.streamPos = s;
    st.produced += made;
    st.consumed += used;
    if (!ok) st.bad = 1;
    if (consumed) *consumed = used;
    return made;
}

int FBXdecode(void* output, uint32_t outSize, const void* container, uint32_t length)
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
        FBXdecodeBlock(st.outPos, st.streamPos, &used);
        if (st.bad) return 0;
        if (used == 0) {
            st.bad = 1;
            return 0;
        }
    }
    return 1;
}
