// Handlers still to be built: each reads nothing and lets the script go on.
#include "base/keycmd.h"

