// Skip and auto keys: turns the message keys into page-mode changes.
#pragma once
#include <cstdint>

// The buttons tapped inside the last frame, whose release the rules take
// in this one.
extern uint32_t tapsLetGo;
// One frame's rules, with async = the buttons active right now.
void INPskipAutoKeys(uint32_t async);
