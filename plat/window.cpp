#include "plat/window.h"
