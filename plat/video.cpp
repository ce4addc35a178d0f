#include "plat/video.h"
#include <SDL.h>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {
// Two ways to the screen: the window's own pixel buffer, where only the
// changed rectangles are written and sent (the cheap path on a plain X
// server), or, where the window has none, a renderer and streaming texture.
struct VideoState {
    SDL_Window* window;
    SDL_Renderer* renderer;
    SDL_Texture* texture;
    SDL_Surface* surface;  // the window's buffer, owned by the window
    int width, height;
    int vsync;  // -1: not set yet
    int stale;  // the whole window must be drawn again (first show, resize, expose)
    int outW, outH;  // the buffer size the column and row maps were made for
};
VideoState video = {nullptr, nullptr, nullptr, nullptr, 800, 600, -1, 1, 0, 0};
// Off for headless runs: a renderer without a real vertical blank has SDL
// sleep one refresh per present instead.
int vsyncAllowed = 1;
// Nearest-neighbour maps from buffer columns and rows to picture ones, and
// the first buffer column and row of each picture one.
std::vector<int> colMap, rowMap, colStart, rowStart;

// The picture's place in the renderer output: as large as fits, centred.
SDL_Rect pictureRect(int outW, int outH)
{
    SDL_Rect r = {0, 0, outW, outH};
    if (outW <= 0 || outH <= 0)
        return r;
    if (int64_t(outW) * video.height <= int64_t(outH) * video.width) {
        r.w = outW;
        r.h = int(int64_t(outW) * video.height / video.width);
    } else {
        r.h = outH;
        r.w = int(int64_t(outH) * video.width / video.height);
    }
    r.x = (outW - r.w) / 2;
    r.y = (outH - r.h) / 2;
    return r;
}

// A window that was uncovered gets its buffer again; one resized or shown
// again needs all of the picture at the next show.
int SDLCALL watchWindow(void*, SDL_Event* e)
{
    if (e->type == SDL_WINDOWEVENT && video.window &&
        e->window.windowID == SDL_GetWindowID(video.window)) {
        switch (e->window.event) {
        case SDL_WINDOWEVENT_EXPOSED:
            // The buffer still holds the whole picture: send it again as it is.
            if (video.surface && !video.stale && SDL_UpdateWindowSurface(video.window) == 0)
                break;
            video.stale = 1;
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_RESIZED:
        case SDL_WINDOWEVENT_SHOWN:
        case SDL_WINDOWEVENT_RESTORED:
        case SDL_WINDOWEVENT_MAXIMIZED:
            video.stale = 1;
            break;
        default: break;
        }
    }
    return 0;
}

// Picture row/column k covers buffer pixels [start[k], start[k + 1]) of the
// picture rectangle; map[i] is the picture pixel shown at buffer pixel i.
void buildMaps(std::vector<int>& map, std::vector<int>& start, int pic, int out)
{
    map.assign(size_t(std::max(out, 0)), 0);
    start.assign(size_t(pic) + 1, out);
    for (int i = 0; i < out; i++)
        map[size_t(i)] = int((2 * int64_t(i) + 1) * pic / (2 * int64_t(out)));
    for (int i = out - 1; i >= 0; i--)
        start[size_t(map[size_t(i)])] = i;
    for (int k = pic - 1; k >= 0; k--)
        start[size_t(k)] = std::min(start[size_t(k)], start[size_t(k) + 1]);
}

// The window's buffer, made again when the window changed size; 0 when it
// has none of the 32-bit kind the picture is copied into.
int bufferReady()
{
    SDL_Surface* s = SDL_GetWindowSurface(video.window);
    if (!s || s->format->BytesPerPixel != 4 || s->format->Rmask != 0x00FF0000u ||
        s->format->Gmask != 0x0000FF00u || s->format->Bmask != 0x000000FFu)
        return 0;
    if (s != video.surface || s->w != video.outW || s->h != video.outH)
        video.stale = 1;
    video.surface = s;
    return 1;
}

// Draws the picture rectangle (x, y, w, h) into the window's buffer, scaled
// by nearest neighbour, and adds the buffer rectangle it covered to out.
void drawToBuffer(const uint8_t* pixels, int pitch, int x, int y, int w, int h, const SDL_Rect& dst,
    std::vector<SDL_Rect>& out)
{
    SDL_Surface* s = video.surface;
    const int bx1 = dst.x + colStart[size_t(x)], bx2 = dst.x + colStart[size_t(x + w)];
    const int by1 = dst.y + rowStart[size_t(y)], by2 = dst.y + rowStart[size_t(y + h)];
    if (bx2 <= bx1 || by2 <= by1)
        return;
    uint8_t* base = static_cast<uint8_t*>(s->pixels);
    if (dst.w == video.width && dst.h == video.height) {
        for (int r = 0; r < h; r++)
            std::memcpy(base + int64_t(by1 + r) * s->pitch + int64_t(bx1) * 4,
                pixels + int64_t(y + r) * pitch + int64_t(x) * 4, size_t(w) * 4);
    } else {
        const int* cm = colMap.data();
        for (int by = by1; by < by2; by++) {
            uint32_t* d = reinterpret_cast<uint32_t*>(base + int64_t(by) * s->pitch);
            const int sy = rowMap[size_t(by - dst.y)];
            // A buffer row that repeats the one above is copied whole.
            if (by > by1 && rowMap[size_t(by - 1 - dst.y)] == sy) {
                std::memcpy(d + bx1, reinterpret_cast<uint32_t*>(base + int64_t(by - 1) * s->pitch) + bx1,
                    size_t(bx2 - bx1) * 4);
                continue;
            }
            const uint32_t* src = reinterpret_cast<const uint32_t*>(pixels + int64_t(sy) * pitch);
            for (int bx = bx1; bx < bx2; bx++)
                d[bx] = src[cm[bx - dst.x]];
        }
    }
    out.push_back(SDL_Rect{bx1, by1, bx2 - bx1, by2 - by1});
}

int showOnBuffer(const uint8_t* pixels, int pitch, const int* rects, int count)
{
    SDL_Surface* s = video.surface;
    SDL_Rect dst = pictureRect(s->w, s->h);
    if (dst.w <= 0 || dst.h <= 0)
        return 1;
    if (video.stale || s->w != video.outW || s->h != video.outH) {
        buildMaps(colMap, colStart, video.width, dst.w);
        buildMaps(rowMap, rowStart, video.height, dst.h);
        video.outW = s->w;
        video.outH = s->h;
    }
    if (SDL_MUSTLOCK(s) && SDL_LockSurface(s) != 0)
        return 0;
    std::vector<SDL_Rect> sent;
    if (video.stale) {
        // The bars around the picture are black.
        SDL_FillRect(s, nullptr, 0);
        drawToBuffer(pixels, pitch, 0, 0, video.width, video.height, dst, sent);
        sent.assign(1, SDL_Rect{0, 0, s->w, s->h});
    } else {
        for (int i = 0; i < count; i++)
            drawToBuffer(pixels, pitch, rects[4 * i], rects[4 * i + 1], rects[4 * i + 2], rects[4 * i + 3],
                dst, sent);
    }
    if (SDL_MUSTLOCK(s))
        SDL_UnlockSurface(s);
    video.stale = 0;
    if (sent.empty())
        return 1;
    return SDL_UpdateWindowSurfaceRects(video.window, sent.data(), int(sent.size())) == 0 ? 1 : 0;
}

int showOnRenderer(const uint8_t* pixels, int pitch, const int* rects, int count, int vsync)
{
    for (int i = 0; i < count; i++) {
        SDL_Rect box = {rects[4 * i], rects[4 * i + 1], rects[4 * i + 2], rects[4 * i + 3]};
        if (SDL_UpdateTexture(video.texture, &box, pixels + int64_t(box.y) * pitch + int64_t(box.x) * 4, pitch) != 0)
            return 0;
    }
    if (!vsyncAllowed)
        vsync = 0;
    if (vsync != video.vsync) {
        SDL_RenderSetVSync(video.renderer, vsync ? 1 : 0);
        video.vsync = vsync;
    }
    int ow = 0, oh = 0;
    if (SDL_GetRendererOutputSize(video.renderer, &ow, &oh) != 0)
        return 0;
    SDL_Rect dst = pictureRect(ow, oh);
    SDL_SetRenderDrawColor(video.renderer, 0, 0, 0, 255);
    SDL_RenderClear(video.renderer);
    if (SDL_RenderCopy(video.renderer, video.texture, nullptr, &dst) != 0)
        return 0;
    SDL_RenderPresent(video.renderer);
    video.stale = 0;
    return 1;
}
}  // namespace

int PLATvideoOpen(SDL_Window* window, int width, int height)
{
    PLATvideoClose();
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return 0;
    video.width = width;
    video.height = height;
    video.window = window;
    video.stale = 1;
    if (!window)
        return 1;
    SDL_AddEventWatch(watchWindow, nullptr);
    if (bufferReady())
        return 1;
    video.surface = nullptr;
    video.renderer = SDL_CreateRenderer(window, -1, 0);
    if (!video.renderer)
        video.renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    if (!video.renderer)
        return 1;
    video.texture = SDL_CreateTexture(video.renderer, SDL_PIXELFORMAT_ARGB8888,
        SDL_TEXTUREACCESS_STREAMING, width, height);
    if (!video.texture) {
        SDL_DestroyRenderer(video.renderer);
        video.renderer = nullptr;
        return 1;
    }
    // The page's alpha means nothing on the screen.
    SDL_SetTextureBlendMode(video.texture, SDL_BLENDMODE_NONE);
    // Nearest neighbour keeps the picture sharp and costs least.
    SDL_SetTextureScaleMode(video.texture, SDL_ScaleModeNearest);
    return 1;
}

void PLATvideoAllowVsync(int on)
{
    vsyncAllowed = on ? 1 : 0;
}

void PLATvideoClose()
{
    if (video.window)
        SDL_DelEventWatch(watchWindow, nullptr);
    if (video.texture)
        SDL_DestroyTexture(video.texture);
    if (video.renderer)
        SDL_DestroyRenderer(video.renderer);
    video.texture = nullptr;
    video.renderer = nullptr;
    video.surface = nullptr;
    video.window = nullptr;
    video.vsync = -1;
    video.stale = 1;
    video.outW = video.outH = 0;
}

int PLATvideoHasOutput()
{
    return (video.renderer && video.texture) || video.surface ? 1 : 0;
}

int PLATvideoShowRects(const uint8_t* pixels, int pitch, const int* rects, int count, int vsync)
{
    if (!PLATvideoHasOutput())
        return 1;
    if (!pixels || count < 0 || (count > 0 && !rects))
        return 0;
    for (int i = 0; i < count; i++) {
        const int* r = rects + 4 * i;
        if (r[0] < 0 || r[1] < 0 || r[2] <= 0 || r[3] <= 0 || int64_t(r[0]) + r[2] > video.width ||
            int64_t(r[1]) + r[3] > video.height)
            return 0;
    }
    if (video.surface) {
        // The buffer was made again (resize): the next show draws it all.
        if (!bufferReady())
            return 0;
        if (count == 0 && !video.stale)
            return 1;
        return showOnBuffer(pixels, pitch, rects, count);
    }
    if (count == 0 && !video.stale)
        return 1;
    return showOnRenderer(pixels, pitch, rects, count, vsync);
}

int PLATvideoShow(const uint8_t* pixels, int pitch, int x, int y, int w, int h, int vsync)
{
    if (!PLATvideoHasOutput())
        return 1;
    const int r[4] = {x, y, w, h};
    return PLATvideoShowRects(pixels, pitch, r, 1, vsync);
}

namespace {
// onPage: a point inside the window lands on the page, at its nearest point.
void windowToPicture(int* x, int* y, bool onPage)
{
    if (!x || !y || !PLATvideoHasOutput() || !video.window)
        return;
    int ww = 0, wh = 0, ow = 0, oh = 0;
    SDL_GetWindowSize(video.window, &ww, &wh);
    if (video.surface) {
        SDL_Surface* s = SDL_GetWindowSurface(video.window);
        if (!s)
            return;
        ow = s->w;
        oh = s->h;
    } else if (SDL_GetRendererOutputSize(video.renderer, &ow, &oh) != 0) {
        return;
    }
    if (ww <= 0 || wh <= 0)
        return;
    SDL_Rect dst = pictureRect(ow, oh);
    if (dst.w <= 0 || dst.h <= 0)
        return;
    // Window points to output pixels (they differ on high-density screens), then
    // to the picture; points in the black bars land outside 0..width-1.
    double px = double(*x) * ow / ww, py = double(*y) * oh / wh;
    double fx = (px - dst.x) * video.width / dst.w;
    double fy = (py - dst.y) * video.height / dst.h;
    if (onPage && *x >= 0 && *x < ww && *y >= 0 && *y < wh) {
        fx = std::clamp(fx, 0.0, double(video.width - 1));
        fy = std::clamp(fy, 0.0, double(video.height - 1));
    }
    // A pointer moved far off the window still lands on a number.
    *x = int(std::clamp(std::floor(fx), double(INT32_MIN), double(INT32_MAX)));
    *y = int(std::clamp(std::floor(fy), double(INT32_MIN), double(INT32_MAX)));
}
}  // namespace

void PLATwindowToPicture(int* x, int* y) { windowToPicture(x, y, false); }

void PLATwindowToPage(int* x, int* y) { windowToPicture(x, y, true); }
