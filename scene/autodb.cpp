#include "scene/autodb.h"

void ADBupdate(int advance, int slot) {}
