// Character data the message escapes read: names, readings and colours.
#pragma once
#include "text/textdraw.h"

extern CharNameRec CharNameTable[CHAR_NAME_COUNT];

// The record of character c; null outside the table.
const CharNameRec* GAMEcharName(int32_t c);
void GAMEresetCharNames();
