/*
 * Fills the function pointers through which modules reach code they do not call directly, once the
 * keyword table is in. Many hooks take an existing function as it stands; the rest are small
 * lambdas that check a range, repack arguments or read one global before passing the call on. The
 * lambdas read those globals at call time, so a hook follows later changes of page, surface or
 * flag. Where a lambda answers 0 or 1 and has an out parameter, it writes that parameter only when
 * it answers 1.
 */
#include "engine/install.h"
#include <cstring>
#include "base/cursor.h"
#include "base/display.h"
#include "base/input.h"
#include "base/movie.h"
#include "base/picture.h"
#include "draw/half.h"
#include "engine/drawlist.h"
#include "engine/frame.h"
#include "engine/keyword.h"
#include "engine/shell.h"
#include "game/charname.h"
#include "game/filereg.h"
#include "game/globalstore.h"
#include "game/page.h"
#include "game/pagetable.h"
#include "game/slotsave.h"
#include "game/sound.h"
#include "game/pagekeys.h"
#include "game/snapshot.h"
#include "game/system.h"
#include "game/voice.h"
#include "scene/autodb.h"
#include "scene/freedb.h"
#include "scene/snap.h"
#include "scene/chip.h"
#include "scene/redraw.h"
#include "script/cell.h"
#include "text/escface.h"
#include "text/font.h"
#include "text/msgcmd.h"
#include "text/msgwin.h"
#include "script/vm.h"
#include "text/printf.h"

void ENGinstall()
{
    ENGinstallKeywords();
    INPbuttonRulesHook = INPskipAutoKeys;
    INPglobalFlagHook = SAVEtestGlobalFlag;
    INPsheetReloadHook = SYSputBackSoftCursor;
    DXGLrestartHook = CHIPrestoreCamera;
    SCRpendingLoadHook = [] { SAVEperformLoad(); };
    MSGkeyModeStopHook = PAGEstopKeyModes;
    // The open page's flags as the page table holds them, as the page end reads them.
    MSGcurrentPageHook = [](uint32_t* flags) {
        // The low 28 bits are the row, so id 0x10000005 reads row 5. The all-ones id and rows from
        // PAGE_COUNT up have no flags to give.
        const uint32_t page = curPageId & 0x0FFFFFFF;
        if (curPageId == 0xFFFFFFFFu || page >= uint32_t(PAGE_COUNT))
            return 0;
        *flags = PageInfo.flags[page];
        return 1;
    };
    DXGLregistryLookup = PAGEregistryLookup;
    TEXTcharNameHook = GAMEcharName;
    MSGsetGlobalValueHook = SAVEsetGlobalValue;
    MSGcursorForgetHook = [] { cursorDrawn = 0; };
    MSGplaySoundHook = SNDplayPcm;
    MSGvoicePlayHook = SNDloadPlayPcm;
    MSGvoiceStopHook = SNDstopPcm;
    // Slots run from 0 to 3; another number answers 0 instead of reading outside the array.
    MSGvoiceLipCellHook = [](int32_t slot) { return slot >= 0 && slot < 4 ? voiceLipCells[slot] : 0; };
    MSGglobalFlagHook = SAVEtestGlobalFlag;
    DRAWsmoothOffHook = [] { return smoothOffFlag; };
    CFGscreenModeHook = [](int full) { return full ? SYSenterFullScreen() : SYSenterWindowed(); };
    CELLstartupHook = FONTrebuildAll;
    MOVhideCellHook = [](int n) {
        if (CellRec* c = CELLget(n)) c->shown = 0;
    };
    CELLframeDrawnHook = [] { return int(frameDrawn); };
    ADBglobalValueHook = SAVEgetGlobalValue;
    // The sequencer's neighbours in the scene: the screen-copy source, the
    // colour filter and the character anchor table in a FreeDB slot.
    ADBscreenSourceHook = [] { return snapSourceSurf; };
    ADBcolourFilterHook = [](int32_t surface, int32_t strength, int32_t mode, const int32_t v[12]) {
        SnapCurve curves[3];
        // The copy takes sizeof curves bytes out of v, so the build must stop if SnapCurve
        // outgrows four integers.
        static_assert(sizeof curves == 12 * sizeof(int32_t));
        std::memcpy(curves, v, sizeof curves);
        return SNAPcolourFilter(surface, surface, strength, mode, curves);
    };
    ADBtableRowHook = [](int32_t slot, int32_t row, int32_t out[16]) {
        FdbView t;
        // The view is tested before rowBytes is read. Rows under 64 bytes are refused because the
        // copy below takes sixteen integers.
        const uint8_t* r = FDBview(slot, &t) && t.rowBytes >= 16 * sizeof(int32_t) ? FDBelementAt(slot, &row) : nullptr;
        if (!r)
            return 0;
        std::memcpy(out, r, 16 * sizeof(int32_t));
        return 1;
    };
    ADBloadTableHook = [](int32_t slot, const char* file) {
        int32_t sizes[1] = {0};
        // The sixteen %d columns give a row the width that ADBtableRowHook asks for.
        return FDBloadText(slot, file, 0, "%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d", 1, sizes) ? 1 : 0;
    };
    // The face point of a picture: the first registered file of attribute
    // 0 = 5 and attribute 2 = the picture number, its attributes 6 and 7.
    ADBfacePointHook = [](int32_t picture, int32_t* x, int32_t* y) {
        const int32_t values[8] = {5, 0, picture, 0, 0, 0, 0, 0};
        // Mask 0x5 has bits 0 and 2 set, so just values[0] and values[2] take part in the match.
        const int i = PAGEfindFileByAttr(0x5, values, 0);
        if (i < 0)
            return 0;
        *x = PAGEfileAttr(i, 6);
        *y = PAGEfileAttr(i, 7);
        return 1;
    };
    // The page thumbnail of ScrSnap 16 goes into the current snapshot; the
    // save-screen thumbnail draws one frame with the frame step's passes.
    SNAPpageThumbHook = SAVEcopyPageThumb;
    SAVEdrawThumbFrameHook = [] {
        SYSlistDrawCells();
        SYSsortDrawCells();
        // Ored in, so a full redraw already asked for is not lost.
        drawAll = drawAll | MOVpumpEvents();
        const int full = SYSdrawNormalCells();
        // The top bit carries the full-redraw result on to the later passes.
        const int drawn = SYSdrawOverlayCells(full ? 0x80000000u : 0u);
        SYSdrawSoftCursor(uint32_t(drawn) | (full ? 0x80000000u : 0u));
        SYSclearCellChanged();
    };
    CELLshutdownHook = [] {
        FONTglyphUnload();
        FONTdeleteAll();
    };
}
