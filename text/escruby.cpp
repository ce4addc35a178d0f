#include "text/escruby.h"
#include <algorithm>
#include <climits>
#include <cstring>
#include "base/ime.h"
#include "plat/codepage.h"
#include "script/cell.h"
#include "text/msgwin.h"
#include "text/textdraw.h"

namespace {

constexpr size_t kTextBytes = 256;

int32_t sat(int64_t v) { return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

MsgWinRec* window()
{
    return MSGprologue() ? curMsgWin : nullptr;
}

// Width of a text at an advance and its byte count; only lead bytes count,
// so '#' and '\' are ordinary single-byte characters here.
struct Span {
    int64_t width, bytes, chars;
};

Span measure(const char* t, int32_t advance, int32_t s)
{
    Span m{0, 0, 0};
    for (size_t i = 0; t[i]; m.chars++) {
        if (CPisLeadByte(static_cast<unsigned char>(t[i])) && t[i + 1]) {
            m.width += int64_t(advance) * s;
            m.bytes += 2;
            i += 2;
        } else {
            m.width += ((int64_t(advance) + 1) / 2) * s;
            m.bytes += 1;
            i += 1;
        }
    }
    return m;
}

// Places a text of fewer than three bytes centred over `over` pixels: one
// character with no step, two single-byte ones as a pair at their own
// advance so they do not land on one place.
void centre(int64_t over, const Span& t, int32_t advance, int32_t s, int64_t* step, int64_t* offset)
{
    if (t.chars == 2) {
        *step = advance;
        *offset = (over - t.width) / 2;
    } else {
        *step = 0;
        *offset = (over - int64_t(advance) * s) / 2;
    }
}

void markChanged(const MsgWinRec* w)
{
    if (CellRec* cell = CELLget(w->id))
        cell->changed = 1;
}

// The reading is spread over the wider base or the base over the wider
// reading; a text of fewer than three bytes is centred. Widths and counts
// come from the raw texts, the drawn ones may be escaped.
void drawRuby(MsgWinRec* w, const char* baseRaw, const char* readRaw, const char* baseText, const char* readText)
{
    const int32_t s = MSGwinScale(w);
    const Span b = measure(baseRaw, w->advance, s), r = measure(readRaw, w->rubyAdvance, s);
    int64_t ab = w->advance, ob = 0, ar = w->rubyAdvance, orr = 0;
    if (b.width >= r.width) {
        if (r.bytes >= 3)
            ar = ((b.width / s - w->rubyAdvance) * 2) / (r.bytes - 2);
        else
            centre(b.width, r, w->rubyAdvance, s, &ar, &orr);
    } else if (b.bytes >= 3) {
        ab = ((r.width / s - w->advance) * 2) / (b.bytes - 2);
    } else {
        centre(r.width, b, w->advance, s, &ab, &ob);
    }
    const MsgWinRec saved = *w;
    const TextSizeRec* rs = MSGsizeEntry(w->rubySize);
    w->penX = sat(saved.penX + orr);
    w->penY = sat(saved.penY - int64_t(rs ? rs->height : 0) * s);
    w->size = saved.rubySize;
    w->width = saved.rubyWidth;
    w->height = saved.rubyHeight;
    w->advance = sat(ar);
    w->lineHeight = saved.rubyRaise;
    w->colour = saved.rubyColour;
    w->backColour = saved.rubyBackColour;
    w->outlineColour = saved.rubyOutlineColour;
    w->outlineFirst = saved.rubyOutlineFirst;
    w->outlineLast = saved.rubyOutlineLast;
    TEXTdraw(readText);

    w->penX = sat(saved.penX + ob);
    w->penY = saved.penY;
    w->size = saved.size;
    w->width = saved.width;
    w->height = saved.height;
    w->advance = sat(ab);
    w->lineHeight = saved.lineHeight;
    w->colour = saved.colour;
    w->backColour = saved.backColour;
    w->outlineColour = saved.outlineColour;
    w->outlineFirst = saved.outlineFirst;
    w->outlineLast = saved.outlineLast;
    TEXTdraw(baseText);

    // Column count and extents stay as the draws left them.
    w->penX = sat(saved.penX + std::max(b.width, r.width));
    w->advance = saved.advance;
    markChanged(w);
}

// String k of character c with its NUL; 0 when c is not a character of the
// table or k not one of its eight strings.
int nameString(int32_t c, int32_t k, int32_t lastK, char (&out)[CHAR_NAME_BYTES + 1])
{
    if (c < 0 || c >= CHAR_NAME_COUNT || k < 0 || k > lastK)
        return 0;
    const CharNameRec* ch = TEXTcharNameHook ? TEXTcharNameHook(c) : nullptr;
    if (!ch)
        return 0;
    const NamePairRec& pair = ch->names[k / 2];
    const char* src = (k & 1) ? pair.reading : pair.name;
    const size_t n = strnlen(src, CHAR_NAME_BYTES);
    std::memcpy(out, src, n);
    out[n] = 0;
    return 1;
}

}  // namespace

void MSGescR(ArgCursor* cursor)
{
    MsgWinRec* w = window();
    if (!w)
        return;
    char base[kTextBytes] = "", reading[kTextBytes] = "";
    SCRgetStringArg(cursor, base, sizeof base);
    SCRgetStringArg(cursor, reading, sizeof reading);
    drawRuby(w, base, reading, base, reading);
}

void MSGescRA(ArgCursor* cursor)
{
    MsgWinRec* w = window();
    if (!w)
        return;
    char sign[8] = "";
    SCRgetStringArg(cursor, sign, sizeof sign);
    // One character and its NUL; an empty sign clears it.
    const size_t n = CPisLeadByte(static_cast<unsigned char>(sign[0])) ? 2 : 1;
    std::memset(w->emphasis, 0, sizeof w->emphasis);
    std::memcpy(w->emphasis, sign, n);
}

void MSGescName(ArgCursor* cursor)
{
    MsgWinRec* w = window();
    if (!w)
        return;
    int32_t k = -1, c = -1;
    SCRgetIntArg(cursor, &k);
    SCRgetIntArg(cursor, &c);
    char name[CHAR_NAME_BYTES + 1];
    if (!nameString(c, k, 2 * CHAR_NAME_PAIRS - 1, name))
        return;
    // A name may hold '#' or '\', typed by the player: they print as themselves.
    const int64_t width = measure(name, w->advance, MSGwinScale(w)).width;
    char escaped[kTextBytes];
    IMEescapeTextA(escaped, sizeof escaped, name);
    const int32_t penX = w->penX;
    TEXTdraw(escaped);
    w->penX = sat(penX + width);
    markChanged(w);
}

void MSGescNameR(ArgCursor* cursor)
{
    MsgWinRec* w = window();
    if (!w)
        return;
    int32_t k = -1, c = -1;
    SCRgetIntArg(cursor, &k);
    SCRgetIntArg(cursor, &c);
    char name[CHAR_NAME_BYTES + 1], reading[CHAR_NAME_BYTES + 1];
    if (!nameString(c, k, 2 * CHAR_NAME_PAIRS - 2, name) || !nameString(c, k + 1, 2 * CHAR_NAME_PAIRS - 1, reading))
        return;
    char nameText[kTextBytes], readText[kTextBytes];
    IMEescapeTextA(nameText, sizeof nameText, name);
    IMEescapeTextA(readText, sizeof readText, reading);
    drawRuby(w, name, reading, nameText, readText);
}

void MSGescNameGet(ArgCursor* cursor)
{
    if (!window())
        return;
    int32_t k = -1, c = -1, r = -1, n = 0;
    SCRgetIntArg(cursor, &k);
    SCRgetIntArg(cursor, &c);
    SCRgetIntArg(cursor, &r);
    SCRgetIntArg(cursor, &n);
    char name[CHAR_NAME_BYTES + 1];
    if (!nameString(c, k, 2 * CHAR_NAME_PAIRS - 1, name) || r < 0 || r >= REG_COUNT || n < 1)
        return;
    // Registers past the end of the file are not there to take the rest.
    const int64_t regs = std::min<int64_t>(n, REG_COUNT - r);
    const size_t room = size_t(std::min<int64_t>(regs * 4, sizeof name));
    const size_t len = std::strlen(name);
    char* out = reinterpret_cast<char*>(&RegisterFile[r]);
    if (len < room) {
        std::memcpy(out, name, len + 1);
        return;
    }
    // Whole characters from the start that leave a byte for the NUL; the
    // rest of the room is zeroed.
    size_t cut = 0;
    while (cut < len) {
        const size_t step = CPisLeadByte(static_cast<unsigned char>(name[cut])) && cut + 1 < len ? 2 : 1;
        if (cut + step > room - 1)
            break;
        cut += step;
    }
    std::memcpy(out, name, cut);
    std::memset(out + cut, 0, room - cut);
}
