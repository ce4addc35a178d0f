// A base header reaching up into the game systems: the layer check refuses it.
#pragma once
#include "game/page.h"
