/*
 * Keeps one global camera and uses it to place chips' cells on the 800x600 screen. The setters
 * store viewport, zoom, position or angles in ChipCamera and then rebuild the matrix that depends
 * on them: viewport and zoom feed the projection, position, distance and angles feed the view.
 * CHIPproject later reads both matrices, so a direct change to a stored field shows only after a
 * setter or CHIPrestoreCamera has rebuilt them. Vectors are rows multiplied from the left, which
 * puts the view's translation in row 3.
 */
#include "scene/chipcam.h"
#include <cmath>
#include <cstring>
#include "base/surface.h"
#include "scene/chip.h"
#include "script/cell.h"
#include "script/math.h"

CameraState ChipCamera;

namespace {

constexpr float kTurn = 6.2831853071795864769f / 65536.0f;

// The view: with R the yaw-pitch-roll rotation, the eye is the position plus
// (0, 0, -distance) x R, and a point p goes to (p - eye) x R transposed.
void buildView()
{
    CameraState& c = ChipCamera;
    M3Dmat4 r;
    // The eye uses the unturned rotation and the view its transpose, which is the inverse of a
    // pure rotation, so r must stay free of scaling.
    CHIPmatYawPitchRoll(&r, c.angles);
    M3Dvec4 o;
    CHIPvec4Transform(&o, M3Dvec4{0.0f, 0.0f, -c.distance, 0.0f}, r);
    const float eye[3] = {c.position[0] + o.x, c.position[1] + o.y, c.position[2] + o.z};
    M3DmatZero(&c.view);
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            c.view.m[i][j] = r.m[j][i];
    for (int j = 0; j < 3; j++)
        c.view.m[3][j] = -(eye[0] * r.m[j][0] + eye[1] * r.m[j][1] + eye[2] * r.m[j][2]);
    c.view.m[3][3] = 1.0f;
}

// Perspective takes the cotangent of half this angle, so the scale comes out as nearZ / zoom: zoom
// 0.5 with nearZ 1 gives 2, and a larger zoom value makes things smaller.
float fieldOfView() { return 2.0f * std::atan(ChipCamera.zoom / ChipCamera.nearZ); }

// The product of a value and two 16.16 factors, shifted back by 32.
int32_t mul2(int32_t f1, int32_t f2, int32_t v)
{
    // Two 16.16 factors leave 32 fraction bits, and with a full 32-bit value on top the product
    // can outgrow 64 bits.
    const __int128 p = __int128(int64_t(f1) * f2) * v;
    return int32_t(int64_t(p >> 32));
}

}  // namespace

void CHIPmatZero(M3Dmat4* out) { M3DmatZero(out); }

void CHIPmatYawPitchRoll(M3Dmat4* out, const float angles[4])
{
    // Angles are stored as pitch, yaw, roll but passed as yaw, pitch, roll, hence the swapped
    // indices.
    M3DmatYawPitchRoll(out, angles[1], angles[0], angles[2]);
}

void CHIPvec4Transform(M3Dvec4* out, const M3Dvec4& v, const M3Dmat4& m) { *out = M3Dtransform(v, m); }

int CHIPvec4TransformNorm(M3Dvec4* out, const M3Dvec4& v, const M3Dmat4& m)
{
    *out = M3Dtransform(v, m);
    return M3DhomDivide(out);
}

M3Dmat4* CHIPmatPerspective(M3Dmat4* out, float nearZ, float farZ, float fov)
{
    const CameraState& s = ChipCamera;
    const float h = fov / 2.0f;
    const float c = std::cos(h) / std::sin(h);
    // The aspect comes from the global viewport, not from an argument, so the rectangle must be
    // stored before this is called. For 800x600 and c = 2, the vertical factor is 2 * 800 / 600 =
    // 2.67.
    const int64_t w = int64_t(s.vx2) - s.vx1, ht = int64_t(s.vy2) - s.vy1;
    const float q = farZ / (farZ - nearZ);
    CHIPmatZero(out);
    out->m[0][0] = c;
    // An empty viewport keeps the square aspect.
    out->m[1][1] = ht != 0 ? c * float(w) / float(ht) : c;
    out->m[2][2] = q;
    out->m[2][3] = 1.0f;
    out->m[3][2] = -q * nearZ;
    return out;
}

int CHIPbuildProjection(float fx1, float fy1, float fx2, float fy2, float farZ)
{
    CameraState& c = ChipCamera;
    c.fx1 = fx1, c.fy1 = fy1, c.fx2 = fx2, c.fy2 = fy2;
    c.farZ = farZ;
    c.vx1 = M3DtruncSat(800.0f * fx1);
    c.vy1 = M3DtruncSat(600.0f * fy1);
    c.vx2 = M3DtruncSat(800.0f * fx2);
    c.vy2 = M3DtruncSat(600.0f * fy2);
    CHIPmatPerspective(&c.projection, c.nearZ, c.farZ, fieldOfView());
    return 1;
}

int CHIPsetViewport(float fx1, float fy1, float fx2, float fy2, float farZ)
{
    CameraState& c = ChipCamera;
    CHIPbuildProjection(fx1, fy1, fx2, fy2, farZ);
    DXGLfillRect(SURF_PAGE0, nullptr, 0);
    c.ox = c.vx1;
    c.oy = c.vy1;
    // The factors are 1/800 and 1/600, so the full screen gives a scale of 1 and a half-width
    // viewport gives sx = 0.5.
    c.sx = float(int64_t(c.vx2) - c.vx1) * 0.00125f;
    c.sy = float(int64_t(c.vy2) - c.vy1) * 0.0016666667f;
    return 1;
}

int CHIPsetZoom(float zoom)
{
    CameraState& c = ChipCamera;
    c.zoom = zoom;
    CHIPmatPerspective(&c.projection, c.nearZ, c.farZ, fieldOfView());
    return 1;
}

int CHIPsetCameraV(const float position[4], float distance, const float angles[4])
{
    CameraState& c = ChipCamera;
    // The arguments may be the stored state itself.
    float p[4], a[4];
    std::memcpy(p, position, sizeof p);
    std::memcpy(a, angles, sizeof a);
    std::memcpy(c.position, p, sizeof p);
    std::memcpy(c.angles, a, sizeof a);
    c.distance = distance;
    buildView();
    return 1;
}

int CHIPsetCamera(ChipVec3 position, float distance, ChipVec3 angles)
{
    CameraState& c = ChipCamera;
    c.position[0] = position.x, c.position[1] = position.y, c.position[2] = position.z;
    c.angles[0] = angles.x, c.angles[1] = angles.y, c.angles[2] = angles.z;
    c.distance = distance;
    return CHIPsetCameraV(c.position, c.distance, c.angles);
}

int CHIPresetCamera(int)
{
    // Position, distance, angles and view stay as they were; the page surface is filled with 0 on
    // the way.
    CHIPsetViewport(0.0f, 0.0f, 1.0f, 1.0f, 5000.0f);
    CHIPsetZoom(1.0f);
    return 1;
}

int CHIPcameraFromChip(int chip)
{
    if (chip < 1 || chip > CHIP_LAST)
        return 1;
    const int32_t* w = ChipTable[chip].w;
    const int32_t a0 = w[46], a1 = w[47], d = w[49];
    // Words 43 to 45 are a point in 1/256 units, pushed out by distance d along the direction of
    // the two angles. Angles count 65536 to the turn and become radians only for the matrix.
    const float pos[3] = {
        float(int64_t(w[43]) + mul2(MATHsin(a1), MATHcos(a0), d)) / 256.0f,
        float(int64_t(w[44]) + int32_t((int64_t(MATHsin(a0)) * d) >> 16)) / 256.0f,
        float(int64_t(w[45]) + mul2(MATHcos(a1), MATHcos(a0), d)) / 256.0f,
    };
    const ChipVec3 angles{float(w[46]) * kTurn, float(w[47]) * kTurn, float(w[48]) * kTurn};
    return CHIPsetCamera(ChipVec3{pos[0], pos[1], pos[2]}, float(d) / 256.0f, angles);
}

int32_t CHIPproject(int chip)
{
    if (chip < 1 || chip > CHIP_LAST)
        return CHIP_NO_DEPTH;
    const CameraState& s = ChipCamera;
    const int32_t* w = ChipTable[chip].w;
    // Only the part of the range inside the drawable cells.
    const int64_t first = w[11] < 0 ? 0 : w[11];
    const int64_t end = w[13] > int32_t(CELL_DRAWABLE) ? int64_t(CELL_DRAWABLE) : int64_t(w[13]);
    int32_t result = CHIP_NO_DEPTH;
    bool any = false;
    // The same position for every cell: worked out at the first one.
    float pz = INFINITY, px = 0.0f, py = 0.0f, qx = 0.0f;
    for (int64_t n = first; n < end; n++) {
        CellRec* cell = CellTable[n];
        if (!cell)
            continue;
        if (!any) {
            M3Dvec4 pc, pp, qq;
            CHIPvec4Transform(&pc, M3Dvec4{float(w[39]) / 256.0f, float(w[40]) / 256.0f, float(w[41]) / 256.0f, 1.0f}, s.view);
            // An eye-plane point (zc = 0) counts as infinitely far.
            if (CHIPvec4TransformNorm(&pp, pc, s.projection) &&
                CHIPvec4TransformNorm(&qq, M3Dvec4{1.0f, 0.0f, pc.z, 1.0f}, s.projection)) {
                px = pp.x, py = pp.y, pz = pp.z, qx = qq.x;
            }
            any = true;
            // Kept clear of the no-cell value.
            const int32_t d = M3DtruncSat(double(pz) * 65536.0);
            result = d == CHIP_NO_DEPTH ? CHIP_NO_DEPTH + 1 : d;
        }
        if (pz >= -1.0f && pz <= 1.0f) {
            // A px of 0 lands on 400 and 0.25 on 600 with a full viewport, so half a unit reaches
            // the screen edge.
            const float screenX = float(s.ox) + 800.0f * s.sx * px;
            const float screenY = float(s.oy) + 600.0f * s.sy * py;
            const float scale = (float(s.ox) + 800.0f * s.sx * qx) * float(w[101]) / 52428800.0f;
            cell->x = M3DtruncSat(double(screenX) + 400.0);
            cell->y = M3DtruncSat(double(screenY) + 300.0);
            // Depth runs from word 15 towards word 18 for positive pz and towards word 21 for
            // negative. With 100, 300 and 0 in those words, pz 0.5 gives 200 and pz -0.5 gives 50.
            const int64_t w15 = w[15];
            const int64_t t = pz >= 0.0f ? M3DtruncSat(double(float(int64_t(w[18]) - w15) * pz))
                                         : -int64_t(M3DtruncSat(double(float(int64_t(w[21]) - w15) * pz)));
            cell->z = int32_t(uint32_t(w15 + t));
            cell->scaleX = cell->scaleY = scale;
            cell->shown = 1;
        } else {
            cell->shown = 0;
        }
        cell->changed = 1;
        // The push comes while shown still holds this pass's result; clearing it first would lose
        // that result.
        if (chipMode == 1) {
            CELLpushShow(cell);
            cell->shown = 0;
        }
    }
    return result;
}

void CHIPrestoreCamera()
{
    CHIPsetZoom(ChipCamera.zoom);
    CHIPsetCameraV(ChipCamera.position, ChipCamera.distance, ChipCamera.angles);
}

void CHIPcameraReset()
{
    CameraState& c = ChipCamera;
    std::memset(&c, 0, sizeof c);
    c.zoom = 0.5f;
    c.nearZ = 1.0f;
    c.farZ = 2000.0f;
    // The rectangle has to be in place before the projection is built below, since its aspect is
    // read from there.
    c.screenW = 800, c.screenH = 600;
    c.vx2 = 800, c.vy2 = 600;
    c.fx2 = 1.0f, c.fy2 = 1.0f;
    c.sx = 1.0f, c.sy = 1.0f;
    CHIPmatPerspective(&c.projection, c.nearZ, c.farZ, fieldOfView());
    buildView();
}

namespace {
// The start-up state before any reset runs.
struct CameraInit {
    CameraInit() { CHIPcameraReset(); }
} cameraInit;
}  // namespace
