// The keyword table with every module's handlers.
#pragma once
#include "script/keyword.h"

extern const KeywordRec ENGkeywordTable[KW_COUNT + 1];
// Installs the table into the script machine and the compiler.
void ENGinstallKeywords();
