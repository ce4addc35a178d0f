#include "plat/input.h"

void PLATinputEvent(const SDL_Event* event) {}
