// Message windows: the pending text settings taken over at the end of each message.
#pragma once
#include <cstdint>

// Pending smooth-text switch: 1 draws text at normal size, 0 doubles and reduces.
extern int32_t smoothOffPending;
// Pending base of relative message text sizes.
extern int32_t textSizeBasePending;
