#include "scene/autodb.h"

void ADBupdate(int, int) {}
