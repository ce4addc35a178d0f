// Message settings the configuration command reads and writes: the auto
// waits, the voice waits and the voice slots' channels (the text speeds are
// the message windows' own), and the copy between them and the registers.
#pragma once
#include <cstdint>

// Auto-advance waits in ms: [0] unread pages, [1] read pages.
extern int32_t msgAutoWait[2];
// Bit 0: page waits on unread pages wait for the voice slots; bit 1: the same on read pages.
extern int32_t msgVoiceWait;
// The PCM channels of the four message voice slots.
extern int32_t voiceSlotChannels[4];

// dir 0 copies the settings into the registers r1..r8, dir 1 the registers
// into the settings; any other dir does nothing. A register outside the file
// skips its setting. In order: text speed, auto wait, voice wait bit 0 and
// the skip-read-only page mode for unread pages (r1..r4), then text speed,
// auto wait, voice wait bit 1 and the stop-at-choice page mode (r5..r8).
// Bits read as 0 or 1; any nonzero value sets one.
void MSGconfigIO(int32_t dir, int32_t r1, int32_t r2, int32_t r3, int32_t r4, int32_t r5, int32_t r6, int32_t r7,
                 int32_t r8);

// The settings above as at start-up.
void MSGresetConfig();
