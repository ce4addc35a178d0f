// Sound commands used by the system start and stop.
#pragma once

// Sound kinds by file extension.
enum { SND_KIND_NONE = 0, SND_KIND_DA = 1, SND_KIND_MID = 2, SND_KIND_BUFFER = 3, SND_KIND_STREAM = 4 };

// Loads a sound into a channel without playing it; the kind recorded
// (3 for a WAV or a decoded Ogg file), 0 when nothing was found.
int SNDloadPcm(const char* name, int channel);
// Plays a voice of the character on the channel; the index played, 0 when nothing played.
int SNDplayCharVoice(int channel, int character, int index);
// 1 while the system-voice channel 7 plays.
int SNDisVoicePlaying(int channel);
// The path and kind recorded for a channel (empty and 0 when none).
const char* SNDchannelPath(int channel);
int SNDchannelKind(int channel);
// Forgets what every sound channel was loaded with.
void SNDresetChannels();
