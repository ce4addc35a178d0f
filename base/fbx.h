// FBX container: one data file packed by the engine's own LZ77-style codec.
#pragma once
#include <cstdint>

enum { FBX_HEADER_SIZE = 16 };

// Decoder counters of the calling thread, valid from the start of one
// FBXdecode to the next.
struct FbxDecoderRec {
    uint8_t* outStart;
    uint8_t* outEnd;
    uint8_t* outPos;
    const uint8_t* streamEnd;
    const uint8_t* streamPos;
    uint32_t produced;
    uint32_t consumed;
    uint32_t decodedSize;
    int bad;  // set when the stream broke a bound
};
extern thread_local constinit FbxDecoderRec fbxDecoder;

// The decoded size the header declares, or 0 when the container is too
// short or its magic is wrong. Reads the header only, so a reader can hold
// the size against its own cap before it walks or decodes the stream.
uint32_t FBXheaderSize(const void* container, uint32_t length);
// Decoded size, or 0 when the container is too short, its magic is wrong,
// or the size could not come from a stream of that length.
uint32_t FBXprobe(const void* container, uint32_t length);
// Decodes the whole stream into output (outSize bytes); 1, or 0 for a bad
// container or damaged stream. fbxDecoder.produced holds the bytes made;
// past them, within the size, a damaged stream may leave other bytes.
int FBXdecode(void* output, uint32_t outSize, const void* container, uint32_t length);
// FBXdecode by the plain loop alone, which the fast one must match in its
// result, counters and the bytes it makes.
int FBXdecodePlain(void* output, uint32_t outSize, const void* container, uint32_t length);
// Decodes one block at the decoder's positions and moves them on; returns
// the bytes produced.
uint32_t FBXdecodeBlock(uint8_t* outPos, const uint8_t* streamPos, uint32_t* consumed);
// Forward byte copy; overlapping ranges repeat the bytes just written.
void FBXcopyOverlap(uint8_t* dst, const uint8_t* src, uint32_t count);
