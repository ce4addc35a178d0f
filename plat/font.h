// Text rasteriser: the installed Japanese fixed-pitch faces, fonts made from
// them at a pixel size, and one Shift-JIS unit drawn bi-level into a block of
// 32-bit pixels. Fonts are numbered records (1 and up, 0 = none).
#pragma once
#include <cstddef>
#include <cstdint>

// Face names are CP932, zero-terminated, at most this many bytes with the zero.
constexpr int PLAT_FONT_NAME_BYTES = 128;
// Fonts that may exist at once.
constexpr int PLAT_FONT_MAX = 2048;
// Largest height and width (pixels) a font may be made at.
constexpr int PLAT_FONT_MAX_SIZE = 2048;
// What the glyph cache may hold, in bytes (bitmaps and bookkeeping).
constexpr uint64_t PLAT_FONT_CACHE_CAP = 8u << 20;

// Which name of a face.
enum { PLAT_FONT_NAME_EN = 0, PLAT_FONT_NAME_JA = 1 };

// A block of 0xAARRGGBB pixels, rows top down, pitch in bytes.
struct PlatPixelBlock {
    uint8_t* pixels;
    int32_t pitch;
    int32_t width, height;
};

struct PlatFontMetrics {
    int32_t height;    // the em, as asked
    int32_t ascent;    // top of the cell to the baseline
    int32_t descent;   // baseline to the bottom of the face's box
    int32_t maxWidth;  // widest advance of any CP932 character
};

// Enumerates the faces again (the old list goes; fonts already made stay
// usable) and returns how many there are: outline faces for Japanese with
// fixed or dual spacing, one per family, sorted bytewise by English name.
// With the test backend's fontStub set, the list is the stub's own faces.
int PLATfontEnumFaces();
// Faces of the last enumeration.
int PLATfontFaceCount();
// Copies name `which` of the face (cut to fit, never split inside a
// character); 0 with an empty result for a face or name that is not there.
// A face without a Japanese name gives its English one for both.
int PLATfontFaceName(int face, int which, char* out, size_t cap);
// 1 when either name of the face contains part (bytes); 0 for an empty part.
int PLATfontFaceContains(int face, const char* part);
// The first face in list order whose English or Japanese name equals name; -1 when none.
int PLATfontFaceFind(const char* name);
// Frees the face list (fonts already made stay usable).
void PLATfontFreeFaces();
// With the test backend's fontStub set, enumerations list these faces in
// this order (each name serves as English and Japanese name) in place of the
// two built-in stub faces; a count of 0 puts those back. Names are copied.
void PLATfontSetStubFaces(const char* const* names, int count);

// Makes a font of the face: em height h pixels; width w is the half-width
// advance (0 = as the face draws it at h); weight 0..1000 (600 and above is
// bold, drawn 1 px heavier when the family has no bold face); italic leans
// the glyphs. Orientation is taken and has no effect. Returns the font's
// number, or 0 (bad face, size outside 1..PLAT_FONT_MAX_SIZE, table full,
// face file no longer loads).
int PLATfontCreate(int face, int h, int w, int weight, int italic, int orientation);
// Frees the font; 0 when there was none of that number.
int PLATfontDelete(int font);
// Frees every font and the face list, empties the glyph cache.
void PLATfontDeleteAll();
int PLATfontMetrics(int font, PlatFontMetrics* out);
// Advance in pixels of one unit (see PLATfontDraw); 0 when it cannot be drawn.
int PLATfontAdvance(int font, const char* unit, size_t len);

// Draws one Shift-JIS unit (a byte, or a lead byte and its trail; len bytes
// of unit, the rest ignored) with the top left of its cell at (x, y), ink in
// colour; opaque fills the cell (advance x height) with back first. Pixels
// outside the block are left alone. Returns 1 when the unit was understood
// (even when nothing fell inside the block), 0 otherwise.
int PLATfontDraw(int font, const PlatPixelBlock* dst, int x, int y, const char* unit, size_t len,
                 uint32_t colour, int opaque, uint32_t back);

// Offsets a ring draw takes at most, and how far each may reach (pixels).
constexpr int PLAT_FONT_RING_MAX = 256;
constexpr int PLAT_FONT_RING_REACH = 64;

// Draws the unit transparently once at each of count offsets (dx, dy pairs)
// from (x, y), all in colour: the pixels are those of count PLATfontDraw
// calls without background, in one pass over the merged mask. 0 when the
// unit is not understood or the offsets are more or farther than allowed.
int PLATfontDrawRing(int font, const PlatPixelBlock* dst, int x, int y, const char* unit, size_t len,
                     uint32_t colour, const int32_t* offsets, int count);

// Bytes the glyph cache holds now (never above PLAT_FONT_CACHE_CAP) and the
// glyphs in it.
uint64_t PLATfontCacheBytes();
int PLATfontCacheGlyphs();
// Empties the glyph cache (the benchmarks' cold start).
void PLATfontCacheClear();

// Back to the start-up state: no fonts, no faces, empty cache.
void PLATfontReset();
