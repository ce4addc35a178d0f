#include "text/reset.h"
#include "text/font.h"
#include "text/msgcfg.h"
#include "text/msgkeys.h"
#include "text/msgwin.h"
#include "text/printf.h"

void TEXTreset()
{
    FONTreset();
    MSGresetKeys();
    MSGresetWindows();
    MSGresetConfig();
    smoothOffFlag = 0;
}
