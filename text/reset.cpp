#include "text/reset.h"
#include "text/msgkeys.h"
#include "text/msgwin.h"
#include "text/printf.h"

void TEXTreset()
{
    MSGresetKeys();
    smoothOffFlag = 0;
    smoothOffPending = 0;
    textSizeBasePending = 0;
}
