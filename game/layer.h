// Pop-up layers: the layer table, the layer event queue and the per-frame
// processor. The layers' cells, buttons and sounds come with the layer
// screens; this much opens, closes and ends the game by events.
#pragma once
#include <cstdint>

constexpr int LAYER_COUNT = 16;
constexpr int LAYER_RECORDS = 16;
constexpr int LAYER_WORDS = 32;
constexpr int LAYER_QUEUE_SIZE = 16;

enum : uint32_t {
    LayerFlagSavedOverlay = 0x200,
    LayerFlagOneEvent = 0x1000000,
    LayerFlagModal = 0x2000000,
    LayerFlagOpen = 0x40000000,
    LayerFlagActive = 0x80000000u,
};

// The character whose voice the system stop plays; 0 = none.
extern int32_t exitVoiceChar;

// Handles the queued events, then reports bit 0 when an open, active layer is modal.
int LAYERupdate();
// The table and queue service: 0 clear, 1 write a record, 2 read a word,
// 0x10 drop a layer's events, 0x11 count them, 0x12 read, 0x13 insert,
// 0x14 replace, 0x15 remove an event.
int LAYERcommand(int op, int layer, int n, int32_t* value);
// The queued events, head first (tests).
int LAYERqueueLength();
uint32_t LAYERqueueAt(int index);
// Empties the layer table and the event queue.
void LAYERreset();
