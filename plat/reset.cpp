/*
 * Calls five subsystem resets in a fixed order, keeping no state and reporting no failure.
 */
#include "plat/reset.h"
#include "plat/audio.h"
#include "plat/font.h"
#include "plat/fs.h"
#include "plat/input.h"
#include "plat/window.h"

void PLATreset()
{
    PLATresetMessages();
    PLATinputReset();
    PLATfontReset();
    FSreset();
    AUDreset();
}
