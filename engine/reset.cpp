/*
 * Clears the frame-step globals and the draw list, then runs the module resets in order: game,
 * text, scene, draw, script, base and platform.
 */
#include "engine/reset.h"
#include "base/reset.h"
#include "draw/reset.h"
#include "engine/drawlist.h"
#include "engine/frame.h"
#include "game/reset.h"
#include "plat/reset.h"
#include "scene/reset.h"
#include "script/vm.h"
#include "text/reset.h"

void ENGreset()
{
    coolDown = 0;
    prevAppActive = 0;
    stopLogicFrames = 0;
    frameDrawn = 0;
    stepFrames = 0;
    drawPage = 0;
    SYSresetDrawList();
    GAMEreset();
    TEXTreset();
    SCENEreset();
    DRAWreset();
    SCRreset();
    BASEreset();
    PLATreset();
}
