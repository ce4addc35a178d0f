// Every benchmark runs with the modules connected, as the game does.
#include "engine/install.h"

static const int installed = (ENGinstall(), 1);
