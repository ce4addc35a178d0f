/*
 * Keeps the message window records and the text settings shared by them, and turns script values
 * into drawing values. TSet finds or claims a record, stores its base style and derives the
 * current one through size resolution and the size table. A message statement selects its task's
 * window into curMsgWin, then stops the key modes. Lookups of sizes, colours, outline offsets,
 * face fields and windows by index check their range, because those numbers come from scripts and
 * saves.
 */
#include "text/msgwin.h"
#include "script/cell.h"
#include "script/pagemode.h"

namespace {

// Three neighbouring size indices share one height: index 7 gives 7 / 3 = 2, so height 10 and
// width 5.
constexpr int32_t kSizeHeights[TEXT_SIZE_COUNT / 3] = {6, 8, 10, 12, 16, 20, 24, 30, 40, 60, 80, 90, 120};

constexpr std::array<TextSizeRec, TEXT_SIZE_COUNT> makeSizeTable()
{
    std::array<TextSizeRec, TEXT_SIZE_COUNT> t{};
    for (int i = 0; i < TEXT_SIZE_COUNT; i++)
        t[i] = {kSizeHeights[i / 3], kSizeHeights[i / 3] / 2};
    return t;
}

// Ring r (1..4) starts at 4r(r-1) with 8r entries, clockwise from (r, r):
// the right column, the top row, the left column, the bottom row.
constexpr std::array<OutlineOffsetRec, OUTLINE_OFFSET_COUNT> makeOutlineOffsets()
{
    std::array<OutlineOffsetRec, OUTLINE_OFFSET_COUNT> t{};
    int n = 0;
    // Each side starts past the corner the side before it wrote, and the last stops short of the
    // first. Ring 1 so adds 3 + 2 + 2 + 1 = 8 entries, and the four rings fill 8 + 16 + 24 + 32 =
    // 80, exactly the array.
    for (int r = 1; r <= 4; r++) {
        for (int dy = r; dy >= -r; dy--) t[n++] = {r, dy};
        for (int dx = r - 1; dx >= -r; dx--) t[n++] = {dx, -r};
        for (int dy = -r + 1; dy <= r; dy++) t[n++] = {-r, dy};
        for (int dx = -r + 1; dx <= r - 1; dx++) t[n++] = {dx, r};
    }
    return t;
}

// The override when above 0, else the table metric; a size outside the
// table leaves the field as it was.
void setMetric(int32_t* field, int32_t override, int32_t size, bool height)
{
    if (override > 0)
        *field = override;
    else if (const TextSizeRec* e = MSGsizeEntry(size))
        *field = height ? e->height : e->width;
}

}  // namespace

const std::array<TextSizeRec, TEXT_SIZE_COUNT> TextSizeTable = makeSizeTable();
const std::array<OutlineOffsetRec, OUTLINE_OFFSET_COUNT> OutlineOffsets = makeOutlineOffsets();

MsgWinRec MsgWinTable[MSG_WIN_COUNT];
MsgWinRec* curMsgWin = nullptr;
int32_t curMsgWinId = 0;
int32_t replayMsgWinId = 0;
int32_t replayPageIndex = 0;
int32_t replayTargetIndex = -1;
int32_t msgTextSpeed[2] = {};
int32_t curPageRead = 0;
int32_t textSizeBase = 0;
int32_t textSizeBasePending = 0;
int32_t smoothOffPending = 0;
int32_t smoothOffSaved = 0;
int32_t activeColourSet = 0;
int32_t textPrintOffset[2] = {};
int32_t pagePrintOffset[2] = {};
TextExtentRec msgTextExtent = {};
TextExtentRec pageTextExtent = {};
uint32_t TextColourSets[TEXT_COLOUR_SET_COUNT][TEXT_COLOUR_COUNT] = {};

void (*MSGkeyModeStopHook)() = nullptr;

// The division truncates toward zero, so -3, -4 and -5 all mean one step up. With textSizeBase 12,
// size -7 gives -7 / 3 = -2 and thus 12 + 6 = 18, the same variant two heights larger. The result
// may lie outside the table, which MSGsizeEntry catches.
int32_t MSGresolveSize(int32_t size)
{
    if (size >= 0)
        return size;
    // Wrapping arithmetic: a far-off base from a save must not overflow.
    return int32_t(uint32_t(textSizeBase) - 3u * uint32_t(size / 3));
}

const TextSizeRec* MSGsizeEntry(int32_t size)
{
    return size >= 0 && size < TEXT_SIZE_COUNT ? &TextSizeTable[size] : nullptr;
}

void MSGsetMainSize(MsgWinRec* w, int32_t size)
{
    // The resolved index is stored, so a later change of textSizeBase does not move a size already
    // set.
    w->size = MSGresolveSize(size);
    setMetric(&w->width, w->baseWidth, w->size, false);
    setMetric(&w->height, w->baseHeight, w->size, true);
    setMetric(&w->advance, w->baseAdvance, w->size, false);
    setMetric(&w->lineHeight, w->baseLineHeight, w->size, true);
}

void MSGsetRubySize(MsgWinRec* w, int32_t size)
{
    w->rubySize = MSGresolveSize(size);
    setMetric(&w->rubyWidth, w->baseRubyWidth, w->rubySize, false);
    setMetric(&w->rubyHeight, w->baseRubyHeight, w->rubySize, true);
    setMetric(&w->rubyAdvance, w->baseRubyAdvance, w->rubySize, false);
    setMetric(&w->rubyRaise, w->baseRubyRaise, w->rubySize, true);
}

int32_t MSGadvanceStep(int32_t advance, int32_t units, int32_t scale)
{
    // In 64 bits: script advances and glyph widths are outside input.
    const int64_t half = (int64_t(advance) * units + 1) / 2;
    // Rounding comes before scaling, so a scaled step is an exact multiple of the unscaled one:
    // advance 11, one unit, scale 2 gives 6 * 2 = 12, not 11.
    return int32_t(half * scale);
}

int32_t MSGwinScale(const MsgWinRec* w)
{
    // Effect 17 (stored plus one) is the half-size reduction.
    const CellRec* c = w ? CELLget(w->id) : nullptr;
    return c && c->effect == 18 && smoothOffFlag == 0 ? 2 : 1;
}

int MSGcolourOf(int32_t number, uint32_t* out)
{
    if (activeColourSet < 0 || activeColourSet >= TEXT_COLOUR_SET_COUNT || number < 0 ||
        number >= TEXT_COLOUR_COUNT)
        return 0;
    *out = TextColourSets[activeColourSet][number];
    return 1;
}

int MSGoutlineOffset(int32_t k, int32_t* dx, int32_t* dy)
{
    if (k < 0 || k >= OUTLINE_OFFSET_COUNT)
        return 0;
    *dx = OutlineOffsets[k].dx;
    *dy = OutlineOffsets[k].dy;
    return 1;
}

int32_t* MSGfaceField(MsgWinRec* w, int32_t side, int32_t k)
{
    if (!w || k < 0 || k >= FACE_FIELDS)
        return nullptr;
    // The sides are interleaved: field 3 of side 1 is face[7], and the last field, 34, ends at
    // face[69].
    return &w->face[2 * k + (side != 0 ? 1 : 0)];
}

// The whole table is searched for the id before a free record is considered; a free one may lie
// ahead of the window, and taking it would give two records the same id.
int MSGfindTSetWindow(int32_t id)
{
    for (int i = 0; i < MSG_WIN_COUNT; i++)
        if (MsgWinTable[i].id == id)
            return i;
    for (int i = 0; i < MSG_WIN_COUNT; i++)
        if (MsgWinTable[i].id == 0)
            return i;
    return -1;
}

// An unknown id falls back to index 0 even when that record is free, so the result is a valid
// index in every case.
int MSGfindWindow(int32_t id)
{
    for (int i = 0; i < MSG_WIN_COUNT; i++)
        if (MsgWinTable[i].id == id)
            return i;
    return 0;
}

MsgWinRec* MSGwindowAt(int32_t index)
{
    return index >= 0 && index < MSG_WIN_COUNT ? &MsgWinTable[index] : nullptr;
}

int MSGtakeTaskWindow()
{
    // The task's window index comes from scripts and saves.
    const CellRec* task = CELLget(curTaskId);
    MsgWinRec* w = task ? MSGwindowAt(task->msgWin) : nullptr;
    if (!w)
        return 0;
    // The globals are shared by all tasks, so a statement selects its own task's window again
    // before it works on it.
    curMsgWin = w;
    curMsgWinId = w->id;
    return 1;
}

void MSGstopKeyModes()
{
    if (SCRreplayGuard())
        return;
    if (MSGkeyModeStopHook)
        MSGkeyModeStopHook();
    textPrintOffset[0] = textPrintOffset[1] = 0;
    pagePrintOffset[0] = pagePrintOffset[1] = 0;
}

// The window is taken first: a statement without one returns before the key modes and print
// offsets are touched.
int MSGprologue()
{
    if (!MSGtakeTaskWindow())
        return 0;
    MSGstopKeyModes();
    return 1;
}

int MSGreplayAtPage()
{
    // With the start-up values, index 0 and target -1, no page matches.
    return (PageModeWord & PageModeReplay) && replayPageIndex == replayTargetIndex;
}

void MSGresetWindows()
{
    // A cleared record has id 0 and so counts as free again. MSGkeyModeStopHook is not reset here
    // and stays installed.
    for (MsgWinRec& w : MsgWinTable)
        w = MsgWinRec{};
    curMsgWin = nullptr;
    curMsgWinId = 0;
    replayMsgWinId = 0;
    replayPageIndex = 0;
    replayTargetIndex = -1;
    msgTextSpeed[0] = msgTextSpeed[1] = 0;
    curPageRead = 0;
    textSizeBase = 0;
    textSizeBasePending = 0;
    smoothOffPending = 0;
    smoothOffSaved = 0;
    activeColourSet = 0;
    textPrintOffset[0] = textPrintOffset[1] = 0;
    pagePrintOffset[0] = pagePrintOffset[1] = 0;
    msgTextExtent = TextExtentRec{};
    pageTextExtent = TextExtentRec{};
    for (auto& set : TextColourSets)
        for (uint32_t& c : set)
            c = 0;
}

void MSGcmdTSet(ArgCursor* c)
{
    int32_t id = 0, size = 0, a3 = 0, a4 = 0, a5 = 0, colour = 0, a7 = 0;
    int32_t flags = 0;
    SCRgetIntArg(c, &id);
    SCRgetIntArg(c, &size);
    SCRgetIntArg(c, &a3);
    SCRgetIntArg(c, &a4);
    SCRgetIntArg(c, &a5);
    SCRgetIntArg(c, &colour);
    SCRgetIntArg(c, &a7);  // read and not used
    SCRgetIntArg(c, &flags);
    // Tested only after the arguments are read, so the cursor is past them even when a replay
    // leaves the windows alone.
    if (SCRreplayGuard())
        return;
    MsgWinRec* w = MSGwindowAt(MSGfindTSetWindow(id));
    if (!w)
        return;
    w->id = id;
    // Kept unresolved: a negative size stays relative here, while MSGsetMainSize below stores the
    // index it resolves to now. The base width, height, advance and line height are not written,
    // so overrides already in the record still win over the table.
    w->baseSize = size;
    w->spare1 = a3;
    w->spare2 = a4;
    w->spare3 = a5;
    w->baseColour = colour;
    w->baseBackColour = -1;
    w->baseOutlineColour = 0;
    w->baseSpareColour1 = w->baseSpareColour2 = -1;
    w->baseOutlineFirst = w->baseOutlineLast = 0;
    w->flags = uint32_t(flags);
    // The current main style; the ruby style, pen, face and waits stay.
    MSGsetMainSize(w, size);
    // The current colours repeat the base ones just set, so the new style applies to drawing at
    // once and not only after a message returns to its base.
    w->colour = colour;
    w->backColour = -1;
    w->outlineColour = 0;
    w->spareColour1 = w->spareColour2 = -1;
    w->outlineFirst = w->outlineLast = 0;
}
