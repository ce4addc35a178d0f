// Chips: 3-D particle objects and their camera.
#pragma once

struct ChipVec3 {
    double x, y, z;
};

void CHIPsetZoom(double zoom);
void CHIPsetCamera(ChipVec3 position, double distance, ChipVec3 angles);
void CHIPupdateAll();
