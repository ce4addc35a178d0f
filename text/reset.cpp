#include "text/reset.h"
#include "text/escstyle.h"
#include "text/font.h"
#include "text/msgkeys.h"
#include "text/msgwin.h"
#include "text/printf.h"

void TEXTreset()
{
    FONTreset();
    MSGresetKeys();
    MSGresetWindows();
    MSGresetStyle();
    smoothOffFlag = 0;
}
