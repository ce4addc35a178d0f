/*
 * Makes, decodes and rewrites Ogg Vorbis sounds in memory. Decoding runs vorbisfile over a byte
 * vector through read, seek and tell callbacks. The rewriting functions rest on one page parser:
 * some patch a field in place and then renew that page's checksum, while others split a stream
 * into packets and lay these out on new pages. Their audio packets are taken over as encoded, so
 * only the page layout and the stated positions change.
 */
#include "lib/sounddata.h"
#include "plat/encode.h"
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vorbis/vorbisfile.h>

std::vector<uint8_t> TESTencodeOgg(const std::vector<int16_t>& pcm, int channels, int rate, float quality, int serial)
{
    return PLATencodeOgg(pcm, channels, rate, quality, serial);
}

std::vector<int16_t> TESTchannelTones(int frames, int channels)
{
    std::vector<int16_t> pcm(size_t(frames) * channels);
    for (int f = 0; f < frames; f++)
        for (int c = 0; c < channels; c++) {
            // Each channel has its own pitch and loudness, so mixed-up channels show: channel 0
            // repeats every 40 frames at level 2500, channel 1 every 63 at 2900.
            const double period = 40 + 23 * c, level = 2500 + 400 * c;
            pcm[size_t(f) * channels + c] = int16_t(std::lrint(level * std::sin(2 * M_PI * f / period)));
        }
    return pcm;
}

namespace {
// Borrows the bytes, which must outlive it. Reading and seeking both keep pos within 0 and the
// size, so the count of bytes left cannot wrap below zero.
struct MemoryFile {
    const std::vector<uint8_t>* data;
    size_t pos;
};

size_t memoryRead(void* dst, size_t size, size_t count, void* src)
{
    MemoryFile* m = static_cast<MemoryFile*>(src);
    size_t want = size * count;
    const size_t left = m->data->size() - m->pos;
    if (want > left)
        want = left;
    std::memcpy(dst, m->data->data() + m->pos, want);
    m->pos += want;
    // This is a byte count, which equals the item count fread would give because vorbisfile asks
    // for items of size 1. At the end it is 0.
    return want;
}

int memorySeek(void* src, ogg_int64_t offset, int whence)
{
    MemoryFile* m = static_cast<MemoryFile*>(src);
    const int64_t size = int64_t(m->data->size());
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(m->pos) : size;
    // A target outside the data fails and leaves the position as it was; the size itself is
    // allowed, as the end of the file.
    const int64_t p = base + offset;
    if (p < 0 || p > size)
        return -1;
    m->pos = size_t(p);
    return 0;
}

long memoryTell(void* src) { return long(static_cast<MemoryFile*>(src)->pos); }
}  // namespace

// Returns the decoded length in bytes, not frames (100 stereo frames give 400), or -1 when the
// stream does not open. Samples are appended to out without clearing it, and both out and channels
// may be null.
long TESTdecodeOgg(const std::vector<uint8_t>& ogg, std::vector<int16_t>* out, int* channels)
{
    MemoryFile src{&ogg, 0};
    OggVorbis_File vf;
    // With no close callback, ov_clear leaves the source to its owner.
    const ov_callbacks cb = {memoryRead, memorySeek, nullptr, memoryTell};
    if (ov_open_callbacks(&src, &vf, nullptr, 0, cb) < 0)
        return -1;
    if (channels)
        *channels = ov_info(&vf, -1)->channels;
    char buf[8192];
    int section = 0;
    long total = 0, n;
    while ((n = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &section)) != 0) {
        // A negative result reports a gap or damaged data, not the end; reading goes on behind it.
        if (n < 0)
            continue;
        total += n;
        if (out) {
            const size_t at = out->size();
            out->resize(at + size_t(n) / 2);
            std::memcpy(out->data() + at, buf, size_t(n) / 2 * 2);
        }
    }
    ov_clear(&vf);
    return total;
}

// Works from the highest bit down, starts at zero and does not invert the result, so the common
// reflected CRC-32 routines give other values.
uint32_t TESToggCrc(const uint8_t* p, size_t n)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < n; i++) {
        crc ^= uint32_t(p[i]) << 24;
        for (int b = 0; b < 8; b++) crc = crc & 0x80000000u ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
    }
    return crc;
}

namespace {
// The length of the whole page at p (0 when none starts there).
size_t pageLength(const uint8_t* p, size_t left)
{
    // Both size checks come before the bytes they cover are read. A page with segment sizes 255
    // and 45 is 27 + 2 + 300 = 329 bytes long; one cut short counts as none.
    if (left < 27 || std::memcmp(p, "OggS", 4) != 0) return 0;
    const size_t segs = p[26];
    if (left < 27 + segs) return 0;
    size_t len = 27 + segs;
    for (size_t i = 0; i < segs; i++) len += p[27 + i];
    return len <= left ? len : 0;
}

void setCrc(uint8_t* page, size_t len)
{
    // The checksum is defined over the page with its own field zeroed, so the old value must go
    // first.
    std::memset(page + 22, 0, 4);
    const uint32_t crc = TESToggCrc(page, len);
    for (int b = 0; b < 4; b++) page[22 + b] = uint8_t(crc >> (8 * b));
}

// Appends the low n bytes of v, lowest first: 2 in four bytes becomes 02 00 00 00.
void put(std::vector<uint8_t>& o, uint64_t v, int n)
{
    for (int i = 0; i < n; i++) o.push_back(uint8_t(v >> (8 * i)));
}

// One page of whole packets.
void writePage(std::vector<uint8_t>& out, const std::vector<std::vector<uint8_t>>& packets, uint8_t flags,
    uint64_t granule, uint32_t serial, uint32_t seq)
{
    std::vector<uint8_t> page = {'O', 'g', 'g', 'S', 0, flags};
    put(page, granule, 8);
    put(page, serial, 4);
    put(page, seq, 4);
    put(page, 0, 4);
    std::vector<uint8_t> lacing;
    for (const auto& p : packets) {
        // A size below 255 ends a packet: 300 bytes give 255 and 45, exactly 255 give 255 and 0,
        // and an empty packet gives a single 0.
        size_t n = p.size();
        while (n >= 255) lacing.push_back(255), n -= 255;
        lacing.push_back(uint8_t(n));
    }
    // The count is one byte, so the caller must keep a page's packets to 255 segments in all.
    page.push_back(uint8_t(lacing.size()));
    page.insert(page.end(), lacing.begin(), lacing.end());
    for (const auto& p : packets) page.insert(page.end(), p.begin(), p.end());
    setCrc(page.data(), page.size());
    out.insert(out.end(), page.begin(), page.end());
}
}  // namespace

// Renews the checksum of each whole page it finds, in place, so that changed bytes reach the
// decoder instead of being dropped with their page.
void TESTmendOggPages(uint8_t* data, size_t n)
{
    for (size_t at = 0; at < n;) {
        const size_t len = pageLength(data + at, n - at);
        if (!len) {
            // Moves on a single byte to find the next page behind damaged or foreign data.
            at++;
            continue;
        }
        setCrc(data + at, len);
        at += len;
    }
}

std::vector<uint8_t> TESTwithLastGranule(std::vector<uint8_t> ogg, uint64_t granule)
{
    size_t last = SIZE_MAX;
    for (size_t at = 0; at < ogg.size();) {
        const size_t len = pageLength(ogg.data() + at, ogg.size() - at);
        // The walk ends at the first bytes that are no whole page; the last page before them is
        // the one changed. Without any page the input comes back as it was.
        if (!len) break;
        last = at;
        at += len;
    }
    if (last == SIZE_MAX) return ogg;
    for (int b = 0; b < 8; b++) ogg[last + 6 + b] = uint8_t(granule >> (8 * b));
    setCrc(ogg.data() + last, pageLength(ogg.data() + last, ogg.size() - last));
    return ogg;
}

std::vector<uint8_t> TESTwithStatedRate(std::vector<uint8_t> ogg, uint32_t rate)
{
    // The rate field of the first packet, after its page's 27 bytes, its
    // segment table and "\x01vorbis", the version and the channels.
    const size_t len = pageLength(ogg.data(), ogg.size());
    // With one segment the field starts at 27 + 1 + 7 + 4 + 1 = 40. The check below keeps the
    // write inside the first page.
    const size_t at = len ? 27 + ogg[26] + 7 + 4 + 1 : 0;
    if (!len || len < at + 4) return ogg;
    for (int b = 0; b < 4; b++) ogg[at + b] = uint8_t(rate >> (8 * b));
    setCrc(ogg.data(), len);
    return ogg;
}

namespace {
// The packets of a stream and its last page's position; false when it is no
// sequence of whole pages.
bool packetsOf(const std::vector<uint8_t>& src, std::vector<std::vector<uint8_t>>* packets, uint64_t* lastGranule)
{
    // The last entry is the packet still being gathered; it stays open across pages until a
    // segment shorter than 255 closes it.
    packets->assign(1, {});
    for (size_t at = 0; at < src.size();) {
        const size_t len = pageLength(src.data() + at, src.size() - at);
        if (!len) return false;
        const uint8_t* p = src.data() + at;
        *lastGranule = 0;
        for (int b = 0; b < 8; b++) *lastGranule |= uint64_t(p[6 + b]) << (8 * b);
        size_t body = 27 + p[26];
        for (size_t i = 0; i < p[26]; i++) {
            packets->back().insert(packets->back().end(), p + body, p + body + p[27 + i]);
            body += p[27 + i];
            if (p[27 + i] < 255) packets->emplace_back();
        }
        at += len;
    }
    // Drops the open entry, which is empty when the stream ends on a packet's end and unfinished
    // otherwise.
    packets->pop_back();
    // The callers need three headers and some audio, and read byte 28 of the first header.
    return packets->size() >= 4 && (*packets)[0].size() >= 30;
}
}  // namespace

// Lays the same packets out with perPage audio packets to a page; input that cannot be split, or a
// perPage of 0, comes back unchanged.
std::vector<uint8_t> TESTrepageOgg(const std::vector<uint8_t>& ogg, size_t perPage)
{
    std::vector<std::vector<uint8_t>> packets;
    uint64_t lastGranule = 0;
    if (!packetsOf(ogg, &packets, &lastGranule) || perPage < 1) return ogg;
    // Block sizes: the short and the long of the first header; an audio
    // packet's second bit is its mode, and the encoder's mode 1 is long.
    const uint64_t sizes[2] = {1u << (packets[0][28] & 15), 1u << (packets[0][28] >> 4)};
    const uint32_t serial = 0x51F;
    std::vector<uint8_t> out;
    uint32_t seq = 0;
    // The first header stands alone on the page flagged as the stream's start, and audio begins on
    // a fresh page after the other two.
    writePage(out, {packets[0]}, 2, 0, serial, seq++);
    writePage(out, {packets[1], packets[2]}, 0, 0, serial, seq++);
    uint64_t granule = 0, prev = 0;
    for (size_t i = 3; i < packets.size(); i += perPage) {
        const size_t end = std::min(packets.size(), i + perPage);
        for (size_t k = i; k < end; k++) {
            const uint64_t cur = !packets[k].empty() ? sizes[(packets[k][0] >> 1) & 1] : 0;
            // The first packet yields no frames; each later one adds a quarter of both block
            // sizes, so 256 after 2048 adds 512 + 64 = 576.
            if (prev) granule += prev / 4 + cur / 4;
            prev = cur;
        }
        const bool last = end == packets.size();
        // The last page keeps the source's own end position, which may cut the final block short,
        // rather than the computed sum.
        writePage(out, std::vector<std::vector<uint8_t>>(packets.begin() + long(i), packets.begin() + long(end)),
            last ? 4 : 0, last ? lastGranule : granule, serial, seq++);
    }
    return out;
}

// Builds silence of nearly any length by repeating one encoded block, so only a second of sound is
// ever encoded. The result is empty when that second yields too few packets.
std::vector<uint8_t> TESTsilentOgg(int channels, int rate, uint64_t frames)
{
    const std::vector<uint8_t> src = TESTencodeOgg(std::vector<int16_t>(size_t(channels) * rate, 0), channels, rate);
    std::vector<std::vector<uint8_t>> packets;
    uint64_t lastGranule = 0;
    if (!packetsOf(src, &packets, &lastGranule) || packets.size() < 8) return {};
    const uint64_t half = (1u << (packets[0][28] >> 4)) / 2;  // a long block gives this many frames
    // A long block from the middle (an audio packet of mode 1, of the two).
    size_t pick = packets.size() / 2;
    while (pick + 1 < packets.size() && (packets[pick].empty() || (packets[pick][0] & 3) != 2)) pick++;
    const std::vector<uint8_t> block = packets[pick];
    // As many blocks as fit in 255 segments: a block of 20 bytes takes one, so 255 fit, and one of
    // 300 bytes takes two, so 127 fit.
    const uint64_t perPage = 255 / (block.size() / 255 + 1);
    const uint32_t serial = 0x51E;
    std::vector<uint8_t> out;
    uint32_t seq = 0;
    writePage(out, {packets[0]}, 2, 0, serial, seq++);
    writePage(out, {packets[1], packets[2]}, 0, 0, serial, seq++);
    // The length is rounded down to whole half blocks: 48000 frames with a half of 1024 give 46 +
    // 1 = 47 packets, ending at 47104.
    const uint64_t count = frames / half + 1;  // the first packet gives none
    for (uint64_t done = 0; done < count;) {
        const uint64_t n = count - done < perPage ? count - done : perPage;
        done += n;
        writePage(out, std::vector<std::vector<uint8_t>>(size_t(n), block), done == count ? 4 : 0, (done - 1) * half,
            serial, seq++);
    }
    return out;
}
