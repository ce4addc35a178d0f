// Page modes: skip, auto and history replay.
#pragma once
#include <cstdint>
#include "script/pagemode.h"

void PAGEsetMode(uint32_t bits, int operation);
// Ends auto and then skip when their keys started them (they last to the end
// of the page), taking the keys that end them out of this frame's buttons so
// the same press does not start them again.
void PAGEstopKeyModes();
