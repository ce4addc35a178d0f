#include "base/fbx.h"
#include <cstring>

constinit thread_local FbxDecoderRec fbxDecoder = {};

namespace {

uint32_t load32(const uint8_t* p) { return (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24; }

bool magicOk(const uint8_t* c) { return c[0] == 'F' && c[1] == 'B' && c[2] == 'X' && c[3] == 0x01; }

} // namespace

void FBXcopyOverlap(uint8_t* dst, const uint8_t* src, uint32_t count)
{
    for (uint32_t i = 0; i < count; i++) dst[i] = src[i];
}

uint32_t FBXprobe(const void* container, uint32_t length)
{
    const uint8_t* c = (const uint8_t*)container;
    if (!c || length < FBX_HEADER_SIZE || !magicOk(c)) return 0;
    uint32_t d = load32(c + 12);
    // No operation makes more than 2083 bytes out of 3.25 stream bytes, so a
    // larger size cannot be real: refuse it before anything is allocated.
    if ((uint64_t)d * 13 > (uint64_t)(length - FBX_HEADER_SIZE) * 2083 * 4) return 0;
    return d;
}

uint32_t FBXdecodeBlock(uint8_t* outPos, const uint8_t* streamPos, uint32_t* consumed)
{
    FbxDecoderRec& st = fbxDecoder;
    uint8_t* o = outPos;
    uint8_t* const oStart = st.outStart;
    uint8_t* const oEnd = st.outEnd;
    const uint8_t* s = streamPos;
    const uint8_t* const sEnd = st.streamEnd;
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
                *o++ = *s++;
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
            if ((uint64_t)(sEnd - s) < len || (uint64_t)(oEnd - o) < len) { bad = true; goto done; }
            memcpy(o, s, len);
            o += len;
            s += len;
            ends = 0;
            continue;
        backref:
            if ((uint64_t)(o - oStart) < dist || (uint64_t)(oEnd - o) < len) { bad = true; goto done; }
            if (dist >= len) {
                memcpy(o, o - dist, len);
            } else if (dist == 1) {
                memset(o, o[-1], len);
            } else {
                FBXcopyOverlap(o, o - dist, len);
            }
            o += len;
            ends = 0;
        }
    }
shortStream:
    // A stream may stop right after the last byte it makes.
    if (o != oEnd) bad = true;
done:
    uint32_t made = (uint32_t)(o - outPos);
    uint32_t used = (uint32_t)(s - streamPos);
    st.outPos = o;
    st.streamPos = s;
    st.produced += made;
    st.consumed += used;
    if (bad) st.bad = 1;
    if (consumed) *consumed = used;
    return made;
}

int FBXdecode(void* output, uint32_t outSize, const void* container, uint32_t length)
{
    const uint8_t* c = (const uint8_t*)container;
    FbxDecoderRec& st = fbxDecoder;
    st = FbxDecoderRec{};
    if (!c || length < FBX_HEADER_SIZE || !magicOk(c)) return 0;
    uint32_t d = load32(c + 12);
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
