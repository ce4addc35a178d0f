#include "text/escface.h"
#include <algorithm>
#include <cstdio>
#include "base/picture.h"
#include "base/surface.h"
#include "script/cell.h"
#include "script/pagemode.h"
#include "script/task.h"
#include "text/escstyle.h"
#include "text/msgcfg.h"
#include "text/msgcmd.h"
#include "text/msgwin.h"
#include "text/textdraw.h"

int32_t msgPageState = 0;
int32_t FaceModeTable[PAGE_KIND_COUNT] = {};
int32_t curPageKind = 0;
int32_t replayPageKind = 0;
// The game starts with these, before any reset of the module.
constexpr NamePlatePreset kPresetStart = {0, 0, 0, 11, 28, 40};
NamePlatePreset NamePlatePresets[2] = {kPresetStart, kPresetStart};
int32_t pageVoiceKept = 0;
int (*MSGvoicePlayHook)(const char*, int, int, int, int, int) = nullptr;
int (*MSGvoiceStopHook)(int) = nullptr;
int32_t (*MSGvoiceLipCellHook)(int32_t) = nullptr;
int (*MSGglobalFlagHook)(int) = nullptr;

int (*MSGcurrentPageHook)(uint32_t* flags) = nullptr;

namespace {

// Face pictures are kept in the picture cache in steps of 16.
constexpr int kFaceCacheStep = 16;
// Mode word bit: the page kind shows no face picture and no face plate.
constexpr int32_t kModeNoFace = 0x80;

// 1 with the open page's flag word; 0 while no page is open, and a face
// then never takes the pending smooth switch.
int currentPageFlags(uint32_t* flags) { return MSGcurrentPageHook ? MSGcurrentPageHook(flags) : 0; }

int32_t field(MsgWinRec* w, int32_t side, int32_t k)
{
    const int32_t* f = MSGfaceField(w, side, k);
    return f ? *f : 0;
}

void setField(MsgWinRec* w, int32_t side, int32_t k, int32_t v)
{
    if (int32_t* f = MSGfaceField(w, side, k))
        *f = v;
}

int32_t clampInt(int64_t v)
{
    return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : int32_t(v);
}

// Clears the face area of a side in the showing cell's canvas. The area is
// the script's: it is clipped to the canvas rather than trusted.
void clearFaceArea(MsgWinRec* w, int32_t side, int32_t s)
{
    CellRec* shown = CELLget(w->id);
    if (!shown)
        return;
    const SurfRec* canvas = DXGLgetSurf(DXGLmapPage(shown->srcSurf));
    if (!canvas)
        return;
    const int64_t x = int64_t(field(w, side, FaceAreaX)) * s, y = int64_t(field(w, side, FaceAreaY)) * s;
    const int64_t x2 = x + int64_t(field(w, side, FaceAreaW)) * s, y2 = y + int64_t(field(w, side, FaceAreaH)) * s;
    const int64_t cw = canvas->width, ch = canvas->height;
    const SurfRect r = {int(std::clamp<int64_t>(x, 0, cw)), int(std::clamp<int64_t>(y, 0, ch)),
        int(std::clamp<int64_t>(x2, 0, cw)), int(std::clamp<int64_t>(y2, 0, ch))};
    if (r.x2 > r.x1 && r.y2 > r.y1)
        DXGLfillRect(shown->srcSurf, &r, shown->colourKey);
    shown->changed = 1;
}

// A face on a live page: the picture of character c in side (c != 0)
// and frame n of it in the face cell. Falls back once to the face-less side,
// whose picture holds a frame per character; c and n end as the face shown.
// 1 when the face may draw its plate.
int showFace(MsgWinRec* w, int32_t* c, int32_t* n, int32_t s)
{
    for (;;) {
        const int32_t d = *c != 0;
        if (msgPageState)
            clearFaceArea(w, d, s);
        const int32_t surf = field(w, d, FaceSurface), cellNo = field(w, d, FaceCell);
        const int32_t perRow = field(w, d, FacePerRow);
        CellRec* cell = cellNo >= 0 ? CELLget(cellNo) : nullptr;
        if (surf < 0 || !cell || perRow <= 0 || (MSGfaceMode(curPageKind) & kModeNoFace))
            return 0;
        bool loaded = true;
        if (field(w, d, FaceLoadedChar) != *c) {
            char name[32];
            std::snprintf(name, sizeof name, "face%02d.FBX", int(*c));
            // A picture that did not load leaves the surface with whatever it
            // held, maybe another character's face: it is not taken as loaded.
            loaded = DXGLloadSurf(surf, name, 0, kFaceCacheStep) == 1;
            setField(w, d, FaceLoadedChar, loaded ? *c : -1);
        }
        const int64_t fw = field(w, d, FaceFrameW), fh = field(w, d, FaceFrameH);
        const int64_t x = int64_t(*n % perRow) * fw, y = int64_t(*n / perRow) * fh;
        cell->srcX = clampInt(x);
        cell->srcY = clampInt(y);
        cell->srcW = int32_t(fw);
        cell->srcH = int32_t(fh);
        cell->originX = field(w, d, FaceCellOriginX);
        cell->originY = field(w, d, FaceCellOriginY);
        cell->changed = 1;
        setField(w, d, FaceShown, *n);
        const SurfRec* pic = DXGLgetSurf(surf);
        if (loaded && pic && x >= 0 && x + fw <= pic->width && x + fw > 0 && y >= 0 && y + fh <= pic->height &&
            y + fh > 0)
            return 1;
        if (*c == 0) {
            cell->changed = 0;
            return 1;
        }
        *n = *c;
        *c = 0;
    }
}

// The face's own plate, in the face layout of its side.
void drawFacePlate(MsgWinRec* w, int32_t c, int32_t n)
{
    const int32_t p = c ? c : n, d = c != 0;
    const int32_t mode = field(w, d, FacePlateMode);
    const CharNameRec* ch = TEXTcharNameHook ? TEXTcharNameHook(p) : nullptr;
    if (!(mode & 0x80) || !ch || !(ch->faceOptions & 0x80))
        return;
    uint32_t pageFlags = 0;
    if (currentPageFlags(&pageFlags) && !(pageFlags & 1))
        smoothOffFlag = smoothOffPending;
    uint32_t flags = uint32_t(d) | NAME_FACE_BLOCK;
    if (mode & 0x40)
        flags |= NAME_CENTRE;
    else if (mode & 0x20)
        flags |= NAME_STRETCH;
    TEXTdrawName(1001, ch->faceOptions & 0xF, p, flags, 0, 0, 0, 0, 0, 0, 0, 0);
}

// A base colour from the face layout: below 0 the character's own, when it has one.
int32_t layoutColour(int32_t v, int32_t own)
{
    return v < 0 && own >= 0 ? own : v;
}

// Text origin and base style from the face layout of side (c != 0).
void applyLayout(MsgWinRec* w, int32_t c, int32_t n)
{
    const int32_t d = c != 0;
    const CharNameRec* ch = TEXTcharNameHook ? TEXTcharNameHook(c ? c : n) : nullptr;
    const int32_t own = ch ? ch->nameColour : -1, ownOutline = ch ? ch->nameOutlineColour : -1;
    auto f = [&](int32_t k) { return field(w, d, k); };
    w->originX = f(FaceOriginX);
    w->originY = f(FaceOriginY);

    w->baseColour = layoutColour(f(7), own);
    if (ownOutline >= 0)
        w->baseOutlineColour = w->outlineColour = ownOutline;
    if (f(8) > -100)
        w->baseSize = f(8);
    int32_t* mainMetrics[4] = {&w->baseWidth, &w->baseHeight, &w->baseAdvance, &w->baseLineHeight};
    for (int i = 0; i < 4; i++)
        if (f(9 + i) >= 0)
            *mainMetrics[i] = f(9 + i);

    w->baseRubyColour = layoutColour(f(13), own);
    if (ownOutline >= 0)
        w->baseRubyOutlineColour = w->rubyOutlineColour = ownOutline;
    if (f(14) > -100)
        w->baseRubySize = f(14);
    int32_t* rubyMetrics[4] = {&w->baseRubyWidth, &w->baseRubyHeight, &w->baseRubyAdvance, &w->baseRubyRaise};
    for (int i = 0; i < 4; i++)
        if (f(15 + i) >= 0)
            *rubyMetrics[i] = f(15 + i);
}

}  // namespace

int32_t MSGfaceMode(int32_t kind)
{
    return kind >= 0 && kind < PAGE_KIND_COUNT ? FaceModeTable[kind] : 0;
}

void MSGresetPageState(uint32_t pageFlags)
{
    if (pageFlags & 1)
        msgPageState = (msgPageState & ~0xE0) | 0x10;
    else
        msgPageState = 1;
    pageVoiceKept = 0;
}

void MSGresetFaces()
{
    msgPageState = 0;
    for (int32_t& m : FaceModeTable)
        m = 0;
    curPageKind = replayPageKind = 0;
    NamePlatePresets[0] = NamePlatePresets[1] = kPresetStart;
    pageVoiceKept = 0;
}

void MSGescFaceInit(ArgCursor* cursor)
{
    if (!MSGprologue())
        return;
    int32_t side = 0;
    SCRgetIntArg(cursor, &side);
    MsgWinRec* w = curMsgWin;
    // The values come surface, cell, the frame layout, the origin, then
    // fields 7 to 30 in order.
    static constexpr int32_t kOrder[33] = {FaceSurface, FaceCell, 2, 3, 4, 5, 6, FaceOriginX, FaceOriginY, 7, 8, 9,
        10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30};
    for (int32_t k : kOrder) {
        int32_t v = field(w, side, k);
        SCRgetIntArg(cursor, &v);
        setField(w, side, k, v);
    }
    setField(w, side, FaceLoadedChar, -1);
    setField(w, side, FaceShown, -1);
}

void MSGescFaceConv(ArgCursor* cursor)
{
    if (!MSGprologue())
        return;
    int32_t k = -1;
    SCRgetIntArg(cursor, &k);
    if (k < 0 || k > 1)
        return;
    NamePlatePreset& p = NamePlatePresets[k];
    int32_t* words[6] = {&p.x, &p.y, &p.nameNumber, &p.colour, &p.textDx, &p.textDy};
    for (int32_t* v : words)
        SCRgetIntArg(cursor, v);
}

void MSGescFace(ArgCursor* cursor)
{
    if (!MSGprologue())
        return;
    int32_t c = 0, n = 0;
    SCRgetIntArg(cursor, &c);
    SCRgetIntArg(cursor, &n);
    MsgWinRec* w = curMsgWin;
    // A replayed page takes the face words and the layout, nothing it would show.
    if (!SCRreplayGuard() && showFace(w, &c, &n, MSGwinScale(w)))
        drawFacePlate(w, c, n);
    applyLayout(w, c, n);
    if (msgPageState) {
        faceChar = c;
        faceNumber = n;
        msgPageState |= PageStateFaceSet | 0x02;
    }
}

void MSGescVoice(ArgCursor* cursor)
{
    if (!MSGprologue())
        return;
    int32_t slot = -1, c = -1, n = 0, volume = 0;
    SCRgetIntArg(cursor, &slot);
    SCRgetIntArg(cursor, &c);
    SCRgetIntArg(cursor, &n);
    SCRgetIntArg(cursor, &volume);
    if (slot < 0 || slot >= VOICE_SLOT_COUNT || c < 0 || c >= CHAR_NAME_COUNT)
        return;
    const auto keep = [&] {
        if (!pageVoiceKept) {
            pageVoice = {slot, c, n, volume};
            pageVoiceKept = 1;
        }
    };
    if (SCRreplayGuard()) {
        keep();
        return;
    }
    const int channel = voiceSlotChannels[slot];
    const int32_t lip = MSGvoiceLipCellHook ? MSGvoiceLipCellHook(slot) : 0;
    if (lip && CELLtaskPosition(lip) >= 0) {
        CELLstopAnime(lip);
        if (MSGvoiceStopHook)
            MSGvoiceStopHook(channel);
    }
    if (PageModeWord & PageModeAutoActive) {
        // Auto pages that neither type nor wait would cut every voice short.
        // A read state outside the two reads as all zero.
        const bool known = curPageRead == 0 || curPageRead == 1;
        const int32_t speed = known ? msgTextSpeed[curPageRead] : 0;
        const int32_t wait = known ? msgAutoWait[curPageRead] : 0;
        const bool voiceWait = known && ((msgVoiceWait >> curPageRead) & 1);
        if (speed <= 0 && wait <= 0 && !voiceWait)
            return;
    }
    if (PageModeWord & PageModeSkipActive)
        return;
    const CharNameRec* ch = TEXTcharNameHook ? TEXTcharNameHook(c) : nullptr;
    if (!ch || !MSGglobalFlagHook || !MSGglobalFlagHook(ch->voiceFlagNo)) {
        // The player switched this character's voice off.
        if (MSGvoiceStopHook)
            MSGvoiceStopHook(channel);
        return;
    }
    char name[32];
    std::snprintf(name, sizeof name, "%02d_%05d", int(c), int(n));
    if (MSGvoicePlayHook)
        MSGvoicePlayHook(name, channel, -1, -1, volume, volume);
    keep();
}

void MSGescFaceMode(ArgCursor* cursor)
{
    // The table is not the window's: only the window is taken, no key modes end.
    MSGtakeTaskWindow();
    int32_t k = -1, v = 0;
    SCRgetIntArg(cursor, &k);
    SCRgetIntArg(cursor, &v);
    if (k >= 0 && k < PAGE_KIND_COUNT)
        FaceModeTable[k] = v;
}

void MSGescPageKind(ArgCursor* cursor)
{
    if (!MSGprologue())
        return;
    int32_t k = -1;
    SCRgetIntArg(cursor, &k);
    if (k >= 0 && k < PAGE_KIND_COUNT)
        curPageKind = k;
}
