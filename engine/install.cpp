#include "engine/install.h"
#include "base/cursor.h"
#include "base/display.h"
#include "base/input.h"
#include "draw/half.h"
#include "engine/drawlist.h"
#include "engine/keyword.h"
#include "engine/shell.h"
#include "game/charname.h"
#include "game/cmd_stubs.h"
#include "game/filereg.h"
#include "game/globalstore.h"
#include "game/page.h"
#include "game/sound.h"
#include "game/pagekeys.h"
#include "game/system.h"
#include "scene/autodb.h"
#include "scene/chip.h"
#include "script/cell.h"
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
    DRAWsmoothOffHook = [] { return smoothOffFlag; };
    CFGscreenModeHook = [](int full) { return full ? SYSenterFullScreen() : SYSenterWindowed(); };
    CELLstartupHook = FONTrebuildAll;
    ADBglobalValueHook = SAVEgetGlobalValue;
    // The face point of a picture: the first registered file of attribute
    // 0 = 5 and attribute 2 = the picture number, its attributes 6 and 7.
    ADBfacePointHook = [](int32_t picture, int32_t* x, int32_t* y) {
        const int32_t values[8] = {5, 0, picture, 0, 0, 0, 0, 0};
        const int i = PAGEfindFileByAttr(0x5, values, 0);
        if (i < 0)
            return 0;
        *x = PAGEfileAttr(i, 6);
        *y = PAGEfileAttr(i, 7);
        return 1;
    };
    CELLshutdownHook = [] {
        FONTglyphUnload();
        FONTdeleteAll();
    };
}
