// 3-D maths in binary32 with row vectors: a point v goes to v x M.
#pragma once
#include <cstdint>

struct M3Dvec4 {
    float x, y, z, w;
};
struct M3Dmat4 {
    float m[4][4];  // m[row][column]
};
static_assert(sizeof(M3Dvec4) == 16 && sizeof(M3Dmat4) == 64);

void M3DmatZero(M3Dmat4* out);
void M3DmatIdentity(M3Dmat4* out);
// Rz(roll) . Rx(pitch) . Ry(yaw): a row vector is turned by roll first,
// then pitch, then yaw.
void M3DmatYawPitchRoll(M3Dmat4* out, float yaw, float pitch, float roll);
// out = a . b
void M3DmatMultiply(M3Dmat4* out, const M3Dmat4& a, const M3Dmat4& b);
M3Dvec4 M3Dtransform(const M3Dvec4& v, const M3Dmat4& m);
// All four components divided by the fourth; 0 (v unchanged) when it is 0.
int M3DhomDivide(M3Dvec4* v);
// Truncation toward zero that saturates: NaN gives 0, values past the
// 32-bit range its ends (a plain cast of those is undefined).
int32_t M3DtruncSat(double v);
