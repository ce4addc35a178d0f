// Page modes: skip, auto and history replay.
#pragma once
#include <cstdint>
#include "script/pagemode.h"

void PAGEsetMode(uint32_t bits, int operation);
