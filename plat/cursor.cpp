/*
 * Turns cursor file bytes into ARGB images plus a list of timed steps, and shows them through SDL.
 * PLATcursorFromMemory chooses between the animated and the icon parser; both end in the same
 * frames and steps, and need no SDL video. An SDL cursor is made from an image only when that
 * image is first shown, and is then kept with it. PLATsetCursor picks the cursor shown, and
 * PLATcursorAnimate must then be called repeatedly to move it through its steps. The cursor shown
 * is a plain static without a lock, so these calls belong on one thread.
 */
#include "plat/cursor.h"
#include "plat/bytes.h"
#include <SDL.h>
#include <png.h>
#include <cstring>
#include <new>
#include <vector>

namespace {

// Sides are checked against this before pixels are allocated, so one image takes at most 256 x 256
// x 4 bytes.
constexpr int MAX_SIDE = 256;
constexpr int MAX_FRAMES = 256;
constexpr int MAX_STEPS = 4096;

struct CursorImage {
    int w = 0, h = 0, hotX = 0, hotY = 0;
    std::vector<uint32_t> argb;
    // A raw handle made by sdlFor and released only in PLATcursorFree; a copy of the struct would
    // share it.
    SDL_Cursor* sdl = nullptr;
};

}  // namespace

// A parsed cursor, or the system arrow, which leaves frames, seq and jiffies empty. In a parsed
// one seq and jiffies have equal length, at least 1, and each seq value is a valid index into
// frames.
struct PlatCursor {
    int arrow = 0;
    std::vector<CursorImage> frames;
    std::vector<int> seq;  // frame of each step
    std::vector<uint32_t> jiffies;  // length of each step in 1/60 s
    int step = 0;
    uint32_t stepStart = 0;
    // 0 until the first PLATcursorAnimate after the cursor is set; until then stepStart means
    // nothing.
    int started = 0;
    SDL_Cursor* arrowSdl = nullptr;
};

namespace {

PlatCursor arrowCursor;
// Not owned; PLATcursorFree clears it when it frees this cursor.
PlatCursor* shown = nullptr;
int hidden = 0;

// Every chunk of a PNG lies within its bytes. libpng sizes some buffers by
// a chunk's claimed length before it reads the chunk, and its simple reader
// offers no bound of its own, so a claim past the end is refused here.
bool pngChunksFit(const uint8_t* data, size_t size)
{
    ByteReader r = BYTESreader(data, size);
    // The 8-byte signature is stepped over, not compared; after it come chunks of length, type,
    // data and checksum.
    BYTESskip(&r, 8);
    while (BYTESremaining(&r) > 0) {
        uint32_t len = BYTESu32be(&r);
        bool end = BYTEStag(&r, "IEND", 4);
        // Data and the 4-byte checksum. The sum is 64-bit, as a length of 0xFFFFFFFF would wrap to
        // 3 in 32 bits and pass.
        if (!BYTESskip(&r, uint64_t(len) + 4)) return false;
        if (end) break;
    }
    return BYTESok(&r);
}

int decodePng(const uint8_t* data, size_t size, CursorImage* img)
{
    if (!pngChunksFit(data, size)) return 0;
    png_image pi;
    std::memset(&pi, 0, sizeof pi);
    pi.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&pi, data, size)) return 0;
    // The sides are known once reading has begun, so an oversized picture is refused before its
    // buffer exists. Leaving here needs png_image_free, since libpng already holds its read state.
    if (pi.width < 1 || pi.height < 1 || pi.width > MAX_SIDE || pi.height > MAX_SIDE) {
        png_image_free(&pi);
        return 0;
    }
    pi.format = PNG_FORMAT_BGRA;  // bytes B, G, R, A = 0xAARRGGBB little-endian
    img->w = int(pi.width);
    img->h = int(pi.height);
    img->argb.assign(size_t(img->w) * img->h, 0);
    // The row stride counts components, one byte each in this format, hence four per pixel.
    if (!png_image_finish_read(&pi, nullptr, img->argb.data(), img->w * 4, nullptr)) {
        png_image_free(&pi);
        return 0;
    }
    return 1;
}

// A device-independent bitmap with its AND mask, as icon entries hold them.
int decodeDib(const uint8_t* p, uint64_t size, CursorImage* img)
{
    // The data runs: header, colour table of 4 bytes an entry, colour rows, then the 1-bit mask
    // rows. All offsets below are worked out from the header and checked against size before a
    // pixel is read.
    if (size < 40) return 0;
    ByteReader r = BYTESreader(p, size);
    uint32_t hdr = BYTESu32(&r);
    int32_t bw = BYTESi32(&r), bh = BYTESi32(&r);
    BYTESskip(&r, 2);
    uint16_t bpp = BYTESu16(&r);
    uint32_t compression = BYTESu32(&r);
    BYTESskip(&r, 12);
    uint32_t clrUsed = BYTESu32(&r);
    if (!BYTESok(&r)) return 0;
    if (hdr < 40 || hdr > size) return 0;
    if (compression != 0) return 0;
    if (bw < 1 || bw > MAX_SIDE) return 0;
    // The stored height covers colour rows and mask together, so 64 means a picture 32 high.
    // Negating in 64 bits keeps the lowest int32 value from overflowing.
    int64_t fullH = bh < 0 ? -int64_t(bh) : bh;
    int h = int(fullH / 2);
    if (h < 1 || h > MAX_SIDE) return 0;
    bool topDown = bh < 0;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return 0;
    uint64_t colours = 0;
    if (bpp <= 8) {
        // A count of 0 means the full table, such as 256 entries at 8 bits.
        colours = clrUsed ? clrUsed : (1u << bpp);
        if (colours > (1u << bpp)) return 0;
    }
    int w = bw;
    // Rows are padded to 4 bytes: 17 pixels at 24 bits are 51 bytes and take 52, and their mask
    // row takes 4.
    uint64_t xorStride = (uint64_t(w) * bpp + 31) / 32 * 4;
    uint64_t andStride = (uint64_t(w) + 31) / 32 * 4;
    uint64_t palOff = hdr, xorOff = palOff + colours * 4, andOff = xorOff + xorStride * h;
    // Only a 32-bit picture may lack the mask, because its alpha can stand in for it.
    bool hasAnd = andOff + andStride * h <= size;
    if (xorOff + xorStride * h > size) return 0;
    if (!hasAnd && bpp != 32) return 0;

    // The pixels, the colour table and the mask, each read through r.
    auto byteAt = [&r](uint64_t at) {
        BYTESseek(&r, at);
        return BYTESu8(&r);
    };
    // Takes the stored row, not the screen row. Bits run from the highest down: x = 10 is bit 5 of
    // byte 1. Without a mask nothing is masked.
    auto masked = [&](int row, int x) {
        return hasAnd && ((byteAt(andOff + andStride * row + uint64_t(x >> 3)) >> (7 - (x & 7))) & 1);
    };
    img->w = w;
    img->h = h;
    img->argb.assign(size_t(w) * h, 0);
    bool anyAlpha = false;
    for (int y = 0; y < h; y++) {
        // A positive height stores the bottom row first, so at height 32 screen row 0 comes from
        // stored row 31.
        int row = topDown ? y : h - 1 - y;
        uint64_t src = xorOff + xorStride * row;
        for (int x = 0; x < w; x++) {
            uint32_t c = 0;
            if (bpp == 32) {
                BYTESseek(&r, src + uint64_t(x) * 4);
                c = BYTESu32(&r);
                if (c >> 24) anyAlpha = true;
            } else if (bpp == 24) {
                BYTESseek(&r, src + uint64_t(x) * 3);
                uint32_t b = BYTESu8(&r), g = BYTESu8(&r), rd = BYTESu8(&r);
                c = 0xFF000000u | b | (g << 8) | (rd << 16);
            } else {
                // Pixels are packed from the high bits down: at 4 bits, x = 5 is the low half of
                // byte 2.
                uint32_t idx;
                if (bpp == 8) idx = byteAt(src + uint64_t(x));
                else if (bpp == 4) idx = (byteAt(src + uint64_t(x >> 1)) >> ((x & 1) ? 0 : 4)) & 0xF;
                else idx = (byteAt(src + uint64_t(x >> 3)) >> (7 - (x & 7))) & 1;
                // An index past a shortened colour table leaves c at 0, a transparent pixel.
                if (idx < colours) {
                    BYTESseek(&r, palOff + uint64_t(idx) * 4);
                    uint32_t b = BYTESu8(&r), g = BYTESu8(&r), rd = BYTESu8(&r);
                    c = 0xFF000000u | b | (g << 8) | (rd << 16);
                }
            }
            if (bpp != 32 && masked(row, x)) {
                // Screen-inverting pixels have no colour form: show them black.
                c = (c & 0xFFFFFF) ? 0xFF000000u : 0;
            }
            img->argb[size_t(y) * w + x] = c;
        }
    }
    // Alpha that is zero throughout carries no shape, so the mask decides instead. This needs a
    // second pass, as it is known only after the last pixel. With one nonzero alpha the mask is
    // ignored.
    if (bpp == 32 && !anyAlpha) {
        for (int y = 0; y < h; y++) {
            int row = topDown ? y : h - 1 - y;
            for (int x = 0; x < w; x++) {
                uint32_t& c = img->argb[size_t(y) * w + x];
                c = masked(row, x) ? 0 : (c | 0xFF000000u);
            }
        }
    }
    return BYTESok(&r);
}

// An icon directory (cursor type 2 or icon type 1); the first entry is used.
int parseIconDir(const uint8_t* data, uint64_t size, CursorImage* img)
{
    if (size < 6 + 16) return 0;
    ByteReader r = BYTESreader(data, size);
    uint16_t reserved = BYTESu16(&r), type = BYTESu16(&r), count = BYTESu16(&r);
    if (reserved != 0 || (type != 1 && type != 2) || count < 1) return 0;
    // The whole directory must fit, though only its first entry is read.
    if (6 + uint64_t(count) * 16 > size) return 0;
    // The entry's own width and height are passed over; the size comes from the image data.
    BYTESskip(&r, 4);
    uint16_t hotX = BYTESu16(&r), hotY = BYTESu16(&r);
    uint32_t bytes = BYTESu32(&r), offset = BYTESu32(&r);
    if (bytes < 8 || !BYTESseek(&r, offset)) return 0;
    ByteReader body = BYTESsub(&r, bytes);
    if (!BYTESok(&body)) return 0;
    static const uint8_t pngSig[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    ByteReader sig = body;
    int ok = BYTEStag(&sig, pngSig, 8) ? decodePng(body.data, bytes, img) : decodeDib(body.data, bytes, img);
    if (!ok) return 0;
    // In an icon these two fields hold planes and bit depth, so its hot spot stays at 0, 0.
    if (type == 2) {
        img->hotX = hotX;
        img->hotY = hotY;
    }
    // SDL refuses a hot spot outside the picture, so 40 on a width of 32 becomes 31.
    if (img->hotX >= img->w) img->hotX = img->w - 1;
    if (img->hotY >= img->h) img->hotY = img->h - 1;
    return 1;
}

bool tagIs(const uint8_t* p, const char* tag) { return std::memcmp(p, tag, 4) == 0; }

// Walks the RIFF chunks, collecting header, rates, order and frames, and builds the steps only
// afterwards, so the chunks may come in a different order. On failure c may be partly filled; the
// caller frees it.
int parseAni(const uint8_t* data, uint64_t size, PlatCursor* c)
{
    ByteReader head = BYTESreader(data, size);
    BYTESskip(&head, 4);
    // The RIFF size leaves out its own first 8 bytes. One that claims more than the data is cut
    // back to it.
    uint64_t end = 8 + uint64_t(BYTESu32(&head));
    if (end > size) end = size;
    uint32_t steps = 0, defRate = 0, flags = 0;
    bool haveHeader = false;
    std::vector<uint32_t> rates, seq;
    ByteReader r = BYTESreader(data, end);
    BYTESseek(&r, 12);
    while (BYTESremaining(&r) >= 8) {
        const uint8_t* tag = BYTESbytes(&r, 4);
        uint64_t len = BYTESu32(&r);
        ByteReader body = BYTESsub(&r, len);
        if (!BYTESok(&body)) return 0;
        if (tagIs(tag, "anih")) {
            if (len < 36) return 0;
            // Of the header only the step count at 8, the default rate at 28 and the flags at 32
            // are used; frames are counted as they are read.
            BYTESseek(&body, 8);
            steps = BYTESu32(&body);
            BYTESseek(&body, 28);
            defRate = BYTESu32(&body);
            flags = BYTESu32(&body);
            haveHeader = true;
        } else if (tagIs(tag, "rate") || tagIs(tag, "seq ")) {
            std::vector<uint32_t>& v = tagIs(tag, "rate") ? rates : seq;
            // A repeated chunk replaces the earlier one, and entries past MAX_STEPS are dropped.
            v.clear();
            while (BYTESremaining(&body) >= 4 && v.size() < size_t(MAX_STEPS)) v.push_back(BYTESu32(&body));
        } else if (tagIs(tag, "LIST") && BYTEStag(&body, "fram", 4)) {
            while (BYTESremaining(&body) >= 8) {
                const uint8_t* sub = BYTESbytes(&body, 4);
                uint64_t slen = BYTESu32(&body);
                ByteReader part = BYTESsub(&body, slen);
                if (!BYTESok(&part)) return 0;
                if (tagIs(sub, "icon")) {
                    if (c->frames.size() >= size_t(MAX_FRAMES)) return 0;
                    CursorImage img;
                    if (!parseIconDir(part.data, slen, &img)) return 0;
                    c->frames.push_back(std::move(img));
                }
                // RIFF pads chunks to even length, and the pad byte is not in the length: 5 bytes
                // of data take 6.
                if (slen & 1) BYTESskip(&body, 1);
            }
        }
        if (len & 1) BYTESskip(&r, 1);
    }
    // Frames that are raw bitmaps, not icons, are not read.
    if (!haveHeader || !(flags & 1) || c->frames.empty()) return 0;
    int frames = int(c->frames.size());
    // Without flag 2 an order chunk is ignored and the frames play as stored.
    if (!(flags & 2)) seq.clear();
    if (steps == 0 || steps > uint32_t(MAX_STEPS)) steps = seq.empty() ? uint32_t(frames) : uint32_t(seq.size());
    for (uint32_t s = 0; s < steps; s++) {
        int f;
        if (!seq.empty()) {
            if (s >= seq.size() || seq[s] >= uint32_t(frames)) return 0;
            f = int(seq[s]);
        } else {
            // Wraps when there are more steps than frames: 3 frames and 5 steps give 0, 1, 2, 0,
            // 1.
            f = int(s % uint32_t(frames));
        }
        uint32_t rt = s < rates.size() ? rates[s] : defRate;
        c->seq.push_back(f);
        c->jiffies.push_back(rt ? rt : 1);  // a zero rate would never move on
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
    // After a failed creation this stays null, so the next showing tries again.
    if (!img.sdl) {
        // The surface borrows the pixels of argb without copying, so it must be freed before they
        // go.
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
    // When no SDL cursor can be made, the one set before stays and the pointer is still enabled.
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
    ByteReader r = BYTESreader(data, size);
    bool riff = BYTEStag(&r, "RIFF", 4);
    BYTESskip(&r, 4);
    if (riff && BYTEStag(&r, "ACON", 4)) {
        ok = parseAni(data, size, c);
    } else {
        CursorImage img;
        ok = parseIconDir(data, size, &img);
        if (ok) {
            c->frames.push_back(std::move(img));
            // One step only, which PLATcursorAnimate skips, so its length is never used.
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
    // Clearing shown keeps PLATcursorAnimate from reading the freed cursor.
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
    // Setting the cursor already shown keeps its place in the animation. Hiding clears shown, so
    // showing the same cursor after that starts again at step 0.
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
    // The first call only starts the clock, so step 0 gets its full time however late that call
    // comes.
    if (!c->started) {
        c->started = 1;
        c->stepStart = now;
        return;
    }
    int before = c->step;
    // Bounded: a long pause moves on at most one round of the steps.
    for (size_t i = 0; i < c->seq.size(); i++) {
        // Sixtieths of a second to milliseconds, rounded up: 1 gives 17, 10 gives 167.
        uint32_t len = uint32_t((uint64_t(c->jiffies[size_t(c->step)]) * 1000 + 59) / 60);
        // The unsigned difference stays right when the millisecond counter wraps past zero.
        if (now - c->stepStart < len) break;
        // Advancing by the step's length rather than to now carries the remainder over, so late
        // calls do not slow the animation.
        c->stepStart += len;
        c->step = (c->step + 1) % int(c->seq.size());
    }
    if (now - c->stepStart > 60000) c->stepStart = now;
    // Neighbouring steps may name the same frame; SDL is called only when the image changes.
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

// Returns 0 for a missing frame too, which a transparent pixel may equal.
uint32_t PLATcursorPixel(const PlatCursor* c, int n, int x, int y)
{
    if (!c || n < 0 || n >= int(c->frames.size())) return 0;
    const CursorImage& img = c->frames[size_t(n)];
    if (x < 0 || y < 0 || x >= img.w || y >= img.h) return 0;
    return img.argb[size_t(y) * img.w + x];
}
