// The map screen: the events waiting in queue 2 shown as animated pins on
// a map, each with a picture of its place that grows out of the pin while
// the mouse is on it. Driven by EvtCtrl 0xf0 (build), 0xf1 (one frame of
// the phase the script keeps in a register) and 0xf2 (hover and decision).
#pragma once
#include <cstdint>
#include "script/handler.h"

enum : int {
    EVT_MAP_OBJECTS = 64,
    EVT_MAP_WORDS = 11,
};

// Kinds (only bits 8-15 are tested).
enum : int32_t {
    EvtMapBackground = 0x1100,
    EvtMapHitMap = 0x1200,
    EvtMapPlace = 0x1300,      // the current place picture
    EvtMapPrevPlace = 0x1400,  // the previous one, shrinking back
    EvtMapPin = 0x2100,        // + pin number
};

struct EvtMapObjRec {
    int32_t kind;
    int32_t event;     // event index
    int32_t group;     // group index, -1 = none
    int32_t place;     // place index, -1 = none
    int32_t cell;
    int32_t state;     // place pictures: 0 hidden, 0x100 growing, 0x200 shown, 0x300 shrinking
    int32_t progress;  // growth step 0-8
    int32_t row;       // pins: 1 while hovered
    int32_t previousRow;
    int32_t frame;     // pair of the row
    int32_t ticks;     // frames on that pair
};
static_assert(sizeof(EvtMapObjRec) == EVT_MAP_WORDS * 4, "a map object is eleven words");

struct EvtMapRec {
    EvtMapObjRec obj[EVT_MAP_OBJECTS];
    int32_t count;
    int32_t riseDelay[EVT_MAP_OBJECTS];  // frames before a pin rises in phase 0x200
};
extern EvtMapRec EvtMap;

// Loads the picture "mppos%03d" of the place id into the surface; 1.
int EVTloadMapPosPicture(int surface, int32_t placeId);
// True while skipping, while global value 25 is below 1, or when a logical
// button went down this frame.
int EVTisFastForward();

// The three sub-commands, the cursor past the sub-command.
void EVTmapBuild();
void EVTmapFrame(ArgCursor* cursor);
void EVTmapInput(ArgCursor* cursor);

// 1 when a saved object can be used as it stands.
int EVTmapCheckObject(const EvtMapObjRec& o);
void EVTmapReset();
