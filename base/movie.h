// Movie slots: 8 numbered players of MPEG-1 movies, each with up to 4
// streams (the movie and extra streams composed over it), a video window
// drawn over the page at present, a target surface that receives each due
// frame, and a sound voice of its own.
#pragma once
#include <cstdint>

enum { MOV_SLOTS = 8, MOV_STREAMS = 4, MOV_NAME = 260, MOV_STACK = 4, MOV_TEMP_FILES = 256 };

// Stream flags (the open flags >> 16).
enum : uint32_t {
    MOV_STREAM_MEMORY = 0x1,  // the packed movie was read into the stream's image
    MOV_STREAM_TEMP = 0x2,    // the path is a temporary copy, deleted with the slot
};
// Open flags.
enum : uint32_t { MOV_OPEN_MEMORY = 0x10000, MOV_OPEN_TEMP = 0x20000 };

struct PlatMovie;

struct MovieSlotRec {
    int32_t slot;
    char names[MOV_STREAMS][MOV_NAME];  // resolved name of each stream
    char paths[MOV_STREAMS][MOV_NAME];  // what each stream reads
    uint32_t streamFlags[MOV_STREAMS];
    uint8_t* images[MOV_STREAMS];       // owned memory images
    uint32_t imageSizes[MOV_STREAMS];
    int32_t windowFlag;
    int32_t targetSurface;
    int32_t x, y, width, height;  // the window; width or height -1: the video's own
    int32_t loop;
    int32_t active;
    int32_t paused;
    int32_t cellA, cellB;
    int32_t pushed, pausedBeforePush;
    int32_t built;  // the streams are open
    PlatMovie* decoders[MOV_STREAMS];
    int32_t streamCount;
    float streamRects[MOV_STREAMS][4];  // left, top, right, bottom relative to the slot
    float streamOpacity[MOV_STREAMS];
    int64_t positionMs;  // the movie clock
    uint32_t lastTick;
    int64_t savedPositionMs;
    uint64_t savedFrame;  // the sound frame the voice had played to at the push
    // Sound: the slot's own mixer voice, a ring the decoder's sound is fed
    // into; frames written and played since it started at sound frame soundFrom.
    int32_t voice;
    uint64_t written, played;
    uint64_t soundFrom;
    // In a saved level: the live slot's voice, left playing through the
    // push for the rebuilt slot to take over.
    int32_t keptVoice;
};
extern MovieSlotRec MovieSlotTable[MOV_SLOTS];
extern int movieClosingFlag;
extern int movieStackDepth;

// Hides a cell when a slot stops (installed by the engine; cells live above).
extern void (*MOVhideCellHook)(int cell);

int MOVinit();
int MOVcleanup();
int MOVopenA(int slot, const char* name, int surface, int x, int y, int width, int height, uint32_t flags,
    int loop, float opacity, int cellA, int cellB);
int MOVopenW(int slot, const char* name, int surface, int x, int y, int width, int height, uint32_t flags,
    int loop, float opacity);
int MOVclose(int slot);
int MOVsetRect(int slot, int surface, int x, int y, int width, int height, int windowFlag);
int MOVsetLoop(int slot, int loop);
int MOVrun(int slot, int cellA, int cellB);
int MOVstop(int slot);
int MOVpause(int slot, int pause);
int MOVanyActive();
// Once per drawn frame: moves every running slot's clock, hands due frames
// to the target surfaces and sound to the voices, ends or loops finished
// movies; 1 when a slot ran.
int MOVpumpEvents();
int MOVfindBySurface(int surface);
// keepSound (a screen switch): the movies' voices play on through the
// push and the rebuilt slots take them over, so their sound is neither
// late nor cut; else (a pop-up layer) the movies pause.
int MOVpushState(int keepSound = 0);
int MOVpopState();

// The slot's lock, held while its target surface is written or drawn from.
void MOVlockSlot(int slot);
void MOVunlockSlot(int slot);
// 1 while the slot's lock is held (for tests).
int MOVslotLockHeld(int slot);
// Draws the window of every running slot shown in one over the page
// surface (lifting the windows laid before); the number of windows drawn.
int MOVdrawWindows(int pageSurface);
// Takes the windows off the page: what the program drew under them comes
// back, and what it drew over them since stays.
void MOVliftWindows();
int MOVwindowShown();
// 1 while a window the last present showed is shown no more (its slot
// closed, stopped or hid it): the screen must show the page again.
int MOVwindowGone();

// The sound of a movie named name (its file-name part starting "ef" takes
// the sound-effect pair, else the music pair): volume and balance in
// hundredths of a decibel.
void MOVvolumeFor(const char* name, int* volume, int* balance);
// The parts of that rule: which pair a name takes, and the pair's figures.
int MOVusesSePair(const char* name);
void MOVvolumeFromPair(int left, int right, int* volume, int* balance);
// Temporary copies listed now (for tests).
int MOVtempFileCount();
