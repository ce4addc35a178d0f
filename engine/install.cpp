#include "engine/install.h"
#include "base/cursor.h"
#include "base/display.h"
#include "base/input.h"
#include "draw/half.h"
#include "engine/frame.h"
#include "engine/keyword.h"
#include "game/charname.h"
#include "game/cmd_stubs.h"
#include "game/globalstore.h"
#include "game/page.h"
#include "game/pagekeys.h"
#include "scene/chip.h"
#include "scene/redraw.h"
#include "script/cell.h"
#include "text/font.h"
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
    DRAWsmoothOffHook = [] { return smoothOffFlag; };
    CELLstartupHook = FONTrebuildAll;
    CELLframeDrawnHook = [] { return int(frameDrawn); };
    CELLshutdownHook = [] {
        FONTglyphUnload();
        FONTdeleteAll();
    };
}
