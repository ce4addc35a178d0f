// The sound layer lives in dsl.cpp, ogg.cpp and stream.cpp.
#include "base/sound.h"
