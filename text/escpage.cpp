/*
 * Carries out the escapes that place text and pace a message page: origin and pen moves, line
 * breaks, clearing, name plates, timed waits and the page wait. Each handler gets the current
 * window through window() and gives up without one. Origins, print offsets and extents are in
 * unscaled units, while penX, penY and lineStartX are already multiplied by the window scale, so
 * code crossing between them multiplies or divides by s. Waiting handlers do not block: they raise
 * HS_WAIT, return, and find their progress in the window or task record on the next call.
 * msgPageState and pagePrintOffset carry the plate's effect from one escape to the next.
 */
#include "text/escpage.h"
#include <algorithm>
#include <cstddef>
#include <cstring>
#include "base/cursor.h"
#include "base/input.h"
#include "base/surface.h"
#include "plat/codepage.h"
#include "script/cell.h"
#include "script/pagemode.h"
#include "text/escface.h"
#include "text/escstyle.h"
#include "text/msgcmd.h"
#include "text/msgkeys.h"
#include "text/msgwin.h"
#include "text/printf.h"
#include "text/textdraw.h"

namespace {

// Timed waits count in frames of 16 ms, whatever the pace of the main loop.
constexpr int64_t kFrameMs = 16;
// Logical buttons that speed up \tk.
constexpr uint32_t kButtonOk = 1u << 4, kButtonCancel = 1u << 5;
// Longest text \$ draws; the rest of a longer one is left out.
constexpr size_t kDollarMax = 1023;

// Window words come from scripts and saves: worked out wide, stored clamped.
int32_t sat(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Null means the prologue refused, and the caller must then leave the window state alone.
MsgWinRec* window() { return MSGprologue() ? curMsgWin : nullptr; }

// The bytes of the text unit at p: a double-byte character, or an escape
// sign with the byte it guards, is one unit of two.
size_t unitAt(const char* p)
{
    // The test of p[1] keeps a lone lead byte or escape sign at the end of the text to one byte,
    // so a caller adding the result never steps past the terminator.
    const unsigned char c = static_cast<unsigned char>(p[0]);
    return p[1] && (c == '#' || c == '\\' || CPisLeadByte(c)) ? 2 : 1;
}

// An empty extent starts where the pen now is.
void reseed(TextExtentRec& e, const MsgWinRec& w, int32_t s)
{
    // The pen is scaled and extents are not: penX 240 at scale 2 is stored as 120. The min/max box
    // and the first/last pair are tested separately, so one that already covers text survives
    // while the other is moved.
    const int32_t x = w.penX / s, y = w.penY / s;
    if (e.minX == e.maxX && e.minY == e.maxY) {
        e.minX = e.maxX = x;
        e.minY = e.maxY = y;
    }
    if (e.firstX == e.lastX && e.firstY == e.lastY) {
        e.firstX = e.lastX = x;
        e.firstY = e.lastY = y;
    }
}

void reseedBoth(const MsgWinRec& w, int32_t s)
{
    reseed(msgTextExtent, w, s);
    reseed(pageTextExtent, w, s);
}

// Step 1 of a new line, also taken between the runs of \$.
void lineBreak(MsgWinRec& w, int32_t s)
{
    // lineStartX is already scaled and is copied as it is; only lineHeight still needs s. With
    // lineHeight 30 and scale 2 the pen drops by 60.
    w.column = w.lineStartColumn;
    w.penX = w.lineStartX;
    w.line = sat(int64_t(w.line) + 1);
    w.penY = sat(int64_t(w.penY) + int64_t(w.lineHeight) * s);
}

int32_t faceField(MsgWinRec& w, int32_t side, int32_t k)
{
    const int32_t* f = MSGfaceField(&w, side, k);
    return f ? *f : 0;
}

bool plateAllowed(bool newLine, bool replay)
{
    // Without a chosen face there is no character to name, and the drawn bit holds the plate to
    // one per page until MSGresetPageState clears it.
    if (!(msgPageState & PageStateFaceSet) || (msgPageState & PageStatePlateDrawn))
        return false;
    auto bit = [](uint32_t m, int b) { return ((m >> b) & 1) != 0; };
    // On a live page bit 17 lets a new line draw and bit 16 lets a message end draw, while bit 23
    // vetoes both. Mode 0x20000 thus allows \n only, and 0x820000 allows neither.
    if (!replay) {
        const uint32_t m = uint32_t(MSGfaceMode(curPageKind));
        return bit(m, newLine ? 17 : 16) && !bit(m, 23);
    }
    const uint32_t m = uint32_t(MSGfaceMode(replayPageKind));
    if (newLine)
        return (bit(m, 25) && !bit(m, 31)) || (bit(m, 9) && !bit(m, 15));
    return (bit(m, 24) && !bit(m, 31)) || !bit(m, 15);
}

// The name-plate step of \n (newLine) and of \e and \ea: at most once a
// page, the name of the character whose face the page shows, and the text
// moved behind it.
void namePlate(MsgWinRec& w, int32_t s, bool newLine)
{
    const bool replay = SCRreplayGuard() != 0;
    if (!plateAllowed(newLine, replay))
        return;
    const NamePlatePreset& p = NamePlatePresets[replay ? 0 : 1];
    const int32_t c = MSGplateChar();
    const CharNameRec* ch = TEXTcharNameHook ? TEXTcharNameHook(c) : nullptr;
    // nameNumber counts two per names entry, so 11 picks entry 5. The sign is tested first because
    // -1 / 2 is 0 in C++ and would otherwise pass as entry 0.
    const bool named = ch && p.nameNumber >= 0 && p.nameNumber / 2 < CHAR_NAME_PAIRS &&
                       ch->names[p.nameNumber / 2].name[0];
    // The preset position counts from the pen, so a new line must bring the pen back to the origin
    // column before the plate is drawn.
    if (newLine)
        w.penX = sat((int64_t(w.originX) + textPrintOffset[0]) * s);
    if (named) {
        int32_t colour = p.colour;
        const int32_t own = replay ? ch->plateColour : ch->nameColour;
        if (colour < 0 && own >= 0)
            colour = own;
        const int32_t outline = replay ? ch->plateOutlineColour : ch->nameOutlineColour;
        TEXTdrawName(replay ? 1003 : 1002, p.nameNumber, c, 0, p.x, p.y, w.size, colour, outline, 0, 0, 0);
        // The vertical shift is kept for the rest of the page only when a name is drawn. A new
        // line adds it to the pen it has just moved down; a message end works again from originY,
        // because its pen already includes the previous page offset, which would otherwise be
        // counted too.
        pagePrintOffset[1] = p.textDy;
        if (newLine)
            w.penY = sat(int64_t(w.penY) + int64_t(p.textDy) * s);
        else
            w.penY = sat((int64_t(w.originY) + p.textDy + textPrintOffset[1]) * s);
    }
    // The horizontal shift applies even when no name was drawn. With originX 10, textDx 28, no
    // print offset and scale 2, the text starts at 76. Only a message end moves lineStartX as
    // well, so after \n just this one line is shifted.
    pagePrintOffset[0] = p.textDx;
    const int32_t x = sat((int64_t(w.originX) + p.textDx + textPrintOffset[0]) * s);
    if (!newLine)
        w.lineStartX = x;
    w.penX = x;
    // Set even for a character without a name, so later escapes of the page do not try again and
    // shift the text twice.
    msgPageState |= PageStatePlateDrawn;
}

// Fills the rectangle {x1, y1, x2, y2} of a surface, cut to the surface:
// the window's numbers come from scripts and saves.
void fillClipped(int surf, const SurfRec& r, int64_t x1, int64_t y1, int64_t x2, int64_t y2, uint32_t key)
{
    // The corners stay 64-bit until they are cut to the surface, so the narrowing below cannot
    // overflow. A rectangle that is empty or wholly outside is dropped.
    x1 = std::max<int64_t>(x1, 0);
    y1 = std::max<int64_t>(y1, 0);
    x2 = std::min<int64_t>(x2, r.width);
    y2 = std::min<int64_t>(y2, r.height);
    if (x2 <= x1 || y2 <= y1)
        return;
    const SurfRect f{int32_t(x1), int32_t(y1), int32_t(x2), int32_t(y2)};
    DXGLfillRect(surf, &f, key);
}

// Clears the showing cell's canvas in its key colour: the area around the
// face on a live page, else the whole surface.
void clearCanvas(MsgWinRec& w, int32_t s, bool aroundFace)
{
    CellRec* cell = CELLget(w.id);
    if (!cell)
        return;
    SurfRec* r = DXGLgetSurf(cell->srcSurf);
    if (r) {
        int64_t x0 = 0, y0 = 0, x1 = r->width, y1 = r->height;
        int64_t fx0 = 0, fy0 = 0, fx1 = 0, fy1 = 0;
        // Source sizes are taken at s / 2: srcW 640 gives 640 pixels at scale 2 and 320 at scale
        // 1. The face rectangle comes from fields 20 to 23 of the side in use, side 0 when
        // faceChar is 0.
        if (aroundFace) {
            x0 = cell->srcX;
            y0 = cell->srcY;
            x1 = x0 + int64_t(cell->srcW) * s / 2;
            y1 = y0 + int64_t(cell->srcH) * s / 2;
            const int32_t side = faceChar != 0;
            fx0 = int64_t(faceField(w, side, 20)) * s;
            fy0 = int64_t(faceField(w, side, 21)) * s;
            fx1 = fx0 + int64_t(faceField(w, side, 22)) * s;
            fy1 = fy0 + int64_t(faceField(w, side, 23)) * s;
        }
        const uint32_t key = cell->colourKey;
        // Four bands surround the face: above, left, right and below. For a 640 by 200 area with a
        // face from 20,30 to 120,150 they are rows 0-30, then columns 0-20 and 120-640 of rows
        // 30-150, then rows 150-200. With no face the rectangle is all zero, the first three bands
        // are empty and the last covers the whole surface.
        const int64_t top = std::min(fy0, y1), bottom = std::min(fy1, y1);
        fillClipped(cell->srcSurf, *r, x0, y0, x1, top, key);
        fillClipped(cell->srcSurf, *r, x0, top, std::min(fx0, x1), bottom, key);
        fillClipped(cell->srcSurf, *r, std::max(fx1, x0), top, x1, bottom, key);
        fillClipped(cell->srcSurf, *r, x0, std::max(fy1, y0), x1, y1, key);
    }
    cell->changed = 1;
}

// A metric of the size table, kept when the size is outside it.
void tableMetric(int32_t* field, int32_t override, int32_t size, bool height)
{
    // A positive override wins; zero or less asks the size table, and a size it does not list
    // leaves the old value standing.
    if (override > 0)
        *field = override;
    else if (const TextSizeRec* e = MSGsizeEntry(size))
        *field = height ? e->height : e->width;
}

void endMessage(bool aroundFace)
{
    MsgWinRec* w = window();
    if (!w)
        return;
    // The message that ends keeps its scale to the end; the new smoothing
    // starts with the next one.
    const int32_t s = MSGwinScale(w);
    smoothOffFlag = smoothOffPending;
    clearCanvas(*w, s, aroundFace && !SCRreplayGuard());

    w->lineStartColumn = 0;
    w->lineStartX = sat((int64_t(w->originX) + pagePrintOffset[0] + textPrintOffset[0]) * s);
    w->column = 0;
    w->penX = w->lineStartX;
    w->line = 0;
    w->penY = sat((int64_t(w->originY) + pagePrintOffset[1] + textPrintOffset[1]) * s);

    // The copies below move seven consecutive words at once. These checks stop the build if a
    // field is added or moved inside a block, which would make the copy carry the wrong words.
    static_assert(offsetof(MsgWinRec, outlineLast) - offsetof(MsgWinRec, colour) == 6 * 4);
    static_assert(offsetof(MsgWinRec, baseOutlineLast) - offsetof(MsgWinRec, baseColour) == 6 * 4);
    static_assert(offsetof(MsgWinRec, rubyOutlineLast) - offsetof(MsgWinRec, rubyColour) == 6 * 4);
    static_assert(offsetof(MsgWinRec, baseRubyOutlineLast) - offsetof(MsgWinRec, baseRubyColour) == 6 * 4);
    std::memcpy(&w->colour, &w->baseColour, 7 * 4);
    textSizeBase = textSizeBasePending;
    MSGsetMainSize(w, w->baseSize);
    std::memcpy(&w->rubyColour, &w->baseRubyColour, 7 * 4);
    // The ruby size must be resolved before the two metrics, since both are looked up by it.
    w->rubySize = MSGresolveSize(w->baseRubySize);
    tableMetric(&w->rubyAdvance, w->baseRubyAdvance, w->rubySize, false);
    tableMetric(&w->rubyRaise, w->baseRubyRaise, w->rubySize, true);

    w->pageWaitShown = 0;
    // Comes after the pen and styles are reset, as the plate uses w.size and moves the pen, and
    // before the extents, so that they begin at the moved pen.
    namePlate(*w, s, false);

    const int32_t x = w->penX / s, y = w->penY / s;
    msgTextExtent = TextExtentRec{x, y, x, y, x, y, x, y};
    pageTextExtent = msgTextExtent;
}

void waitFrame() { handlerStatus |= HS_WAIT; }

void timedWait(ArgCursor* cursor, bool byKeys)
{
    // The first call loads n frames plus one and at once takes a step off, so n = 3 gives 64 - 16
    // = 48 and waits on three calls before the fourth goes on. Zero or a negative n does not wait.
    // Later calls find the remainder in the task's waitCount.
    int32_t n = 0;
    SCRgetIntArg(cursor, &n);
    MsgWinRec* w = window();
    CellRec* task = CELLget(curTaskId);
    if (!w || !task)
        return;
    int64_t left = task->waitCount;
    if (left <= 0)
        left = sat(int64_t(n) * kFrameMs + kFrameMs);
    int64_t step = kFrameMs;
    // Cancel is tested before OK, so holding both gives the faster step: 256 ms a call against 64
    // ms.
    if (byKeys)
        step = (heldMask & kButtonCancel) ? 16 * kFrameMs : (heldMask & kButtonOk) ? 4 * kFrameMs : kFrameMs;
    left -= step;
    if (left > 0) {
        task->waitCount = sat(left);
        w->waiting = 1;
        waitFrame();
    } else {
        task->waitCount = 0;
    }
}

// Whether the page-advance key shows this frame, and whether it may.
bool advanceEnabled() { return (msgKeyEnable & 0x2) != 0; }
bool advanceShows() { return advanceEnabled() && (repeatMask2 & MsgKeyTable.masks[MsgKeyAdvance]); }

// Number of the icon the page wait shows: bits 8-11 of the current page's
// flags; icon 0 while no page is open.
int32_t waitIconKindOfPage()
{
    uint32_t flags = 0;
    return MSGcurrentPageHook && MSGcurrentPageHook(&flags) ? int32_t((flags >> 8) & 0xF) : 0;
}

void placeWaitIcon(MsgWinRec& w, int32_t s)
{
    // Bits 0x1 and 0x100 work in reverse: set, they leave out the script's offset. The Y bits are
    // the X bits shifted up by eight. Flags 0x206 give x = waitPosX + pen + cell x, but y =
    // waitPosY + pen only.
    const CellRec* cell = CELLget(w.id);
    const uint32_t m = w.waitPosFlags;
    int64_t x = 0, y = 0;
    if (!(m & 0x1))
        x += w.waitPosX;
    if (m & 0x2)
        x += w.penX / s;
    if ((m & 0x4) && cell)
        x += cell->x;
    if (!(m & 0x100))
        y += w.waitPosY;
    if (m & 0x200)
        y += w.penY / s;
    if ((m & 0x400) && cell)
        y += cell->y;
    w.waitIconX = sat(x);
    w.waitIconY = sat(y);
    w.waitIconKind = waitIconKindOfPage();
}

}  // namespace

void MSGescXp(ArgCursor* cursor)
{
    MsgWinRec* w = window();
    if (!w)
        return;
    // The pen does not move here; the new origin takes effect when a later escape places the pen
    // from it.
    SCRgetIntArg(cursor, &w->originX);
    SCRgetIntArg(cursor, &w->originY);
}

void MSGescXi(ArgCursor* cursor)
{
    MsgWinRec* w = window();
    if (!w)
        return;
    int32_t x = 0;
    SCRgetIntArg(cursor, &w->lineStartColumn);
    SCRgetIntArg(cursor, &x);
    // Only the line start changes, so the indent shows from the next line break on.
    w->lineStartX = sat((int64_t(x) + textPrintOffset[0] + pagePrintOffset[0]) * MSGwinScale(w));
}

void MSGescX(ArgCursor*)
{
    MsgWinRec* w = window();
    if (!w)
        return;
    w->column = sat(int64_t(w->column) + 1);
    // Moves half an advance, rounded up: 25 gives 13 units before scaling. The new pen then
    // becomes the line start, so following lines hang under this point.
    w->penX = sat(int64_t(w->penX) + ((int64_t(w->advance) + 1) / 2) * MSGwinScale(w));
    w->lineStartColumn = w->column;
    w->lineStartX = w->penX;
}

namespace {

void penTo(ArgCursor* cursor, bool fromFaceLess)
{
    MsgWinRec* w = window();
    if (!w)
        return;
    int32_t x = 0, y = 0;
    SCRgetIntArg(cursor, &x);
    SCRgetIntArg(cursor, &y);
    const int32_t s = MSGwinScale(w);
    int64_t ox = w->originX, oy = w->originY;
    // Takes off the origin of the face-less layout, so only the difference between the two origins
    // remains: originX 120 with a face-less origin of 20 makes x count from 100.
    if (fromFaceLess) {
        ox -= faceField(*w, 0, 0);
        oy -= faceField(*w, 0, 1);
    }
    w->penX = sat((ox + pagePrintOffset[0] + textPrintOffset[0] + x) * s);
    w->penY = sat((oy + pagePrintOffset[1] + textPrintOffset[1] + y) * s);
    reseedBoth(*w, s);
}

}  // namespace

void MSGescV(ArgCursor* cursor) { penTo(cursor, false); }
void MSGescVa(ArgCursor* cursor) { penTo(cursor, true); }

void MSGescN(ArgCursor*)
{
    MsgWinRec* w = window();
    if (!w)
        return;
    const int32_t s = MSGwinScale(w);
    // The break comes first because the plate is placed from the new line's pen; the extents are
    // reseeded last, once the plate has moved it.
    lineBreak(*w, s);
    namePlate(*w, s, true);
    reseedBoth(*w, s);
}

void MSGescDollar(ArgCursor* cursor)
{
    // One byte over the longest text, so that a cut can be seen and made on
    // a unit boundary.
    char text[kDollarMax + 2] = {};
    SCRgetStringArg(cursor, text, sizeof text);
    MsgWinRec* w = window();
    if (!w)
        return;
    // Stops on a unit boundary: with 1022 bytes taken, a double-byte character would reach 1024
    // and is left out whole instead of being split.
    size_t len = 0;
    while (text[len]) {
        const size_t n = unitAt(text + len);
        if (len + n > kDollarMax)
            break;
        len += n;
    }
    text[len] = 0;
    const int32_t s = MSGwinScale(w);
    size_t start = 0;
    // Newlines are looked for only at the start of a unit, so one guarded by an escape sign stays
    // in the text. Each real one ends a run and breaks the line without the name-plate step that
    // \n takes. Two in a row leave a blank line.
    for (size_t i = 0; i < len;) {
        if (text[i] != '\n') {
            i += unitAt(text + i);
            continue;
        }
        text[i] = 0;
        TEXTdraw(text + start);
        lineBreak(*w, s);
        start = ++i;
    }
    if (start < len)
        TEXTdraw(text + start);
    if (CellRec* cell = CELLget(w->id))
        cell->changed = 1;
}

void MSGescP(ArgCursor*)
{
    MsgWinRec* w = window();
    if (!w)
        return;
    if (SCRreplayGuard()) {
        w->waiting = 0;
        w->pageWaitShown = 0;
        return;
    }
    // While the window is hidden the page must not advance, so these checks come before both the
    // skip and the key tests.
    const bool holds = !(w->flags & MsgWinFlagNoHold);
    if (holds) {
        const int r = MSGhideShow();
        if (r != MSG_HIDE_NONE) {
            w->waiting = r == MSG_HIDE_HIDDEN;
            waitFrame();
            return;
        }
        if ((cursorHideWord & 0xFF0000) || msgHidden) {
            w->waiting = 1;
            waitFrame();
            return;
        }
    }
    if (PageModeWord & PageModeSkipActive) {
        w->waiting = 0;
        w->pageWaitShown = 0;
        handlerStatus |= HS_YIELD;
        return;
    }
    const bool shows = advanceShows();
    // A key already showing on arrival sets waiting, and the branch below clears it on the first
    // frame the key is absent; only a press after that ends the page. The icon is placed just this
    // once, from the pen where the text stopped.
    if (!w->pageWaitShown && !w->waiting) {
        // A press in the very frame the wait is reached does not end it.
        w->waiting = shows;
        w->pageWaitShown = 1;
        placeWaitIcon(*w, MSGwinScale(w));
    }
    if (w->waiting) {
        // With the advance key disabled, its absence proves nothing, so waiting is kept.
        if (advanceEnabled() && !shows)
            w->waiting = 0;
        waitFrame();
        return;
    }
    if (shows) {
        w->pageWaitShown = 0;
        handlerStatus |= HS_YIELD;
        return;
    }
    waitFrame();
}

// On a live page \e spares the face area and \ea clears it too; on a replayed page both clear the
// whole surface.
void MSGescE(ArgCursor*) { endMessage(true); }
void MSGescEa(ArgCursor*) { endMessage(false); }

void MSGescW(ArgCursor*)
{
    if (MsgWinRec* w = window())
        w->instant = 1;
}

void MSGescCr(ArgCursor*)
{
    if (MsgWinRec* w = window())
        w->instant = 0;
}

void MSGescT(ArgCursor* cursor) { timedWait(cursor, false); }
void MSGescTk(ArgCursor* cursor) { timedWait(cursor, true); }

void MSGescWaitPos(ArgCursor* cursor)
{
    MsgWinRec* w = window();
    if (!w)
        return;
    // The flags go through a signed copy because the argument reader takes an int32_t pointer.
    // Starting from the current value keeps them if the reader leaves the copy untouched.
    int32_t m = int32_t(w->waitPosFlags);
    SCRgetIntArg(cursor, &m);
    SCRgetIntArg(cursor, &w->waitPosX);
    SCRgetIntArg(cursor, &w->waitPosY);
    w->waitPosFlags = uint32_t(m);
}

void MSGescTextWait(ArgCursor* cursor)
{
    int32_t n = -1;
    SCRgetIntArg(cursor, &n);
    MsgWinRec* w = window();
    if (!w)
        return;
    // A negative n takes the player's speed for the page's read state; if that state is neither 0
    // nor 1, the old interval stays.
    if (n >= 0)
        w->charInterval = n;
    else if (curPageRead >= 0 && curPageRead < 2)
        w->charInterval = msgTextSpeed[curPageRead];
    if (CellRec* cell = CELLget(w->id))
        cell->waitCount = 0;
}

void MSGescVw(ArgCursor* cursor)
{
    int32_t n = -1, x = 0, y = 0, z = 0;
    SCRgetIntArg(cursor, &n);
    SCRgetIntArg(cursor, &x);
    SCRgetIntArg(cursor, &y);
    SCRgetIntArg(cursor, &z);
    MsgWinRec* w = window();
    CellRec* cell = CELLget(n);
    CellRec* shown = w ? CELLget(w->id) : nullptr;
    if (!cell || !shown)
        return;
    // The distances must be taken before the cell is overwritten. Moving cell n from 100,50 to
    // 130,40 shifts the window's cell by +30,-10, so the two keep their relative place and
    // priority.
    const int64_t dx = int64_t(x) - cell->x, dy = int64_t(y) - cell->y, dz = int64_t(z) - cell->priority;
    cell->x = x;
    cell->y = y;
    cell->priority = z;
    // The same cell as the window's moves once.
    if (shown != cell) {
        shown->x = sat(shown->x + dx);
        shown->y = sat(shown->y + dy);
        shown->priority = sat(shown->priority + dz);
    }
}
