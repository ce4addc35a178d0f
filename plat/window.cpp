#include "plat/window.h"

SDL_Window* PLATsdlWindow(WinHandle window) { return nullptr; }
