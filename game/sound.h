// Sound channels and the background music: the file search by class and
// format level, loading and playing on the 32 channels, volumes through the
// masters, the format-level restart and the script commands.
#pragma once
#include <cstdint>
#include "base/sound.h"
#include "script/handler.h"

// Sound kinds by file extension.
enum { SND_KIND_NONE = 0, SND_KIND_DA = 1, SND_KIND_MID = 2, SND_KIND_BUFFER = 3, SND_KIND_STREAM = 4, SND_KINDS = 5 };

struct PcmPlayParamRec {
    int32_t channel;
    int32_t loopStart, loopEnd;  // sample positions
    int32_t volumeLeft, volumeRight;  // the sound's own 0..100, before the master
};

// What a channel (or the music) was last loaded with; only the parameters
// of the current kind mean anything.
struct PcmChannelState {
    char path[260];
    int32_t kind;
    PcmPlayParamRec param[SND_KINDS];
};
extern PcmChannelState PcmChannels[DSL_CHANNELS];
extern PcmChannelState BgmState;

// The page music as the page snapshot keeps it (its first 7 words).
struct PageBgmRec {
    uint32_t registryId;  // 0 = the music file is not registered
    int32_t kind;
    PcmPlayParamRec param;
};
static_assert(sizeof(PageBgmRec) == 28, "the page music is 7 words");
extern PageBgmRec pageBgm;

// Format levels 0..4: kinds up to the level play; 0 silences the class.
extern int32_t voiceFormatLevel, seFormatLevel, bgmFormatLevel;
// The voice class's master pair (the SE and music pairs are in base/sound.h).
extern int32_t SNDvoiceMaster[2];

// Hundredths of a decibel for volume levels 0..100.
extern const int32_t VolumeTable[101];
// The master volume of a volume level; 0 for a level outside 0..100.
int SNDmasterFromLevel(int32_t level, int32_t* out);

// 1 when a sound name (or path) belongs to the SE class.
int SNDisSeName(const char* name);
// The channel the current music plays on, -1 when no music is recorded.
int SNDbgmChannel();

int SNDloadPlayPcm(const char* name, int channel, int32_t loopStart, int32_t loopEnd, int32_t left, int32_t right);
// Loads a sound into a channel without playing it; the kind recorded, 0 when nothing was found.
int SNDloadPcm(const char* name, int channel);
int SNDplayPcm(const char* name, int channel, int32_t loopStart, int32_t loopEnd, int32_t left, int32_t right);
int SNDstopPcm(int channel);
int SNDsetPcmVolume(int channel, int32_t left, int32_t right, uint32_t flags);
int SNDloadBgm(const char* name, int channel);
int SNDplayLoadedBgm(const char* name, int channel, int32_t loopStart, int32_t loopEnd, int32_t left, int32_t right);
int SNDloadPlayBgm(const char* name, int channel, int32_t loopStart, int32_t loopEnd, int32_t left, int32_t right);
int SNDstopBgm(int channel);
int SNDsetBgmVolume(int channel, int32_t left, int32_t right, uint32_t flags);
// what 0 reads the three levels out; otherwise stores them and restarts the
// looping SE of registers 40-49 and the music where their level changed.
void SNDconfigFormat(int32_t what, int32_t unused, int32_t* voice, int32_t* se, int32_t* music);
// 1 while one of the listed voice-slot channels (entry n, all four for
// n < 0) plays; channels outside 0..31 never play.
int SNDvoiceSlotsPlaying(int32_t n, const int32_t channels[4]);
// The page end's voice wait: 0 unless the voice-wait switch of the current
// page's kind (unread or read) is on; then SNDvoiceSlotsPlaying over the
// message voice-slot channels.
int SNDisWaitVoicePlaying(int32_t n);

// The registry's name test (PAGEregistryNameMatches, game/filereg.h).
int SNDregistryNameMatches(const char* registered, const char* path);
// Records the page music as SNDloadPlayBgm would (BgmState and pageBgm),
// loading, playing and stopping nothing: the kind recorded, 0 when nothing
// was found.
int SNDplayPageBgm(const char* name, int channel, int32_t loopStart, int32_t loopEnd, int32_t left, int32_t right);
// The page records no music (pageBgm zeroed); BgmState and what plays stay.
// The kind of the recorded music path's extension.
int SNDstopPageBgm();

// The path and kind recorded for a channel (empty and 0 when none).
const char* SNDchannelPath(int channel);
int SNDchannelKind(int channel);
// Every channel, the music and the levels back to their start.
void SNDresetChannels();

void SNDcmdSndInit(ArgCursor* cursor);
void SNDcmdConfig(ArgCursor* cursor);
void SNDcmdPcmPlay(ArgCursor* cursor);
void SNDcmdPcmLoad(ArgCursor* cursor);
void SNDcmdPcmLPlay(ArgCursor* cursor);
void SNDcmdPcmStop(ArgCursor* cursor);
void SNDcmdPcmVol(ArgCursor* cursor);
void SNDcmdPcmGetPos(ArgCursor* cursor);
void SNDcmdMLoad(ArgCursor* cursor);
void SNDcmdMLPlay(ArgCursor* cursor);
void SNDcmdMPlay(ArgCursor* cursor);
void SNDcmdMStop(ArgCursor* cursor);
void SNDcmdMVol(ArgCursor* cursor);
void SNDcmdMGetPos(ArgCursor* cursor);
