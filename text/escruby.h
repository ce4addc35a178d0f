// Text escapes for text with a reading above it (ruby), the emphasis sign
// and character names: drawn alone, with their reading, or copied into
// registers.
#pragma once
#include "script/handler.h"

// \R(base, reading): base with the reading above it; the pen moves behind
// the wider of the two.
void MSGescR(ArgCursor* cursor);
// \RA(sign): the emphasis sign drawn over each following character.
void MSGescRA(ArgCursor* cursor);
// \Name(k, c): string k of character c (k = 2j name, 2j + 1 reading of pair j).
void MSGescName(ArgCursor* cursor);
// \NameR(k, c): string k with string k + 1 above it.
void MSGescNameR(ArgCursor* cursor);
// \NameGet(k, c, r, n): string k into registers r to r + n - 1.
void MSGescNameGet(ArgCursor* cursor);
