#include "text/escstyle.h"
#include "text/msgcmd.h"
#include "text/msgwin.h"
#include "text/textdraw.h"


namespace {

// The window every escape here works on, after the prologue; null when the
// running task has none.
MsgWinRec* window()
{
    return MSGprologue() ? curMsgWin : nullptr;
}

// Reads the next argument into out when it is a number; 0 when the list is
// used up or the argument names no number, and out keeps its value.
int takeInt(ArgCursor* cursor, int32_t* out)
{
    const ScriptCell* c = SCRtakeArg(cursor);
    return c && SCRcellInt(*c, out);
}

void skipArgs(ArgCursor* cursor, int n)
{
    for (int i = 0; i < n; i++)
        SCRgetIntArg(cursor, nullptr);
}

// A metric from its argument when that is 1 or more, else from the table
// entry of the resolved size; a size outside the table keeps the field.
void metric(int32_t* field, int32_t arg, int32_t size, bool height)
{
    if (arg >= 1)
        *field = arg;
    else if (const TextSizeRec* e = MSGsizeEntry(size))
        *field = height ? e->height : e->width;
}

// The five colour fields of each style, in the order the mask bits count them.
using Field = int32_t MsgWinRec::*;
constexpr Field kBaseMain[5] = {&MsgWinRec::baseColour, &MsgWinRec::baseBackColour, &MsgWinRec::baseOutlineColour,
    &MsgWinRec::baseSpareColour1, &MsgWinRec::baseSpareColour2};
constexpr Field kMain[5] = {&MsgWinRec::colour, &MsgWinRec::backColour, &MsgWinRec::outlineColour,
    &MsgWinRec::spareColour1, &MsgWinRec::spareColour2};
constexpr Field kBaseRuby[5] = {&MsgWinRec::baseRubyColour, &MsgWinRec::baseRubyBackColour,
    &MsgWinRec::baseRubyOutlineColour, &MsgWinRec::baseRubySpareColour1, &MsgWinRec::baseRubySpareColour2};
constexpr Field kRuby[5] = {&MsgWinRec::rubyColour, &MsgWinRec::rubyBackColour, &MsgWinRec::rubyOutlineColour,
    &MsgWinRec::rubySpareColour1, &MsgWinRec::rubySpareColour2};

// One field of \ColF(: -2 and below take the base value; the protect bits
// keep the base or the current field.
void colourField(MsgWinRec* w, ArgCursor* cursor, Field base, Field current, uint32_t mask, uint32_t keepBase,
    uint32_t keepCurrent)
{
    int32_t v = 0;
    if (!takeInt(cursor, &v))
        return;  // a bit without its value leaves the field as it is
    const int32_t value = v >= -1 ? v : w->*base;
    if (!(mask & keepBase))
        w->*base = value;
    if (!(mask & keepCurrent))
        w->*current = value;
}

}  // namespace

int32_t MSGplateChar()
{
    return faceChar ? faceChar : faceNumber;
}


void MSGescShadow(ArgCursor* cursor)
{
    MsgWinRec* w = window();
    if (!w)
        return;
    int32_t c = w->outlineColour, a = w->outlineFirst, b = w->outlineLast;
    SCRgetIntArg(cursor, &c);
    SCRgetIntArg(cursor, &a);
    SCRgetIntArg(cursor, &b);
    w->baseOutlineColour = w->outlineColour = c;
    w->baseOutlineFirst = w->outlineFirst = a;
    w->baseOutlineLast = w->outlineLast = b;
}

void MSGescShadowR(ArgCursor* cursor)
{
    MsgWinRec* w = window();
    if (!w)
        return;
    int32_t c = w->rubyOutlineColour, a = w->rubyOutlineFirst, b = w->rubyOutlineLast;
    SCRgetIntArg(cursor, &c);
    SCRgetIntArg(cursor, &a);
    SCRgetIntArg(cursor, &b);
    w->baseRubyOutlineColour = w->rubyOutlineColour = c;
    w->baseRubyOutlineFirst = w->rubyOutlineFirst = a;
    w->baseRubyOutlineLast = w->rubyOutlineLast = b;
}

void MSGescFontCol(ArgCursor* cursor)
{
    if (!window())
        return;
    int32_t i = -1;
    SCRgetIntArg(cursor, &i);
    if (i < 0 || i >= TEXT_COLOUR_COUNT)
        return;
    for (int k = 0; k < TEXT_COLOUR_SET_COUNT; k++) {
        int32_t c = int32_t(TextColourSets[k][i]);
        SCRgetIntArg(cursor, &c);
        TextColourSets[k][i] = uint32_t(c);
    }
}

void MSGescEfc(ArgCursor* cursor)
{
    if (window())
        skipArgs(cursor, 1);
}

void MSGescEfcR(ArgCursor* cursor)
{
    if (window())
        skipArgs(cursor, 1);
}

void MSGescDifTbl(ArgCursor* cursor)
{
    if (window())
        skipArgs(cursor, 10);
}

void MSGescDifCur(ArgCursor* cursor)
{
    if (window())
        skipArgs(cursor, 5);
}

void MSGescCol(ArgCursor* cursor)
{
    MsgWinRec* w = window();
    if (!w)
        return;
    int32_t c = w->colour, rc = w->rubyColour;
    SCRgetIntArg(cursor, &c);
    SCRgetIntArg(cursor, &rc);
    w->colour = c >= 0 ? c : w->baseColour;
    w->rubyColour = rc >= 0 ? rc : w->baseRubyColour;
}

void MSGescColS(ArgCursor* cursor)
{
    MsgWinRec* w = window();
    if (!w)
        return;
    int32_t c = w->colour, o = w->outlineColour;
    SCRgetIntArg(cursor, &c);
    SCRgetIntArg(cursor, &o);
    // The ruby colours default to the main ones as written.
    int32_t rc = c, ro = o;
    SCRgetIntArg(cursor, &rc);
    SCRgetIntArg(cursor, &ro);
    w->colour = c >= 0 ? c : w->baseColour;
    w->outlineColour = o >= 0 ? o : w->baseOutlineColour;
    w->rubyColour = rc >= 0 ? rc : w->baseRubyColour;
    w->rubyOutlineColour = ro >= 0 ? ro : w->baseRubyOutlineColour;
}

void MSGescColF(ArgCursor* cursor)
{
    MsgWinRec* w = window();
    if (!w)
        return;
    int32_t m = 0;
    SCRgetIntArg(cursor, &m);
    const uint32_t mask = uint32_t(m);
    // Values come main 0, ruby 0, main 1, ruby 1 and so on, for the set bits only.
    for (int k = 0; k < 5; k++) {
        if (mask & (1u << k))
            colourField(w, cursor, kBaseMain[k], kMain[k], mask, 0x80, 0x40);
        if (mask & (1u << (8 + k)))
            colourField(w, cursor, kBaseRuby[k], kRuby[k], mask, 0x8000, 0x4000);
    }
}

namespace {

// The six fields a size escape works on, main or ruby side: colour, size,
// width, height, advance and line height (the ruby raise).
struct SizeFields {
    int32_t MsgWinRec::*f[6];
};
constexpr SizeFields kMainSize{{&MsgWinRec::colour, &MsgWinRec::size, &MsgWinRec::width, &MsgWinRec::height,
    &MsgWinRec::advance, &MsgWinRec::lineHeight}};
constexpr SizeFields kRubySize{{&MsgWinRec::rubyColour, &MsgWinRec::rubySize, &MsgWinRec::rubyWidth,
    &MsgWinRec::rubyHeight, &MsgWinRec::rubyAdvance, &MsgWinRec::rubyRaise}};

// Reads the first n of the six values, each defaulting to the current field.
void readSize(ArgCursor* cursor, const MsgWinRec* w, const SizeFields& s, int32_t v[6], int n)
{
    for (int i = 0; i < 6; i++) {
        v[i] = w->*s.f[i];
        if (i < n)
            SCRgetIntArg(cursor, &v[i]);
    }
}

// \ms and \msr (n 6), \m and \mr (n 2): the current style's colour when given,
// the size resolved, and its metrics from the values or, when 0 or less,
// the table; \m and \mr take only the advance and the line from the table.
void setCurrentSize(ArgCursor* cursor, const SizeFields& s, int n)
{
    MsgWinRec* w = window();
    if (!w)
        return;
    int32_t v[6];
    readSize(cursor, w, s, v, n);
    if (v[0] >= 0)
        w->*s.f[0] = v[0];
    const int32_t size = w->*s.f[1] = MSGresolveSize(v[1]);
    for (int i = n == 6 ? 2 : 4; i < 6; i++)
        metric(&(w->*s.f[i]), n == 6 ? v[i] : 0, size, i & 1);
}

}  // namespace

void MSGescMs(ArgCursor* cursor) { setCurrentSize(cursor, kMainSize, 6); }
void MSGescMsr(ArgCursor* cursor) { setCurrentSize(cursor, kRubySize, 6); }
void MSGescM(ArgCursor* cursor) { setCurrentSize(cursor, kMainSize, 2); }
void MSGescMr(ArgCursor* cursor) { setCurrentSize(cursor, kRubySize, 2); }

void MSGescMd(ArgCursor* cursor)
{
    MsgWinRec* w = window();
    if (!w)
        return;
    int32_t v[6];
    readSize(cursor, w, kMainSize, v, 6);
    // The speaking character's colours stand in for a negative colour.
    const CharNameRec* ch = TEXTcharNameHook ? TEXTcharNameHook(MSGplateChar()) : nullptr;
    if (v[0] >= 0)
        w->baseColour = v[0];
    else
        w->baseColour = ch && ch->nameColour >= 0 ? ch->nameColour : v[0];
    if (ch && ch->nameOutlineColour >= 0)
        w->baseOutlineColour = w->outlineColour = ch->nameOutlineColour;
    // Stored as written: 0 and below mean "from the table" from now on.
    w->baseSize = v[1];
    w->baseWidth = v[2];
    w->baseHeight = v[3];
    w->baseAdvance = v[4];
    w->baseLineHeight = v[5];
    w->colour = w->baseColour;
    MSGsetMainSize(w, w->baseSize);
}

void MSGescMdr(ArgCursor* cursor)
{
    MsgWinRec* w = window();
    if (!w)
        return;
    int32_t v[6];
    readSize(cursor, w, kRubySize, v, 6);
    if (v[0] >= 0)
        w->baseRubyColour = v[0];
    w->baseRubySize = v[1];
    w->baseRubyWidth = v[2];
    w->baseRubyHeight = v[3];
    w->baseRubyAdvance = v[4];
    w->baseRubyRaise = v[5];
    w->rubyColour = w->baseRubyColour;
    MSGsetRubySize(w, w->baseRubySize);
}
