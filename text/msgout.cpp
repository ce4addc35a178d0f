#include "text/msgout.h"
