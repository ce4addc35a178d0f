// Sound: the channel layer on the platform mixer, the Ogg stream decoder
// and the music stream manager.
#pragma once
#include "base/dsl.h"
#include "base/ogg.h"
#include "base/stream.h"
