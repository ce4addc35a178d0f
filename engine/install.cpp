#include "engine/install.h"
#include "base/cursor.h"
#include "base/display.h"
#include "base/input.h"
#include "engine/keyword.h"
#include "game/cmd_stubs.h"
#include "game/globalstore.h"
#include "game/page.h"
#include "game/pagekeys.h"
#include "scene/chip.h"
#include "text/msgwin.h"
#include "script/vm.h"

void ENGinstall()
{
    ENGinstallKeywords();
    INPbuttonRulesHook = INPskipAutoKeys;
    INPglobalFlagHook = SAVEtestGlobalFlag;
    DXGLrestartHook = CHIPrestoreCamera;
    SCRpendingLoadHook = SAVEperformLoad;
    MSGkeyModeStopHook = PAGEstopKeyModes;
}
