// Pop-up layers: the layer table, the layer event queue and the per-frame
// processor. A layer owns its background and button cells while it is open;
// the processor highlights the button under the mouse, moves between buttons
// with the keys, plays the system sounds and voices and posts the events the
// records hold for a decision or a cancel.
#pragma once
#include <cstdint>

constexpr int LAYER_COUNT = 16;
constexpr int LAYER_RECORDS = 16;
constexpr int LAYER_WORDS = 32;
constexpr int LAYER_QUEUE_SIZE = 16;
constexpr int LAYER_MAX_BUTTONS = 7;

enum : uint32_t {
    LayerFlagHoverMask = 0xFF,
    LayerFlagSavedOverlay = 0x200,
    LayerFlagSavedCursor = 0x800,
    LayerFlagAtMouse = 0x1000,
    LayerFlagMouseToButton = 0x2000,
    LayerFlagOnPress = 0x10000,
    LayerFlagOkSound = 0x100000,
    LayerFlagCancelSound = 0x200000,
    LayerFlagHoverSound = 0x400000,
    LayerFlagOneEvent = 0x1000000,
    LayerFlagModal = 0x2000000,
    LayerFlagBlockBelow = 0x4000000,
    LayerFlagHideBelow = 0x8000000,
    LayerFlagOpen = 0x40000000,
    LayerFlagActive = 0x80000000u,
};

// Words of a layer's header (record 0).
enum : int {
    LayerWordFlags = 0,
    LayerWordButtonCount = 1,
    LayerWordDefaultButton = 2,
    LayerWordOpenVoice = 3,
    LayerWordCancelEvent = 4,
    LayerWordCancelVoice = 5,
    LayerWordButtonEvent = 6,  // + 2k
    LayerWordButtonVoice = 7,  // + 2k
    LayerWordSavedCursorHide = 30,
    LayerWordLastEvent = 31,
};

// Words of an image record: the background (record 1) and button k's normal
// (2 + 2k) and hovered (3 + 2k) looks.
enum : int {
    LayerImageSurface = 0,
    LayerImageEffect = 1,  // < 0 colour key, >= 0 the mask effect with this parameter
    LayerImageCell = 2,
    LayerImageSrcX = 3,
    LayerImageSrcY = 4,
    LayerImageWidth = 5,
    LayerImageHeight = 6,
    LayerImageOriginX = 7,
    LayerImageOriginY = 8,
    LayerImageX = 9,
    LayerImageY = 10,
    LayerImageZ = 11,
    LayerImagePriority = 12,
};

constexpr uint32_t LAYER_DRAW_MODE = 0x7030301;
constexpr uint32_t LAYER_COLOUR_KEY = 0xff00ff00u;
constexpr int LAYER_EFFECT = 2;
constexpr uint32_t LAYER_CURSOR_HIDE = 0x808000;

// The character whose voice the system stop plays; 0 = none.
extern int32_t exitVoiceChar;

// Handles the queued events, then runs the open, active layers 1 to 15;
// bit 0 when one of them is modal.
int LAYERupdate();
// The table and queue service: 0 clear, 1 write a record, 2 read a word,
// 0x10 drop a layer's events, 0x11 count them, 0x12 read, 0x13 insert,
// 0x14 replace, 0x15 remove an event.
int LAYERcommand(int op, int layer, int n, int32_t* value);
// Plays a layer voice number on the system-voice channel (0 = none).
void LAYERplayVoiceSpec(int32_t v);
// Marks in owned[] (CELL_DRAWABLE entries, cleared here) the background
// and button cells of the layers open with their cells; the number marked.
int LAYERopenCells(bool* owned);
// The queued events, head first (tests).
int LAYERqueueLength();
uint32_t LAYERqueueAt(int index);
// Empties the layer table and the event queue.
void LAYERreset();
