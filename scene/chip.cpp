#include "scene/chip.h"

void CHIPsetZoom(double zoom) {}
void CHIPsetCamera(ChipVec3 position, double distance, ChipVec3 angles) {}
void CHIPupdateAll() {}
