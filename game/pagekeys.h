// Skip and auto keys: turns the message keys into page-mode changes.
#pragma once
#include <cstdint>

// One frame's rules, with async = the buttons active right now.
void INPskipAutoKeys(uint32_t async);
