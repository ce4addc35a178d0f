// Message fonts: 16 slots of wanted and unwanted face names, 32 size numbers,
// the map from a window's size index to (slot, size number), the pair of
// fonts (normal and double size) built for every slot and size number, and
// the special glyphs cut from one glyph sheet picture.
#pragma once
#include <cstdint>
#include "plat/font.h"
#include "script/handler.h"

enum : int {
    FONT_SLOTS = 16,
    FONT_SIZES = 32,
    FONT_NAMES = 32,  // 0..15 wanted, 16..31 unwanted
    FONT_WANTED = 16,
    FONT_NAME_BYTES = 128,
    FONT_FALLBACKS = 16,
    FONT_MAP_COUNT = 64,
    GLYPH_COUNT = 64,
    GLYPH_RECTS = 256,
    GLYPH_VARIANTS = 4,  // 2 x double + outline
    GLYPH_SHEET_NAME_BYTES = 260,
    GLYPH_DRAW_CELL = 1500,  // the cell a glyph is drawn through
};

// Style word bits (FontStyleTable).
enum : uint32_t {
    FONT_STYLE_TURN = 0xFF,  // 1, 2, 3: a quarter, half, three quarter turn
    FONT_STYLE_ITALIC = 1u << 24,
};

// GlyphRec flags: the pass keeps the sheet's own colours.
enum : uint32_t {
    GLYPH_KEEP_MAIN = 1u << 0,
    GLYPH_KEEP_OUTLINE = 1u << 16,
};

struct FontSizeRec {
    int32_t height, width;
    int32_t weight[FONT_WANTED];  // by the position of the wanted name that matched
};

struct TextFontMapRec {
    int32_t slot, size;
};

// Rasteriser font numbers; 0 = none.
struct FontPairRec {
    int32_t normal, dbl;
};

// What a font is made from: the size entry and style of the matched name.
struct FontParamRec {
    int32_t height, width;
    int32_t orientation;  // tenths of a degree
    int32_t weight;
    int32_t italic;
    int32_t face;  // index into the installed face list
    int32_t searchWidth, searchHeight;
};

struct GlyphRec {
    char code[4];  // only the first byte is matched
    uint32_t flags;
    int32_t width;  // pen advance in half-width units
};

struct GlyphRectRec {
    int32_t x, y, w, h, originX, originY;
};

extern char FontNameLists[FONT_SLOTS][FONT_NAMES][FONT_NAME_BYTES];
extern int32_t FontSlotEnabled[FONT_SLOTS];
// Fallback slots; a list ends at its first entry outside 1..15.
extern int32_t FontFallbackLists[FONT_SLOTS][FONT_FALLBACKS];
extern uint32_t FontStyleTable[FONT_WANTED];
extern FontSizeRec FontSizeTable[FONT_SIZES];
// By a window's size index.
extern TextFontMapRec TextFontMap[FONT_MAP_COUNT];
extern FontPairRec FontTable[FONT_SLOTS][FONT_SIZES];
// The installed face each pair was made from, -1 when none.
extern int32_t FontFaceIndex[FONT_SLOTS][FONT_SIZES];
// The fallback list position that gave the face, -1 when the slot's own names did.
extern int32_t FontFallbackUsed[FONT_SLOTS][FONT_SIZES];
// Faces of the last enumeration (the rasteriser keeps the list).
extern int32_t InstalledFaceCount;

extern GlyphRec GlyphRecTable[GLYPH_COUNT];
// Rectangle numbers by glyph, size number and slot; -1 = no picture for that font.
extern int32_t GlyphMap[GLYPH_COUNT][FONT_SIZES][FONT_SLOTS];
extern GlyphRectRec GlyphRectTable[GLYPH_RECTS][GLYPH_VARIANTS];
extern int32_t glyphSheetSurface;
extern char glyphSheetName[GLYPH_SHEET_NAME_BYTES];

// The rasteriser calls the width search makes; tests measure with fakes.
struct FontMakerRec {
    int (*create)(int face, int h, int w, int weight, int italic, int orientation);
    int (*destroy)(int font);
    int (*metrics)(int font, PlatFontMetrics* out);
};
extern FontMakerRec FontMaker;

// 1 when part occurs in text as bytes; 0 for an empty text or part.
int FONTstrContains(const char* text, const char* part);
// Enumerates the installed faces again.
void FONTenumFaces();
// The face for (slot, size) by wanted-name position first, face order second,
// with params filled; -1 when none.
int FONTpickFace(FontParamRec* params, int slot, int size);
void FONTfillParams(FontParamRec* params, int pos, int size, int face);
// Makes a font of face, narrowing its width by step from w until its widest
// character is at most limit; stops at width 1 and keeps that font. 0 when
// no font could be made.
int FONTsearchWidth(const FontParamRec* params, int h, int w, int limit, int step);
// Deletes the pair and makes both fonts anew from params.
void FONTcreatePair(const FontParamRec* params, int slot, int size);
void FONTrebuildAll();
// Deletes every font of FontTable and frees the face list.
void FONTdeleteAll();

// The first glyph with a picture for (slot, size) whose code starts with the
// text's first byte; -1 when none.
int FONTglyphFindA(const char* text, int slot, int size);
int FONTglyphFindW(const char16_t* text, int slot, int size);
// Draws glyph g for (slot, size) onto surface dst at (x, y); unless the pass
// keeps the sheet's colours the glyph is painted in colour.
void FONTglyphDraw(int dst, int x, int y, int g, int slot, int size, int outline, int dbl, uint32_t colour);
void FONTglyphLoad();
void FONTglyphUnload();

// Keyword FontCtrl: n, op, then the operation's arguments.
void FONTcmdFontCtrl(ArgCursor* cursor);

// Back to the start-up state; fonts made are deleted.
void FONTreset();
