// Faces, voices and page kinds: the face layout of a window and the face it
// shows, the name-plate presets of message lines, the mode word of each page
// kind, the kind of the current page and the voice of a line.
#pragma once
#include <cstdint>
#include "script/handler.h"

enum : int {
    PAGE_KIND_COUNT = 15,  // kinds 0..14; the page id's top 4 bits can also read 15
    VOICE_SLOT_COUNT = 4,
};

// Fields of a window's face side (MSGfaceField, FACE_FIELDS of them).
enum : int {
    FaceOriginX = 0,
    FaceOriginY = 1,
    FaceFrameW = 2,
    FaceFrameH = 3,
    FacePerRow = 4,  // frames per row; <= 0 shows no face
    FaceCellOriginX = 5,
    FaceCellOriginY = 6,
    FaceBaseStyle = 7,  // 7..18: base colour, size, metrics, ruby colour, size, metrics
    FacePlateMode = 19,
    FaceAreaX = 20,
    FaceAreaY = 21,
    FaceAreaW = 22,
    FaceAreaH = 23,
    FacePlateStyle = 24,  // 24..30, read by TEXTdrawName
    FaceSurface = 31,
    FaceCell = 32,
    FaceLoadedChar = 33,  // -1: none
    FaceShown = 34,
};

// Bits of msgPageState.
enum : int32_t {
    PageStateFaceSet = 0x20,  // a face was chosen on this page
    PageStatePlateDrawn = 0x40,  // the page's name plate is drawn
};

// Face state of the current page. 0 until the first page start or page
// reset (MSGresetPageState); \Face( records its face only while nonzero.
extern int32_t msgPageState;

// Mode word of each page kind. Bit 7: no face picture and no \Face( plate on
// live pages; the other bits are the name-plate rules of the line escapes.
extern int32_t FaceModeTable[PAGE_KIND_COUNT];
static_assert(sizeof(FaceModeTable) == 4 * PAGE_KIND_COUNT);

// Kind of the live page (0..14) and of the page being replayed.
extern int32_t curPageKind;
extern int32_t replayPageKind;

// Where a line escape draws the page's name plate, relative to the pen, and
// how far the text then moves: entry 0 for replayed pages, 1 for live ones.
struct NamePlatePreset {
    int32_t x, y;
    int32_t nameNumber;  // name nameNumber / 2; odd also draws the reading
    int32_t colour;  // < 0: the character's own colour
    int32_t textDx, textDy;
};
static_assert(sizeof(NamePlatePreset) == 24);
extern NamePlatePreset NamePlatePresets[2];
static_assert(sizeof(NamePlatePresets) == 48);

// 1 once pageVoice (text/msgcmd.h) holds the page's first voice.
extern int32_t pageVoiceKept;

// The mode word of a page kind; 0 for a kind outside the table (a restored
// page id carries 4 bits, so 15 can come back).
int32_t MSGfaceMode(int32_t kind);

// The page start's and page reset's rule: a page that does not continue the
// one before (page flag bit 0 clear; the page reset passes 0) starts from 1;
// a continuing page keeps its bits but the face and plate bits (0x20-0x80)
// and gets 0x10. Either way the page's first voice is looked for anew.
void MSGresetPageState(uint32_t pageFlags);

// The game's side of the voices, installed by the top; each null does
// nothing (no sound, no lip cell, every voice switched off).
// Loads and plays a sound (name, channel, loop start, loop end, left, right).
extern int (*MSGvoicePlayHook)(const char* name, int channel, int loopStart, int loopEnd, int left, int right);
// Stops a channel.
extern int (*MSGvoiceStopHook)(int channel);
// The lip-sync cell of voice slot 0..3, 0 for none.
extern int32_t (*MSGvoiceLipCellHook)(int32_t slot);
// Global flag n of the game's store (the player's voice switches).
extern int (*MSGglobalFlagHook)(int n);

// Every global above back to its start-up value.
void MSGresetFaces();

void MSGescFaceInit(ArgCursor* cursor);
void MSGescFaceConv(ArgCursor* cursor);
void MSGescFace(ArgCursor* cursor);
void MSGescVoice(ArgCursor* cursor);
void MSGescFaceMode(ArgCursor* cursor);
void MSGescPageKind(ArgCursor* cursor);

// The open page's flag word (the page table's, with the extra page flags);
// 0 while no page is open. Installed at start-up by the page code's owner.
extern int (*MSGcurrentPageHook)(uint32_t* flags);
