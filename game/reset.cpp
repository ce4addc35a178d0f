/*
 * Puts the game's state back by calling one module's reset after another, and sets directly the
 * three page-mode and key globals whose headers offer no reset.
 */
#include "game/reset.h"
#include "game/appinfo.h"
#include "game/backlog.h"
#include "game/calendar.h"
#include "game/charname.h"
#include "game/event.h"
#include "game/filereg.h"
#include "game/globalstore.h"
#include "game/history.h"
#include "game/layer.h"
#include "game/menu.h"
#include "game/page.h"
#include "game/pagekeys.h"
#include "game/pagetable.h"
#include "game/ring.h"
#include "game/saveset.h"
#include "game/slgprm.h"
#include "game/slotsave.h"
#include "game/snapshot.h"
#include "game/sound.h"
#include "game/voice.h"
#include "game/system.h"
#include "game/textentry.h"

void GAMEreset()
{
    SAVEclearGlobalStore();
    SAVEresetFileSets();
    SAVEresetSlots();
    SAVEresetRing();
    LAYERreset();
    SNDresetChannels();
    SNDresetVoices();
    APPINFOclear();
    CFGreset();
    MENUreset();
    GAMEresetCharNames();
    extraPageFlags = 0;
    holdSkipSpent = 0;
    // A tap left over here would count as a release in the next frame's key rules and could start
    // skip or auto.
    tapsLetGo = 0;
    SAVEresetSnapshot();
    PAGEresetFileRegistry();
    PAGEresetPages();
    PAGEresetHistory();
    CALreset();
    SLGreset();
    BACKLOGreset();
    EVTreset();
    TEXTENTRYreset();
}
