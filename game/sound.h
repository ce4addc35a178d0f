// Sound commands used by the system start and stop.
#pragma once

int SNDloadPcm(const char* name, int channel);
int SNDplayCharVoice(int channel, int character, int index);
int SNDisVoicePlaying(int channel);
