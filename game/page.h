// Page modes: skip, auto and history replay.
#pragma once
#include <cstdint>
#include "script/handler.h"
#include "script/pagemode.h"

// Page flags added to every page's own at its start; set by IGblPageMode.
extern uint32_t extraPageFlags;

// 1 while the hold-to-skip key that was down when its skip ended is still
// down: it starts skip again only once let go, so a stop holds.
extern int32_t holdSkipSpent;

void PAGEsetMode(uint32_t bits, int operation);
// Ends skip, auto or both (modes holds PageModeSkip and/or PageModeAuto)
// with the key bits that belong to them, so that every skip and auto key
// can start its mode again as on a fresh page. Every stop goes through here.
void PAGEendModes(uint32_t modes);
// Ends auto and then skip when their keys started them (they last to the end
// of the page), taking the keys that end them out of this frame's buttons so
// the same press does not start them again.
void PAGEstopKeyModes();

// ISkipGet(reg): register reg = the page-mode word.
void PAGEcmdISkipGet(ArgCursor* cursor);
// ISkipSet(value, op): PAGEsetMode(value, op).
void PAGEcmdISkipSet(ArgCursor* cursor);
// IGblPageMode(flags): extraPageFlags = flags.
void PAGEcmdIGblPageMode(ArgCursor* cursor);
