// Text rasteriser speed: 48-px IPAGothic kanji drawn into a surface with the
// glyph cache warm and cold, beside FreeType's own bi-level load and render
// of the same glyphs (no drawing into a surface).
#include <benchmark/benchmark.h>
#include <cstdio>
#include <string>
#include <vector>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_DRIVER_H
#include FT_MODULE_H
#include "base/surface.h"
#include "plat/codepage.h"
#include "plat/font.h"

namespace {
// Times the same 256 two-byte characters in three ways and reports glyphs per second. The two
// drawing benchmarks share the surface in slot SURF, which is made on first use and kept, and
// differ only in whether the glyph cache is emptied before each pass. The third opens the font
// file with FreeType directly and renders each glyph without placing it anywhere. Finding the font
// and listing the characters stay outside the timed loops.
constexpr int SURF = 990, GLYPHS = 256, PX = 48;

// The first level-1 kanji, as Shift-JIS units.
std::vector<std::string> kanji()
{
    // Lead 0x88 runs from trail 0x9F to 0xFC and gives 94 characters; lead 0x89 starts at 0x40 and
    // gives the other 162. Shift-JIS has no trail byte 0x7F.
    std::vector<std::string> out;
    for (int lead = 0x88; (int)out.size() < GLYPHS; lead++)
        for (int trail = lead == 0x88 ? 0x9F : 0x40; trail <= 0xFC && (int)out.size() < GLYPHS; trail++)
            if (trail != 0x7F) out.push_back(std::string{char(lead), char(trail)});
    return out;
}

int gothic()
{
    PLATfontEnumFaces();
    int face = PLATfontFaceFind("IPAGothic");
    return face < 0 ? 0 : PLATfontCreate(face, PX, 0, 400, 0, 0);
}

PlatPixelBlock surfaceBlock()
{
    if (!SurfTable[SURF]) DXGLcreateSurf(SURF, 800, 600, 0);
    SurfRec* s = SurfTable[SURF];
    return {s->pixels, s->pitch, s->width, s->height};
}

void drawAll(int font, const PlatPixelBlock& b, const std::vector<std::string>& units)
{
    int x = 0, y = 0;
    for (const std::string& u : units) {
        PLATfontDraw(font, &b, x, y, u.data(), 2, 0xFFFFFFFF, 0, 0);
        x += PX;
        // Sixteen glyphs fill a row, since after the one at x 720 the sum 768 + 48 passes 800.
        // Rows start at y 0, 48 and so on to 528, then 576 % 552 gives 24, so no glyph crosses the
        // bottom edge.
        if (x + PX > b.width) { x = 0; y = (y + PX) % (b.height - PX); }
    }
}

void BM_FontDrawWarm(benchmark::State& state)
{
    int font = gothic();
    if (!font) { state.SkipWithError("IPAGothic not found"); return; }
    PlatPixelBlock b = surfaceBlock();
    auto units = kanji();
    // This untimed pass fills the cache, so the loop measures repeated draws alone.
    drawAll(font, b, units);
    for (auto _ : state) drawAll(font, b, units);
    state.SetItemsProcessed(state.iterations() * GLYPHS);
    PLATfontReset();
}
BENCHMARK(BM_FontDrawWarm);

void BM_FontDrawCold(benchmark::State& state)
{
    int font = gothic();
    if (!font) { state.SkipWithError("IPAGothic not found"); return; }
    PlatPixelBlock b = surfaceBlock();
    auto units = kanji();
    for (auto _ : state) {
        // The clearing is inside the timed loop and counts towards the cold rate.
        PLATfontCacheClear();
        drawAll(font, b, units);
    }
    state.SetItemsProcessed(state.iterations() * GLYPHS);
    PLATfontReset();
}
BENCHMARK(BM_FontDrawCold);

void BM_FreeTypeLoadRenderMono(benchmark::State& state)
{
    std::string file;
    if (FILE* p = popen("fc-match -f '%{file}' IPAGothic 2>/dev/null", "r")) {
        char buf[1024];
        size_t n = fread(buf, 1, sizeof buf - 1, p);
        pclose(p);
        file.assign(buf, n);
    }
    FT_Library lib;
    FT_Face face;
    if (file.empty() || FT_Init_FreeType(&lib)) { state.SkipWithError("IPAGothic not found"); return; }
    FT_UInt v35 = TT_INTERPRETER_VERSION_35;
    FT_Property_Set(lib, "truetype", "interpreter-version", &v35);
    if (FT_New_Face(lib, file.c_str(), 0, &face) || FT_Set_Pixel_Sizes(face, PX, PX)) {
        // This also frees a face that opened but refused the size.
        FT_Done_FreeType(lib);
        state.SkipWithError("IPAGothic does not load");
        return;
    }
    std::vector<FT_ULong> codes;
    for (const std::string& u : kanji()) {
        char16_t w[4];
        // Characters that do not convert to exactly one UTF-16 unit are left out, so the item
        // count below is codes.size(), not GLYPHS.
        if (CPansiToWide(u.c_str(), w, 4) == 1) codes.push_back(w[0]);
    }
    for (auto _ : state)
        for (FT_ULong c : codes) {
            if (!FT_Load_Char(face, c, FT_LOAD_TARGET_MONO)) FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO);
            benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
        }
    state.SetItemsProcessed(state.iterations() * int64_t(codes.size()));
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
}
BENCHMARK(BM_FreeTypeLoadRenderMono);
}  // namespace
