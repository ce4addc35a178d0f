#include "game/sound.h"

int SNDloadPcm(const char* name, int channel) { return 0; }
int SNDplayCharVoice(int channel, int character, int index) { return 0; }
int SNDisVoicePlaying(int channel) { return 0; }
