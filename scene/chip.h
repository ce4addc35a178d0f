// Chips: 3-D particle objects and their camera.
#pragma once

struct ChipVec3 {
    double x, y, z;
};

void CHIPsetZoom(double zoom);
void CHIPsetCamera(ChipVec3 position, double distance, ChipVec3 angles);
void CHIPupdateAll();
// The camera in effect, so that a display restart can apply it again.
void CHIPgetCamera(double* zoom, ChipVec3* position, double* distance, ChipVec3* angles);
// Applies the stored camera again (after a display restart).
void CHIPrestoreCamera();
