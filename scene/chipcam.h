// The chip camera: a perspective projection over a viewport of the 800x600
// screen and an orbit view, which place the chips' cells on the screen.
#pragma once
#include <cstdint>
#include "plat/math3d.h"

struct ChipVec3 {
    float x, y, z;
};

struct CameraState {
    float zoom;
    float nearZ, farZ;
    int32_t screenW, screenH;
    int32_t vx1, vy1, vx2, vy2;  // viewport rectangle
    float fx1, fy1, fx2, fy2;  // viewport fractions
    float sx, sy;  // viewport scale
    int32_t ox, oy;  // viewport origin
    M3Dmat4 projection;
    float position[4];
    float distance;
    float angles[4];  // pitch, yaw, roll (radians), spare
    M3Dmat4 view;  // world to camera space
};
static_assert(sizeof(CameraState) == 4 * 26 + 64 * 2, "CameraState is fixed-layout");

extern CameraState ChipCamera;

int CHIPsetViewport(float fx1, float fy1, float fx2, float fy2, float farZ);
int CHIPbuildProjection(float fx1, float fy1, float fx2, float fy2, float farZ);
int CHIPsetZoom(float zoom);
int CHIPsetCamera(ChipVec3 position, float distance, ChipVec3 angles);
int CHIPsetCameraV(const float position[4], float distance, const float angles[4]);
int CHIPresetCamera(int chip);
int CHIPcameraFromChip(int chip);
// Places every existing cell of the chip's cell range; the depth of the
// first one (pz x 65536), or CHIP_NO_DEPTH when none exists.
enum : int32_t { CHIP_NO_DEPTH = INT32_MIN };
int32_t CHIPproject(int chip);
M3Dmat4* CHIPmatPerspective(M3Dmat4* out, float nearZ, float farZ, float fov);

void CHIPmatZero(M3Dmat4* out);
// angles: pitch, yaw, roll
void CHIPmatYawPitchRoll(M3Dmat4* out, const float angles[4]);
void CHIPvec4Transform(M3Dvec4* out, const M3Dvec4& v, const M3Dmat4& m);
// Transform, then the homogeneous divide; 0 when the fourth component is 0.
int CHIPvec4TransformNorm(M3Dvec4* out, const M3Dvec4& v, const M3Dmat4& m);

// Applies the stored zoom and view again (after a display restart).
void CHIPrestoreCamera();
// The camera's start-up state.
void CHIPcameraReset();
