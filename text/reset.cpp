#include "text/reset.h"
#include "text/msgkeys.h"
#include "text/msgwin.h"
#include "text/printf.h"

void TEXTreset()
{
    MSGresetKeys();
    MSGresetWindows();
    smoothOffFlag = 0;
}
