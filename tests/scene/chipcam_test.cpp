// The chip camera: the 3-D maths under it, the projection matrix, the
// viewport, the orbit view and the placing of a chip's cells.
#include <cmath>
#include "base/display.h"
#include "plat/math3d.h"
#include "scene/chip.h"
#include "scene_fixture.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

class ChipCam : public SceneTest {
protected:
    // A chip whose range is the one cell 5, made at a position no projection gives.
    int32_t chipWithCell(int32_t x, int32_t y, int32_t z)
    {
        const int32_t n = CHIPalloc(0);
        int32_t* w = ChipTable[n].w;
        w[11] = 5, w[12] = 1, w[13] = 6;
        w[39] = x, w[40] = y, w[41] = z;
        w[101] = 65536;
        CellRec* c = CELLalloc(5);
        c->x = c->y = 12345;
        return n;
    }
};

// The camera as a closed form in double: eye = position + (0, 0, -d) R,
// camera space (p - eye) R^T, then the perspective of zoom 1 on the whole
// screen (near 1, far 5000).
struct Closed {
    double x, y, pz, scale;
};
Closed closedForm(double px, double py, double pz, double dist, double pitch, double yaw, double roll)
{
    auto mul = [](const double a[3][3], const double b[3][3], double out[3][3]) {
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    };
    const double rz[3][3] = {{cos(roll), sin(roll), 0}, {-sin(roll), cos(roll), 0}, {0, 0, 1}};
    const double rx[3][3] = {{1, 0, 0}, {0, cos(pitch), sin(pitch)}, {0, -sin(pitch), cos(pitch)}};
    const double ry[3][3] = {{cos(yaw), 0, -sin(yaw)}, {0, 1, 0}, {sin(yaw), 0, cos(yaw)}};
    double t[3][3], r[3][3];
    mul(rz, rx, t);
    mul(t, ry, r);
    const double eye[3] = {-dist * r[2][0], -dist * r[2][1], -dist * r[2][2]};
    const double d[3] = {px - eye[0], py - eye[1], pz - eye[2]};
    double c[3];
    for (int j = 0; j < 3; j++)
        c[j] = d[0] * r[j][0] + d[1] * r[j][1] + d[2] * r[j][2];
    const double q = 5000.0 / 4999.0;
    return Closed{400 + 800 * c[0] / c[2], 300 + 600 * (4.0 / 3.0) * c[1] / c[2], q * (1 - 1 / c[2]), 1 / c[2]};
}

}  // namespace

TEST(Math3d, YawPitchRollIsRollThenPitchThenYawOnARowVector)
{
    M3Dmat4 m;
    const float yaw = 0.7f, pitch = -0.4f, roll = 1.1f;
    M3DmatYawPitchRoll(&m, yaw, pitch, roll);
    // Turning (1, 2, 3) by each rotation in turn gives the same vector.
    double v[3] = {1, 2, 3};
    auto turn = [&](int a, int b, double angle, bool negFirst) {
        // Rows (c, s) / (-s, c) on axes a, b (or (c, -s) / (s, c) for the y rotation).
        const double c = std::cos(angle), s = negFirst ? -std::sin(angle) : std::sin(angle);
        const double va = v[a] * c - v[b] * s, vb = v[a] * s + v[b] * c;
        v[a] = va, v[b] = vb;
    };
    turn(0, 1, roll, false);
    turn(1, 2, pitch, false);
    turn(0, 2, yaw, true);
    const M3Dvec4 r = M3Dtransform(M3Dvec4{1, 2, 3, 1}, m);
    EXPECT_NEAR(r.x, v[0], 1e-5);
    EXPECT_NEAR(r.y, v[1], 1e-5);
    EXPECT_NEAR(r.z, v[2], 1e-5);
    EXPECT_FLOAT_EQ(r.w, 1.0f);
    // A quarter turn of yaw alone takes z to x.
    M3DmatYawPitchRoll(&m, float(kPi / 2), 0, 0);
    const M3Dvec4 z = M3Dtransform(M3Dvec4{0, 0, 1, 0}, m);
    EXPECT_NEAR(z.x, 1.0f, 1e-6);
    EXPECT_NEAR(z.z, 0.0f, 1e-6);
}

TEST(Math3d, HomogeneousDivideAndSaturatingTruncation)
{
    M3Dvec4 v{2, 4, 6, 2};
    ASSERT_EQ(M3DhomDivide(&v), 1);
    EXPECT_FLOAT_EQ(v.x, 1.0f);
    EXPECT_FLOAT_EQ(v.z, 3.0f);
    M3Dvec4 zero{2, 4, 6, 0};
    EXPECT_EQ(M3DhomDivide(&zero), 0);
    EXPECT_FLOAT_EQ(zero.x, 2.0f) << "left as it was";
    EXPECT_EQ(M3DtruncSat(1e30), INT32_MAX);
    EXPECT_EQ(M3DtruncSat(-INFINITY), INT32_MIN);
    EXPECT_EQ(M3DtruncSat(NAN), 0);
    EXPECT_EQ(M3DtruncSat(-2.9), -2);
}

TEST_F(ChipCam, ProjectionMatrixAndViewport)
{
    CHIPsetZoom(0.5f);
    EXPECT_NEAR(ChipCamera.projection.m[0][0], 2.0f, 1e-5);
    EXPECT_NEAR(ChipCamera.projection.m[1][1], 2.6667f, 1e-4);
    EXPECT_FLOAT_EQ(ChipCamera.projection.m[2][3], 1.0f);
    const float q = ChipCamera.farZ / (ChipCamera.farZ - ChipCamera.nearZ);
    EXPECT_FLOAT_EQ(ChipCamera.projection.m[2][2], q);
    EXPECT_FLOAT_EQ(ChipCamera.projection.m[3][2], -q);
    EXPECT_FLOAT_EQ(ChipCamera.projection.m[3][3], 0.0f);

    ASSERT_EQ(DXGLcreateSurf(SURF_PAGE0, 8, 8, 0), 1);
    DXGLfillRect(SURF_PAGE0, nullptr, 0xFFFFFFFF);
    CHIPsetViewport(0.25f, 0.25f, 0.75f, 0.75f, 5000.0f);
    const CameraState& c = ChipCamera;
    EXPECT_EQ(c.vx1, 200);
    EXPECT_EQ(c.vy1, 150);
    EXPECT_EQ(c.vx2, 600);
    EXPECT_EQ(c.vy2, 450);
    EXPECT_EQ(c.ox, 200);
    EXPECT_EQ(c.oy, 150);
    EXPECT_FLOAT_EQ(c.sx, 0.5f);
    EXPECT_FLOAT_EQ(c.sy, 0.5f);
    EXPECT_FLOAT_EQ(c.farZ, 5000.0f);
    EXPECT_EQ(pixelOf(SURF_PAGE0, 3, 3), 0u) << "the display page is cleared";
    // An empty viewport keeps a finite matrix.
    CHIPsetViewport(0.5f, 0.5f, 0.5f, 0.5f, 5000.0f);
    EXPECT_TRUE(std::isfinite(ChipCamera.projection.m[1][1]));
}

TEST_F(ChipCam, ProjectsTheOutputPositionAsTheClosedFormDoes)
{
    struct Case {
        float distance, pitch, yaw, roll;
        int32_t x, y, z;
        int32_t cellX, cellY;  // 12345: left as it was
        double pz;
        int shown;
    } cases[] = {
        {10, 0, 0, 0, 0, 0, 0, 400, 300, 0.9002, 1},
        {10, 0, 0, 0, 256, 0, 0, 480, 300, 0.9002, 1},
        {10, 0, 0, 0, 0, 0, -5120, 12345, 12345, 1.1, 0},
        {10, 0, float(kPi / 2), 0, 0, 0, 256, 320, 300, 0.9002, 1},
        {10, float(kPi / 6), 0, 0, 0, -256, 0, 400, 234, 0.9049, 1},
        {10, 0.3f, -0.8f, 0.5f, 700, -300, 900, -1, -1, -1, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "chip at " << k.x << "," << k.y << "," << k.z << " pitch " << k.pitch
                                        << " yaw " << k.yaw);
        SCENEreset();
        CELLfree(5);
        CHIPresetCamera(0);
        CHIPsetCamera(ChipVec3{0, 0, 0}, k.distance, ChipVec3{k.pitch, k.yaw, k.roll});
        const int32_t n = chipWithCell(k.x, k.y, k.z);
        const int32_t d = CHIPproject(n);
        const CellRec* c = CELLget(5);
        const Closed f = closedForm(k.x / 256.0, k.y / 256.0, k.z / 256.0, k.distance, k.pitch, k.yaw, k.roll);
        EXPECT_EQ(c->shown, k.shown);
        EXPECT_EQ(c->changed, 1) << "set shown or not";
        EXPECT_NEAR(d / 65536.0, f.pz, 1e-4);
        if (k.pz >= 0) {
            EXPECT_NEAR(f.pz, k.pz, 1e-3);
        }
        if (!k.shown) {
            EXPECT_EQ(c->x, 12345);
            EXPECT_EQ(c->y, 12345);
            continue;
        }
        EXPECT_NEAR(c->x, f.x, 1.0);
        EXPECT_NEAR(c->y, f.y, 1.0);
        if (k.cellX >= 0) {
            EXPECT_NEAR(c->x, k.cellX, 1);
            EXPECT_NEAR(c->y, k.cellY, 1);
        }
        EXPECT_NEAR(c->scaleX, f.scale, 1e-5);
        EXPECT_EQ(c->scaleX, c->scaleY);
        // Cell z: words 15 and 18 at depths 0 and 1.
        EXPECT_EQ(c->z, 0) << "words 15 and 18 are 0 here";
    }
}

TEST_F(ChipCam, DepthMapsToCellZAndTheFarPlaneBoundsWhatIsShown)
{
    CHIPresetCamera(0);
    CHIPsetCamera(ChipVec3{0, 0, 0}, 10.0f, ChipVec3{0, 0, 0});
    struct Case {
        int32_t z;  // world z; the eye is at -10
        int shown;
    } cases[] = {
        {0, 1},
        {(4990 - 10) * 256, 1},  // just inside the far plane
        {(5010 - 10) * 256, 0},  // just past it
        {-10 * 256 + 131, 1},  // zc about 0.51: pz about -0.95
        {-10 * 256 + 120, 0},  // zc below 0.5: pz below -1
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.z);
        CELLfree(5);
        CHIPfree(0);
        const int32_t n = chipWithCell(0, 0, k.z);
        ChipTable[n].w[15] = 100, ChipTable[n].w[18] = 200, ChipTable[n].w[21] = 50;
        CHIPproject(n);
        const CellRec* c = CELLget(5);
        EXPECT_EQ(c->shown, k.shown);
        EXPECT_EQ(c->changed, 1);
        const double zc = k.z / 256.0 + 10, pz = 5000.0 / 4999.0 * (1 - 1 / zc);
        const int32_t cellZ = pz >= 0 ? 100 + int32_t(100 * pz) : 100 - int32_t(-50 * pz);
        if (k.shown) {
            EXPECT_NEAR(c->z, cellZ, 1);
        }
    }
}

TEST_F(ChipCam, FarOffPointsSaturateAndARangeWithoutCellsGivesNoDepth)
{
    CHIPresetCamera(0);
    CHIPsetCamera(ChipVec3{0, 0, 0}, 10.0f, ChipVec3{0, 0, 0});
    // zc 0.6: still in front (pz about -0.67) but far outside the screen.
    const int32_t n = chipWithCell(INT32_MAX, INT32_MIN, -9 * 256 - 102);
    CHIPproject(n);
    EXPECT_EQ(CELLget(5)->shown, 1);
    EXPECT_EQ(CELLget(5)->x, INT32_MAX);
    EXPECT_EQ(CELLget(5)->y, INT32_MIN);
    // On the eye plane: infinitely far, hidden, the largest depth.
    ChipTable[n].w[39] = ChipTable[n].w[40] = 0;
    ChipTable[n].w[41] = -10 * 256;
    EXPECT_EQ(CHIPproject(n), INT32_MAX);
    EXPECT_EQ(CELLget(5)->shown, 0);

    // No existing cell in the range, a range outside the table, a reversed one.
    for (auto [first, end] : {std::pair{6, 9}, std::pair{1500, 3000}, std::pair{INT32_MIN, -1}, std::pair{9, 2}}) {
        ChipTable[n].w[11] = first, ChipTable[n].w[13] = end;
        EXPECT_EQ(uint32_t(CHIPproject(n)), 0x80000000u) << first << ".." << end;
    }
    EXPECT_NE(CELLget(1500), nullptr);
    EXPECT_EQ(CELLget(1500)->changed, 0) << "the main task is no cell of a chip";
    // A range over the whole table reaches only the drawable cells.
    ChipTable[n].w[11] = INT32_MIN, ChipTable[n].w[13] = INT32_MAX;
    ChipTable[n].w[41] = 0;
    EXPECT_NE(uint32_t(CHIPproject(n)), 0x80000000u);
    EXPECT_EQ(CELLget(1500)->changed, 0);
}

TEST_F(ChipCam, ACameraChipLooksFromItsOwnPosition)
{
    CHIPresetCamera(0);
    const int32_t head = CHIPalloc(0);
    ChipTable[head].w[8] = 1;  // camera chip
    ChipTable[head].w[49] = 768;
    ChipTable[head].w[43] = 512;  // two units right of the origin
    const int32_t ahead = CHIPalloc(head), behind = CHIPalloc(head);
    for (auto [m, z, cell] : {std::tuple{ahead, 2560, 7}, std::tuple{behind, -2560, 8}}) {
        int32_t* w = ChipTable[m].w;
        w[11] = cell, w[12] = 1, w[13] = cell + 1;
        w[39] = 512, w[41] = z;
        w[101] = 65536;
        ASSERT_NE(CELLalloc(cell), nullptr);
    }
    CHIPupdateAll();  // members move by kind 0: only the head's camera runs
    EXPECT_NEAR(ChipCamera.position[0], 2.0f, 1e-6);
    EXPECT_NEAR(ChipCamera.position[2], 3.0f, 1e-6);
    EXPECT_FLOAT_EQ(ChipCamera.distance, 3.0f);
    CHIPproject(ahead);
    CHIPproject(behind);
    EXPECT_EQ(CELLget(7)->shown, 1);
    EXPECT_EQ(CELLget(7)->x, 400);
    EXPECT_EQ(CELLget(7)->y, 300);
    EXPECT_EQ(CELLget(8)->shown, 0);
    // Turned a quarter (yaw), the camera looks along +x: the member ahead
    // on the old axis now lies to the left, on the plane of the eye.
    ChipTable[head].w[47] = 16384;
    CHIPcameraFromChip(head);
    EXPECT_NEAR(ChipCamera.angles[1], kPi / 2, 1e-6);
    EXPECT_NEAR(ChipCamera.position[0], 5.0f, 1e-5);
    EXPECT_NEAR(ChipCamera.position[2], 0.0f, 1e-5);
}

TEST_F(ChipCam, ADisplayRestartAppliesTheStoredCameraAgain)
{
    ASSERT_NE(DXGLrestartHook, nullptr);
    CHIPsetZoom(0.7f);
    CHIPsetCamera(ChipVec3{1, 2, 3}, 15.0f, ChipVec3{0.2f, 0.4f, 0.1f});
    const CameraState before = ChipCamera;
    CHIPmatZero(&ChipCamera.projection);
    CHIPmatZero(&ChipCamera.view);
    DXGLrestartHook();
    EXPECT_EQ(std::memcmp(&before, &ChipCamera, sizeof before), 0);
    // The start-up state comes back with the scene's reset.
    SCENEreset();
    EXPECT_FLOAT_EQ(ChipCamera.zoom, 0.5f);
    EXPECT_FLOAT_EQ(ChipCamera.farZ, 2000.0f);
    EXPECT_EQ(ChipCamera.vx2, 800);
}
