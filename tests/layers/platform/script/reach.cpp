// A script file including SDL: the layer check refuses it.
#include <SDL.h>
