#include "game/reset.h"
#include "game/appinfo.h"
#include "game/charname.h"
#include "game/globalstore.h"
#include "game/layer.h"
#include "game/menu.h"
#include "game/page.h"
#include "game/saveset.h"
#include "game/sound.h"
#include "game/voice.h"
#include "game/system.h"

void GAMEreset()
{
    SAVEclearGlobalStore();
    SAVEresetFileSets();
    LAYERreset();
    SNDresetChannels();
    SNDresetVoices();
    APPINFOclear();
    CFGreset();
    MENUreset();
    GAMEresetCharNames();
    extraPageFlags = 0;
}
