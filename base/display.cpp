#include "base/display.h"
#include "base/movie.h"
#include <png.h>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#include "base/loader.h"
#include "base/pacing.h"
#include "base/piccache.h"
#include "base/surface.h"
#include "plat/video.h"

DisplayStateRec DisplayState;
int drawAll = 0;
int drawSuspend = 0;
int overlaysOff = 0;
void (*DXGLrestartHook)() = nullptr;
int displayLost = 0;
int32_t screenOffsetX = 0, screenOffsetY = 0;
int32_t displayPresentCount = 0;

namespace {
int displayFlags = 0;
int surfacesSaved = 0;
int restoring = 0;
// Records of the fixed surfaces 1000..1007 kept across a switch.
SurfRec saveArea[8];
bool saveAreaUsed[8];

inline bool emptyRect(const SurfRect& r) { return r.x2 <= r.x1 || r.y2 <= r.y1; }

// Copies as many whole rows as both blocks hold.
void copyRows(uint8_t* dst, int dstPitch, int dstH, const uint8_t* src, int srcPitch, int srcH,
    int rowBytes)
{
    int rows = std::min(dstH, srcH);
    for (int y = 0; y < rows; y++)
        std::memcpy(dst + int64_t(y) * dstPitch, src + int64_t(y) * srcPitch, size_t(rowBytes));
}

// Whether the 32 pixels at s and d are the same: one test of all their
// bytes at once, where a call per block costs more than the compare.
inline bool sameBlock(const uint32_t* s, const uint32_t* d)
{
#if defined(__SSE2__)
    __m128i x = _mm_setzero_si128();
    for (int k = 0; k < 32; k += 4)
        x = _mm_or_si128(x, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k)),
                                _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + k))));
    return _mm_movemask_epi8(_mm_cmpeq_epi8(x, _mm_setzero_si128())) == 0xFFFF;
#else
    return std::memcmp(s, d, 32 * 4) == 0;
#endif
}

// Copies the pixels of r that differ from the primary into it, band by band,
// and appends the changed part of each band (x, y, w, h) to out.
void copyChanged(SurfRec* prim, const SurfRec* pg, const SurfRect& r, std::vector<int>* out)
{
    constexpr int BAND = 16;
    for (int y0 = r.y1; y0 < r.y2; y0 += BAND) {
        const int y1 = std::min(y0 + BAND, r.y2);
        int bx1 = r.x2, bx2 = r.x1, by1 = y1, by2 = y0;
        for (int y = y0; y < y1; y++) {
            const uint32_t* s = reinterpret_cast<const uint32_t*>(pg->pixels + int64_t(y) * pg->pitch);
            uint32_t* d = reinterpret_cast<uint32_t*>(prim->pixels + int64_t(y) * prim->pitch);
            // Blocks of 32 pixels from either end, then pixels within the block.
            constexpr int BLOCK = 32;  // as sameBlock
            int a = r.x1, b = r.x2;
            while (b - a >= BLOCK && sameBlock(s + a, d + a))
                a += BLOCK;
            while (a < b && s[a] == d[a])
                a++;
            if (a == b)
                continue;
            while (b - a >= BLOCK && sameBlock(s + b - BLOCK, d + b - BLOCK))
                b -= BLOCK;
            while (s[b - 1] == d[b - 1])
                b--;
            std::memcpy(d + a, s + a, size_t(b - a) * 4);
            bx1 = std::min(bx1, a);
            bx2 = std::max(bx2, b);
            by1 = std::min(by1, y);
            by2 = y + 1;
        }
        if (bx2 > bx1)
            out->insert(out->end(), {bx1, by1, bx2 - bx1, by2 - by1});
    }
}
}  // namespace

int DXGLcreateDevice(WinHandle window, int flags)
{
    DXGLreleaseDevice();
    std::memset(&DisplayState, 0, sizeof DisplayState);
    DisplayState.window = window;
    DisplayState.flags = uint32_t(flags);
    DisplayState.chosenMode = -1;
    DisplayState.ready = 1;
    const int32_t* p = PicCacheState.prm;
    DXGLsetCacheBudget(p[0], p[1], p[2], p[3], p[4]);
    return 1;
}

int DXGLsetDisplayMode(int width, int height, int bpp)
{
    if (!DisplayState.ready || width <= 0 || height <= 0 || width > SURF_MAX_SIDE ||
        height > SURF_MAX_SIDE)
        return 0;
    // The window itself goes full screen through the window switches; every
    // picture is 32-bit memory, so any depth is served.
    DisplayState.chosenMode = (DisplayState.flags & 0x4) ? 0 : -1;
    DisplayState.width = width;
    DisplayState.height = height;
    DisplayState.bitsPerPixel = bpp;
    return 1;
}

int DXGLcreateBackBuffers(int width, int height)
{
    DXGLfreeSurf(SURF_BRIDGE);
    DXGLfreeSurf(SURF_PAGE1);
    DXGLfreeSurf(SURF_PAGE0);
    if (!DXGLcreateSurf(SURF_PAGE0, width, height, int(SURF_KIND_DIB)) ||
        !DXGLcreateSurf(SURF_PAGE1, width, height, int(SURF_KIND_DIB)))
        return 0;
    if (DisplayState.bridge) {
        SurfRec* b = DXGLcreateSurfRec(width, height, SURF_KIND_WANT_DDRAW);
        if (!b)
            return 0;
        SurfTable[SURF_BRIDGE] = b;
    }
    return 1;
}

int DXGLcreatePrimary(int width, int height)
{
    for (int attempt = 0; attempt < 2; attempt++) {
        if (attempt)
            DisplayState.flags |= 0x8;
        DXGLfreeSurf(SURF_PRIMARY);
        SurfRec* prim = DXGLcreateSurfRec(width, height, SURF_KIND_WANT_DDRAW);
        if (!prim)
            continue;
        SurfTable[SURF_PRIMARY] = prim;
        DisplayState.bridge = 1;
        if (!DXGLcreateBackBuffers(width, height)) {
            DXGLfreeSurf(SURF_PRIMARY);
            continue;
        }
        // No window or no renderer leaves the output off; presents then only
        // update the primary, which is what headless runs need.
        if (!PLATvideoOpen(PLATsdlWindow(DisplayState.window), width, height))
            return 0;
        return 1;
    }
    return 0;
}

int DXGLreleaseDevice()
{
    DXGLclearCache();
    if (!restoring) {
        for (int id = 0; id <= SURF_SCRIPT_LAST; id++)
            DXGLfreeSurf(id);
        DXGLfreeSurf(SURF_SPARE0);
        DXGLfreeSurf(SURF_SPARE1);
    }
    DXGLfreeSurf(SURF_BRIDGE);
    DXGLfreeSurf(SURF_PAGE1);
    DXGLfreeSurf(SURF_PAGE0);
    DXGLfreeSurf(SURF_PRIMARY);
    PLATvideoClose();
    DisplayState.ready = 0;
    return 1;
}

int DXGLinitDisplay(WinHandle window, int width, int height, int bpp, int flags)
{
    displayFlags = flags;
    DXGLreleaseDevice();
    if (!DXGLcreateDevice(window, flags))
        return 0;
    if (!DXGLsetDisplayMode(width, height, bpp))
        return 0;
    return DXGLcreatePrimary(width, height);
}

int DXGLshutdownDisplay()
{
    return DXGLreleaseDevice();
}

int DXGLbackupSurf(int id)
{
    if (!DXGLisSurfValid(id))
        return 0;
    SurfRec* r = SurfTable[id];
    if (r->flags & SURF_KIND_HEAP)
        return 1;
    // The pixels are heap memory already: the block itself is the backup.
    std::free(r->backup);
    r->backup = r->pixels;
    r->pixels = nullptr;
    return 1;
}

int DXGLrestoreSurf(int id)
{
    SurfRec* r = DXGLgetSurf(id);
    if (!r)
        return 0;
    if (r->flags & SURF_KIND_HEAP)
        return 1;
    if (!r->backup)
        return 0;
    std::free(r->pixels);
    r->pixels = r->backup;
    r->backup = nullptr;
    return 1;
}

int DXGLsaveSurfaces()
{
    if (surfacesSaved)
        return 0;
    DXGLpauseLoader(1);
    for (int id = 0; id <= SURF_SCRIPT_LAST; id++)
        DXGLbackupSurf(id);
    for (int i = 0; i < 8; i++) {
        int id = SURF_PRIMARY + i;
        saveAreaUsed[i] = false;
        std::memset(&saveArea[i], 0, sizeof saveArea[i]);
        if (id == SURF_PRIMARY || id == SURF_PAGE1 || id == SURF_BRIDGE || !SurfTable[id])
            continue;
        SurfRec* r = SurfTable[id];
        // Keep the pixels whatever the kind: the record itself goes with the device.
        if (r->pixels) {
            std::free(r->backup);
            r->backup = r->pixels;
            r->pixels = nullptr;
        }
        saveArea[i] = *r;
        saveArea[i].runMap = nullptr;
        saveArea[i].weighed = nullptr;
        saveArea[i].cellTable = nullptr;
        saveArea[i].cellTableFlags = 0;
        saveAreaUsed[i] = saveArea[i].backup != nullptr;
        r->backup = nullptr;
    }
    surfacesSaved = 1;
    return 1;
}

int DXGLresetDisplay(WinHandle window, int width, int height, int bpp, int flags)
{
    if (!surfacesSaved)
        return 0;
    restoring = 1;
    // A device that fails here shows as a lost display at the next present.
    DXGLinitDisplay(window, width, height, bpp, flags);
    // The chips' camera lives in the scene; it is applied to the new device.
    if (DXGLrestartHook)
        DXGLrestartHook();
    restoring = 0;
    return 1;
}

int DXGLrestoreSurfaces()
{
    if (!surfacesSaved)
        return 0;
    for (int id = 0; id <= SURF_SCRIPT_LAST; id++)
        DXGLrestoreSurf(id);
    for (int i = 0; i < 8; i++) {
        if (!saveAreaUsed[i])
            continue;
        SurfRec& kept = saveArea[i];
        SurfRec* r = SurfTable[SURF_PRIMARY + i];
        if (r && !r->pixels && r->width == kept.width && r->height == kept.height) {
            // The same record came through (the device does not own it): hand the block back.
            r->pixels = kept.backup;
            kept.backup = nullptr;
        } else if (r && r->pixels) {
            DXGLwroteSurfRec(r);
            copyRows(r->pixels, r->pitch, r->height, kept.backup, kept.pitch, kept.height,
                std::min(r->width, kept.width) * 4);
        }
        std::free(kept.backup);
        kept.backup = nullptr;
        saveAreaUsed[i] = false;
    }
    DXGLpauseLoader(0);
    surfacesSaved = 0;
    return 1;
}

int DXGLchangeMode(WinHandle window, int width, int height, int bpp, int flags)
{
    displayFlags = flags;
    DXGLsaveSurfaces();
    DXGLresetDisplay(window, width, height, bpp, flags);
    DXGLrestoreSurfaces();
    return 1;
}

int DXGLgetDisplayFlags() { return displayFlags; }
void DXGLsetDisplayFlags(int flags) { displayFlags = flags; }
int DXGLisRestoring() { return restoring; }

int DXGLpresent(int page, const SurfRect* rects, int count)
{
    if (drawSuspend && !MOVwindowShown())
        return 0;
    int pageId = SURF_PAGE0 + page;
    if (page < 0 || page > 1 || !DXGLisSurfValid(SURF_PRIMARY) || !DXGLisSurfValid(pageId)) {
        displayLost = 1;
        return 0;
    }
    // Movie windows lie over the page; with one shown the whole page goes out.
    if (MOVdrawWindows(pageId) > 0)
        rects = nullptr;
    SurfRec* prim = SurfTable[SURF_PRIMARY];
    SurfRec* pg = SurfTable[pageId];
    DXGLwroteSurfRec(prim);
    DXGLlockSurf(SURF_PRIMARY, 0);
    DXGLlockSurf(pageId, 0);
    const int W = pg->width, H = pg->height;
    const int sx = screenOffsetX, sy = screenOffsetY;

    SurfRect box = {0, 0, 0, 0};
    const bool haveBox = rects != nullptr;
    if (haveBox) {
        box = rects[0];
        for (int i = 1; i < count; i++) {
            box.x1 = std::min(box.x1, rects[i].x1);
            box.y1 = std::min(box.y1, rects[i].y1);
            box.x2 = std::max(box.x2, rects[i].x2);
            box.y2 = std::max(box.y2, rects[i].y2);
        }
    }

    // Unshifted, the page goes out as the rows and columns that differ from
    // what the screen already shows; nothing at all when no pixel changed.
    if (sx == 0 && sy == 0 && W == prim->width && H == prim->height) {
        SurfRect r = haveBox ? box : SurfRect{0, 0, W, H};
        r.x1 = std::max(r.x1, 0);
        r.y1 = std::max(r.y1, 0);
        r.x2 = std::min(r.x2, W);
        r.y2 = std::min(r.y2, H);
        if (emptyRect(r))
            return 1;
        std::vector<int> sent;
        copyChanged(prim, pg, r, &sent);
        if (!PLATvideoShowRects(prim->pixels, prim->pitch, sent.data(), int(sent.size() / 4),
                framePacing.waitVBlank ? 1 : 0)) {
            displayLost = 1;
            return 0;
        }
        displayPresentCount++;
        return 1;
    }

    // Main area: the page moved by the screen offset.
    SurfRect src = {std::max(-sx, 0), std::max(-sy, 0), W - std::max(sx, 0), H - std::max(sy, 0)};
    if (!emptyRect(src)) {
        SurfRect dst = {src.x1 + sx, src.y1 + sy, src.x2 + sx, src.y2 + sy};
        if (haveBox && (!DXGLclipRects(&dst, &src, &box) || !DXGLclipRects(&src, &dst, &box)))
            return 1;
        // The primary has the display size; a page of another size is cut to it.
        SurfRect pb = {0, 0, prim->width, prim->height};
        if (DXGLclipRects(&src, &dst, &pb)) {
            int rowBytes = (dst.x2 - dst.x1) * 4;
            for (int y = 0; y < dst.y2 - dst.y1; y++)
                std::memcpy(prim->pixels + int64_t(dst.y1 + y) * prim->pitch + int64_t(dst.x1) * 4,
                    pg->pixels + int64_t(src.y1 + y) * pg->pitch + int64_t(src.x1) * 4,
                    size_t(rowBytes));
        }
    }

    // The strips the moved page leaves uncovered are black.
    auto strip = [&](SurfRect r) {
        if (emptyRect(r))
            return;
        if (haveBox) {
            SurfRect unused = r;
            if (!DXGLclipRects(&unused, &r, &box))
                return;
        }
        DXGLfillRect(SURF_PRIMARY, &r, 0);
    };
    SurfRect cols = {0, 0, 0, 0}, rows = {0, 0, 0, 0};
    if (sx != 0) {
        cols = sx > 0 ? SurfRect{0, 0, sx, 0} : SurfRect{W + sx, 0, W, 0};
        SurfRect r = cols;
        r.y1 = sy >= 0 ? sy : 0;
        r.y2 = sy >= 0 ? H : H + sy;
        strip(r);
    }
    if (sy != 0) {
        rows = sy > 0 ? SurfRect{0, 0, 0, sy} : SurfRect{0, H + sy, 0, H};
        SurfRect r = rows;
        r.x1 = sx >= 0 ? sx : 0;
        r.x2 = sx >= 0 ? W : W + sx;
        strip(r);
    }
    if (sx != 0 && sy != 0)
        strip(SurfRect{cols.x1, rows.y1, cols.x2, rows.y2});

    // Only the box (or the whole screen) goes out to the window.
    SurfRect up = haveBox ? box : SurfRect{0, 0, prim->width, prim->height};
    up.x1 = std::max(up.x1, 0);
    up.y1 = std::max(up.y1, 0);
    up.x2 = std::min(up.x2, prim->width);
    up.y2 = std::min(up.y2, prim->height);
    if (emptyRect(up))
        return 1;
    const int one[4] = {up.x1, up.y1, up.x2 - up.x1, up.y2 - up.y1};
    if (!PLATvideoShowRects(prim->pixels, prim->pitch, one, 1, framePacing.waitVBlank ? 1 : 0)) {
        displayLost = 1;
        return 0;
    }
    displayPresentCount++;
    return 1;
}

namespace {
// The page as PNG rows, written by write; 1 on success.
template <class Write>
int writePagePng(int page, Write write)
{
    int id = SURF_PAGE0 + page;
    if (page < 0 || page > 1 || !DXGLisSurfValid(id))
        return 0;
    SurfRec* r = SurfTable[id];
    std::vector<uint8_t> rgb(size_t(r->width) * size_t(r->height) * 3);
    for (int y = 0; y < r->height; y++) {
        const uint8_t* s = r->pixels + int64_t(y) * r->pitch;
        uint8_t* d = rgb.data() + size_t(y) * size_t(r->width) * 3;
        for (int x = 0; x < r->width; x++) {
            d[3 * x] = s[4 * x + 2];
            d[3 * x + 1] = s[4 * x + 1];
            d[3 * x + 2] = s[4 * x];
        }
    }
    png_image img;
    std::memset(&img, 0, sizeof img);
    img.version = PNG_IMAGE_VERSION;
    img.width = uint32_t(r->width);
    img.height = uint32_t(r->height);
    img.format = PNG_FORMAT_RGB;
    int ok = write(&img, rgb.data(), r->width * 3);
    png_image_free(&img);
    return ok ? 1 : 0;
}
}

int DXGLdumpPage(int page, const char* pngPath)
{
    if (!pngPath) return 0;
    return writePagePng(page, [&](png_image* img, const uint8_t* rgb, int stride) {
        return png_image_write_to_file(img, pngPath, 0, rgb, stride, nullptr);
    });
}

int DXGLdumpPageToFile(int page, FILE* file)
{
    if (!file) return 0;
    return writePagePng(page, [&](png_image* img, const uint8_t* rgb, int stride) {
        return png_image_write_to_stdio(img, file, 0, rgb, stride, nullptr);
    });
}

void DXGLresetDisplayState()
{
    DXGLreleaseDevice();
    DisplayState = DisplayStateRec{};
    drawAll = drawSuspend = overlaysOff = 0;
    displayLost = 0;
    screenOffsetX = screenOffsetY = 0;
    displayPresentCount = 0;
    displayFlags = 0;
    surfacesSaved = 0;
    restoring = 0;
    for (int i = 0; i < 8; i++) {
        saveArea[i] = SurfRec{};
        saveAreaUsed[i] = false;
    }
}
