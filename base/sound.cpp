// The sound layer lives in dsl.cpp, ogg.cpp and stream.cpp.
#include "base/sound.h"

int32_t SNDseMaster[2] = {100, 100};
int32_t SNDbgmMaster[2] = {100, 100};
