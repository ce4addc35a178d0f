#include "plat/cursor.h"
#include <SDL.h>
#include <png.h>
#include <cstring>
#include <new>
#include <vector>

namespace {

constexpr int MAX_SIDE = 256;
constexpr int MAX_FRAMES = 256;
constexpr int MAX_STEPS = 4096;

struct CursorImage {
    int w = 0, h = 0, hotX = 0, hotY = 0;
    std::vector<uint32_t> argb;
    SDL_Cursor* sdl = nullptr;
};

}  // namespace

struct PlatCursor {
    int arrow = 0;
    std::vector<CursorImage> frames;
    std::vector<int> seq;  // frame of each step
    std::vector<uint32_t> jiffies;  // length of each step in 1/60 s
    int step = 0;
    uint32_t stepStart = 0;
    int started = 0;
    SDL_Cursor* arrowSdl = nullptr;
};

namespace {

PlatCursor arrowCursor;
PlatCursor* shown = nullptr;
int hidden = 0;

uint16_t rd16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t rd32(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24); }

int decodePng(const uint8_t* data, size_t size, CursorImage* img)
{
    png_image pi;
    std::memset(&pi, 0, sizeof pi);
    pi.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&pi, data, size)) return 0;
    if (pi.width < 1 || pi.height < 1 || pi.width > MAX_SIDE || pi.height > MAX_SIDE) {
        png_image_free(&pi);
        return 0;
    }
    pi.format = PNG_FORMAT_BGRA;  // bytes B, G, R, A = 0xAARRGGBB little-endian
    img->w = int(pi.width);
    img->h = int(pi.height);
    img->argb.assign(size_t(img->w) * img->h, 0);
    if (!png_image_finish_read(&pi, nullptr, img->argb.data(), img->w * 4, nullptr)) {
        png_image_free(&pi);
        return 0;
    }
    return 1;
}

// A device-independent bitmap with its AND mask, as icon entries hold them.
int decodeDib(const uint8_t* p, uint64_t size, CursorImage* img)
{
    if (size < 40) return 0;
    uint32_t hdr = rd32(p);
    if (hdr < 40 || hdr > size) return 0;
    int32_t bw = int32_t(rd32(p + 4)), bh = int32_t(rd32(p + 8));
    uint16_t bpp = rd16(p + 14);
    uint32_t compression = rd32(p + 16), clrUsed = rd32(p + 32);
    if (compression != 0) return 0;
    if (bw < 1 || bw > MAX_SIDE) return 0;
    int64_t fullH = bh < 0 ? -int64_t(bh) : bh;
    int h = int(fullH / 2);
    if (h < 1 || h > MAX_SIDE) return 0;
    bool topDown = bh < 0;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return 0;
    uint64_t colours = 0;
    if (bpp <= 8) {
        colours = clrUsed ? clrUsed : (1u << bpp);
        if (colours > (1u << bpp)) return 0;
    }
    int w = bw;
    uint64_t xorStride = (uint64_t(w) * bpp + 31) / 32 * 4;
    uint64_t andStride = (uint64_t(w) + 31) / 32 * 4;
    uint64_t palOff = hdr, xorOff = palOff + colours * 4, andOff = xorOff + xorStride * h;
    bool hasAnd = andOff + andStride * h <= size;
    if (xorOff + xorStride * h > size) return 0;
    if (!hasAnd && bpp != 32) return 0;

    img->w = w;
    img->h = h;
    img->argb.assign(size_t(w) * h, 0);
    bool anyAlpha = false;
    for (int y = 0; y < h; y++) {
        int row = topDown ? y : h - 1 - y;
        const uint8_t* src = p + xorOff + xorStride * row;
        const uint8_t* mask = hasAnd ? p + andOff + andStride * row : nullptr;
        for (int x = 0; x < w; x++) {
            uint32_t c = 0;
            if (bpp == 32) {
                c = rd32(src + x * 4);
                if (c >> 24) anyAlpha = true;
            } else if (bpp == 24) {
                c = 0xFF000000u | src[x * 3] | (src[x * 3 + 1] << 8) | (uint32_t(src[x * 3 + 2]) << 16);
            } else {
                uint32_t idx;
                if (bpp == 8) idx = src[x];
                else if (bpp == 4) idx = (src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
                else idx = (src[x >> 3] >> (7 - (x & 7))) & 1;
                if (idx < colours) {
                    const uint8_t* e = p + palOff + idx * 4;
                    c = 0xFF000000u | e[0] | (e[1] << 8) | (uint32_t(e[2]) << 16);
                }
            }
            bool transparent = mask && ((mask[x >> 3] >> (7 - (x & 7))) & 1);
            if (bpp != 32 && transparent) {
                // Screen-inverting pixels have no colour form: show them black.
                c = (c & 0xFFFFFF) ? 0xFF000000u : 0;
            }
            img->argb[size_t(y) * w + x] = c;
        }
    }
    if (bpp == 32 && !anyAlpha) {
        for (int y = 0; y < h; y++) {
            int row = topDown ? y : h - 1 - y;
            const uint8_t* mask = hasAnd ? p + andOff + andStride * row : nullptr;
            for (int x = 0; x < w; x++) {
                bool transparent = mask && ((mask[x >> 3] >> (7 - (x & 7))) & 1);
                uint32_t& c = img->argb[size_t(y) * w + x];
                c = transparent ? 0 : (c | 0xFF000000u);
            }
        }
    }
    return 1;
}

// An icon directory (cursor type 2 or icon type 1); the first entry is used.
int parseIconDir(const uint8_t* data, uint64_t size, CursorImage* img)
{
    if (size < 6 + 16) return 0;
    uint16_t reserved = rd16(data), type = rd16(data + 2), count = rd16(data + 4);
    if (reserved != 0 || (type != 1 && type != 2) || count < 1) return 0;
    if (6 + uint64_t(count) * 16 > size) return 0;
    const uint8_t* e = data + 6;
    uint32_t bytes = rd32(e + 8), offset = rd32(e + 12);
    if (uint64_t(offset) + bytes > size || bytes < 8) return 0;
    const uint8_t* p = data + offset;
    static const uint8_t pngSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    int ok = std::memcmp(p, pngSig, 8) == 0 ? decodePng(p, bytes, img) : decodeDib(p, bytes, img);
    if (!ok) return 0;
    if (type == 2) {
        img->hotX = rd16(e + 4);
        img->hotY = rd16(e + 6);
    }
    if (img->hotX >= img->w) img->hotX = img->w - 1;
    if (img->hotY >= img->h) img->hotY = img->h - 1;
    return 1;
}

bool tagIs(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

int parseAni(const uint8_t* data, uint64_t size, PlatCursor* c)
{
    uint64_t end = 8 + uint64_t(rd32(data + 4));
    if (end > size) end = size;
    uint32_t steps = 0, defRate = 0, flags = 0;
    bool haveHeader = false;
    std::vector<uint32_t> rates, seq;
    uint64_t pos = 12;
    while (pos + 8 <= end) {
        const uint8_t* ck = data + pos;
        uint64_t len = rd32(ck + 4);
        uint64_t body = pos + 8;
        if (body + len > end) return 0;
        if (tagIs(ck, "anih")) {
            if (len < 36) return 0;
            steps = rd32(ck + 8 + 8);
            defRate = rd32(ck + 8 + 28);
            flags = rd32(ck + 8 + 32);
            haveHeader = true;
        } else if (tagIs(ck, "rate") || tagIs(ck, "seq ")) {
            std::vector<uint32_t>& v = tagIs(ck, "rate") ? rates : seq;
            v.clear();
            for (uint64_t i = 0; i + 4 <= len && v.size() < size_t(MAX_STEPS); i += 4) v.push_back(rd32(data + body + i));
        } else if (tagIs(ck, "LIST") && len >= 4 && tagIs(data + body, "fram")) {
            uint64_t sp = body + 4, send = body + len;
            while (sp + 8 <= send) {
                uint64_t slen = rd32(data + sp + 4);
                if (sp + 8 + slen > send) return 0;
                if (tagIs(data + sp, "icon")) {
                    if (c->frames.size() >= size_t(MAX_FRAMES)) return 0;
                    CursorImage img;
                    if (!parseIconDir(data + sp + 8, slen, &img)) return 0;
                    c->frames.push_back(std::move(img));
                }
                sp += 8 + slen + (slen & 1);
            }
        }
        pos = body + len + (len & 1);
    }
    // Frames that are raw bitmaps, not icons, are not read.
    if (!haveHeader || !(flags & 1) || c->frames.empty()) return 0;
    int frames = int(c->frames.size());
    if (!(flags & 2)) seq.clear();
    if (steps == 0 || steps > uint32_t(MAX_STEPS)) steps = seq.empty() ? uint32_t(frames) : uint32_t(seq.size());
    for (uint32_t s = 0; s < steps; s++) {
        int f;
        if (!seq.empty()) {
            if (s >= seq.size() || seq[s] >= uint32_t(frames)) return 0;
            f = int(seq[s]);
        } else {
            f = int(s % uint32_t(frames));
        }
        uint32_t r = s < rates.size() ? rates[s] : defRate;
        c->seq.push_back(f);
        c->jiffies.push_back(r ? r : 1);  // a zero rate would never move on
    }
    return 1;
}

SDL_Cursor* sdlFor(PlatCursor* c)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return nullptr;
    if (c->arrow) {
        if (!c->arrowSdl) c->arrowSdl = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
        return c->arrowSdl;
    }
    if (c->seq.empty()) return nullptr;
    CursorImage& img = c->frames[size_t(c->seq[size_t(c->step)])];
    if (!img.sdl) {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(img.argb.data(), img.w, img.h, 32, img.w * 4,
                                                            SDL_PIXELFORMAT_ARGB8888);
        if (s) {
            img.sdl = SDL_CreateColorCursor(s, img.hotX, img.hotY);
            SDL_FreeSurface(s);
        }
    }
    return img.sdl;
}

void showSdl(PlatCursor* c)
{
    if (!SDL_WasInit(SDL_INIT_VIDEO)) return;
    if (!c) {
        SDL_ShowCursor(SDL_DISABLE);
        return;
    }
    if (SDL_Cursor* s = sdlFor(c)) SDL_SetCursor(s);
    SDL_ShowCursor(SDL_ENABLE);
}

}  // namespace

PlatCursor* PLATcursorFromMemory(const uint8_t* data, size_t size)
{
    if (!data || size < 12) return nullptr;
    PlatCursor* c = new (std::nothrow) PlatCursor;
    if (!c) return nullptr;
    int ok;
    if (tagIs(data, "RIFF") && tagIs(data + 8, "ACON")) {
        ok = parseAni(data, size, c);
    } else {
        CursorImage img;
        ok = parseIconDir(data, size, &img);
        if (ok) {
            c->frames.push_back(std::move(img));
            c->seq.push_back(0);
            c->jiffies.push_back(1);
        }
    }
    if (!ok) {
        PLATcursorFree(c);
        return nullptr;
    }
    return c;
}

PlatCursor* PLATcursorArrow()
{
    arrowCursor.arrow = 1;
    return &arrowCursor;
}

void PLATcursorFree(PlatCursor* c)
{
    if (!c || c == &arrowCursor) return;
    if (shown == c) {
        shown = nullptr;
        if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_SetCursor(SDL_GetDefaultCursor());
    }
    if (SDL_WasInit(SDL_INIT_VIDEO))
        for (CursorImage& img : c->frames)
            if (img.sdl) SDL_FreeCursor(img.sdl);
    delete c;
}

void PLATsetCursor(PlatCursor* c)
{
    if (c != shown && c) {
        c->step = 0;
        c->started = 0;
    }
    shown = c;
    hidden = c ? 0 : 1;
    showSdl(c);
}

PlatCursor* PLATcurrentCursor() { return shown; }

void PLATcursorAnimate(uint32_t now)
{
    PlatCursor* c = shown;
    if (!c || c->arrow || c->seq.size() < 2) return;
    if (!c->started) {
        c->started = 1;
        c->stepStart = now;
        return;
    }
    int before = c->step;
    // Bounded: a long pause moves on at most one round of the steps.
    for (size_t i = 0; i < c->seq.size(); i++) {
        uint32_t len = uint32_t((uint64_t(c->jiffies[size_t(c->step)]) * 1000 + 59) / 60);
        if (now - c->stepStart < len) break;
        c->stepStart += len;
        c->step = (c->step + 1) % int(c->seq.size());
    }
    if (now - c->stepStart > 60000) c->stepStart = now;
    if (c->step != before && c->seq[size_t(c->step)] != c->seq[size_t(before)]) showSdl(c);
}

int PLATcursorIsArrow(const PlatCursor* c) { return c && c->arrow; }
int PLATcursorFrameCount(const PlatCursor* c) { return c ? int(c->frames.size()) : 0; }
int PLATcursorStepCount(const PlatCursor* c) { return c ? int(c->seq.size()) : 0; }

int PLATcursorCurrentFrame(const PlatCursor* c)
{
    if (!c || c->seq.empty()) return 0;
    return c->seq[size_t(c->step)];
}

int PLATcursorFrameInfo(const PlatCursor* c, int n, int* width, int* height, int* hotX, int* hotY)
{
    if (!c || n < 0 || n >= int(c->frames.size())) return 0;
    const CursorImage& img = c->frames[size_t(n)];
    if (width) *width = img.w;
    if (height) *height = img.h;
    if (hotX) *hotX = img.hotX;
    if (hotY) *hotY = img.hotY;
    return 1;
}

uint32_t PLATcursorPixel(const PlatCursor* c, int n, int x, int y)
{
    if (!c || n < 0 || n >= int(c->frames.size())) return 0;
    const CursorImage& img = c->frames[size_t(n)];
    if (x < 0 || y < 0 || x >= img.w || y >= img.h) return 0;
    return img.argb[size_t(y) * img.w + x];
}
