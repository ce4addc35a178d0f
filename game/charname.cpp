/*
 * Keeps one zero-initialised table of character records, looked up by a bounds-checked index.
 */
#include "game/charname.h"
#include <cstring>

CharNameRec CharNameTable[CHAR_NAME_COUNT];

const CharNameRec* GAMEcharName(int32_t c)
{
    return c >= 0 && c < CHAR_NAME_COUNT ? &CharNameTable[c] : nullptr;
}

void GAMEresetCharNames() { std::memset(CharNameTable, 0, sizeof CharNameTable); }
