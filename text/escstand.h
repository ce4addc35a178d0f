// Stand escapes: message text that changes a character's stand parts in
// mid-line and plays the matching AutoDB chains in step with the typewriter.
#pragma once
#include <cstdint>
#include "script/handler.h"

enum : int {
    STAND_SLOT_COUNT = 20,
    STAND_PART_COUNT = 16,
    STAND_TARGET_BASE = 50,  // stand slot t drives AutoDB target t + 50
};

// Part p of stand slot t: word 1 + p of AutoDB step record t, -1 = none.
// 0 when t or p is outside the stand records.
int MSGgetStandPart(int32_t t, int32_t p, int32_t* out);

// \StandS(d, t, parts...): stores the parts; d >= 0 starts the show chain.
void MSGescStandS(ArgCursor* cursor);
// \StandM(d, t, parts...): stores the parts and starts a move of d frames.
void MSGescStandM(ArgCursor* cursor);
// \StandW(): waits while any chain runs a step that does not loop.
void MSGescStandW(ArgCursor* cursor);
// \StandE(): makes such steps finish, and waits until none is left.
void MSGescStandE(ArgCursor* cursor);
