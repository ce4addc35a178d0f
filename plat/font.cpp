#include "plat/font.h"
#include "plat/codepage.h"
#include "plat/testbackend.h"
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H
#include FT_DRIVER_H
#include FT_MODULE_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_TRUETYPE_TABLES_H
#include <fontconfig/fontconfig.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// Per-entry bookkeeping counted against the cache cap beside the bitmap.
constexpr uint64_t GLYPH_OVERHEAD = 96;

struct FaceRec {
    char nameEn[PLAT_FONT_NAME_BYTES] = {};
    char nameJa[PLAT_FONT_NAME_BYTES] = {};
    FT_Face ft = nullptr;
    std::string boldPath;  // the family's bold file, "" when none
    int boldIndex = 0;
    int stub = 0;
};

struct Glyph;

// 256 glyphs of a font by the low byte of their unit code. A page counts
// against the cache cap and goes when its last glyph does.
struct GlyphPage {
    Glyph* slot[256];
    int live;
};
constexpr uint64_t PAGE_COST = sizeof(GlyphPage);

struct FontRec {
    int used = 0;
    int stub = 0;
    FT_Face ft = nullptr;  // a reference of its own
    FT_Size size = nullptr;
    int h = 0, xppem = 0;
    int ascent = 0, descent = 0, maxWidth = 0;
    int upem = 1;
    int embolden = 0, italic = 0;
    uint32_t serial = 0;
    uint32_t cached = 0;  // its glyphs in the cache
    // Its cached glyphs by the high byte of the unit code, made as units are drawn.
    std::vector<std::unique_ptr<GlyphPage>> pages;
};

// The merged mask of a glyph's copies at a set of offsets; one allocation:
// the record, the offsets, the bits.
struct RingMask {
    int count;
    int64_t w, h, rowBytes, left, top;  // left, top: from the glyph's own origin
    uint64_t bytes;  // the whole allocation
    int32_t* offsets() { return reinterpret_cast<int32_t*>(this + 1); }
    const int32_t* offsets() const { return reinterpret_cast<const int32_t*>(this + 1); }
    const uint8_t* bits() const { return reinterpret_cast<const uint8_t*>(offsets() + 2 * ((count + 1) & ~1)); }
};

// One allocation: the record, then its bits.
struct Glyph {
    Glyph* prev;  // the cache's use order, most recent first
    Glyph* next;
    int font;
    uint32_t code;
    int32_t left, top;  // bitmap origin from the pen on the baseline
    int32_t w, h, rowBytes;
    int32_t advance;
    uint64_t bytes;  // of the bits: 1 bit a pixel, high bit first, bits past w clear
    RingMask* ring;  // the last outline ring drawn of it, or null
    uint8_t* bits() { return reinterpret_cast<uint8_t*>(this + 1); }
    const uint8_t* bits() const { return reinterpret_cast<const uint8_t*>(this + 1); }
    uint64_t cost() const { return bytes + GLYPH_OVERHEAD + (ring ? ring->bytes : 0); }
};

void freeGlyph(Glyph* g)
{
    if (g) std::free(g->ring);
    std::free(g);
}

struct GlyphFree {
    void operator()(Glyph* g) const { freeGlyph(g); }
};
using GlyphPtr = std::unique_ptr<Glyph, GlyphFree>;

// A new glyph with room for bytes of bits, all clear; null when out of memory.
Glyph* newGlyph(uint64_t bytes)
{
    Glyph* g = static_cast<Glyph*>(std::calloc(1, sizeof(Glyph) + size_t(bytes)));
    if (g) g->bytes = bytes;
    return g;
}

FT_Library library = nullptr;
int fcReady = 0;
std::vector<FaceRec> faces;
FontRec fonts[PLAT_FONT_MAX + 1];
uint32_t nextSerial = 1;
Glyph* lruHead = nullptr;  // most recent
Glyph* lruTail = nullptr;
int cacheGlyphs = 0;
uint64_t cacheBytes = 0;
// The outline ring mask being drawn, kept between draws.
std::vector<uint64_t> ringWords;
// Code points of every CP932 character, for the widest advance.
std::vector<uint32_t> cp932Chars;
// Faces the stub lists in place of its own two, set by the tests.
std::vector<std::string> stubFaceNames;

int stubWanted()
{
    PlatTestBackend* b = PLATtestBackend();
    return b && b->fontStub;
}

FT_Library lib()
{
    if (!library) {
        if (FT_Init_FreeType(&library)) {
            library = nullptr;
            return nullptr;
        }
        // The bi-level look of the classic TrueType hinter.
        FT_UInt v35 = TT_INTERPRETER_VERSION_35;
        FT_Property_Set(library, "truetype", "interpreter-version", &v35);
    }
    return library;
}

void copyName(char* dst, const char* src)
{
    size_t n = CPcutAnsi(src, PLAT_FONT_NAME_BYTES - 1);
    std::memcpy(dst, src, n);
    dst[n] = 0;
}

void freeFaces()
{
    for (FaceRec& f : faces)
        if (f.ft) FT_Done_Face(f.ft);
    faces.clear();
}

void unlink(Glyph* g)
{
    (g->prev ? g->prev->next : lruHead) = g->next;
    (g->next ? g->next->prev : lruTail) = g->prev;
    g->prev = g->next = nullptr;
}

void pushFront(Glyph* g)
{
    g->prev = nullptr;
    g->next = lruHead;
    (lruHead ? lruHead->prev : lruTail) = g;
    lruHead = g;
}

// Takes the glyph out of the cache and its font's pages and frees it.
void dropCached(Glyph* g)
{
    FontRec& f = fonts[g->font];
    if (!f.pages.empty()) {
        if (std::unique_ptr<GlyphPage>& page = f.pages[g->code >> 8]) {
            page->slot[g->code & 0xFF] = nullptr;
            if (--page->live <= 0) {
                page.reset();
                cacheBytes -= PAGE_COST;
            }
        }
    }
    if (f.cached) f.cached--;
    cacheBytes -= g->cost();
    cacheGlyphs--;
    unlink(g);
    freeGlyph(g);
}

void freeFont(FontRec& f)
{
    if (f.cached) {
        const int index = int(&f - fonts);
        for (Glyph* g = lruHead; g;) {
            Glyph* next = g->next;
            if (g->font == index) dropCached(g);
            g = next;
        }
    }
    if (f.size) FT_Done_Size(f.size);
    if (f.ft) FT_Done_Face(f.ft);
    f = FontRec();
}

// --- the face list ---

struct Candidate {
    std::string en, ja, file;
    int index = 0, weight = 0, slant = 0;
};

std::string familyName(FcPattern* p, const char* lang)
{
    FcChar8* fam = nullptr;
    FcChar8* fl = nullptr;
    for (int i = 0; FcPatternGetString(p, FC_FAMILY, i, &fam) == FcResultMatch; i++) {
        if (FcPatternGetString(p, FC_FAMILYLANG, i, &fl) != FcResultMatch) continue;
        if (std::strncmp((const char*)fl, lang, 2) == 0) return (const char*)fam;
    }
    if (std::strcmp(lang, "en") == 0 && FcPatternGetString(p, FC_FAMILY, 0, &fam) == FcResultMatch)
        return (const char*)fam;
    return "";
}

// The face file opens as a scalable face with a Unicode map and a usable em.
FT_Face openFace(const char* file, int index)
{
    FT_Library l = lib();
    FT_Face ft = nullptr;
    if (!l || FT_New_Face(l, file, index, &ft)) return nullptr;
    if (!FT_IS_SCALABLE(ft) || ft->units_per_EM == 0 || FT_Select_Charmap(ft, FT_ENCODING_UNICODE)) {
        FT_Done_Face(ft);
        return nullptr;
    }
    return ft;
}

void enumStub()
{
    static const char* const names[][2] = {
        {"Stub Gothic", "\x83\x58\x83\x5e\x83\x75\x83\x53\x83\x56\x83\x62\x83\x4e"},
        {"Stub Mincho", "\x83\x58\x83\x5e\x83\x75\x96\xbe\x92\xa9"},
    };
    if (!stubFaceNames.empty()) {
        for (const std::string& n : stubFaceNames) {
            FaceRec f;
            copyName(f.nameEn, n.c_str());
            copyName(f.nameJa, n.c_str());
            f.stub = 1;
            faces.push_back(f);
        }
        return;
    }
    for (auto& n : names) {
        FaceRec f;
        copyName(f.nameEn, n[0]);
        copyName(f.nameJa, n[1]);
        f.stub = 1;
        faces.push_back(f);
    }
}

void enumInstalled()
{
    if (!fcReady) fcReady = FcInit() ? 1 : 0;
    if (!fcReady) return;
    FcPattern* pat = FcPatternCreate();
    FcLangSet* langs = FcLangSetCreate();
    FcLangSetAdd(langs, (const FcChar8*)"ja");
    FcPatternAddLangSet(pat, FC_LANG, langs);
    FcLangSetDestroy(langs);
    FcPatternAddBool(pat, FC_OUTLINE, FcTrue);
    FcObjectSet* os = FcObjectSetBuild(FC_FAMILY, FC_FAMILYLANG, FC_SPACING, FC_FILE, FC_INDEX, FC_WEIGHT,
                                       FC_SLANT, FC_OUTLINE, FC_LANG, (char*)nullptr);
    FcFontSet* set = FcFontList(nullptr, pat, os);
    FcObjectSetDestroy(os);
    FcPatternDestroy(pat);
    if (!set) return;

    std::vector<Candidate> cands;
    for (int i = 0; i < set->nfont; i++) {
        FcPattern* p = set->fonts[i];
        int spacing = -1;
        FcBool outline = FcFalse;
        FcChar8* file = nullptr;
        FcLangSet* ls = nullptr;
        if (FcPatternGetInteger(p, FC_SPACING, 0, &spacing) != FcResultMatch) continue;
        if (spacing != FC_MONO && spacing != FC_DUAL) continue;
        if (FcPatternGetBool(p, FC_OUTLINE, 0, &outline) != FcResultMatch || !outline) continue;
        if (FcPatternGetLangSet(p, FC_LANG, 0, &ls) != FcResultMatch ||
            FcLangSetHasLang(ls, (const FcChar8*)"ja") == FcLangDifferentLang)
            continue;
        if (FcPatternGetString(p, FC_FILE, 0, &file) != FcResultMatch) continue;
        Candidate c;
        c.en = familyName(p, "en");
        c.ja = familyName(p, "ja");
        c.file = (const char*)file;
        if (FcPatternGetInteger(p, FC_INDEX, 0, &c.index) != FcResultMatch) c.index = 0;
        if (FcPatternGetInteger(p, FC_WEIGHT, 0, &c.weight) != FcResultMatch) c.weight = FC_WEIGHT_REGULAR;
        if (FcPatternGetInteger(p, FC_SLANT, 0, &c.slant) != FcResultMatch) c.slant = FC_SLANT_ROMAN;
        if (c.en.empty()) continue;
        cands.push_back(c);
    }
    FcFontSetDestroy(set);

    // Upright before slanted, nearest the regular weight first, then by file:
    // the same machine always gives the same face.
    std::sort(cands.begin(), cands.end(), [](const Candidate& a, const Candidate& b) {
        if (a.en != b.en) return a.en < b.en;
        if ((a.slant != FC_SLANT_ROMAN) != (b.slant != FC_SLANT_ROMAN)) return a.slant == FC_SLANT_ROMAN;
        int da = std::abs(a.weight - FC_WEIGHT_REGULAR), db = std::abs(b.weight - FC_WEIGHT_REGULAR);
        if (da != db) return da < db;
        if (a.file != b.file) return a.file < b.file;
        return a.index < b.index;
    });
    for (size_t i = 0; i < cands.size();) {
        size_t end = i;
        while (end < cands.size() && cands[end].en == cands[i].en) end++;
        FaceRec f;
        size_t chosen = end;
        for (size_t k = i; k < end && !f.ft; k++) {
            if (cands[k].slant != FC_SLANT_ROMAN) continue;
            if ((f.ft = openFace(cands[k].file.c_str(), cands[k].index))) chosen = k;
        }
        if (f.ft) {
            char en[PLAT_FONT_NAME_BYTES], ja[PLAT_FONT_NAME_BYTES];
            int enOk = CPutf8ToAnsi(cands[chosen].en.c_str(), en, sizeof en) > 0;
            int jaOk = !cands[chosen].ja.empty() && CPutf8ToAnsi(cands[chosen].ja.c_str(), ja, sizeof ja) > 0;
            if (enOk) {
                copyName(f.nameEn, en);
                copyName(f.nameJa, jaOk ? ja : en);
                for (size_t k = i; k < end; k++)
                    if (k != chosen && cands[k].slant == FC_SLANT_ROMAN && cands[k].weight >= FC_WEIGHT_DEMIBOLD &&
                        cands[k].weight > cands[chosen].weight && cands[k].file != cands[chosen].file) {
                        f.boldPath = cands[k].file;
                        f.boldIndex = cands[k].index;
                        break;
                    }
                faces.push_back(f);
            } else {
                FT_Done_Face(f.ft);
            }
        }
        i = end;
    }
    std::sort(faces.begin(), faces.end(),
              [](const FaceRec& a, const FaceRec& b) { return std::strcmp(a.nameEn, b.nameEn) < 0; });
}

// --- fonts ---

const std::vector<uint32_t>& allCp932()
{
    if (!cp932Chars.empty()) return cp932Chars;
    for (int b = 0x20; b <= 0xDF; b++) {
        if (CPisLeadByte((unsigned char)b) || b == 0x7F || b == 0x80 || b == 0xA0) continue;
        if (char16_t u = CPunitToWide(uint32_t(b))) cp932Chars.push_back(u);
    }
    for (int lead = 0x81; lead <= 0xFC; lead++) {
        if (!CPisLeadByte((unsigned char)lead)) continue;
        for (int trail = 0x40; trail <= 0xFC; trail++) {
            if (trail == 0x7F) continue;
            if (char16_t u = CPunitToWide(uint32_t(lead) << 8 | uint32_t(trail))) cp932Chars.push_back(u);
        }
    }
    return cp932Chars;
}

// Widest advance in font units over the CP932 characters the face has.
int64_t widestAdvance(FT_Face ft)
{
    int64_t best = 0;
    for (uint32_t u : allCp932()) {
        FT_UInt gi = FT_Get_Char_Index(ft, u);
        FT_Fixed adv = 0;
        if (gi && !FT_Get_Advance(ft, gi, FT_LOAD_NO_SCALE, &adv)) best = std::max<int64_t>(best, adv);
    }
    return best;
}

int64_t scaleUnits(int64_t units, int64_t ppem, int64_t upem) { return upem > 0 ? (units * ppem + upem / 2) / upem : 0; }

FontRec* fontAt(int font)
{
    if (font < 1 || font > PLAT_FONT_MAX || !fonts[font].used) return nullptr;
    return &fonts[font];
}

// The Shift-JIS code of a unit; 0 when the unit is not one.
uint32_t unitCode(const char* unit, size_t len)
{
    if (!unit || len < 1 || unit[0] == 0) return 0;
    unsigned char b0 = (unsigned char)unit[0];
    if (!CPisLeadByte(b0)) return b0;
    if (len < 2 || unit[1] == 0) return 0;
    return (uint32_t(b0) << 8) | (unsigned char)unit[1];
}

int stubAdvance(const FontRec& f, uint32_t code) { return code > 0xFF ? f.xppem : f.xppem / 2; }

// The glyph of the unit, rendered; null when the unit has no character (or
// no memory). A glyph that fails to load or render is kept as no ink.
Glyph* render(FontRec& f, uint32_t code)
{
    const char16_t u = CPunitToWide(code);
    if (!u) return nullptr;
    FT_UInt gi = FT_Get_Char_Index(f.ft, u);
    FT_Fixed adv = 0;
    if (FT_Get_Advance(f.ft, gi, FT_LOAD_NO_SCALE, &adv)) adv = 0;
    const int32_t advance = int32_t(std::min<int64_t>(scaleUnits(adv, f.xppem, f.upem), f.maxWidth));
    auto blank = [&]() {
        Glyph* g = newGlyph(0);
        if (g) g->advance = advance;
        return g;
    };
    if (FT_Activate_Size(f.size)) return blank();
    FT_Int32 flags = FT_LOAD_TARGET_MONO;
    if (f.embolden || f.italic) flags |= FT_LOAD_NO_BITMAP;
    if (FT_Load_Glyph(f.ft, gi, flags)) return blank();
    FT_GlyphSlot slot = f.ft->glyph;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
        if (f.embolden) FT_Outline_EmboldenXY(&slot->outline, 64, 0);
        if (f.italic) {
            FT_Matrix shear = {0x10000, FT_Fixed(0.21 * 0x10000), 0, 0x10000};
            FT_Outline_Transform(&slot->outline, &shear);
        }
    }
    if (slot->format != FT_GLYPH_FORMAT_BITMAP && FT_Render_Glyph(slot, FT_RENDER_MODE_MONO)) return blank();
    const FT_Bitmap& bm = slot->bitmap;
    int mono = bm.pixel_mode == FT_PIXEL_MODE_MONO;
    if (!mono && bm.pixel_mode != FT_PIXEL_MODE_GRAY) return blank();
    int64_t rows = bm.rows, width = bm.width, pitch = bm.pitch;
    int64_t absPitch = pitch < 0 ? -pitch : pitch;
    if (rows <= 0 || width <= 0 || !bm.buffer || absPitch < (mono ? (width + 7) / 8 : width)) return blank();
    // A glyph larger than the whole cache is of no font this draws.
    if (((width + 7) / 8) * rows > int64_t(PLAT_FONT_CACHE_CAP)) return blank();
    const int64_t rowBytes = (width + 7) / 8;
    Glyph* g = newGlyph(uint64_t(rowBytes * rows));
    if (!g) return nullptr;
    g->advance = advance;
    g->w = int32_t(width);
    g->h = int32_t(rows);
    g->rowBytes = int32_t(rowBytes);
    g->left = slot->bitmap_left;
    g->top = slot->bitmap_top;
    // Bits past the width stay clear: the outline ring ORs whole words.
    const uint8_t lastMask = uint8_t(0xFF00u >> (((width - 1) & 7) + 1));
    for (int64_t r = 0; r < rows; r++) {
        const uint8_t* src = bm.buffer + (pitch >= 0 ? r * pitch : (rows - 1 - r) * absPitch);
        uint8_t* dst = g->bits() + r * rowBytes;
        if (mono) {
            std::memcpy(dst, src, size_t(rowBytes));
            dst[rowBytes - 1] &= lastMask;
        } else {
            for (int64_t c = 0; c < width; c++)
                if (src[c] >= 128) dst[c >> 3] |= uint8_t(0x80 >> (c & 7));
        }
    }
    return g;
}

// The cached glyph of the unit, rendered on a miss; null when the unit has
// no character. A glyph too large to keep is handed over in *spare.
Glyph* glyphOf(FontRec& f, uint32_t code, GlyphPtr* spare)
{
    code &= 0xFFFF;
    if (!f.pages.empty()) {
        if (const auto& page = f.pages[code >> 8]) {
            if (Glyph* g = page->slot[code & 0xFF]) {
                if (g != lruHead) {
                    unlink(g);
                    pushFront(g);
                }
                return g;
            }
        }
    }
    Glyph* g = render(f, code);
    if (!g) return nullptr;
    g->font = int(&f - fonts);
    g->code = code;
    if (g->cost() + PAGE_COST > PLAT_FONT_CACHE_CAP) {
        spare->reset(g);
        return g;
    }
    if (f.pages.empty()) f.pages.resize(256);
    std::unique_ptr<GlyphPage>& page = f.pages[code >> 8];
    // An eviction may take the page itself with its last glyph.
    while (lruTail && cacheBytes + g->cost() + (page ? 0 : PAGE_COST) > PLAT_FONT_CACHE_CAP) dropCached(lruTail);
    if (!page) {
        page.reset(new (std::nothrow) GlyphPage());
        if (!page) {
            spare->reset(g);
            return g;
        }
        cacheBytes += PAGE_COST;
    }
    cacheBytes += g->cost();
    cacheGlyphs++;
    pushFront(g);
    page->slot[code & 0xFF] = g;
    page->live++;
    f.cached++;
    return g;
}

int blockOk(const PlatPixelBlock* b)
{
    return b && b->pixels && b->width > 0 && b->height > 0 && int64_t(b->pitch) >= int64_t(b->width) * 4;
}

void fillRect(const PlatPixelBlock* b, int64_t x0, int64_t y0, int64_t x1, int64_t y1, uint32_t c)
{
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    x1 = std::min<int64_t>(x1, b->width);
    y1 = std::min<int64_t>(y1, b->height);
    for (int64_t y = y0; y < y1; y++) {
        uint8_t* row = b->pixels + y * int64_t(b->pitch);
        for (int64_t x = x0; x < x1; x++) std::memcpy(row + x * 4, &c, 4);
    }
}

// Sets the pixels of a 1-bit mask (rows of rowBytes, high bit first, the
// bits past its width clear) with its top left at (ox, oy) to colour; only
// pixels inside the block are touched.
void drawBits(const PlatPixelBlock* b, const uint8_t* bits, int64_t w, int64_t h, int64_t rowBytes, int64_t ox,
              int64_t oy, uint32_t colour)
{
    // Whole bytes as far as the block goes: the clear bits write nothing new.
    const int64_t r0 = std::max<int64_t>(0, -oy), r1 = std::min<int64_t>(h, b->height - oy);
    const int64_t c0 = std::max<int64_t>(0, -ox);
    const int64_t c1 = std::min<int64_t>(std::min<int64_t>((w + 7) & ~int64_t(7), rowBytes * 8), b->width - ox);
    if (r1 <= r0 || c1 <= c0) return;
    // Bytes wholly inside the columns go eight pixels at a time; the two
    // edge bytes bit by bit.
    const int64_t i0 = c0 >> 3, i1 = (c1 - 1) >> 3;
    const int64_t full0 = (c0 & 7) ? i0 + 1 : i0, full1 = (c1 >> 3) - 1;
#if defined(__SSE2__)
    const __m128i ink = _mm_set1_epi32(int(colour));
    const __m128i lo = _mm_setr_epi32(0x80, 0x40, 0x20, 0x10), hi = _mm_setr_epi32(8, 4, 2, 1);
#endif
    for (int64_t r = r0; r < r1; r++) {
        const uint8_t* src = bits + r * rowBytes;
        uint32_t* row = reinterpret_cast<uint32_t*>(b->pixels + (oy + r) * int64_t(b->pitch)) + ox;
        auto edge = [&](int64_t i) {
            for (unsigned m = src[i]; m;) {
                int k = __builtin_clz(m) - 24;  // 0 = the byte's leftmost pixel
                m &= ~(0x80u >> k);
                int64_t c = i * 8 + k;
                if (c >= c0 && c < c1) row[c] = colour;
            }
        };
        if (i0 < full0) edge(i0);
        for (int64_t i = full0; i <= full1; i++) {
            const unsigned m = src[i];
            uint32_t* p = row + i * 8;
#if defined(__SSE2__)
            // No branch on the bits: ink is too irregular to predict.
            __m128i* q = reinterpret_cast<__m128i*>(p);
            const __m128i mv = _mm_set1_epi32(int(m));
            const __m128i k0 = _mm_cmpeq_epi32(_mm_and_si128(mv, lo), lo);
            const __m128i k1 = _mm_cmpeq_epi32(_mm_and_si128(mv, hi), hi);
            const __m128i d0 = _mm_loadu_si128(q), d1 = _mm_loadu_si128(q + 1);
            _mm_storeu_si128(q, _mm_or_si128(_mm_and_si128(k0, ink), _mm_andnot_si128(k0, d0)));
            _mm_storeu_si128(q + 1, _mm_or_si128(_mm_and_si128(k1, ink), _mm_andnot_si128(k1, d1)));
#else
            if (m)
                for (int k = 0; k < 8; k++)
                    if (m & (0x80u >> k)) p[k] = colour;
#endif
        }
        if (i1 > full1 && i1 >= full0) edge(i1);
    }
}

// The union of the glyph moved by each offset, as 64-bit words of bits
// (leftmost pixel in the top bit) turned to bytes in reading order, in
// ringWords.
RingMask ringOf(const Glyph& g, const int32_t* offsets, int count)
{
    int64_t minX = offsets[0], maxX = offsets[0], minY = offsets[1], maxY = offsets[1];
    for (int k = 1; k < count; k++) {
        minX = std::min<int64_t>(minX, offsets[2 * k]);
        maxX = std::max<int64_t>(maxX, offsets[2 * k]);
        minY = std::min<int64_t>(minY, offsets[2 * k + 1]);
        maxY = std::max<int64_t>(maxY, offsets[2 * k + 1]);
    }
    const int64_t w = g.w + (maxX - minX), h = g.h + (maxY - minY);
    // One word more a row than the width needs: a shifted word spills into it.
    const int64_t srcWords = (g.w + 63) / 64, words = (w + 63) / 64 + 1;
    ringWords.assign(size_t(words * h + srcWords), 0);
    uint64_t* src = ringWords.data() + words * h;  // one glyph row, as words
    for (int64_t r = 0; r < g.h; r++) {
        const uint8_t* row = g.bits() + r * g.rowBytes;
        for (int64_t j = 0; j < srcWords; j++) {
            uint8_t be[8] = {};
            std::memcpy(be, row + j * 8, size_t(std::min<int64_t>(8, g.rowBytes - j * 8)));
            uint64_t v;
            std::memcpy(&v, be, 8);
            src[j] = __builtin_bswap64(v);
        }
        for (int k = 0; k < count; k++) {
            const int64_t sx = offsets[2 * k] - minX, sy = offsets[2 * k + 1] - minY;
            uint64_t* dst = ringWords.data() + (r + sy) * words + (sx >> 6);
            const int shift = int(sx & 63);
            for (int64_t j = 0; j < srcWords; j++) {
                dst[j] |= src[j] >> shift;
                if (shift) dst[j + 1] |= src[j] << (64 - shift);
            }
        }
    }
    for (int64_t i = 0; i < words * h; i++) ringWords[size_t(i)] = __builtin_bswap64(ringWords[size_t(i)]);
    RingMask m{};
    m.count = count;
    m.w = w;
    m.h = h;
    m.rowBytes = words * 8;
    m.left = minX;
    m.top = minY;
    return m;
}

// Keeps the ring just built in ringWords with the cached glyph g, in place
// of the one it had, as long as the cache has room for it.
void keepRing(Glyph* g, const RingMask& m, const int32_t* offsets)
{
    const uint64_t offsetBytes = uint64_t((m.count + 1) & ~1) * 8, bitBytes = uint64_t(m.rowBytes * m.h);
    const uint64_t bytes = sizeof(RingMask) + offsetBytes + bitBytes;
    const uint64_t old = g->ring ? g->ring->bytes : 0;
    if (g->cost() - old + bytes > PLAT_FONT_CACHE_CAP) return;
    while (lruTail && lruTail != g && cacheBytes - old + bytes > PLAT_FONT_CACHE_CAP) dropCached(lruTail);
    if (cacheBytes - old + bytes > PLAT_FONT_CACHE_CAP) return;
    RingMask* r = static_cast<RingMask*>(std::malloc(size_t(bytes)));
    if (!r) return;
    *r = m;
    r->bytes = bytes;
    std::memcpy(r->offsets(), offsets, size_t(m.count) * 8);
    std::memcpy(const_cast<uint8_t*>(r->bits()), ringWords.data(), size_t(bitBytes));
    std::free(g->ring);
    g->ring = r;
    cacheBytes = cacheBytes - old + bytes;
}

}  // namespace

int PLATfontEnumFaces()
{
    freeFaces();
    if (stubWanted()) enumStub();
    else enumInstalled();
    return int(faces.size());
}

int PLATfontFaceCount() { return int(faces.size()); }

int PLATfontFaceName(int face, int which, char* out, size_t cap)
{
    if (!out || cap == 0) return 0;
    out[0] = 0;
    if (face < 0 || face >= int(faces.size()) || (which != PLAT_FONT_NAME_EN && which != PLAT_FONT_NAME_JA)) return 0;
    const char* n = which == PLAT_FONT_NAME_EN ? faces[face].nameEn : faces[face].nameJa;
    size_t len = CPcutAnsi(n, cap - 1);
    std::memcpy(out, n, len);
    out[len] = 0;
    return 1;
}

int PLATfontFaceContains(int face, const char* part)
{
    if (face < 0 || face >= int(faces.size()) || !part || !*part) return 0;
    return std::string_view(faces[face].nameEn).find(part) != std::string_view::npos ||
           std::string_view(faces[face].nameJa).find(part) != std::string_view::npos;
}

int PLATfontFaceFind(const char* name)
{
    if (!name || !*name) return -1;
    for (size_t i = 0; i < faces.size(); i++)
        if (std::strcmp(faces[i].nameEn, name) == 0 || std::strcmp(faces[i].nameJa, name) == 0) return int(i);
    return -1;
}

void PLATfontFreeFaces() { freeFaces(); }

void PLATfontSetStubFaces(const char* const* names, int count)
{
    stubFaceNames.clear();
    for (int i = 0; names && i < count; i++)
        stubFaceNames.emplace_back(names[i] ? names[i] : "");
}

int PLATfontCreate(int face, int h, int w, int weight, int italic, int orientation)
{
    (void)orientation;  // upright text only
    if (face < 0 || face >= int(faces.size())) return 0;
    if (h < 1 || h > PLAT_FONT_MAX_SIZE || w < 0 || w > PLAT_FONT_MAX_SIZE) return 0;
    int slot = 0;
    for (int i = 1; i <= PLAT_FONT_MAX && !slot; i++)
        if (!fonts[i].used) slot = i;
    if (!slot) return 0;
    FaceRec& fr = faces[face];
    FontRec f;
    f.stub = fr.stub;
    f.h = h;
    // The width is the half-width advance; the face's full-width em is twice it.
    f.xppem = w > 0 ? 2 * w : h;
    f.italic = italic != 0;
    if (f.stub) {
        f.ascent = h - h / 8;
        f.descent = h / 8;
        f.maxWidth = f.xppem;
    } else {
        int bold = weight >= 600;
        FT_Face ft = nullptr;
        if (bold && !fr.boldPath.empty()) ft = openFace(fr.boldPath.c_str(), fr.boldIndex);
        if (ft) bold = 0;
        else if (FT_Reference_Face(fr.ft) == 0) ft = fr.ft;
        if (!ft) return 0;
        f.ft = ft;
        f.embolden = bold;
        if (FT_New_Size(ft, &f.size) || FT_Activate_Size(f.size) || FT_Set_Pixel_Sizes(ft, f.xppem, h)) {
            freeFont(f);
            return 0;
        }
        f.upem = ft->units_per_EM;
        TT_OS2* os2 = (TT_OS2*)FT_Get_Sfnt_Table(ft, FT_SFNT_OS2);
        int64_t asc = os2 ? os2->usWinAscent : std::max<int64_t>(ft->ascender, 0);
        int64_t desc = os2 ? os2->usWinDescent : std::max<int64_t>(-int64_t(ft->descender), 0);
        f.ascent = int(int64_t(h) * asc / f.upem);
        f.descent = int(int64_t(h) * desc / f.upem);
        f.maxWidth = int(scaleUnits(widestAdvance(ft), f.xppem, f.upem));
    }
    f.used = 1;
    f.serial = nextSerial++;
    if (nextSerial == 0) nextSerial = 1;
    fonts[slot] = std::move(f);
    return slot;
}

int PLATfontDelete(int font)
{
    FontRec* f = fontAt(font);
    if (!f) return 0;
    freeFont(*f);
    return 1;
}

void PLATfontDeleteAll()
{
    for (int i = 1; i <= PLAT_FONT_MAX; i++)
        if (fonts[i].used) freeFont(fonts[i]);
    freeFaces();
    PLATfontCacheClear();
}

int PLATfontMetrics(int font, PlatFontMetrics* out)
{
    FontRec* f = fontAt(font);
    if (!f || !out) return 0;
    out->height = f->h;
    out->ascent = f->ascent;
    out->descent = f->descent;
    out->maxWidth = f->maxWidth;
    return 1;
}

int PLATfontAdvance(int font, const char* unit, size_t len)
{
    FontRec* f = fontAt(font);
    uint32_t code = unitCode(unit, len);
    if (!f || !code) return 0;
    if (f->stub) return stubAdvance(*f, code);
    GlyphPtr spare;
    const Glyph* g = glyphOf(*f, code, &spare);
    return g ? g->advance : 0;
}

namespace {

void stubDraw(const FontRec& f, const PlatPixelBlock* dst, int64_t x, int64_t y, uint32_t code, uint32_t colour,
              int opaque, uint32_t back)
{
    // A box on the edge of the unit's cell.
    int64_t x0 = x, y0 = y, x1 = x + stubAdvance(f, code), y1 = y + f.h;
    if (opaque) fillRect(dst, x0, y0, x1, y1, back);
    if (x1 > x0) {
        fillRect(dst, x0, y0, x1, y0 + 1, colour);
        fillRect(dst, x0, y1 - 1, x1, y1, colour);
        fillRect(dst, x0, y0, x0 + 1, y1, colour);
        fillRect(dst, x1 - 1, y0, x1, y1, colour);
    }
}

}  // namespace

int PLATfontDraw(int font, const PlatPixelBlock* dst, int x, int y, const char* unit, size_t len, uint32_t colour,
                 int opaque, uint32_t back)
{
    FontRec* f = fontAt(font);
    uint32_t code = unitCode(unit, len);
    if (!f || !code || !blockOk(dst)) return 0;
    if (f->stub) {
        stubDraw(*f, dst, x, y, code, colour, opaque, back);
        return 1;
    }
    GlyphPtr spare;
    const Glyph* g = glyphOf(*f, code, &spare);
    if (!g) return 0;
    if (opaque) fillRect(dst, x, y, int64_t(x) + g->advance, int64_t(y) + f->h, back);
    drawBits(dst, g->bits(), g->w, g->h, g->rowBytes, int64_t(x) + g->left, int64_t(y) + f->ascent - g->top, colour);
    return 1;
}

int PLATfontDrawRing(int font, const PlatPixelBlock* dst, int x, int y, const char* unit, size_t len,
                     uint32_t colour, const int32_t* offsets, int count)
{
    FontRec* f = fontAt(font);
    uint32_t code = unitCode(unit, len);
    if (!f || !code || !blockOk(dst) || !offsets || count < 0 || count > PLAT_FONT_RING_MAX) return 0;
    for (int k = 0; k < count; k++)
        if (offsets[2 * k] < -PLAT_FONT_RING_REACH || offsets[2 * k] > PLAT_FONT_RING_REACH ||
            offsets[2 * k + 1] < -PLAT_FONT_RING_REACH || offsets[2 * k + 1] > PLAT_FONT_RING_REACH)
            return 0;
    if (f->stub) {
        for (int k = 0; k < count; k++)
            stubDraw(*f, dst, int64_t(x) + offsets[2 * k], int64_t(y) + offsets[2 * k + 1], code, colour, 0, 0);
        return 1;
    }
    GlyphPtr spare;
    Glyph* g = glyphOf(*f, code, &spare);
    if (!g) return 0;
    if (!count || !g->w || !g->h) return 1;
    const RingMask* ring = g->ring;
    const uint8_t* bits = ring ? ring->bits() : nullptr;
    RingMask made;
    if (!ring || ring->count != count || std::memcmp(ring->offsets(), offsets, size_t(count) * 8) != 0) {
        made = ringOf(*g, offsets, count);
        if (!spare) keepRing(g, made, offsets);
        ring = &made;
        bits = reinterpret_cast<const uint8_t*>(ringWords.data());
    }
    drawBits(dst, bits, ring->w, ring->h, ring->rowBytes, int64_t(x) + g->left + ring->left,
             int64_t(y) + f->ascent - g->top + ring->top, colour);
    return 1;
}

uint64_t PLATfontCacheBytes() { return cacheBytes; }

int PLATfontCacheGlyphs() { return cacheGlyphs; }

void PLATfontCacheClear()
{
    for (Glyph* g = lruHead; g;) {
        Glyph* next = g->next;
        freeGlyph(g);
        g = next;
    }
    lruHead = lruTail = nullptr;
    cacheGlyphs = 0;
    cacheBytes = 0;
    for (int i = 1; i <= PLAT_FONT_MAX; i++) {
        fonts[i].cached = 0;
        fonts[i].pages.clear();
    }
}

void PLATfontReset()
{
    PLATfontDeleteAll();
    if (library) FT_Done_FreeType(library);
    library = nullptr;
    fcReady = 0;
    nextSerial = 1;
    cp932Chars.clear();
    cp932Chars.shrink_to_fit();
    stubFaceNames.clear();
    ringWords.clear();
    ringWords.shrink_to_fit();
}
