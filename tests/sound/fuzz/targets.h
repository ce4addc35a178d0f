// Fuzz targets of the sound files: a WAV file read by the parser and loaded
// from the program folder into a channel that then plays, and an Ogg Vorbis
// file opened by the stream decoder, sought and decoded into a channel.
// Each input is one file; the mixer runs by hand. Must neither crash nor touch memory outside
// what they were given and made.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "base/app.h"
#include "base/pack.h"
#include "base/sound.h"
#include "lib/sounddata.h"
#include "lib/fuzzhelp.h"
#include "plat/audio.h"

// The mixer by hand, the device made and a program folder of the process,
// as the fuzz run sets them up once (the tests have their own).
inline void FUZZsoundSetUp()
{
    TESTuseProgramFolder(FUZZtempFolder());
    AUDsetManual(1);
    DSLcreate(reinterpret_cast<WinHandle>(0x10), 0x800);
}

inline int FUZZwavFile(const uint8_t* data, size_t size)
{
    // The parser on exactly the bytes given.
    std::vector<uint8_t> exact(data, data + size);
    uint32_t off = 0, bytes = 0;
    DslWaveFormat fmt;
    if (DSLparseWav(exact.empty() ? nullptr : exact.data(), size, &off, &bytes, &fmt) && uint64_t(off) + bytes > size)
        std::abort();
    // The file loaded, played (looped when the first byte is odd) and mixed.
    if (!TESTwriteFile(std::string(programFolderA) + "/fuzz.wav", std::string(data, data + size))) return 0;
    if (DSLloadTable(3, "fuzz.wav")) {
        DSLplay(3, size && (data[0] & 1) ? 1 : 0);
        int16_t out[2 * 256];
        AUDmix(out, 256);
        DSLgetPlayPos(3);
        DSLstop(3);
    }
    return 0;
}

// The bytes of 16-bit samples the stream gives, read from its start until
// a read gives nothing.
inline uint64_t FUZZoggDecodedBytes(const uint8_t* image, size_t size)
{
    StreamDecoder d;
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(copy, image, size);
    if (!d.STRMdecOpenImage(copy, uint32_t(size))) return 0;
    // From the start as the channel's decode reads: the file's start, then
    // the first page, which a damaged stream may not find.
    d.readPos = d.startOffset;
    ov_pcm_seek_page(&d.vf, 0);
    static char buf[STRM_READ_BYTES];
    uint64_t n = 0;
    for (;;) {
        int bitstream = 0;
        const long got = ov_read(&d.vf, buf, sizeof buf, 0, 2, 1, &bitstream);
        if (got <= 0) break;
        n += uint64_t(got);
    }
    return n;
}

// A channel holds no more than the stream's data and a second of silence,
// whatever length its last page states.
inline int FUZZoggFile(const uint8_t* data, size_t size)
{
    StreamDecoder d;
    uint8_t* image = static_cast<uint8_t*>(std::malloc(size ? size : 1));
    if (size) std::memcpy(image, data, size);
    // Pages changed by the fuzzer get checksums that hold, or the library
    // would drop them before their lengths and fields are read.
    TESTmendOggPages(image, size);
    if (d.STRMdecOpenImage(image, uint32_t(size))) {
        d.STRMdecSetLoopStart(1000);
        d.STRMdecSetLoopEnd(500);
        d.STRMdecSeek(123);
        d.STRMdecTell();
        vorbis_info* vi = ov_info(&d.vf, -1);
        const uint64_t second = vi ? uint64_t(vi->rate) * uint64_t(vi->channels) * 2 : 0;
        if (d.STRMdecDecodeToChannel(4)) {
            if (DSLChannels[4].dataBytes > FUZZoggDecodedBytes(image, size) + second) std::abort();
            DSLplay(4, 1);
            int16_t out[2 * 256];
            AUDmix(out, 256);
            DSLstop(4);
        }
    }
    d.STRMdecClose();
    return 0;
}

namespace fuzzsound {
inline void put(std::string& s, uint32_t v, int n)
{
    for (int i = 0; i < n; i++) s += char(v >> (8 * i));
}
inline std::string chunk(const char* tag, const std::string& body, int64_t sizeField = -1)
{
    std::string s(tag, 4);
    put(s, sizeField >= 0 ? uint32_t(sizeField) : uint32_t(body.size()), 4);
    return s + body;
}
inline std::string fmt(int tag, int channels, int rate, int bits, int extra = -1)
{
    std::string b;
    put(b, uint32_t(tag), 2);
    put(b, uint32_t(channels), 2);
    put(b, uint32_t(rate), 4);
    put(b, uint32_t(rate * channels * bits / 8), 4);
    put(b, uint32_t(channels * bits / 8), 2);
    put(b, uint32_t(bits), 2);
    if (extra >= 0) put(b, uint32_t(extra), 2), b += std::string(size_t(extra), '\x11');
    return b;
}
inline std::string riff(const std::string& chunks) { return chunk("RIFF", "WAVE" + chunks); }
}  // namespace fuzzsound

// WAV files of the formats the channels take, with an extensible header,
// a chunk before the format and a data chunk longer than the file.
inline std::vector<std::string> FUZZwavSeeds()
{
    using namespace fuzzsound;
    std::string pcm;
    for (int i = 0; i < 600; i++) put(pcm, uint32_t((i * 97) & 0xFFFF), 2);
    return {
        riff(chunk("fmt ", fmt(1, 1, 22050, 8)) + chunk("data", pcm.substr(0, 300))),
        riff(chunk("fmt ", fmt(1, 2, 44100, 16, 0)) + chunk("data", pcm)),
        riff(chunk("LIST", "INFOxxxx") + chunk("fmt ", fmt(0xFFFE, 6, 48000, 16, 22)) + chunk("data", pcm)),
        riff(chunk("fmt ", fmt(1, 2, 11025, 16)) + chunk("fact", "abcd") + chunk("data", pcm.substr(0, 64), 100000)),
    };
}

// Ogg Vorbis streams of one and two channels, encoded here, as the encoder
// pages them and in pages of four packets, where the last page's stated
// length is that of the stream.
inline std::vector<std::string> FUZZoggSeeds()
{
    std::vector<std::string> out;
    for (int channels = 1; channels <= 2; channels++) {
        std::vector<int16_t> pcm(size_t(channels) * 3000);
        for (size_t i = 0; i < pcm.size(); i++) pcm[i] = int16_t((i * 131) % 20000 - 10000);
        std::vector<uint8_t> ogg = TESTencodeOgg(pcm, channels, channels == 1 ? 22050 : 44100);
        out.emplace_back(ogg.begin(), ogg.end());
        ogg = TESTrepageOgg(ogg, 4);
        out.emplace_back(ogg.begin(), ogg.end());
    }
    return out;
}
