/*
 * Edits up to four text fields that scripts lay out, fill and read back through one command,
 * IMEcmdIMMCtrl. Script calls store layout, styles and text in TextEntryFields and choose the
 * active field; TEXTENTRYstep then advances that field by one step. A step first merges committed
 * input from ImeState, then either follows an open composition or handles the editing keys, and
 * finally measures the caret and redraws if anything is dirty. ImeState carries the shared flags:
 * dirty asks for a redraw and inputChanged holds keys back for one step. Text positions and
 * lengths are byte offsets in both encodings.
 */
#include "game/textentry.h"
#include <cstring>
#include "base/input.h"
#include "base/surface.h"
#include "game/regtext.h"
#include "plat/codepage.h"
#include "script/cell.h"
#include "text/printf.h"

TextEntryField TextEntryFields[TEXT_FIELDS];
int32_t activeField = 0;

namespace {

// Composition classes the editor shows, after the committed text up to the caret.
constexpr int kSegments = 5;
// The text up to the caret and every segment, each bounded by its buffer.
constexpr size_t kShownBytes = TEXT_FIELD_BYTES * (kSegments + 1) + 4;

bool validField(int32_t f) { return f >= 0 && f < TEXT_FIELDS; }

// Size of one code unit, which is also the size of the terminator that every buffer limit has to
// leave free.
size_t unitBytes() { return ImeState.unicode ? 2 : 1; }

// The maximum text length a field may hold: its buffer less the terminator.
int32_t maxLength(const TextEntryField& f)
{
    // Only the upper end is capped. A limit of zero or less passes through unchanged and admits no
    // character in insertResult.
    const int32_t cap = int32_t(TEXT_FIELD_BYTES - unitBytes());
    return f.values[1] > cap ? cap : f.values[1];
}

// Bytes of a text of the active encoding up to its terminator, within cap bytes.
size_t textBytes(const void* text, size_t cap)
{
    // n counts bytes even for UTF-16, hence the index n / 2: "ab" gives 4 in Unicode mode and 2
    // otherwise. The cap is tested before each read, so a text without a terminator stops at cap.
    size_t n = 0;
    if (ImeState.unicode) {
        const char16_t* w = static_cast<const char16_t*>(text);
        while (n + 2 <= cap && w[n / 2]) n += 2;
    } else {
        const char* a = static_cast<const char*>(text);
        while (n < cap && a[n]) n++;
    }
    return n;
}

// clsLen counts code units, so a segment of 3 units takes 6 bytes in Unicode mode.
size_t segmentBytes(int k) { return size_t(ImeState.clsLen[k]) * unitBytes(); }

bool compositionOpen()
{
    for (int k = 0; k < kSegments; k++)
        if (ImeState.clsLen[k] > 0) return true;
    return false;
}

// Fills out with column, line and at-end mark for byte offset stop, in the order fieldCaret and
// shownCaret use. The line width comes from the field's columns in values[2].
void measure(const TextEntryField& f, const void* text, int wrapLimit, int stop, int32_t out[3])
{
    IMEmeasureText(&out[0], &out[1], &out[2], wrapLimit, f.values[2], text, stop);
}

// The advance covers two columns, so column 3 with an advance of 24 lies at 24 * 3 / 2 = 36
// pixels. Multiplying before halving keeps odd columns exact, and the 64-bit product cannot
// overflow. Uses shownCaret, so that must be up to date first.
void caretPixels(TextEntryField& f)
{
    f.caretX = int32_t(int64_t(f.values[6]) * f.shownCaret[0] / 2);
    f.caretY = int32_t(int64_t(f.values[7]) * f.shownCaret[1]);
}

bool sameCaret(const int32_t a[3], const int32_t b[3]) { return a[0] == b[0] && a[1] == b[1] && a[2] == b[2]; }

// The shown text of the active field while a composition is open: the
// committed text up to the caret, then segments 1-5.
char* buildShown(const TextEntryField& f, size_t* len)
{
    // The result lives in this one buffer, so it holds only until the next call.
    static char shown[kShownBytes];
    size_t n = size_t(f.caretPos);
    if (n > TEXT_FIELD_BYTES - unitBytes()) n = TEXT_FIELD_BYTES - unitBytes();
    std::memcpy(shown, f.text.a, n);
    for (int k = 0; k < kSegments; k++) {
        const size_t b = segmentBytes(k);
        // A segment that would not leave two bytes for the terminator is left out whole, never
        // cut.
        if (b > TEXT_FIELD_BYTES - unitBytes() || n + b + 2 > kShownBytes) continue;
        std::memcpy(shown + n, ImeState.cls[k].a, b);
        n += b;
    }
    // Two zero bytes end the text in either encoding.
    shown[n] = shown[n + 1] = 0;
    *len = n;
    return shown;
}

// Draws the bytes [from, to) of text, placed as the whole text wraps, with
// one style: a piece per line, each escaped and printed with "%s".
void drawRun(const TextEntryField& f, int surf, const void* text, int wrapLimit, int from, int to, int style)
{
    // The last style value is not read here; colours come from the style, while the outline ranges
    // come from the field.
    const int32_t* st = f.styles[style];
    TextPrintRec r{};
    r.dst = surf;
    // The product is formed in 64 bits and clamped, since both factors come straight from the
    // script.
    const int64_t w = int64_t(f.values[4]) * f.values[2];
    r.w = int32_t(w > INT32_MAX ? INT32_MAX : w < INT32_MIN ? INT32_MIN : w);
    r.h = f.values[5];
    r.size = f.values[3];
    r.advance = f.values[6];
    r.lineHeight = f.values[7];
    r.smooth = smoothOffFlag ? 0 : 1;
    r.colour = st[0];
    r.backColour = st[1];
    // A range of -1 to -1 stands unless the style names an outline colour. Colour B is tested
    // first, so it wins when both are 0 or more.
    r.outlineFirst = r.outlineLast = -1;
    r.outlineColour = 0;
    if (st[3] >= 0) {
        r.outlineFirst = f.values[10];
        r.outlineLast = f.values[11];
        r.outlineColour = st[3];
    } else if (st[2] >= 0) {
        r.outlineFirst = f.values[8];
        r.outlineLast = f.values[9];
        r.outlineColour = st[2];
    }
    static char piece[kShownBytes];
    // Escaping doubles a text at most.
    static char escaped[kShownBytes * 2 + 4];
    // Prints the bytes [start, end) at one column and line. They are copied out because the
    // printer needs a terminated text, while a run usually ends in the middle of one.
    auto flush = [&](int start, int end, int col, int line) {
        if (end <= start) return;
        const size_t n = size_t(end - start);
        if (n + 2 > sizeof piece) return;
        std::memcpy(piece, static_cast<const char*>(text) + start, n);
        piece[n] = piece[n + 1] = 0;
        // The text goes in as an argument of "%s", so a percent sign typed by the player is not
        // taken for a format of its own.
        IMEescapeText(escaped, sizeof escaped, piece);
        r.x = int32_t(int64_t(f.values[6]) * col / 2);
        r.y = int32_t(int64_t(f.values[7]) * line);
        if (ImeState.unicode) {
            const TextWideValue v{0, reinterpret_cast<const char16_t*>(escaped)};
            TEXTprintCellW(&r, u"%s", &v, 1);
        } else {
            const SCRformatValue v{0, 0, 1, escaped, std::strlen(escaped)};
            TEXTprintCellA(&r, "%s", &v, 1);
        }
    };
    int col = 0, line = 0, start = -1, startCol = 0, startLine = 0;
    // The walk starts at byte 0 even when from is larger, because where a run lands depends on how
    // everything before it wrapped.
    for (int p = 0;;) {
        int b, c;
        IMEcharNext(&b, &c, text, p);
        // A character that would pass the last column moves down whole. With 20 columns, a
        // two-column character at column 19 would reach 21 and starts the next line, while a
        // one-column character still fits. From wrapLimit on, nothing wraps.
        if (p < wrapLimit && col + c > f.values[2]) {
            col = 0;
            line++;
        }
        if (!b || p >= to) break;
        if (p >= from) {
            // The run went on to a new line, so the piece on the old line is printed at its own
            // start before a new one begins.
            if (start >= 0 && line != startLine) {
                flush(start, p, startCol, startLine);
                start = -1;
            }
            if (start < 0) {
                start = p;
                startCol = col;
                startLine = line;
            }
        }
        col += c;
        p += b;
        // The end of the run is caught right after the advance, so the last piece is printed
        // before the loop leaves at the top.
        if (start >= 0 && (p >= to || !b)) {
            flush(start, p, startCol, startLine);
            start = -1;
        }
    }
    // Reached with an open piece only when the text ended before to.
    if (start >= 0) flush(start, to, startCol, startLine);
}

// Removes the character at pos from the field's text.
void removeAt(TextEntryField& f, int pos)
{
    // At the end of the text b is 0 and nothing is removed.
    int b, c;
    IMEcharNext(&b, &c, f.text.a, pos);
    if (!b) return;
    const size_t len = textBytes(f.text.a, TEXT_FIELD_BYTES);
    // Closes the gap and then zeroes the bytes freed at the end, which keeps the text terminated.
    // Removing "b" from "abc" moves one byte to give "acc", and clearing the last byte leaves
    // "ac". The caret is the caller's to adjust.
    std::memmove(f.text.a + pos, f.text.a + pos + b, len - size_t(pos) - size_t(b));
    std::memset(f.text.a + len - size_t(b), 0, size_t(b));
}

// Inserts the committed result at the caret (step 1 of the editor).
void insertResult(TextEntryField& f)
{
    static ImeText plain, stripped, tail;
    const int32_t max = maxLength(f);
    if (ImeState.unicode) {
        // Only what Shift-JIS can hold is kept.
        static char sjis[IME_BUFFER];
        // Forces a terminator in the last unit before the conversion reads the text as a string.
        ImeState.result.w[IME_BUFFER / 2 - 1] = 0;
        CPwideToAnsiEach(ImeState.result.w, sjis, sizeof sjis);
        CPansiToWide(sjis, plain.w, IME_BUFFER / 2);
    } else {
        ImeState.result.a[IME_BUFFER - 1] = 0;
        std::memcpy(plain.a, ImeState.result.a, IME_BUFFER);
    }
    IMEstripControls(stripped.a, sizeof stripped.a, plain.a);
    const size_t len = textBytes(f.text.a, TEXT_FIELD_BYTES);
    size_t pos = size_t(f.caretPos) > len ? len : size_t(f.caretPos);
    // The text after the caret must be saved before it is wiped. Wiping the rest of the buffer
    // also ensures that whatever is written back ends in a zero.
    std::memset(tail.a, 0, sizeof tail.a);
    std::memcpy(tail.a, f.text.a + pos, len - pos);
    std::memset(f.text.a + pos, 0, TEXT_FIELD_BYTES - pos);
    size_t n = pos;
    for (int p = 0;;) {
        int b, c;
        IMEcharNext(&b, &c, stripped.a, p);
        // Only whole characters go in. With a maximum of 10 and 9 bytes used, a two-byte character
        // would make 11 and ends the insertion, even if a shorter one follows.
        if (!b || int64_t(n) + b > max) break;
        std::memcpy(f.text.a + n, stripped.a + p, size_t(b));
        n += size_t(b);
        p += b;
    }
    // Set before the old tail is put back, so the caret lands right behind the new text.
    f.caretPos = int32_t(n);
    // What followed the caret goes back while it fits; the rest is lost.
    for (int p = 0;;) {
        int b, c;
        IMEcharNext(&b, &c, tail.a, p);
        if (!b || int64_t(n) + b > max) break;
        std::memcpy(f.text.a + n, tail.a + p, size_t(b));
        n += size_t(b);
        p += b;
    }
    std::memset(ImeState.result.a, 0, 2);
    // Marks the result as used; with a length left above 0 the next step would insert it again.
    ImeState.resultLen = 0;
    ImeState.mask &= ~0x80u;
    ImeState.dirty = ImeState.redraw = 1;
    // Insertion runs before the key handling, so this makes the same step clear the input latches
    // instead of reading keys, provided no composition is open.
    ImeState.inputChanged = 1;
}

// Finds the target by stepping back one character at a time and measuring each position, since
// wrapping gives no fixed line length in bytes. On the first line the caret goes to the start of
// the text.
void moveUp(TextEntryField& f)
{
    const int wrap = maxLength(f);
    int32_t at[3];
    measure(f, f.text.a, wrap, f.caretPos, at);
    if (at[1] == 0) {
        f.caretPos = 0;
        return;
    }
    int pos = f.caretPos;
    while (pos > 0) {
        int b, c;
        pos = IMEcharPrev(&b, &c, f.text.a, pos);
        if (!b) break;
        int32_t now[3];
        measure(f, f.text.a, wrap, pos, now);
        // Stops at the first position on an earlier line that is not right of the old column. From
        // column 4, with character boundaries at 3 and 5 on the line above, the caret lands on 3.
        if (now[1] < at[1] && now[0] <= at[0]) break;
    }
    f.caretPos = pos;
}

// Mirrors moveUp but settles on the first position at or right of the old column: from column 5,
// with boundaries at 4 and 6 below, it lands on 6. On the last line nothing stops the walk, so the
// caret goes to the end of the text.
void moveDown(TextEntryField& f)
{
    const int wrap = maxLength(f);
    int32_t at[3];
    measure(f, f.text.a, wrap, f.caretPos, at);
    int pos = f.caretPos;
    for (;;) {
        int b, c;
        const int next = IMEcharNext(&b, &c, f.text.a, pos);
        if (!b) break;
        int32_t now[3];
        measure(f, f.text.a, wrap, next, now);
        // A shorter next line ends the move at its end.
        if (now[1] > at[1] + 1) break;
        pos = next;
        if (now[1] > at[1] && now[0] >= at[0]) break;
    }
    f.caretPos = pos;
}

}  // namespace

// Zeroes the fields only; ImeState keeps its requests and flags. With cell number 0 a field is
// also passed over by the redraw in TEXTENTRYstep.
void TEXTENTRYreset()
{
    std::memset(TextEntryFields, 0, sizeof TextEntryFields);
    activeField = 0;
}

void TEXTENTRYdraw(int field)
{
    if (!validField(field)) return;
    TextEntryField& f = TextEntryFields[field];
    CellRec* cell = CELLget(f.values[0]);
    if (!cell) return;
    const int surf = cell->srcSurf;
    // Fills with the key colour first, so that nothing of the previous text remains under the new
    // one.
    DXGLfillRect(surf, nullptr, uint32_t(TEXT_PRINT_KEY));
    const int wrap = maxLength(f);
    const int len = int(textBytes(f.text.a, TEXT_FIELD_BYTES));
    drawRun(f, surf, f.text.a, wrap, 0, len, 7);
    // The committed text is drawn in full first. A composition belongs to the active field alone
    // and is drawn over that text from the caret on, without pushing the rest along.
    if (field != activeField || !compositionOpen()) return;
    size_t shownLen = 0;
    const char* shown = buildShown(f, &shownLen);
    // The wrap limit grows by the composition limit, so a composition keeps wrapping where it runs
    // past the field's own maximum.
    const int shownWrap = int(int64_t(wrap) + ImeState.limit > INT32_MAX ? INT32_MAX : int64_t(wrap) + ImeState.limit);
    int from = f.caretPos > len ? len : f.caretPos;
    for (int k = 0; k < kSegments; k++) {
        const int b = int(segmentBytes(k));
        // from moves on only past segments that were drawn, so an empty class leaves no gap before
        // the next one.
        if (b <= 0 || size_t(from) + size_t(b) > shownLen) continue;
        drawRun(f, surf, shown, shownWrap, from, from + b, k);
        from += b;
    }
}

// The order matters: the caret is brought into range, committed text goes in, and only then is the
// composition tested, because insertion changes both the text and the caret. Returns 0 until a key
// accepted by endMask ends the editing.
uint32_t TEXTENTRYstep(uint32_t endMask)
{
    if (!validField(activeField)) return 0;
    TextEntryField& f = TextEntryFields[activeField];
    uint32_t result = 0;
    const int wrap = maxLength(f);
    const int len = int(textBytes(f.text.a, TEXT_FIELD_BYTES));
    if (f.caretPos > len) f.caretPos = len;
    if (f.caretPos < 0) f.caretPos = 0;
    if (ImeState.resultLen > 0) insertResult(f);
    const bool open = compositionOpen();
    if (open) {
        size_t shownLen = 0;
        const char* shown = buildShown(f, &shownLen);
        int32_t now[3];
        const int64_t limit = int64_t(wrap) + ImeState.limit;
        measure(f, shown, int(limit > INT32_MAX ? INT32_MAX : limit), f.caretPos + ImeState.caret, now);
        // A redraw is asked for only when the cursor inside the composition has moved.
        if (!sameCaret(now, f.shownCaret)) {
            std::memcpy(f.shownCaret, now, sizeof now);
            ImeState.dirty = 1;
        }
    } else if (ImeState.inputChanged) {
        // Uses up one step to drop latched input, so that keys from before the change are not
        // taken as editing keys.
        INPclearLatches(1, 1, 0, 0);
        ImeState.inputChanged = 0;
    } else if (IMEgetOpen() && !(endMask & 0x80000000u)) {
        // The top bit of endMask shuts all keys off. The repeating bits move the caret back (0x1),
        // forward (0x2), up (0x4) and down (0x8), delete at the caret (0x1000000) and delete
        // before it (0x2000000).
        const uint32_t repeat = repeatMask1;
        int b, c;
        if (repeat & 0x1) {
            const int p = IMEcharPrev(&b, &c, f.text.a, f.caretPos);
            if (b) f.caretPos = p;
            ImeState.dirty = 1;
        }
        if (repeat & 0x2) {
            const int p = IMEcharNext(&b, &c, f.text.a, f.caretPos);
            if (b) f.caretPos = p;
            ImeState.dirty = 1;
        }
        if (repeat & 0x4) {
            moveUp(f);
            ImeState.dirty = 1;
        }
        if (repeat & 0x8) {
            moveDown(f);
            ImeState.dirty = 1;
        }
        if (repeat & 0x1000000) {
            removeAt(f, f.caretPos);
            ImeState.dirty = 1;
        }
        if ((repeat & 0x2000000) && f.caretPos > 0) {
            const int p = IMEcharPrev(&b, &c, f.text.a, f.caretPos);
            if (b) {
                // The caret steps back first, and the character now under it is removed: in "abc"
                // with the caret at 2 this deletes "b" and leaves the caret at 1.
                f.caretPos = p;
                removeAt(f, p);
            }
            ImeState.dirty = 1;
        }
        // Ending keys count on the press, not on repeat, and each needs its bit in endMask. If
        // several arrive in one step, the last one tested gives the result.
        const uint32_t pressed = pressedMask;
        if ((pressed & 0x4000000) && (endMask & 0x1)) {
            result = 0x1;
            ImeState.dirty = 1;
        }
        if ((pressed & 0x8000000) && (endMask & 0x10)) {
            result = 0x10;
            ImeState.dirty = 1;
        }
        if ((pressed & 0x10000000) && (endMask & 0x10000000)) {
            result = 0x10000000;
            ImeState.dirty = 1;
        }
    }
    measure(f, f.text.a, wrap, f.caretPos, f.fieldCaret);
    // While a composition is open, shownCaret follows its cursor instead and must not be pulled
    // back to the committed caret.
    if (!open && !sameCaret(f.fieldCaret, f.shownCaret)) {
        std::memcpy(f.shownCaret, f.fieldCaret, sizeof f.shownCaret);
        ImeState.dirty = 1;
    }
    caretPixels(f);
    if (ImeState.dirty) {
        // Every field with a cell is redrawn, not just the active one, because the dirty flag does
        // not say which field changed.
        for (int i = 0; i < TEXT_FIELDS; i++)
            if (TextEntryFields[i].values[0] > 0) TEXTENTRYdraw(i);
        ImeState.dirty = 0;
    }
    // The platform's candidate list follows the caret.
    if (CellRec* cell = CELLget(f.values[0]))
        IMEsetCaretRect(cell->x + f.caretX, cell->y + f.caretY, f.values[6] > 0 ? f.values[6] / 2 : 1,
                        f.values[7] > 0 ? f.values[7] : 1);
    return result;
}

void IMEcmdIMMCtrl(ArgCursor* cursor)
{
    if (SCRreplayGuard()) return;
    int32_t reg = -1, sub = 0;
    SCRgetIntArg(cursor, &reg);
    SCRgetIntArg(cursor, &sub);
    int32_t result = 0;
    int32_t a = 0;
    // The register number is read from the cursor here, after the value to store has been fixed by
    // the caller.
    auto getReq = [&](int32_t value) {
        int32_t target = -1;
        SCRgetIntArg(cursor, &target);
        SCRsetReg(target, value);
    };
    auto setReq = [&](int32_t* slot) {
        int32_t v = 0;
        SCRgetIntArg(cursor, &v);
        *slot = v;
    };
    switch (sub) {
    case 0:
        IMEclearRequests();
        ImeState.limit = 200;
        break;
    case 0x10: getReq(ImeState.enableReq); break;
    case 0x11: setReq(&ImeState.enableReq); break;
    case 0x20: getReq(ImeState.openReq); break;
    case 0x21: setReq(&ImeState.openReq); break;
    case 0x30: getReq(ImeState.typingReq); break;
    case 0x31: setReq(&ImeState.typingReq); break;
    case 0x40: getReq(int32_t(ImeState.conversionReq)); break;
    case 0x41: SCRgetIntArg(cursor, &a); ImeState.conversionReq = uint32_t(a); break;
    case 0x50: getReq(int32_t(ImeState.sentenceReq)); break;
    case 0x51: SCRgetIntArg(cursor, &a); ImeState.sentenceReq = uint32_t(a); break;
    case 0x60: getReq(ImeState.limit); break;
    case 0x61: setReq(&ImeState.limit); break;
    case 0x80: {
        int32_t field = -1;
        SCRgetIntArg(cursor, &field);
        // All 13 values are read before the field number is checked, so a bad number still leaves
        // the cursor behind the arguments. Slots 13 to 15 of the field are not touched.
        int32_t v[13] = {};
        for (int32_t& x : v) SCRgetIntArg(cursor, &x);
        if (!validField(field)) break;
        std::memcpy(TextEntryFields[field].values, v, sizeof v);
        break;
    }
    case 0x81: {
        int32_t field = -1, style = -1;
        SCRgetIntArg(cursor, &field);
        SCRgetIntArg(cursor, &style);
        int32_t v[5] = {};
        for (int32_t& x : v) SCRgetIntArg(cursor, &x);
        if (!validField(field) || style < 0 || style >= TEXT_FIELD_STYLES) break;
        std::memcpy(TextEntryFields[field].styles[style], v, sizeof v);
        break;
    }
    case 0x90: {
        int32_t field = -1;
        SCRgetIntArg(cursor, &field);
        static char text[TEXT_FIELD_BYTES];
        text[0] = 0;
        SCRgetStringArg(cursor, text, sizeof text);
        if (!validField(field)) break;
        TextEntryField& f = TextEntryFields[field];
        // Clearing the whole buffer supplies the terminator, since the copy below brings only n
        // bytes.
        std::memset(f.text.a, 0, sizeof f.text.a);
        if (ImeState.unicode) {
            CPansiToWide(text, f.text.w, TEXT_FIELD_BYTES / 2);
        } else {
            const size_t n = CPcutAnsi(text, TEXT_FIELD_BYTES - 1);
            std::memcpy(f.text.a, text, n);
        }
        f.caretPos = int32_t(textBytes(f.text.a, TEXT_FIELD_BYTES));
        measure(f, f.text.a, maxLength(f), f.caretPos, f.fieldCaret);
        // Both carets are set alike, so the next step sees no movement that did not happen.
        std::memcpy(f.shownCaret, f.fieldCaret, sizeof f.shownCaret);
        caretPixels(f);
        ImeState.dirty = ImeState.redraw = 1;
        break;
    }
    case 0x91: {
        int32_t field = -1;
        SCRgetIntArg(cursor, &field);
        if (!validField(field)) break;
        activeField = field;
        ImeState.openReq = 1;
        ImeState.dirty = ImeState.redraw = 1;
        // Makes the next step drop latched input, so the key that led to this field does not edit
        // it.
        ImeState.inputChanged = 1;
        break;
    }
    case 0x92: {
        int32_t endMask = 0, xr = -1, yr = -1;
        SCRgetIntArg(cursor, &endMask);
        SCRgetIntArg(cursor, &xr);
        SCRgetIntArg(cursor, &yr);
        result = int32_t(TEXTENTRYstep(uint32_t(endMask)));
        if (validField(activeField)) {
            SCRsetReg(xr, TextEntryFields[activeField].caretX);
            SCRsetReg(yr, TextEntryFields[activeField].caretY);
        }
        break;
    }
    case 0x93:
        // A last step with the keys shut off still takes in committed text and redraws; its result
        // is not passed on.
        TEXTENTRYstep(0x80000000u);
        ImeState.openReq = 0;
        ImeState.dirty = ImeState.redraw = 1;
        ImeState.inputChanged = 1;
        break;
    case 0x94: {
        int32_t target = -1, source = 0;
        SCRgetIntArg(cursor, &target);
        SCRgetIntArg(cursor, &source);
        const void* text = nullptr;
        // Sources 1 to 5 name composition classes 0 to 4; any other number reads the active
        // field's committed text.
        if (source >= 1 && source <= kSegments) text = ImeState.cls[source - 1].a;
        else if (validField(activeField)) text = TextEntryFields[activeField].text.a;
        if (!text) break;
        static char sjis[TEXT_FIELD_BYTES];
        if (ImeState.unicode) {
            static ImeText copy;
            std::memcpy(copy.a, text, sizeof copy.a);
            copy.w[IME_BUFFER / 2 - 1] = 0;
            CPwideToAnsiEach(copy.w, sjis, sizeof sjis);
        } else {
            const size_t n = textBytes(text, TEXT_FIELD_BYTES - 1);
            std::memcpy(sjis, text, n);
            sjis[n] = 0;
        }
        // 1,023 bytes and the terminator, never past the register file.
        GAMEstoreRegText(target, 256, sjis);
        break;
    }
    case 0xff: {
        int32_t field = -1;
        SCRgetIntArg(cursor, &field);
        for (int i = 0; i < TEXT_FIELDS; i++) {
            // A negative number clears all fields. Text and caret stay; only layout and styles go.
            if (field >= 0 && i != field) continue;
            std::memset(TextEntryFields[i].values, 0, sizeof TextEntryFields[i].values);
            std::memset(TextEntryFields[i].styles, 0, sizeof TextEntryFields[i].styles);
        }
        break;
    }
    default:
        break;
    }
    // Written for every subcommand, unknown ones too; it is 0 unless 0x92 reported an ending key.
    SCRsetReg(reg, result);
}
