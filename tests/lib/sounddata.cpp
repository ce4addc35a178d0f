#include "lib/sounddata.h"
#include "plat/encode.h"
#include <cstdio>
#include <cstring>
#include <vorbis/vorbisfile.h>

std::vector<uint8_t> TESTencodeOgg(const std::vector<int16_t>& pcm, int channels, int rate, float quality, int serial)
{
    return PLATencodeOgg(pcm, channels, rate, quality, serial);
}

namespace {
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
    return want;
}

int memorySeek(void* src, ogg_int64_t offset, int whence)
{
    MemoryFile* m = static_cast<MemoryFile*>(src);
    const int64_t size = int64_t(m->data->size());
    const int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(m->pos) : size;
    const int64_t p = base + offset;
    if (p < 0 || p > size)
        return -1;
    m->pos = size_t(p);
    return 0;
}

long memoryTell(void* src) { return long(static_cast<MemoryFile*>(src)->pos); }
}  // namespace

long TESTdecodeOgg(const std::vector<uint8_t>& ogg, std::vector<int16_t>* out, int* channels)
{
    MemoryFile src{&ogg, 0};
    OggVorbis_File vf;
    const ov_callbacks cb = {memoryRead, memorySeek, nullptr, memoryTell};
    if (ov_open_callbacks(&src, &vf, nullptr, 0, cb) < 0)
        return -1;
    if (channels)
        *channels = ov_info(&vf, -1)->channels;
    char buf[8192];
    int section = 0;
    long total = 0, n;
    while ((n = ov_read(&vf, buf, sizeof buf, 0, 2, 1, &section)) != 0) {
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
