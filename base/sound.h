// Sound: the channel layer on the platform mixer, the Ogg stream decoder
// and the music stream manager.
#pragma once
#include "base/dsl.h"
#include "base/ogg.h"
#include "base/stream.h"

// Master volume pairs (left, right), 0..100, that the SE class and the
// music play at; the movie layer reads them too. 100 at start.
extern int32_t SNDseMaster[2];
extern int32_t SNDbgmMaster[2];
