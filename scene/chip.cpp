#include "scene/chip.h"

void CHIPsetZoom(double) {}
void CHIPsetCamera(ChipVec3, double, ChipVec3) {}
void CHIPupdateAll() {}
void CHIPgetCamera(double* zoom, ChipVec3* position, double* distance, ChipVec3* angles)
{
    *zoom = 0.25;
    *position = {0, 0, 0};
    *distance = 20.0;
    *angles = {3.14159265358979323846 / 6, 3.14159265358979323846 / 4, 0};
}

void CHIPrestoreCamera()
{
    double zoom;
    ChipVec3 position, angles;
    double distance;
    CHIPgetCamera(&zoom, &position, &distance, &angles);
    CHIPsetZoom(zoom);
    CHIPsetCamera(position, distance, angles);
}
