/*
 * Turns script-filled tables of names, styles and sizes into message fonts, and paints special
 * glyphs cut from a picture sheet. The script command mostly stores table entries; its operation 0
 * then enumerates the faces, picks one for every slot and size number, with fallbacks to other
 * slots, and makes a normal and a double-size font of it. Later table changes reach the fonts only
 * at the next such rebuild. Glyphs take a separate path: a lookup by first byte gives a glyph
 * number, GlyphMap turns it into a rectangle number, and a temporary cell record draws that part
 * of the sheet surface.
 */
#include "text/font.h"
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include "base/picture.h"
#include "base/surface.h"
#include "draw/celldraw.h"
#include "plat/codepage.h"
#include "script/cell.h"

char FontNameLists[FONT_SLOTS][FONT_NAMES][FONT_NAME_BYTES];
int32_t FontSlotEnabled[FONT_SLOTS];
int32_t FontFallbackLists[FONT_SLOTS][FONT_FALLBACKS];
uint32_t FontStyleTable[FONT_WANTED];
FontSizeRec FontSizeTable[FONT_SIZES];
TextFontMapRec TextFontMap[FONT_MAP_COUNT];
FontPairRec FontTable[FONT_SLOTS][FONT_SIZES];
int32_t FontFaceIndex[FONT_SLOTS][FONT_SIZES];
int32_t FontFallbackUsed[FONT_SLOTS][FONT_SIZES];
int32_t InstalledFaceCount;
GlyphRec GlyphRecTable[GLYPH_COUNT];
// Size comes before slot here, the other way round from FontTable. Entries start as 0, a valid
// rectangle number, and become -1 only through clearGlyphs.
int32_t GlyphMap[GLYPH_COUNT][FONT_SIZES][FONT_SLOTS];
GlyphRectRec GlyphRectTable[GLYPH_RECTS][GLYPH_VARIANTS];
int32_t glyphSheetSurface;
char glyphSheetName[GLYPH_SHEET_NAME_BYTES];
FontMakerRec FontMaker = {PLATfontCreate, PLATfontDelete, PLATfontMetrics};

namespace {

// Takes 64-bit values so that sums such as first + i can be tested without wrapping.
bool inRange(int64_t v, int64_t n) { return v >= 0 && v < n; }

// Needed for the doubled height, which can exceed 32 bits.
int32_t clamp32(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// 1 when one of the slot's unwanted names (up to the first empty one) is in the face's names.
int faceExcluded(int slot, int face)
{
    for (int k = FONT_WANTED; k < FONT_NAMES; k++) {
        const char* part = FontNameLists[slot][k];
        if (!part[0])
            return 0;
        if (PLATfontFaceContains(face, part))
            return 1;
    }
    return 0;
}

// Reads up to 16 names into names first..first+15: in order until an empty
// or missing one; the rest become empty.
void readNames(ArgCursor* c, int slot, int first)
{
    char names[FONT_WANTED][FONT_NAME_BYTES] = {};
    int stored = 0;
    for (; stored < FONT_WANTED; stored++) {
        SCRgetStringArg(c, names[stored], FONT_NAME_BYTES);
        if (!names[stored][0])
            break;
    }
    // Tested only after the names are read, so a bad slot still uses up its arguments.
    if (!inRange(slot, FONT_SLOTS))
        return;
    for (int k = 0; k < FONT_WANTED; k++)
        std::memcpy(FontNameLists[slot][first + k], names[k], FONT_NAME_BYTES);
}

// Clears the tables a rebuild reads, except FontSlotEnabled, which keeps its flags. Fallbacks and
// map entries become -1, meaning none. Fonts already made stay in use.
void resetTables()
{
    std::memset(FontNameLists, 0, sizeof FontNameLists);
    std::memset(FontStyleTable, 0, sizeof FontStyleTable);
    std::memset(FontSizeTable, 0, sizeof FontSizeTable);
    for (auto& list : FontFallbackLists)
        std::fill(std::begin(list), std::end(list), -1);
    std::fill(std::begin(TextFontMap), std::end(TextFontMap), TextFontMapRec{-1, -1});
}

void clearGlyphs()
{
    std::memset(GlyphRectTable, 0, sizeof GlyphRectTable);
    std::memset(GlyphRecTable, 0, sizeof GlyphRecTable);
    // The map is filled with -1 because 0 is a real rectangle number.
    std::fill(&GlyphMap[0][0][0], &GlyphMap[0][0][0] + sizeof GlyphMap / sizeof(int32_t), -1);
}

// Gives count entries from first on their own (slot, size) pair each. With first 10, count 3 and
// two pairs given, entries 10 and 11 take the pairs and entry 12 becomes {-1, -1}.
void mapRange(ArgCursor* c)
{
    int32_t first = 0, count = 0;
    SCRgetIntArg(c, &first);
    SCRgetIntArg(c, &count);
    for (int64_t i = 0; i < count; i++) {
        if (c->next >= c->count) {
            // No arguments left: every remaining pair is the default.
            const int64_t lo = std::max<int64_t>(first + i, 0);
            // Both ends are clipped to the table, so a huge count costs no long loop once the
            // arguments run out.
            const int64_t hi = std::min<int64_t>(int64_t(first) + count - 1, FONT_MAP_COUNT - 1);
            for (int64_t k = lo; k <= hi; k++)
                TextFontMap[k] = {-1, -1};
            break;
        }
        TextFontMapRec pair = {-1, -1};
        SCRgetIntArg(c, &pair.slot);
        SCRgetIntArg(c, &pair.size);
        // A pair for an index outside the table is read and dropped, which keeps the later pairs
        // lined up with their entries.
        if (inRange(first + i, FONT_MAP_COUNT))
            TextFontMap[first + i] = pair;
    }
}

// Computes a run of map entries from two linear formulas, one for the slot and one for the size
// number. With start 0, step 1, divisor 4 and modulus 16 for the slot, and 0, 1, 1 and 4 for the
// size, the entry at i = 9 gets slot 9 / 4 % 16 = 2 and size 9 / 1 % 4 = 1.
void mapFormula(ArgCursor* c)
{
    int32_t v[10] = {};
    for (int32_t& x : v)
        SCRgetIntArg(c, &x);
    const int64_t first = v[0], count = v[1];
    const int64_t a0 = v[2], da = v[3], diva = v[4], moda = v[5];
    const int64_t b0 = v[6], db = v[7], divb = v[8], modb = v[9];
    // A zero divisor or modulus would be a division by zero, so the whole command is dropped.
    if (!diva || !moda || !divb || !modb)
        return;
    // Clips i rather than the index, so that the formulas still count from the unclipped start:
    // first -2 and count 5 run i from 2 to 4 and fill entries 0 to 2.
    const int64_t from = std::max<int64_t>(0, -first), to = std::min<int64_t>(count, FONT_MAP_COUNT - first);
    for (int64_t i = from; i < to; i++)
        TextFontMap[first + i] = {int32_t((a0 + i * da) / diva % moda), int32_t((b0 + i * db) / divb % modb)};
}

}  // namespace

int FONTstrContains(const char* text, const char* part)
{
    if (!text || !part || !*text || !*part)
        return 0;
    return std::strstr(text, part) != nullptr;
}

// The count bounds the face search in FONTpickFace, and face numbers are positions in this
// enumeration.
void FONTenumFaces()
{
    InstalledFaceCount = PLATfontEnumFaces();
}

// Does no range checks: pos must be a wanted-name position and size a valid size number. The
// position picks both the weight and the style, so a match on name 3 uses weight[3] and style word
// 3.
void FONTfillParams(FontParamRec* params, int pos, int size, int face)
{
    const FontSizeRec& s = FontSizeTable[size];
    const uint32_t style = FontStyleTable[pos];
    const uint32_t turn = style & FONT_STYLE_TURN;
    *params = FontParamRec{};
    params->height = s.height;
    params->width = s.width;
    // Turns 1, 2 and 3 give 900, 1800 and 2700 tenths of a degree; other values leave the text
    // upright.
    params->orientation = turn >= 1 && turn <= 3 ? int32_t(turn) * 900 : 0;
    params->weight = s.weight[pos];
    params->italic = (style & FONT_STYLE_ITALIC) ? 1 : 0;
    params->face = face;
    params->searchWidth = s.width;
    params->searchHeight = s.height;
}

// Leaves params untouched when it returns -1, so FONTrebuildAll can pass the same record on to a
// fallback slot.
int FONTpickFace(FontParamRec* params, int slot, int size)
{
    if (!inRange(slot, FONT_SLOTS) || !inRange(size, FONT_SIZES))
        return -1;
    const FontSizeRec& s = FontSizeTable[size];
    // A negative height, width or first weight rules the size out. Zero passes here, but
    // FONTcreatePair then makes no font.
    if (s.height < 0 || s.width < 0 || s.weight[0] < 0)
        return -1;
    for (int pos = 0; pos < FONT_WANTED; pos++) {
        const char* want = FontNameLists[slot][pos];
        // The first empty name ends the list. A disabled slot fails at once, so a slot used as a
        // fallback has to be enabled too.
        if (!FontSlotEnabled[slot] || !want[0])
            return -1;
        for (int face = 0; face < InstalledFaceCount; face++) {
            // A face with an unwanted name is passed over, and the search goes on with the next
            // face for the same wanted name.
            if (PLATfontFaceContains(face, want) && !faceExcluded(slot, face)) {
                FONTfillParams(params, pos, size, face);
                return face;
            }
        }
    }
    return -1;
}

// Holds one font at a time, destroying each one that is too wide before making the next. The step
// must be positive, or the same width would be tried again and again.
int FONTsearchWidth(const FontParamRec* p, int h, int w, int limit, int step)
{
    int font = FontMaker.create(p->face, h, w, p->weight, p->italic, p->orientation);
    while (font) {
        PlatFontMetrics m;
        // A font that cannot be measured is kept as it is.
        if (!FontMaker.metrics(font, &m) || m.maxWidth <= limit)
            break;
        // Nothing narrower can be asked for: this font has to do.
        if (w <= 1)
            break;
        FontMaker.destroy(font);
        // Stopping at 1 lets the test above end the loop: width 2 with step 2 becomes 1, not 0.
        w = std::max(1, w - step);
        // Retries ask for the height the last font measured, not for the height passed in.
        h = m.height;
        font = FontMaker.create(p->face, h, w, p->weight, p->italic, p->orientation);
    }
    return font;
}

// The old pair goes first, so unusable params leave the entry empty rather than holding outdated
// fonts.
void FONTcreatePair(const FontParamRec* params, int slot, int size)
{
    if (!inRange(slot, FONT_SLOTS) || !inRange(size, FONT_SIZES))
        return;
    FontPairRec& pair = FontTable[slot][size];
    if (pair.normal)
        FontMaker.destroy(pair.normal);
    if (pair.dbl)
        FontMaker.destroy(pair.dbl);
    // Cleared before the early return below, since the old font numbers are no longer valid.
    pair = {0, 0};
    const int64_t h = params->height, w = params->width;
    if (h <= 0 || w <= 0 || params->face < 0)
        return;
    // Width 24 starts the double font at 2 * 24 + 12 = 60 and narrows it by 2 until the widest
    // character fits 96. Widths of 512 and more get no font, here or below.
    if (4 * w < 2048)
        pair.dbl = FONTsearchWidth(params, clamp32(2 * h), int(2 * w + 12), int(4 * w), 2);
    // For width 24 the normal font starts at 30 with a limit of 48 and narrows by 1.
    if (2 * w < 1024)
        pair.normal = FONTsearchWidth(params, int(h), int(w + 6), int(2 * w), 1);
}

void FONTrebuildAll()
{
    // Has to come before the enumeration, because it also frees the face list and zeroes its
    // count.
    FONTdeleteAll();
    FONTenumFaces();
    for (int slot = 0; slot < FONT_SLOTS; slot++) {
        for (int size = 0; size < FONT_SIZES; size++) {
            FontFaceIndex[slot][size] = -1;
            FontFallbackUsed[slot][size] = -1;
            FontParamRec params{};
            int face = FONTpickFace(&params, slot, size);
            // Fallbacks are tried only when the slot's own names found nothing. The other slot
            // lends its names; the size number stays the same, and the fonts are stored under the
            // original slot.
            for (int k = 0; face < 0 && k < FONT_FALLBACKS; k++) {
                const int32_t other = FontFallbackLists[slot][k];
                // A 0 ends the list, so slot 0 cannot serve as a fallback.
                if (other < 1 || other >= FONT_SLOTS)
                    break;
                face = FONTpickFace(&params, other, size);
                if (face >= 0)
                    FontFallbackUsed[slot][size] = k;
            }
            FontFaceIndex[slot][size] = face;
            if (face >= 0)
                FONTcreatePair(&params, slot, size);
        }
    }
}

// Zeroing each pair makes a second call harmless. FontFaceIndex and FontFallbackUsed keep their
// values until the next rebuild.
void FONTdeleteAll()
{
    for (auto& row : FontTable) {
        for (FontPairRec& pair : row) {
            if (pair.normal)
                FontMaker.destroy(pair.normal);
            if (pair.dbl)
                FontMaker.destroy(pair.dbl);
            pair = {0, 0};
        }
    }
    PLATfontFreeFaces();
    InstalledFaceCount = 0;
}

int FONTglyphFindA(const char* text, int slot, int size)
{
    if (!text || !text[0] || !inRange(slot, FONT_SLOTS) || !inRange(size, FONT_SIZES))
        return -1;
    // Where several codes share a first byte, the lowest glyph number with a picture for this font
    // wins. Unused records have an empty code and are skipped.
    for (int g = 0; g < GLYPH_COUNT; g++)
        if (GlyphRecTable[g].code[0] && GlyphRecTable[g].code[0] == text[0] && GlyphMap[g][size][slot] >= 0)
            return g;
    return -1;
}

// Converts the first character to the ANSI code page and leaves the matching to FONTglyphFindA; a
// character that cannot be converted finds nothing.
int FONTglyphFindW(const char16_t* text, int slot, int size)
{
    if (!text || !text[0])
        return -1;
    // Only the first character decides; a surrogate pair is one character.
    char16_t first[3] = {text[0], 0, 0};
    if (text[0] >= 0xD800 && text[0] < 0xDC00)
        first[1] = text[1];
    char ansi[8];
    if (!CPwideToAnsi(first, ansi, sizeof ansi))
        return -1;
    return FONTglyphFindA(ansi, slot, size);
}

// Does nothing when the surface is already loaded, so every glyph draw can call it. A surface
// number of 0 or less means no sheet.
void FONTglyphLoad()
{
    if (glyphSheetSurface > 0 && !DXGLgetSurf(glyphSheetSurface))
        DXGLloadSurf(glyphSheetSurface, glyphSheetName, 0, 0);
}

// Keeps the surface number and name, so the next glyph drawn loads the sheet again.
void FONTglyphUnload()
{
    if (glyphSheetSurface > 0 && DXGLgetSurf(glyphSheetSurface))
        DXGLfreeSurf(glyphSheetSurface);
}

void FONTglyphDraw(int dst, int x, int y, int g, int slot, int size, int outline, int dbl, uint32_t colour)
{
    if (!inRange(dst, SURF_SCRIPT_LAST + 1) || !inRange(g, GLYPH_COUNT) || !inRange(slot, FONT_SLOTS) ||
        !inRange(size, FONT_SIZES))
        return;
    SurfRec* d = DXGLgetSurf(dst);
    const int32_t rect = GlyphMap[g][size][slot];
    // A map entry of -1 fails the range test, so a glyph without a picture draws nothing.
    if (!d || !inRange(rect, GLYPH_RECTS))
        return;
    FONTglyphLoad();
    // The variant index is 2 for double plus 1 for outline: a double-size outline pass uses
    // rectangle 3.
    const GlyphRectRec& r = GlyphRectTable[rect][2 * (dbl != 0) + (outline != 0)];
    // The main task's record steps aside for the glyph's own and comes back untouched.
    CellRec* task = CellTable[GLYPH_DRAW_CELL];
    CellTable[GLYPH_DRAW_CELL] = nullptr;
    CellRec* c = CELLalloc(GLYPH_DRAW_CELL);
    if (c) {
        c->drawSurf = dst;
        c->srcSurf = glyphSheetSurface;
        c->srcX = r.x;
        c->srcY = r.y;
        c->srcW = r.w;
        c->srcH = r.h;
        c->originX = r.originX;
        c->originY = r.originY;
        c->x = x;
        c->y = y;
        c->colourKey = 0xFF00FF00u;
        c->shown = 1;
        const uint32_t keep = outline ? GLYPH_KEEP_OUTLINE : GLYPH_KEEP_MAIN;
        // With the keep bit of this pass set, the tone fields stay as CELLalloc left them.
        if (!(GlyphRecTable[g].flags & keep)) {
            c->tone = 0;
            c->toneColour = colour;
        }
        DRAWcellRecord(dst, c, nullptr);
        // Freed as it was allocated: the task list knows nothing of this record.
        std::free(c);
    }
    // Done even when the allocation failed, or the task's record would be lost.
    CellTable[GLYPH_DRAW_CELL] = task;
}

// Each operation reads its arguments into locals first and checks the index afterwards, so a bad
// index changes no table.
void FONTcmdFontCtrl(ArgCursor* c)
{
    int32_t n = 0, op = 0;
    SCRgetIntArg(c, &n);  // read and not used
    SCRgetIntArg(c, &op);
    if (SCRreplayGuard())
        return;
    switch (op) {
    case 0: FONTrebuildAll(); break;
    case 0x100: resetTables(); break;
    case 0x111: {
        int32_t slot = 0, flag = 0;
        SCRgetIntArg(c, &slot);
        SCRgetIntArg(c, &flag);
        if (inRange(slot, FONT_SLOTS))
            FontSlotEnabled[slot] = flag;
        break;
    }
    case 0x112:
    case 0x113: {
        int32_t slot = 0;
        SCRgetIntArg(c, &slot);
        readNames(c, slot, op == 0x112 ? 0 : FONT_WANTED);
        break;
    }
    // Styles belong to a name position, not to a slot: position 2 styles the third wanted name of
    // every slot.
    case 0x114: {
        int32_t pos = 0, style = 0;
        SCRgetIntArg(c, &pos);
        SCRgetIntArg(c, &style);
        if (inRange(pos, FONT_WANTED))
            FontStyleTable[pos] = uint32_t(style);
        break;
    }
    case 0x115: {
        int32_t slot = 0, list[FONT_FALLBACKS];
        SCRgetIntArg(c, &slot);
        // A missing argument leaves -1, which ends the fallback list there.
        for (int32_t& v : list) {
            v = -1;
            SCRgetIntArg(c, &v);
        }
        if (inRange(slot, FONT_SLOTS))
            std::memcpy(FontFallbackLists[slot], list, sizeof list);
        break;
    }
    case 0x121: {
        int32_t size = 0;
        FontSizeRec s{};
        SCRgetIntArg(c, &size);
        SCRgetIntArg(c, &s.height);
        SCRgetIntArg(c, &s.width);
        for (int32_t& wgt : s.weight)
            SCRgetIntArg(c, &wgt);
        if (inRange(size, FONT_SIZES))
            FontSizeTable[size] = s;
        break;
    }
    case 0x131: {
        int32_t index = 0;
        TextFontMapRec pair = {-1, -1};
        SCRgetIntArg(c, &index);
        SCRgetIntArg(c, &pair.slot);
        SCRgetIntArg(c, &pair.size);
        if (inRange(index, FONT_MAP_COUNT))
            TextFontMap[index] = pair;
        break;
    }
    case 0x132: mapRange(c); break;
    case 0x133: mapFormula(c); break;
    case 0x200: {
        int32_t surface = 0;
        char name[GLYPH_SHEET_NAME_BYTES] = "";
        SCRgetIntArg(c, &surface);
        SCRgetStringArg(c, name, sizeof name);
        glyphSheetSurface = surface;
        std::memcpy(glyphSheetName, name, sizeof name);
        // FONTglyphLoad skips a surface that is already loaded, so without this unload the picture
        // under the new name would not be read.
        FONTglyphUnload();
        FONTglyphLoad();
        // A new sheet drops all glyph records, rectangles and map entries; operations 0x210 to
        // 0x221 must therefore come after this one.
        clearGlyphs();
        break;
    }
    case 0x210: {
        int32_t v[9] = {};
        for (int32_t& x : v)
            SCRgetIntArg(c, &x);
        // Arguments are the rectangle number, the double flag, the outline flag, then the six
        // fields in order. Double 1 with outline 0 fills variant 2.
        if (inRange(v[0], GLYPH_RECTS))
            GlyphRectTable[v[0]][2 * (v[1] != 0) + (v[2] != 0)] = {v[3], v[4], v[5], v[6], v[7], v[8]};
        break;
    }
    case 0x220: {
        int32_t g = 0, flags = 0, width = 0;
        GlyphRec rec{};
        SCRgetIntArg(c, &g);
        // A code keeps at most 3 bytes, cut at a character boundary.
        SCRgetStringArg(c, rec.code, sizeof rec.code);
        SCRgetIntArg(c, &flags);
        SCRgetIntArg(c, &width);
        rec.flags = uint32_t(flags);
        rec.width = width;
        if (inRange(g, GLYPH_COUNT))
            GlyphRecTable[g] = rec;
        break;
    }
    case 0x221: {
        int32_t g = 0, size = 0, slot = 0, rect = 0;
        SCRgetIntArg(c, &g);
        SCRgetIntArg(c, &size);
        SCRgetIntArg(c, &slot);
        SCRgetIntArg(c, &rect);
        // The rectangle must be valid, so this operation cannot put an entry back to -1.
        if (!inRange(g, GLYPH_COUNT) || !inRange(size, FONT_SIZES) || !inRange(rect, GLYPH_RECTS))
            break;
        // A slot outside 0..15, such as -1, sets the rectangle for all slots of this size number.
        if (inRange(slot, FONT_SLOTS))
            GlyphMap[g][size][slot] = rect;
        else
            std::fill(std::begin(GlyphMap[g][size]), std::end(GlyphMap[g][size]), rect);
        break;
    }
    case 0x2ff: FONTglyphUnload(); break;
    case 0xffff: FONTdeleteAll(); break;
    default: break;
    }
}

// Zeroes the tables where resetTables writes -1, since that is how static storage starts out.
void FONTreset()
{
    // Must run before FontMaker is set back, so that fonts are deleted by the same set of calls
    // that made them.
    FONTdeleteAll();
    FontMaker = {PLATfontCreate, PLATfontDelete, PLATfontMetrics};
    std::memset(FontNameLists, 0, sizeof FontNameLists);
    std::memset(FontSlotEnabled, 0, sizeof FontSlotEnabled);
    std::memset(FontFallbackLists, 0, sizeof FontFallbackLists);
    std::memset(FontStyleTable, 0, sizeof FontStyleTable);
    std::memset(FontSizeTable, 0, sizeof FontSizeTable);
    std::memset(TextFontMap, 0, sizeof TextFontMap);
    std::memset(FontFaceIndex, 0, sizeof FontFaceIndex);
    std::memset(FontFallbackUsed, 0, sizeof FontFallbackUsed);
    std::memset(GlyphRecTable, 0, sizeof GlyphRecTable);
    std::memset(GlyphMap, 0, sizeof GlyphMap);
    std::memset(GlyphRectTable, 0, sizeof GlyphRectTable);
    glyphSheetSurface = 0;
    std::memset(glyphSheetName, 0, sizeof glyphSheetName);
}
