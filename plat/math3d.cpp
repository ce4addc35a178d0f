/*
 * Builds and combines 4x4 matrices; the rotation builder fills three identities and chains them
 * through the multiply.
 */
#include "plat/math3d.h"
#include <cmath>
#include <cstring>

void M3DmatZero(M3Dmat4* out) { std::memset(out, 0, sizeof *out); }

void M3DmatIdentity(M3Dmat4* out)
{
    M3DmatZero(out);
    for (int i = 0; i < 4; i++)
        out->m[i][i] = 1.0f;
}

void M3DmatMultiply(M3Dmat4* out, const M3Dmat4& a, const M3Dmat4& b)
{
    M3Dmat4 r;
    for (int i = 0; i < 4; i++)
        for (int j = 0; j < 4; j++) {
            float s = 0.0f;
            for (int k = 0; k < 4; k++)
                s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    *out = r;  // out may be a or b
}

// Angles are in radians. A roll of pi/2 alone gives cr = 0 and sr = 1, so the row vector (1, 0, 0)
// turns to (0, 1, 0).
void M3DmatYawPitchRoll(M3Dmat4* out, float yaw, float pitch, float roll)
{
    const float cy = std::cos(yaw), sy = std::sin(yaw);
    const float cp = std::cos(pitch), sp = std::sin(pitch);
    const float cr = std::cos(roll), sr = std::sin(roll);
    M3Dmat4 rz, rx, ry;
    M3DmatIdentity(&rz);
    M3DmatIdentity(&rx);
    M3DmatIdentity(&ry);
    rz.m[0][0] = cr, rz.m[0][1] = sr, rz.m[1][0] = -sr, rz.m[1][1] = cr;
    rx.m[1][1] = cp, rx.m[1][2] = sp, rx.m[2][1] = -sp, rx.m[2][2] = cp;
    ry.m[0][0] = cy, ry.m[0][2] = -sy, ry.m[2][0] = sy, ry.m[2][2] = cy;
    M3DmatMultiply(out, rz, rx);
    // Using out as an input works only because the multiply finishes its result in a local before
    // storing it.
    M3DmatMultiply(out, *out, ry);
}
