// Master volumes of the three sound classes, the weighted voice table of
// the characters' system voices, and the commands that fill the character
// name table.
#pragma once
#include <cstdint>
#include "script/handler.h"

enum { VOICE_CHARS = 256, VOICE_ENTRIES = 16, VOICE_NAME_BYTES = 260, VOICE_ENABLED = 0x1 };

struct VoiceEntryRec {
    int32_t character;
    int32_t index;
    int32_t lastPick;  // entry 0 of a character: its last played index; (0, 0): any character's
    int32_t weight;
    uint32_t flags;
    char name[VOICE_NAME_BYTES];
};
static_assert(sizeof(VoiceEntryRec) == 280, "a voice entry is 280 bytes");
extern VoiceEntryRec VoiceTable[VOICE_CHARS][VOICE_ENTRIES];

// Per voice slot 0..3: the cell whose animation stops when a new voice
// starts in that slot; 0 = none.
extern int32_t voiceLipCells[4];

// Each stores its class's pair and re-applies the class's playing sounds.
int SNDsetSeMaster(int32_t left, int32_t right);
int SNDsetVoiceMaster(int32_t left, int32_t right);
int SNDsetBgmMaster(int32_t left, int32_t right);
int SNDclearVoiceTable();
void SNDsetVoiceEntry(int32_t character, int32_t index, int32_t weight, uint32_t flags, const char* name);
// Plays a voice of the character on the channel: index -1 picks by weight,
// -2 replays the character's last, -3 the last of any character. The index
// played, 0 when nothing played.
int SNDplayCharVoice(int channel, int character, int index);
// 1 while the system-voice channel 7 plays; the argument is not used.
int SNDisVoicePlaying(int channel);
// Voice table and lip cells back to their start.
void SNDresetVoices();

void SNDcmdSeMVol(ArgCursor* cursor);
void SNDcmdVoiceMVol(ArgCursor* cursor);
void SNDcmdBgmMVol(ArgCursor* cursor);
void SNDcmdVoiceInit(ArgCursor* cursor);
void SNDcmdVoiceChrSet(ArgCursor* cursor);
void SNDcmdVoiceChrGet(ArgCursor* cursor);
void SNDcmdSysVoice(ArgCursor* cursor);
