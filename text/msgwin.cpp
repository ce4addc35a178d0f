#include "text/msgwin.h"

int32_t smoothOffPending = 0;
int32_t textSizeBasePending = 0;
