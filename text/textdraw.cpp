/*
 * Draws runs of Shift-JIS or UTF-16 text, with special glyphs, emphasis signs, outlines and
 * backgrounds, onto 32-bit surfaces. A run is decoded unit by unit and drawn in passes, the
 * outline copies first and the text on top. TEXTdrawUnits draws at a given place and leaves the
 * window alone, while TEXTdraw and TEXTdrawW draw at the current window's pen, then move the pen
 * and widen the shared extents. TEXTdrawName restyles the current window for a moment, draws a
 * name and perhaps its reading through TEXTdraw, and restores the window except for its pen.
 */
#include "text/textdraw.h"
#include <algorithm>
#include <climits>
#include <cstring>
#include "base/ime.h"
#include "base/surface.h"
#include "plat/codepage.h"
#include "plat/font.h"
#include "script/cell.h"
#include "text/font.h"
#include "text/msgwin.h"

// While this is null TEXTdrawName finds no name and only moves the pen.
const CharNameRec* (*TEXTcharNameHook)(int32_t character) = nullptr;

namespace {

int32_t sat(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

struct FontRef {
    int font;  // rasteriser font, 0 = none
    int slot, size;  // TextFontMap entry, -1 when the size index is outside it
};

// Finds the fonts for a size index. An index or map entry outside the tables gives font 0, which
// drawText skips, so a bad size draws no text instead of reading past a table.
FontRef fontOf(int32_t sizeIndex, int32_t s)
{
    FontRef f{0, -1, -1};
    if (sizeIndex < 0 || sizeIndex >= FONT_MAP_COUNT)
        return f;
    const TextFontMapRec& m = TextFontMap[sizeIndex];
    if (m.slot < 0 || m.slot >= FONT_SLOTS || m.size < 0 || m.size >= FONT_SIZES)
        return f;
    f.slot = m.slot;
    f.size = m.size;
    // Scale 2 takes the font made at double size.
    f.font = s == 2 ? FontTable[m.slot][m.size].dbl : FontTable[m.slot][m.size].normal;
    return f;
}

// Colour of a number; 0 when the number is outside the tables.
uint32_t colourOf(int32_t number)
{
    uint32_t c = 0;
    MSGcolourOf(number, &c);
    return c;
}

// Background of a pass: opaque only when allowed and the number is a colour.
int backOf(int allowed, int32_t number, uint32_t* out)
{
    // The tests run left to right, so a background that is not allowed leaves *out as the caller
    // set it.
    return allowed && number != -1 && MSGcolourOf(number, out);
}

// The look of one trip over the run, either an outline copy or the text itself; the ruby fields
// are for the emphasis signs.
struct Pass {
    int outline;
    uint32_t colour, rubyColour;
    int opaque, rubyOpaque;
    uint32_t back, rubyBack;
};

// Glyphs are drawn by surface number and font text through the pixel block, so both are kept.
struct Canvas {
    int id;
    PlatPixelBlock block;
};

int canvasOf(int id, Canvas* c)
{
    SurfRec* r = DXGLgetSurf(id);
    // The text routines need pixels of four bytes; on a surface of another depth nothing is drawn.
    if (!r || !r->pixels || r->bytesPerPixel != 4 || r->width <= 0 || r->height <= 0)
        return 0;
    c->id = id;
    // The text routines write through the block.
    DXGLwroteSurfRec(r);
    c->block = PlatPixelBlock{r->pixels, r->pitch, r->width, r->height};
    return 1;
}

// Half the int range, so that adding ordinary offsets and glyph sizes to an accepted position
// still fits an int.
int inInt(int64_t v) { return v >= INT32_MIN / 2 && v <= INT32_MAX / 2; }

void drawText(int font, const Canvas& cv, int64_t x, int64_t y, const char* unit, size_t len, uint32_t colour,
    int opaque, uint32_t back)
{
    if (font && len && inInt(x) && inInt(y))
        PLATfontDraw(font, &cv.block, int(x), int(y), unit, len, colour, opaque, back);
}

// One decoded unit: the text printed (Shift-JIS), its width in half-width
// columns and the glyph, -1 when it is text.
struct Unit {
    size_t len;  // source units taken
    char shown[8];
    size_t shownLen;
    int32_t width;
    int glyph;
};

// Decodes the unit at i, which must be below n. A plain byte is one unit of one column, and the
// escapes and double-byte characters change that below.
Unit decodeA(const char* t, size_t i, size_t n, const FontRef& f)
{
    Unit u{1, {t[i]}, 1, 1, -1};
    const unsigned char c = static_cast<unsigned char>(t[i]);
    // A backslash shows the next byte as it is, so a backslash and # print #. After # the next
    // byte names a special glyph.
    if ((c == '#' || c == '\\') && i + 1 < n) {
        u.len = 2;
        u.shown[0] = t[i + 1];
        if (c == '#') {
            const char code[2] = {t[i + 1], 0};
            u.glyph = FONTglyphFindA(code, f.slot, f.size);
            if (u.glyph >= 0 && u.glyph < GLYPH_COUNT)
                u.width = GlyphRecTable[u.glyph].width;
            else
                u.glyph = -1;
        }
    } else if (CPisLeadByte(c) && i + 1 < n) {
        // A lead byte that ends the run does not get here and stays a single byte.
        u.len = 2;
        u.shown[1] = t[i + 1];
        u.shownLen = 2;
        u.width = 2;
    }
    return u;
}

int isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// The same escapes as decodeA, but the default is two columns, and the character is converted to
// Shift-JIS for the rasteriser.
Unit decodeW(const char16_t* t, size_t i, size_t n, const FontRef& f)
{
    Unit u{1, {}, 0, 2, -1};
    char16_t wide[3] = {t[i], 0, 0};
    const char16_t c = t[i];
    if ((c == u'#' || c == u'\\') && i + 1 < n) {
        u.len = 2;
        u.width = 1;
        wide[0] = t[i + 1];
        if (c == u'#') {
            const char16_t code[2] = {t[i + 1], 0};
            u.glyph = FONTglyphFindW(code, f.slot, f.size);
            if (u.glyph >= 0 && u.glyph < GLYPH_COUNT)
                u.width = GlyphRecTable[u.glyph].width;
            else
                u.glyph = -1;
        }
    } else if (isHigh(c) && i + 1 < n) {
        u.len = 2;
        wide[1] = t[i + 1];
    } else if (c <= 0xFF || (c >= 0xFF61 && c <= 0xFF9F)) {
        u.width = 1;
    }
    // If nothing comes out of the conversion drawText skips the unit, yet unitLoop still moves by
    // its width.
    u.shownLen = CPwideToAnsi(wide, u.shown, sizeof u.shown);
    return u;
}

// The emphasis sign, unit by unit, from (x, y).
void drawSign(int font, const Canvas& cv, int64_t x, int64_t y, const char* sign, uint32_t colour, int opaque,
    uint32_t back)
{
    // Reads at most three bytes, so the sign may lack a terminator.
    size_t n = strnlen(sign, 3);
    for (size_t i = 0; i < n;) {
        const size_t len = CPisLeadByte(static_cast<unsigned char>(sign[i])) && i + 1 < n ? 2 : 1;
        drawText(font, cv, x, y, sign + i, len, colour, opaque, back);
        // Moves by the font's own advance, not by the window's.
        x += PLATfontAdvance(font, sign + i, len);
        i += len;
    }
}

// One pass over the run. It returns the pixels moved and adds the half-width columns to *columns,
// and both count even where a unit could not be drawn, so the pen does not depend on the fonts.
template <typename Ch>
int64_t unitLoop(const Canvas& cv, const MsgWinRec& w, int32_t s, const Pass& p, const Ch* t, size_t n, int64_t x,
    int64_t y, int64_t* columns)
{
    const FontRef main = fontOf(w.size, s);
    const int emphasis = w.emphasis[0] != 0;
    const FontRef ruby = emphasis ? fontOf(w.rubySize, s) : FontRef{0, -1, -1};
    const int64_t e = int64_t(w.rubyAdvance) * s, r = int64_t(w.rubyRaise) * s;
    int64_t moved = 0;
    for (size_t i = 0; i < n;) {
        Unit u;
        if constexpr (sizeof(Ch) == 1)
            u = decodeA(reinterpret_cast<const char*>(t), i, n, main);
        else
            u = decodeW(reinterpret_cast<const char16_t*>(t), i, n, main);
        const int64_t step = MSGadvanceStep(w.advance, u.width, s);
        // Centres the sign over the unit: with a step of 24 and a sign advance of 12 it starts 6
        // pixels in, raised by r. It is drawn first, so the character lies over it where they
        // meet.
        if (emphasis)
            drawSign(ruby.font, cv, x + (step - e) / 2, y - r, w.emphasis, p.rubyColour, p.rubyOpaque, p.rubyBack);
        if (u.glyph >= 0) {
            // Glyphs do not go through drawText, so the range test is repeated here.
            if (inInt(x) && inInt(y))
                FONTglyphDraw(cv.id, int(x), int(y), u.glyph, main.slot, main.size, p.outline, s == 2, p.colour);
        } else {
            drawText(main.font, cv, x, y, u.shown, u.shownLen, p.colour, p.opaque, p.back);
        }
        x += step;
        moved += step;
        *columns += u.width;
        i += u.len;
    }
    return moved;
}

// 1 when the run has a special glyph: its picture may be in other colours
// than the text, so the order of the outline copies shows.
template <typename Ch>
int hasGlyphs(const Ch* t, size_t n, const FontRef& f)
{
    // Uses the decoder that does the drawing, so both agree on which units are glyphs.
    for (size_t i = 0; i < n;) {
        Unit u;
        if constexpr (sizeof(Ch) == 1)
            u = decodeA(reinterpret_cast<const char*>(t), i, n, f);
        else
            u = decodeW(reinterpret_cast<const char16_t*>(t), i, n, f);
        if (u.glyph >= 0)
            return 1;
        i += u.len;
    }
    return 0;
}

// The outline copies of a transparent pass without emphasis signs: every
// copy is text in the one colour, so where copies overlap the order does not
// show, and each unit's copies are drawn at once as one merged mask.
template <typename Ch>
void ringLoop(const Canvas& cv, const MsgWinRec& w, int32_t s, uint32_t colour, const Ch* t, size_t n, int64_t x,
    int64_t y, const int32_t* offsets, int count)
{
    const FontRef main = fontOf(w.size, s);
    // With no offsets there is nothing to draw, and the box below could not start from the first
    // pair.
    if (!main.font || !count)
        return;
    // The box around the offsets, stored as x, y pairs; testing its edges covers the copies in one
    // go.
    int32_t minX = offsets[0], maxX = offsets[0], minY = offsets[1], maxY = offsets[1];
    for (int k = 1; k < count; k++) {
        minX = std::min(minX, offsets[2 * k]);
        maxX = std::max(maxX, offsets[2 * k]);
        minY = std::min(minY, offsets[2 * k + 1]);
        maxY = std::max(maxY, offsets[2 * k + 1]);
    }
    for (size_t i = 0; i < n;) {
        Unit u;
        if constexpr (sizeof(Ch) == 1)
            u = decodeA(reinterpret_cast<const char*>(t), i, n, main);
        else
            u = decodeW(reinterpret_cast<const char16_t*>(t), i, n, main);
        if (u.shownLen) {
            // Near the limits of the coordinates the copies are drawn one by one, so that drawText
            // drops just those out of range.
            if (inInt(x + minX) && inInt(x + maxX) && inInt(y + minY) && inInt(y + maxY))
                PLATfontDrawRing(main.font, &cv.block, int(x), int(y), u.shown, u.shownLen, colour, offsets, count);
            else
                for (int k = 0; k < count; k++)
                    drawText(main.font, cv, x + offsets[2 * k], y + offsets[2 * k + 1], u.shown, u.shownLen, colour,
                        0, 0);
        }
        // The same step as in unitLoop, which keeps the outline under its character.
        x += MSGadvanceStep(w.advance, u.width, s);
        i += u.len;
    }
}

// Draws the outline copies, then the text, and returns the pixels the text moved. An empty run or
// an unusable surface returns 0 and leaves *columns alone.
template <typename Ch>
int64_t drawPasses(int canvas, const MsgWinRec* w, int32_t s, int64_t x, int64_t y, const Ch* t, size_t n,
    int64_t* columns)
{
    int64_t cols = 0;
    Canvas cv{};
    if (!w || !t || !n || !canvasOf(canvas, &cv))
        return 0;
    const int outlined = (w->flags & MsgWinFlagOutline) != 0;
    if (outlined && w->outlineFirst >= 0) {
        Pass p{1, colourOf(w->outlineColour), colourOf(w->rubyOutlineColour), 0, 0, 0, 0};
        p.opaque = backOf(1, w->backColour, &p.back);
        p.rubyOpaque = backOf(1, w->rubyBackColour, &p.rubyBack);
        // Stops at the end of the offset table; with a first index of at least 0 the pairs then
        // fit the array below.
        const int32_t last = std::min<int32_t>(w->outlineLast, OUTLINE_OFFSET_COUNT - 1);
        int32_t offsets[2 * OUTLINE_OFFSET_COUNT];
        int count = 0;
        for (int32_t k = w->outlineFirst; k <= last; k++) {
            int32_t dx = 0, dy = 0;
            if (MSGoutlineOffset(k, &dx, &dy)) {
                // Table offsets are unscaled, so 1 becomes 2 pixels at scale 2.
                offsets[2 * count] = dx * s;
                offsets[2 * count + 1] = dy * s;
                count++;
            }
        }
        // The merged drawing suits just this case: an opaque background, a sign or a coloured
        // glyph would make the order of the copies visible.
        if (!p.opaque && !w->emphasis[0] && !hasGlyphs(t, n, fontOf(w->size, s))) {
            ringLoop(cv, *w, s, p.colour, t, n, x, y, offsets, count);
        } else {
            for (int k = 0; k < count; k++) {
                // The copies must not count towards the columns; the last pass does that once.
                int64_t ignored = 0;
                unitLoop(cv, *w, s, p, t, n, x + offsets[2 * k], y + offsets[2 * k + 1], &ignored);
            }
        }
    }
    // After an outline pass everything is transparent.
    Pass p{0, colourOf(w->colour), colourOf(w->rubyColour), 0, 0, 0, 0};
    // The test is the flag alone, so a window flagged for outline has no background here even if
    // its first index is negative and no copy was drawn.
    p.opaque = backOf(!outlined, w->backColour, &p.back);
    p.rubyOpaque = backOf(!outlined, w->rubyBackColour, &p.rubyBack);
    const int64_t moved = unitLoop(cv, *w, s, p, t, n, x, y, &cols);
    if (columns)
        *columns += cols;
    return moved;
}

void widenStart(TextExtentRec& e, const MsgWinRec& w, int32_t s)
{
    const int32_t x = w.penX / s, y = w.penY / s;
    // Emphasis signs stand above the line and lift minY: pen 200 and raise 10 at scale 2 give 90.
    // Without signs minY is left as it is.
    if (w.emphasis[0])
        e.minY = std::min<int32_t>(e.minY, sat((int64_t(w.penY) - int64_t(w.rubyRaise) * s) / s));
    e.minX = std::min(e.minX, x);
    if (y < e.firstY || (y == e.firstY && x < e.firstX)) {
        e.firstY = y;
        e.firstX = x;
    }
}

void widenEnd(TextExtentRec& e, const MsgWinRec& w, int32_t s)
{
    // The sum is held at the int limits; it does not wrap.
    const int32_t x = w.penX / s, bottom = sat(int64_t(w.penY / s) + w.lineHeight);
    e.maxX = std::max(e.maxX, x);
    e.maxY = std::max(e.maxY, bottom);
    if (bottom > e.lastY || (bottom == e.lastY && x > e.lastX)) {
        e.lastY = bottom;
        e.lastX = x;
    }
}

// The canvas of the current window made a memory canvas when it is of
// another kind; -1 when there is none. Every kind is memory here, so the
// kind bits change and the pixels, with whatever picture or fill is in them,
// stay under the text. A record without pixels is made anew in the cell's
// key colour.
int windowCanvas(const CellRec** cellOut)
{
    // The message canvas is the source surface of the cell numbered like the window, so a window
    // without that cell cannot be drawn into.
    const CellRec* cell = curMsgWin ? CELLget(curMsgWinId) : nullptr;
    if (!cell)
        return -1;
    const int id = cell->srcSurf;
    SurfRec* r = DXGLgetSurf(id);
    if (!r)
        return -1;
    if (!(r->flags & SURF_KIND_DIB) && r->pixels) {
        r->flags = (r->flags & ~SURF_KIND_HEAP) | SURF_KIND_DIB;
    } else if (!(r->flags & SURF_KIND_DIB)) {
        // Read before the surface is made anew, because r belongs to the old one.
        const int w = r->width, h = r->height;
        if (!DXGLcreateSurf(id, w, h, int(SURF_KIND_DIB)))
            return -1;
        DXGLfillRect(id, nullptr, cell->colourKey);
    }
    *cellOut = cell;
    return id;
}

// Draws at the current window's pen. The extents take the start before the drawing and the end
// after the pen has moved.
template <typename Ch>
void drawAtPen(const Ch* t, size_t n)
{
    const CellRec* cell = nullptr;
    const int canvas = windowCanvas(&cell);
    // The canvas is prepared before the length is tested, so even an empty text can change the
    // surface's kind.
    if (canvas < 0 || !n)
        return;
    MsgWinRec& w = *curMsgWin;
    const int32_t s = MSGwinScale(&w);
    widenStart(msgTextExtent, w, s);
    widenStart(pageTextExtent, w, s);
    int64_t columns = 0;
    // The pen is relative to the cell's source corner, so the corner is added to get canvas
    // pixels.
    const int64_t moved = drawPasses(canvas, &w, s, int64_t(cell->srcX) + w.penX, int64_t(cell->srcY) + w.penY,
        t, n, &columns);
    w.penX = sat(int64_t(w.penX) + moved);
    w.column = sat(int64_t(w.column) + columns);
    widenEnd(msgTextExtent, w, s);
    widenEnd(pageTextExtent, w, s);
}

}  // namespace

// Takes a when it is not null, otherwise w. A scale other than 2 counts as 1, and neither the pen
// nor the extents change.
int64_t TEXTdrawUnits(int canvas, const MsgWinRec* win, int32_t scale, int64_t x, int64_t y, const char* a,
    const char16_t* w, size_t length, int64_t* columns)
{
    const int32_t s = scale == 2 ? 2 : 1;
    return a ? drawPasses(canvas, win, s, x, y, a, length, columns)
             : drawPasses(canvas, win, s, x, y, w, length, columns);
}

void TEXTdraw(const char* text)
{
    if (text)
        drawAtPen(text, std::strlen(text));
}

void TEXTdrawW(const char16_t* text)
{
    if (text)
        drawAtPen(text, CPwideLen(text));
}

namespace {

// width is in scaled pixels. units counts half-width columns, and last is the 1 or 2 columns of
// the final character.
struct Measure {
    int64_t width;
    int32_t units, last;
};

Measure measureName(const char* t, int32_t advance, int32_t s)
{
    Measure m{0, 0, 0};
    for (size_t i = 0; t[i];) {
        // A lead byte right before the terminator counts as a single byte, so the loop cannot step
        // over the end.
        if (CPisLeadByte(static_cast<unsigned char>(t[i])) && t[i + 1]) {
            m.width += int64_t(advance) * s;
            m.units += 2;
            m.last = 2;
            i += 2;
        } else {
            // Half the advance, rounded up: 25 gives 13 before scaling.
            m.width += ((int64_t(advance) + 1) / 2) * s;
            m.units += 1;
            m.last = 1;
            i += 1;
        }
    }
    return m;
}

// A field that does not exist reads as 0.
int32_t face(MsgWinRec* w, int32_t side, int32_t k)
{
    const int32_t* f = MSGfaceField(w, side, k);
    return f ? *f : 0;
}

// Spreads a text over `over` pixels: the advance, or for texts of fewer
// than three units an offset that centres one character with no step, and
// two single-byte ones as a pair at their own advance so they do not land
// on one place.
void spread(int64_t over, int32_t advance, const Measure& t, int32_t s, int64_t* step, int64_t* offset)
{
    // The step is unscaled, from one full-width character to the next. Four double-byte characters
    // (8 units) over 200 pixels with advance 24 at scale 1 get 176 * 2 / 6 = 58, so the last
    // starts at 174 and ends at 198.
    if (t.units == 2 && t.last == 1) {
        *step = advance;
        *offset = (over - t.width) / 2;
    } else if (t.units < 3) {
        *step = 0;
        *offset = (over - int64_t(advance) * s) / 2;
    } else {
        *step = ((over / s - advance) * 2) / (t.units - 2);
        *offset = 0;
    }
}

}  // namespace

// Draws a name in the current window's place with a style from the arguments or from the face
// fields, then puts the window back and sets the pen. Bit 0 of nameNumber asks for the reading
// above the name and the rest selects the pair, so 5 is pair 2 with its reading.
void TEXTdrawName(int32_t kind, int32_t nameNumber, int32_t character, uint32_t flags, int32_t x, int32_t y,
    int32_t size, int32_t colour, int32_t outline, int32_t penMode, int32_t dx, int32_t dy)
{
    if (!curMsgWin)
        return;
    MsgWinRec& w = *curMsgWin;
    // The whole record is saved because the code below overwrites many of its fields.
    const MsgWinRec copy = w;
    const CharNameRec* ch = TEXTcharNameHook ? TEXTcharNameHook(character) : nullptr;
    char name[CHAR_NAME_BYTES + 1] = "", reading[CHAR_NAME_BYTES + 1] = "";
    if (ch && nameNumber >= 0 && nameNumber / 2 < CHAR_NAME_PAIRS) {
        const NamePairRec& pair = ch->names[nameNumber / 2];
        // A stored name may fill its field with no terminator; the zeroed buffer is one byte
        // longer and supplies it.
        std::memcpy(name, pair.name, strnlen(pair.name, CHAR_NAME_BYTES));
        std::memcpy(reading, pair.reading, strnlen(pair.reading, CHAR_NAME_BYTES));
    }
    // Without a name the style and drawing are skipped, but the pen is still set at the end.
    if (name[0]) {
        const int32_t s = MSGwinScale(&w);
        const int32_t side = flags & NAME_FACE_SIDE;
        w.nameNumber = kind;
        if (!(flags & NAME_FACE_BLOCK)) {
            // x and y are unscaled and count from the present pen; the face fields below give a
            // position that replaces it.
            w.penX = sat(int64_t(w.penX) + int64_t(x) * s);
            w.penY = sat(int64_t(w.penY) + int64_t(y) * s);
            w.size = MSGresolveSize(size);
            w.colour = w.rubyColour = colour;
            w.outlineColour = w.rubyOutlineColour = outline;
        } else {
            w.penX = sat(int64_t(face(&w, side, 20)) * s);
            w.penY = sat(int64_t(face(&w, side, 21)) * s);
            int32_t c = face(&w, side, 24);
            // A negative face colour gives way to the character's own, if that is not negative.
            if (c < 0 && ch && ch->nameColour >= 0)
                c = ch->nameColour;
            // Three signed bytes in one field: 0x000702FF holds outline colour -1, which falls
            // back to the character's, then first index 2 and last index 7.
            const uint32_t packed = uint32_t(face(&w, side, 30));
            int32_t oc = int8_t(packed & 0xFF);
            if (oc < 0 && ch && ch->nameOutlineColour >= 0)
                oc = ch->nameOutlineColour;
            w.size = MSGresolveSize(face(&w, side, 25));
            w.colour = w.rubyColour = c;
            w.outlineColour = w.rubyOutlineColour = oc;
            w.outlineFirst = w.rubyOutlineFirst = int8_t((packed >> 8) & 0xFF);
            w.outlineLast = w.rubyOutlineLast = int8_t((packed >> 16) & 0xFF);
        }
        // Taken from the face in both cases, and before the measuring, which needs the advance.
        w.width = face(&w, side, 26);
        w.height = face(&w, side, 27);
        w.advance = face(&w, side, 28);
        w.lineHeight = face(&w, side, 29);

        const Measure mn = measureName(name, w.advance, s), mr = measureName(reading, w.rubyAdvance, s);
        const int64_t plate = face(&w, side, 22);
        int64_t wn = mn.width, wr = mr.width;
        if (flags & NAME_STRETCH) {
            // Divisors for the test below, which checks them to be above 0 first.
            const int64_t dn = int64_t(mn.units) - mn.last + 4, dr = int64_t(mr.units) - mr.last + 2;
            // The wider text counts as wide as the plate if the step worked out for it exceeds its
            // advance. Three double-byte characters with advance 24 and plate 200 give dn 8 and 2
            // * (224 / 8) = 56, so wn becomes the plate's width.
            if (wn >= wr && dn > 0 && w.advance < 2 * ((((4 - mn.last) * int64_t(w.advance)) / 2 + plate) / dn))
                wn = plate * s;
            else if (wn < wr && dr > 0 &&
                     w.rubyAdvance < 2 * ((((4 - mr.last) * int64_t(w.rubyAdvance)) / 2 + plate) / dr))
                wr = plate * s;
        }
        int64_t nameStep = w.advance, nameOff = 0, readStep = w.rubyAdvance, readOff = 0;
        // The narrower text is spread over the wider one, which keeps its own advance; at equal
        // widths the reading is spread.
        if (wn >= wr)
            spread(wn, w.rubyAdvance, mr, s, &readStep, &readOff);
        else
            spread(wr, w.advance, mn, s, &nameStep, &nameOff);
        // Both offsets get the same shift, so name and reading keep their places to each other.
        if (flags & NAME_CENTRE) {
            nameOff += (plate * s - wn) / 2;
            readOff += (plate * s - wn) / 2;
        }

        // The name starts again from this state after the reading has changed the pen and style.
        const MsgWinRec style = w;
        // Twice the bytes and a terminator, enough for an escape before each byte.
        char escaped[2 * CHAR_NAME_BYTES + 1];
        if (nameNumber & 1) {
            const TextSizeRec* rs = MSGsizeEntry(w.rubySize);
            w.penX = sat(style.penX + readOff);
            w.penY = sat(int64_t(style.penY) - int64_t(rs ? rs->height : 0) * s);
            // TEXTdraw uses the main fields, so the ruby values are moved into them for the
            // reading.
            w.size = w.rubySize;
            w.width = w.rubyWidth;
            w.height = w.rubyHeight;
            w.advance = sat(readStep);
            w.lineHeight = w.rubyRaise;
            w.colour = w.rubyColour;
            IMEescapeTextA(escaped, sizeof escaped, reading);
            TEXTdraw(escaped);
        }
        // The column count runs on from the reading into the name; the rest returns to the name's
        // style.
        const int32_t column = w.column;
        w = style;
        w.column = column;
        w.penX = sat(style.penX + nameOff);
        w.advance = sat(nameStep);
        IMEescapeTextA(escaped, sizeof escaped, name);
        TEXTdraw(escaped);
        if (CellRec* cell = CELLget(curMsgWinId))
            cell->changed = 1;
    }
    // Bit 0 of penMode leaves the pen after the name; otherwise it returns to where it was.
    const int64_t penX = (penMode & 1) ? w.penX : copy.penX, penY = (penMode & 1) ? w.penY : copy.penY;
    w = copy;
    // dx and dy are added as they are, in scaled pixels, unlike x and y above.
    w.penX = sat(penX + dx);
    w.penY = sat(penY + dy);
}
