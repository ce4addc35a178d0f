// 3-D maths in binary32 with row vectors: a point v goes to v x M.
#pragma once
#include <cmath>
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
// Inline: the chips project every member every pass.
inline M3Dvec4 M3Dtransform(const M3Dvec4& v, const M3Dmat4& m)
{
    M3Dvec4 o;
    o.x = v.x * m.m[0][0] + v.y * m.m[1][0] + v.z * m.m[2][0] + v.w * m.m[3][0];
    o.y = v.x * m.m[0][1] + v.y * m.m[1][1] + v.z * m.m[2][1] + v.w * m.m[3][1];
    o.z = v.x * m.m[0][2] + v.y * m.m[1][2] + v.z * m.m[2][2] + v.w * m.m[3][2];
    o.w = v.x * m.m[0][3] + v.y * m.m[1][3] + v.z * m.m[2][3] + v.w * m.m[3][3];
    return o;
}
// All four components divided by the fourth; 0 (v unchanged) when it is 0.
inline int M3DhomDivide(M3Dvec4* v)
{
    if (v->w == 0.0f)
        return 0;
    const float w = v->w;
    v->x /= w;
    v->y /= w;
    v->z /= w;
    v->w = 1.0f;
    return 1;
}
// Truncation toward zero that saturates: NaN gives 0, values past the
// 32-bit range its ends (a plain cast of those is undefined).
inline int32_t M3DtruncSat(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return int32_t(v);
}
