#include "plat/video.h"
#include <SDL.h>
#include <cmath>

namespace {
struct VideoState {
    SDL_Window* window;
    SDL_Renderer* renderer;
    SDL_Texture* texture;
    int width, height;
    int vsync;  // -1: not set yet
};
VideoState video = {nullptr, nullptr, nullptr, 800, 600, -1};
// Off for headless runs: a renderer without a real vertical blank has SDL
// sleep one refresh per present instead.
int vsyncAllowed = 1;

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
}  // namespace

int PLATvideoOpen(SDL_Window* window, int width, int height)
{
    PLATvideoClose();
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return 0;
    video.width = width;
    video.height = height;
    video.window = window;
    if (!window)
        return 1;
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
    return 1;
}

void PLATvideoAllowVsync(int on)
{
    vsyncAllowed = on ? 1 : 0;
}

void PLATvideoClose()
{
    if (video.texture)
        SDL_DestroyTexture(video.texture);
    if (video.renderer)
        SDL_DestroyRenderer(video.renderer);
    video.texture = nullptr;
    video.renderer = nullptr;
    video.window = nullptr;
    video.vsync = -1;
}

int PLATvideoHasOutput()
{
    return video.renderer && video.texture ? 1 : 0;
}

int PLATvideoShow(const uint8_t* pixels, int pitch, int x, int y, int w, int h, int vsync)
{
    if (!video.renderer || !video.texture)
        return 1;
    if (!pixels || x < 0 || y < 0 || w <= 0 || h <= 0 || x + w > video.width || y + h > video.height)
        return 0;
    SDL_Rect box = {x, y, w, h};
    if (SDL_UpdateTexture(video.texture, &box, pixels + int64_t(y) * pitch + int64_t(x) * 4, pitch) != 0)
        return 0;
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
    return 1;
}

void PLATwindowToPicture(int* x, int* y)
{
    if (!x || !y || !video.renderer || !video.window)
        return;
    int ww = 0, wh = 0, ow = 0, oh = 0;
    SDL_GetWindowSize(video.window, &ww, &wh);
    if (SDL_GetRendererOutputSize(video.renderer, &ow, &oh) != 0 || ww <= 0 || wh <= 0)
        return;
    SDL_Rect dst = pictureRect(ow, oh);
    if (dst.w <= 0 || dst.h <= 0)
        return;
    // Window points to output pixels (they differ on high-density screens), then
    // to the picture; points in the black bars land outside 0..width-1.
    double px = double(*x) * ow / ww, py = double(*y) * oh / wh;
    double fx = (px - dst.x) * video.width / dst.w;
    double fy = (py - dst.y) * video.height / dst.h;
    *x = int(std::floor(fx));
    *y = int(std::floor(fy));
}
