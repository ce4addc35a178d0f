#include "engine/install.h"
#include "base/cursor.h"
#include "base/display.h"
#include "base/input.h"
#include "base/movie.h"
#include "draw/half.h"
#include "engine/drawlist.h"
#include "engine/frame.h"
#include "engine/keyword.h"
#include "engine/shell.h"
#include "game/charname.h"
#include "game/cmd_stubs.h"
#include "game/globalstore.h"
#include "game/page.h"
#include "game/sound.h"
#include "game/pagekeys.h"
#include "game/system.h"
#include "game/voice.h"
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
    DXGLrestartHook = CHIPrestoreCamera;
    SCRpendingLoadHook = SAVEperformLoad;
    MSGkeyModeStopHook = PAGEstopKeyModes;
    TEXTcharNameHook = GAMEcharName;
    MSGsetGlobalValueHook = SAVEsetGlobalValue;
    MSGcursorForgetHook = [] { cursorDrawn = 0; };
    MSGplaySoundHook = SNDplayPcm;
    MSGvoicePlayHook = SNDloadPlayPcm;
    MSGvoiceStopHook = SNDstopPcm;
    MSGvoiceLipCellHook = [](int32_t slot) { return slot >= 0 && slot < 4 ? voiceLipCells[slot] : 0; };
    MSGglobalFlagHook = SAVEtestGlobalFlag;
    DRAWsmoothOffHook = [] { return smoothOffFlag; };
    CFGscreenModeHook = [](int full) { return full ? SYSenterFullScreen() : SYSenterWindowed(); };
    CELLstartupHook = FONTrebuildAll;
    MOVhideCellHook = [](int n) {
        if (CellRec* c = CELLget(n)) c->shown = 0;
    };
    CELLframeDrawnHook = [] { return int(frameDrawn); };
    CELLshutdownHook = [] {
        FONTglyphUnload();
        FONTdeleteAll();
    };
}
