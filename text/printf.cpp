/*
 * Formats text with caller or script values and draws it onto a numbered surface by way of a
 * temporary canvas. The printers format into a fixed buffer and hand it to printText, which puts
 * its own canvas, cell and window into global slots, draws line by line, sends the text's extent
 * to the destination and restores the slots. The rest of the drawing code shares those slots, so
 * the borrowing must end before printText returns. Pen positions are in scaled pixels, doubled for
 * smooth text, while extents are unscaled. The script commands read all their arguments before
 * they act.
 */
#include "text/printf.h"
#include <algorithm>
#include <cstring>
#include "base/picture.h"
#include "base/surface.h"
#include "draw/celldraw.h"
#include "draw/surfcopy.h"
#include "plat/codepage.h"
#include "script/cell.h"
#include "script/vm.h"
#include "text/msgwin.h"
#include "text/textrun.h"

namespace {
// Unsigned arithmetic wraps where signed overflow would be undefined.
uint32_t U(int32_t v) { return uint32_t(v); }
// Script positions are outside input: pen sums wrap as 32-bit words do.
int32_t wrap(int64_t v) { return int32_t(uint32_t(uint64_t(v))); }
int32_t sat(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

inline bool isHigh(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// --- The wide formatter -----------------------------------------------------

struct WideOut {
    char16_t* text;
    size_t cap;
    // Stays at most cap - 1, which keeps room for the terminator. cap must be at least 1, or the
    // room left would wrap to a huge number.
    size_t len = 0;
    void add(const char16_t* s, size_t n)
    {
        if (n > cap - 1 - len)
            n = cap - 1 - len;
        std::memcpy(text + len, s, n * sizeof(char16_t));
        len += n;
    }
    // A zero or negative count writes nothing, so callers pass width minus length unchecked.
    void pad(int64_t n)
    {
        for (; n > 0 && len < cap - 1; n--)
            text[len++] = u' ';
    }
};

int64_t readWideCount(const char16_t*& p, const char16_t* end)
{
    int64_t v = 0;
    while (p < end && *p >= u'0' && *p <= u'9') {
        // Once v has six digits further ones are read but not counted, so "1234567" gives 123456
        // and v cannot overflow.
        if (v < 100000)
            v = v * 10 + (*p - u'0');
        p++;
    }
    return v;
}

// --- Layout -----------------------------------------------------------------

void widenStart(TextExtentRec& e, int32_t penX, int32_t penY, int32_t s)
{
    // The pen is in scaled pixels, the extent in unscaled ones: pen 41 at scale 2 widens to 20.
    const int32_t x = penX / s, y = penY / s;
    e.minX = std::min(e.minX, x);
    // The first point follows the topmost line, and on that line the leftmost start.
    if (y < e.firstY || (y == e.firstY && x < e.firstX)) {
        e.firstY = y;
        e.firstX = x;
    }
}

void widenEnd(TextExtentRec& e, int32_t penX, int32_t penY, int32_t s, int32_t lineHeight)
{
    const int32_t x = penX / s, bottom = wrap(int64_t(penY / s) + lineHeight);
    e.maxX = std::max(e.maxX, x);
    e.maxY = std::max(e.maxY, bottom);
    // The last point follows the lowest bottom, and at equal bottoms the rightmost end.
    if (bottom > e.lastY || (bottom == e.lastY && x > e.lastX)) {
        e.lastY = bottom;
        e.lastX = x;
    }
}

// One line to the text drawer, the pen moved past it and both extents widened.
void drawLine(MsgWinRec& win, int32_t s, const char* a, const char16_t* w, size_t n)
{
    // An empty line leaves the extents alone; drawLines still moves the pen down for its break.
    if (!n)
        return;
    // The drawer gives the run's step: it alone knows the special glyphs' widths.
    int32_t step = 0;
    // The starts are taken before the run moves the pen and the ends after it, so the order of
    // these calls matters.
    widenStart(msgTextExtent, win.penX, win.penY, s);
    widenStart(pageTextExtent, win.penX, win.penY, s);
    const TextRunRec run{0, win.penX, win.penY, s, &win, a, w, n};
    TEXTdrawRun(&run, &step);
    win.penX = wrap(int64_t(win.penX) + step);
    widenEnd(msgTextExtent, win.penX, win.penY, s, win.lineHeight);
    widenEnd(pageTextExtent, win.penX, win.penY, s, win.lineHeight);
}

// Lines end at CR or LF; CR LF and LF CR are one break. A double-byte
// character or a surrogate pair is never split.
template <typename Ch>
void drawLines(MsgWinRec& win, int32_t s, int32_t tx, const Ch* t, size_t n)
{
    size_t i = 0;
    while (i < n) {
        const size_t start = i;
        while (i < n && t[i] != Ch('\r') && t[i] != Ch('\n')) {
            bool pair;
            if constexpr (sizeof(Ch) == 1)
                pair = CPisLeadByte(static_cast<unsigned char>(t[i])) != 0;
            else
                pair = isHigh(t[i]);
            // A lead byte or high surrogate that is the last unit counts as one, so i cannot pass
            // n.
            i += (pair && i + 1 < n) ? 2 : 1;
        }
        if constexpr (sizeof(Ch) == 1)
            drawLine(win, s, reinterpret_cast<const char*>(t + start), nullptr, i - start);
        else
            drawLine(win, s, nullptr, reinterpret_cast<const char16_t*>(t + start), i - start);
        // Text without a closing break leaves the pen at the end of its last line.
        if (i >= n)
            break;
        const Ch brk = t[i++];
        // Only a different second character joins the break: CR LF moves down one line, LF LF two.
        if (i < n && (t[i] == Ch('\r') || t[i] == Ch('\n')) && t[i] != brk)
            i++;
        // Later lines begin at tx without the print offsets that printText adds to the first line;
        // the vertical offsets carry on through penY.
        win.penX = wrap(int64_t(tx) * s);
        win.penY = wrap(int64_t(win.penY) + int64_t(win.lineHeight) * s);
    }
}

// Puts the extent's box of the canvas (surface 0) into dst: through the
// temporary reduction cell, or copied as drawn.
void putOutput(const TextPrintRec& p, int32_t s, CellRec* cell, int cellNo)
{
    const TextExtentRec& e = pageTextExtent;
    // Back to canvas pixels. The products are 64-bit, so nothing overflows before sat cuts them to
    // range.
    const int64_t x1 = int64_t(e.minX) * s, y1 = int64_t(e.minY) * s;
    const int64_t x2 = int64_t(e.maxX) * s, y2 = int64_t(e.maxY) * s;
    // When no run was drawn the extent is still a single point and nothing is sent.
    if (x2 <= x1 || y2 <= y1)
        return;
    if (p.reduce) {
        if (!cell)
            return;
        // printText has put this cell into CellTable[cellNo], so DRAWcell reaches these values by
        // number.
        cell->srcX = sat(x1);
        cell->srcY = sat(y1);
        cell->srcW = sat(x2 - x1);
        cell->srcH = sat(y2 - y1);
        DRAWcell(p.dst, cellNo, nullptr);
        return;
    }
    const SurfRect src{sat(x1), sat(y1), sat(x2), sat(y2)};
    // Without reduction the destination position is scaled too: x 10 at scale 2 lands at 20.
    const SurfRect to{sat(int64_t(p.x) * s), sat(int64_t(p.y) * s), sat(int64_t(p.x) * s + (x2 - x1)),
        sat(int64_t(p.y) * s + (y2 - y1))};
    DRAWcopyRect(0, &src, p.dst, &to, 0xFFFFFF);
}

// The drawing the three printers share; exactly one of a and w is set.
int printText(const TextPrintRec& p, const char* a, size_t aLen, const char16_t* w, size_t wLen)
{
    const int32_t s = p.smooth ? 2 : 1;
    const int64_t cw = int64_t(p.w) * s, ch = int64_t(p.h) * s;
    // Tested in 64 bits, ahead of the casts to int below.
    if (cw <= 0 || ch <= 0 || cw > SURF_MAX_SIDE || ch > SURF_MAX_SIDE)
        return 0;
    // The loader fills numbered surfaces: it must not meet the borrowed slot.
    DXGLloaderPauseGuard pause;
    SurfRec* canvas = DXGLcreateSurfRec(int(cw), int(ch), 0);
    if (!canvas)
        return 0;
    // Borrowed: surface 0 and the cell numbered like the window. The slots
    // are swapped by hand, past the save list and the cell's task, which
    // belong to the records put back afterwards.
    SurfRec* const savedSurf = SurfTable[0];
    const int cellNo = curMsgWinId;
    // Without a slot for the current window there is no reduction cell, and putOutput then sends
    // nothing when p.reduce is set.
    const bool haveCell = cellNo >= 0 && cellNo < CELL_DRAWABLE;
    CellRec* const savedCell = haveCell ? CellTable[cellNo] : nullptr;
    MsgWinRec* const savedWin = curMsgWin;
    const int32_t savedSmooth = smoothOffFlag, savedBase = textSizeBase;

    // No early return may stand between here and the restoring lines: the tables would keep
    // pointers to this canvas and to records on this stack frame.
    SurfTable[0] = canvas;
    DXGLfillRect(0, nullptr, uint32_t(TEXT_PRINT_KEY));
    smoothOffFlag = p.smooth ? 0 : 1;
    // Set before MSGsetMainSize, so that a negative p.size counts from the pending base.
    textSizeBase = textSizeBasePending;

    CellRec cell{};
    cell.drawSurf = p.dst;
    cell.groupMask = cell.redrawMask = 0xFFFFFFFFu;
    cell.drawMode = 0x10003;
    cell.ratio = 1.0f;
    cell.scaleX = cell.scaleY = cell.scaleZ = 1.0f;
    cell.tone = cell.alpha = 255;
    cell.x = p.x;
    cell.y = p.y;
    cell.srcSurf = 0;
    // The whole canvas for now; putOutput narrows the source to the text's extent.
    cell.srcW = int32_t(cw);
    cell.srcH = int32_t(ch);
    cell.effect = 18;  // effect 17, the half-size reduction
    cell.colourKey = uint32_t(TEXT_PRINT_KEY);
    cell.shown = 1;
    if (haveCell)
        CellTable[cellNo] = &cell;

    MsgWinRec win{};
    // Comes before the two overrides, which replace the size's table values only when they are not
    // negative.
    MSGsetMainSize(&win, p.size);
    if (p.advance >= 0)
        win.advance = p.advance;
    if (p.lineHeight >= 0)
        win.lineHeight = p.lineHeight;
    win.colour = p.colour;
    win.backColour = p.backColour;
    win.outlineColour = p.outlineColour;
    win.outlineFirst = p.outlineFirst;
    win.outlineLast = p.outlineLast;
    if (p.outlineFirst >= 0 && p.outlineLast >= 0 && p.outlineFirst <= p.outlineLast)
        win.flags |= MsgWinFlagOutline;
    win.penX = wrap((int64_t(pagePrintOffset[0]) + textPrintOffset[0] + p.tx) * s);
    win.penY = wrap((int64_t(pagePrintOffset[1]) + textPrintOffset[1] + p.ty) * s);
    curMsgWin = &win;

    // The page extent shrinks to the pen's point so that the output covers this text alone. It is
    // not put back afterwards, and the message extent is not reset here but goes on widening.
    const int32_t px = win.penX / s, py = win.penY / s;
    pageTextExtent = TextExtentRec{px, py, px, py, px, py, px, py};

    if (a)
        drawLines(win, s, p.tx, a, aLen);
    else
        drawLines(win, s, p.tx, w, wLen);
    // Must run while the canvas and the cell are still in their slots.
    putOutput(p, s, haveCell ? &cell : nullptr, cellNo);

    if (haveCell)
        CellTable[cellNo] = savedCell;
    // The slot gets its old record back before the canvas is freed, so the table does not point at
    // freed memory.
    SurfTable[0] = savedSurf;
    DXGLfreeSurfRec(canvas);
    curMsgWin = savedWin;
    smoothOffFlag = savedSmooth;
    textSizeBase = savedBase;
    return 1;
}

}  // namespace

int32_t smoothOffFlag = 0;

size_t TEXTwideFormatOne(char16_t* out, size_t cap, const char16_t* conversion, size_t conversionLen, int32_t value)
{
    if (!out || !cap)
        return 0;
    out[0] = 0;
    char16_t wideConversion[256] = {};
    // Cut to 255 units; the zero-filled array supplies the terminator.
    const size_t n = conversion ? std::min<size_t>(conversionLen, 255) : 0;
    std::memcpy(wideConversion, conversion, n * sizeof(char16_t));
    char ansiSpec[256] = "";
    CPwideToAnsi(wideConversion, ansiSpec, sizeof ansiSpec);
    const SCRformatValue v{1, value, 0, "", 0};
    char ansi[256] = "";
    const size_t len = SCRformat(ansi, sizeof ansi, ansiSpec, &v, 1);
    CPansiToWide(ansi, out, cap);
    // Counts Shift-JIS bytes, not the units in out, so TEXTwideFormat measures the result itself.
    return len;
}

// Works in pieces, each running up to the next percent sign, and takes values in order.
// "HP:%3d/%%" with 7 splits into "HP:", "%3d/" and "%%", and gives "HP:  7/%%".
size_t TEXTwideFormat(char16_t* outText, size_t cap, const char16_t* format, const TextWideValue* values,
    int count)
{
    if (!outText || !cap)
        return 0;
    WideOut out{outText, cap};
    int used = 0;
    const char16_t* p = format ? format : u"";
    while (*p) {
        const char16_t* start = p;
        bool plain = true;
        if (*p == u'%') {
            plain = p[1] == u'%';
            p += plain ? 2 : 1;
        }
        while (*p && *p != u'%')
            p++;
        const char16_t* end = p;
        if (plain) {
            out.add(start, size_t(end - start));  // both percent signs stay
            continue;
        }
        bool left = false;
        int64_t width = 0, precision = -1;
        const char16_t* q = start + 1;
        if (q < end && *q == u'-') left = true, q++;
        // These two flags are only stepped over: numeric conversions are passed on whole, and text
        // conversions do not use them.
        if (q < end && *q == u'#') q++;
        if (q < end && *q == u'0') q++;
        if (q < end && *q >= u'1' && *q <= u'9') width = readWideCount(q, end);
        // A precision must start with 1 to 9. In "%.0s" the dot itself is then taken as the
        // conversion, so the piece is dropped and no value used.
        if (q + 1 < end && *q == u'.' && q[1] >= u'1' && q[1] <= u'9') {
            q++;
            precision = readWideCount(q, end);
        }
        const char16_t conv = q < end ? *q : 0;
        const char16_t* tail = q < end ? q + 1 : end;
        const bool numeric = conv == u'd' || conv == u'i' || conv == u'u' || conv == u'x' || conv == u'X';
        if (!numeric && conv != u'c' && conv != u's')
            continue;  // unknown conversion: the piece goes, no value is used
        // With the values used up, the piece goes together with the literal text after it.
        if (!values || used >= count)
            continue;
        const TextWideValue& v = values[used++];
        if (numeric) {
            char16_t one[256];
            TEXTwideFormatOne(one, 256, start, size_t(tail - start), v.number);
            out.add(one, CPwideLen(one));
        } else {
            const char16_t chr = char16_t(U(v.number) & 0xFFFF);
            // A null text drops the piece, but its value has already been taken.
            const char16_t* text = conv == u'c' ? &chr : v.text;
            if (!text)
                continue;
            size_t len = conv == u'c' ? 1 : CPwideLen(text);
            if (conv == u's' && precision >= 0 && size_t(precision) < len)
                len = CPcutWide(text, size_t(precision));
            if (conv == u'c' && chr == 0) {
                // A NUL character ends the piece's text: only the padding before it shows.
                if (!left)
                    out.pad(width - 1);
                continue;
            }
            // Padding counts UTF-16 units, not columns: width 5 with a two-unit text gives three
            // spaces, before it or, with the minus flag, after it.
            if (!left)
                out.pad(width - int64_t(len));
            out.add(text, len);
            if (left)
                out.pad(width - int64_t(len));
        }
        out.add(tail, size_t(end - tail));
    }
    out.text[out.len] = 0;
    return out.len;
}

int TEXTprintCellA(const TextPrintRec* p, const char* format, const SCRformatValue* values, int count)
{
    if (!p)
        return 0;
    char text[TEXT_PRINT_BUFFER];
    const size_t n = SCRformat(text, sizeof text, format, values, count);
    return printText(*p, text, n, nullptr, 0);
}

int TEXTprintCellW(const TextPrintRec* p, const char16_t* format, const TextWideValue* values, int count)
{
    if (!p)
        return 0;
    char16_t text[TEXT_PRINT_BUFFER];
    const size_t n = TEXTwideFormat(text, TEXT_PRINT_BUFFER, format, values, count);
    return printText(*p, nullptr, 0, text, n);
}

int TEXTprintfCell(const TextPrintRec* p, const char* format, const ScriptCell* values, int count)
{
    SCRformatValue v[SCR_FORMAT_VALUES];
    // A null list counts as empty, and surplus operands are ignored because v has a fixed size.
    const int n = values ? std::clamp(count, 0, int(SCR_FORMAT_VALUES)) : 0;
    for (int i = 0; i < n; i++)
        v[i] = SCRformatCellValue(values[i], TEXT_PRINT_BUFFER - 1);
    return TEXTprintCellA(p, format, v, n);
}

void TEXTcmdSPrintf(ArgCursor* c)
{
    // A missing surface stays -1 and is refused below. The index into a is the argument's place,
    // the surface being the first.
    int32_t s = -1, a[14] = {};
    SCRgetIntArg(c, &s);
    for (int i = 2; i <= 13; i++)
        SCRgetIntArg(c, &a[i]);
    char format[TEXT_PRINT_BUFFER] = "";
    SCRgetStringArg(c, format, sizeof format);
    ScriptCell values[SCR_FORMAT_VALUES];
    int n = 0;
    // Takes what remains as format values; those beyond the limit stay unread.
    while (n < SCR_FORMAT_VALUES && c->next < c->count)
        SCRgetRawArg(c, &values[n++]);
    // Tested after the reading, so the arguments are consumed even when nothing is drawn.
    if (SCRreplayGuard() || s < 0 || s >= SURF_COUNT)
        return;
    // Arguments 2 and 3 are the canvas size, 4 and 5 the destination. A missing advance or line
    // height is 0, which counts as given; the table value needs a negative one.
    const TextPrintRec p{s, 0, 0, a[4], a[5], a[2], a[3], 1, a[6], a[7], a[8], 1, a[9], a[10], a[11], a[12],
        a[13]};
    TEXTprintfCell(&p, format, values, n);
}

void TEXTcmdCAdjMsg(ArgCursor* a)
{
    int32_t n = -1, x = 0, y = 0;
    SCRgetIntArg(a, &n);
    SCRgetIntArg(a, &x);
    SCRgetIntArg(a, &y);
    CellRec* c = CELLget(n);
    if (SCRreplayGuard() || !c)
        return;
    const uint32_t f = smoothOffFlag ? 1 : 2;
    // Scales the source position about (x, y): srcX 110 with x 100 becomes 120 when smooth text is
    // on and stays 110 when it is off.
    c->srcX = int32_t((U(c->srcX) - U(x)) * f + U(x));
    c->srcY = int32_t((U(c->srcY) - U(y)) * f + U(y));
    // The size doubles whatever the smooth word says, and a second call doubles it again.
    c->srcW = int32_t(U(c->srcW) * 2);
    c->srcH = int32_t(U(c->srcH) * 2);
}
