/*
 * Runs the resets of the text module's parts one after another, then clears the smooth-text word
 * itself.
 */
#include "text/reset.h"
#include "text/escpage_seam.h"
#include "text/font.h"
#include "text/msgcfg.h"
#include "text/msgcmd.h"
#include "text/msgkeys.h"
#include "text/msgwin.h"
#include "text/printf.h"

void TEXTreset()
{
    FONTreset();
    MSGresetKeys();
    MSGresetCommands();
    MSGresetWindows();
    MSGresetConfig();
    MSGresetFaces();
    smoothOffFlag = 0;
}
