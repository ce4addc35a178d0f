// The movie command of the scripts.
#pragma once
#include "script/handler.h"

// MovieS(sub, slot, name, a4..a10): opens, runs, stops, places, loops and
// pauses movie slots, and reads their flags into registers.
void SNDcmdMovieS(ArgCursor* cursor);
