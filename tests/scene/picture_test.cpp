// Picture loading into surfaces: files from packs and folders, the
// compositing loaders, the SurfSaveList layers and the queued loads.
#include <png.h>
#include <algorithm>
#include <random>
#include "scene_fixture.h"

namespace {

Bytes u16row(std::initializer_list<uint16_t> v)
{
    Bytes r;
    for (uint16_t x : v) {
        r.push_back(uint8_t(x));
        r.push_back(uint8_t(x >> 8));
    }
    return r;
}

struct PackedBmp {
    const char* name;
    Bytes file;
    int width, height;
    std::vector<uint32_t> expected;  // top-down 0xAARRGGBB
};

class Picture : public SceneTest {};

// Busy work of about n steps: spreads a moment over another thread's work.
void spin(uint32_t n)
{
    std::atomic<uint32_t> sink{0};
    for (uint32_t k = 0; k < n; k++)
        sink.store(k, std::memory_order_relaxed);
}

}  // namespace

TEST_F(Picture, BmpDepthsThroughTheLoaderFromAPack)
{
    const std::vector<PackedBmp> cases = {
        {"w16.bmp", TESTmakeBmp(16, 2, 1, {u16row({0x7FFF, 0x0421})}), 2, 1, {0x00FFFFFF, 0x000F0F0F}},
        // Three 24-bit pixels: each file row carries 3 padding bytes.
        {"p24.bmp", TESTmakeBmp(24, 3, 2, {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {9, 8, 7, 6, 5, 4, 3, 2, 1}}), 3, 2,
            {0x00030201, 0x00060504, 0x00090807, 0x00070809, 0x00040506, 0x00010203}},
        {"a32.bmp", TESTmakeBmp(32, 2, 1, {bgraRow({0x80112233, 0x00445566})}), 2, 1, {0x80112233, 0x00445566}},
        {"i8.bmp", TESTmakeBmp(8, 2, 1, {{1, 0}}, {0x00000000, 0x7F102030}), 2, 1, {0x7F102030, 0x00000000}},
    };
    std::string entries;
    for (const PackedBmp& c : cases) {
        put(std::string("src/") + c.name, c.file);
        entries += std::string(" '") + c.name + "=src/" + c.name + "'";
    }
    pack("ZEV_Grp.fpk", "Graph\\", entries);
    for (size_t i = 0; i < cases.size(); i++) {
        const PackedBmp& c = cases[i];
        SCOPED_TRACE(c.name);
        ASSERT_EQ(DXGLloadSurf(int(i) + 10, c.name, 0, 256), 1);
        SurfRec* r = DXGLgetSurf(int(i) + 10);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->width, c.width);
        EXPECT_EQ(r->height, c.height);
        EXPECT_EQ(r->flags & SURF_KIND_DIB, SURF_KIND_DIB) << "a file picture is a DIB surface by default";
        EXPECT_STREQ(r->name, (std::string("Graph\\") + c.name).c_str()) << "named after the resolved path";
        for (int y = 0; y < c.height; y++)
            for (int x = 0; x < c.width; x++)
                EXPECT_EQ(pixelOf(int(i) + 10, x, y), c.expected[size_t(y * c.width + x)]) << x << "," << y;
    }
}

// A BMP of a depth whose rows are not read replaces the surface by one of
// the header's size, all zero, in each kind of surface, from the file, from
// the cache and queued, where the load counts as done. A header past the
// size cap is refused and leaves the surface as it was.
TEST_F(Picture, BmpOfAnUnreadDepthLoadsBlankAtTheHeadersSize)
{
    put("Graph/four.bmp", TESTmakeBmp(4, 127, 64, std::vector<Bytes>(64, Bytes(64, 0x5A)),
        std::vector<uint32_t>(16, 0xFFFFFFFF)));
    Bytes huge = TESTmakeBmp(4, 1, 1, {{0x5A}}, {0xFFFFFFFF});
    TESTput32le(&huge[18], 16384);
    TESTput32le(&huge[22], 16384);
    put("Graph/huge.bmp", huge);
    auto blank = [](int id) {
        SurfRec* r = DXGLgetSurf(id);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->width, 127);
        EXPECT_EQ(r->height, 64);
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 127; x++)
                ASSERT_EQ(pixelOf(id, x, y), 0u) << x << "," << y;
    };
    auto old = [](int id) {
        ASSERT_EQ(DXGLcreateSurf(id, 7, 9, 0), 1);
        setPixel(id, 3, 4, 0xFF112233);
    };
    for (uint32_t kind : {0u, uint32_t(SURF_KIND_HEAP)}) {
        SCOPED_TRACE(kind);
        old(10);
        ASSERT_EQ(DXGLloadSurf(10, "four", kind, 256), 1);
        blank(10);
        EXPECT_EQ(DXGLgetSurf(10)->flags & (SURF_KIND_HEAP | SURF_KIND_DIB), kind ? kind : uint32_t(SURF_KIND_DIB));
    }
    DXGLfreeSurf(10);
    old(10);
    ASSERT_EQ(DXGLloadSurf(10, "four", 0, 256), 1);  // from the cache
    blank(10);
    old(11);
    ASSERT_EQ(DXGLloadSurf(11, "four.bmp", SURF_LOAD_ASYNC, 256), 1);
    loaderPermits = 1;
    DXGLwakeLoader();
    ASSERT_TRUE(waitFor([] { return loaderPermits.load() == 0; }));
    blank(11);
    EXPECT_EQ(DXGLgetSurf(11)->flags & (SURF_LOAD_DONE | SURF_LOAD_FAILED), uint32_t(SURF_LOAD_DONE));
    old(12);
    EXPECT_EQ(DXGLloadSurf(12, "huge", 0, 256), 0);
    ASSERT_NE(DXGLgetSurf(12), nullptr);
    EXPECT_EQ(DXGLgetSurf(12)->width, 7);
    EXPECT_EQ(DXGLgetSurf(12)->height, 9);
    EXPECT_EQ(pixelOf(12, 3, 4), 0xFF112233u);
}

TEST_F(Picture, PngColourTypesThroughTheLoader)
{
    PngPlan pal;
    pal.width = 2;
    pal.colourType = PNG_COLOR_TYPE_PALETTE;
    pal.palette = {0x102030, 0x405060};
    pal.paletteAlpha = {0x00, 0x80};
    pal.samples = {0, 1};
    PngPlan g1;
    g1.width = 2;
    g1.colourType = PNG_COLOR_TYPE_GRAY;
    g1.bitDepth = 1;
    g1.samples = {0, 1};
    PngPlan g2 = g1;
    g2.bitDepth = 2;
    g2.samples = {1, 3};
    PngPlan g4 = g1;
    g4.bitDepth = 4;
    g4.samples = {0, 15};
    PngPlan rgb16;
    rgb16.colourType = PNG_COLOR_TYPE_RGB;
    rgb16.bitDepth = 16;
    rgb16.samples = {0xFFFF, 0x8000, 0x0100};
    PngPlan inter;
    inter.width = 3;
    inter.height = 3;
    inter.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    inter.interlace = PNG_INTERLACE_ADAM7;
    for (int i = 0; i < 9; i++)
        inter.samples.insert(inter.samples.end(), {uint32_t(i), uint32_t(10 * i), uint32_t(20 * i), uint32_t(255 - i)});
    struct Case {
        const char* name;
        PngPlan plan;
        std::vector<uint32_t> expected;
    };
    std::vector<Case> cases = {
        {"pal.png", pal, {0x00102030, 0x80405060}},
        {"g1.png", g1, {0xFF000000, 0xFFFFFFFF}},
        {"g2.png", g2, {0xFF555555, 0xFFFFFFFF}},
        {"g4.png", g4, {0xFF000000, 0xFFFFFFFF}},
        {"rgb16.png", rgb16, {0xFFFF8001}},
        {"inter.png", inter, {}},
    };
    for (int i = 0; i < 9; i++)
        cases.back().expected.push_back(uint32_t(255 - i) << 24 | uint32_t(i) << 16 | uint32_t(10 * i) << 8 | uint32_t(20 * i));
    std::string entries;
    for (const Case& c : cases) {
        Bytes png = TESTmakePng(c.plan);
        ASSERT_FALSE(png.empty()) << c.name;
        put(std::string("src/") + c.name, png);
        entries += std::string(" '") + c.name + "=src/" + c.name + "'";
    }
    pack("ZEV_Grp.fpk", "Graph\\", entries);
    for (size_t i = 0; i < cases.size(); i++) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        ASSERT_EQ(DXGLloadSurf(20, c.name, 0, 256), 1);
        ASSERT_EQ(DXGLgetSurf(20)->width, c.plan.width);
        for (int y = 0; y < c.plan.height; y++)
            for (int x = 0; x < c.plan.width; x++)
                EXPECT_EQ(pixelOf(20, x, y), c.expected[size_t(y * c.plan.width + x)]) << x << "," << y;
    }
}

TEST_F(Picture, ABadPictureFailsLikeAMissingOneAndLeavesTheSurface)
{
    ASSERT_EQ(DXGLcreateSurf(5, 4, 4, 0), 1);
    setPixel(5, 1, 1, 0x12345678);
    SurfRec* before = DXGLgetSurf(5);
    Bytes good = solidBmp(4, 4, 0xFF00FF00);
    Bytes truncated(good.begin(), good.begin() + 60);
    Bytes hugeHeader = good;
    TESTput32le(&hugeHeader[18], 100000);  // width far past the data
    Bytes notAPicture = {'h', 'e', 'l', 'l', 'o'};
    put("Graph/trunc.bmp", truncated);
    put("Graph/huge.bmp", hugeHeader);
    put("Graph/text.bmp", notAPicture);
    int boxes = PLATmessageBoxCount();
    for (const char* n : {"trunc.bmp", "huge.bmp", "text.bmp", "absent.bmp"}) {
        SCOPED_TRACE(n);
        EXPECT_EQ(DXGLloadSurf(5, n, 0, 256), 0);
        EXPECT_EQ(DXGLgetSurf(5), before);
        EXPECT_EQ(pixelOf(5, 1, 1), 0x12345678u);
    }
    // The absent one is not even resolved: no file box is shown for it.
    EXPECT_EQ(PLATmessageBoxCount(), boxes);
}

TEST_F(Picture, AddPicLaysThePictureOverByTheOverRule)
{
    // Row: half-transparent red, fully transparent, opaque blue.
    put("Graph/top.bmp", TESTmakeBmp(32, 3, 1, {bgraRow({0x80FF0000, 0x0000FF00, 0xFF0000FF})}));
    ASSERT_EQ(DXGLcreateSurf(7, 4, 2, 0), 1);
    for (int x = 0; x < 4; x++)
        for (int y = 0; y < 2; y++)
            setPixel(7, x, y, 0xFF000000 | uint32_t(x * 0x40));
    setPixel(7, 2, 1, 0x00000000);  // transparent target pixel under the blue
    // Placed at (1, 1): the third picture pixel falls outside the target width? No: 1+2 = 3 < 4.
    ASSERT_EQ(DXGLaddPic(7, 1, 1, "top.bmp", 0, 0xFFFFFF, 256), 1);
    // Target (1,1) = 0xFF000040 under alpha 128 red: alpha 255, colours mixed 127/255 and 128/255.
    EXPECT_EQ(pixelOf(7, 1, 1), 0xFF000000 | uint32_t((255 * 128) / 255) << 16 | uint32_t((0x40 * 127) / 255));
    // A fully transparent picture pixel leaves the target as it was.
    EXPECT_EQ(pixelOf(7, 2, 1) & 0xFF000000u, 0u);
    // Opaque blue over a transparent pixel.
    EXPECT_EQ(pixelOf(7, 3, 1), 0xFF0000FFu);
    // Row 0 is untouched and the name is cleared.
    EXPECT_EQ(pixelOf(7, 1, 0), 0xFF000040u);
    EXPECT_STREQ(DXGLgetSurf(7)->name, "");
    // Off the target's edge nothing is written.
    ASSERT_EQ(DXGLaddPic(7, -2, 1, "top.bmp", 0, 0xFFFFFF, 256), 1);
    EXPECT_EQ(pixelOf(7, 0, 1), 0xFF0000FFu);
}

TEST_F(Picture, AddPicOverTheOverRuleEdgeValues)
{
    // sa, da, source colour, target colour -> expected alpha and colour.
    struct Case {
        uint32_t sa, da, sc, tc, a, c;
    } cases[] = {
        {128, 255, 255, 0, 255, 128},
        {255, 0, 200, 10, 255, 200},
        {0, 0, 200, 10, 0, 10},
        {0, 77, 200, 10, 77, 10},
        {255, 255, 1, 254, 255, 1},
        {64, 64, 255, 0, 255 - (191 * 191) / 255, (64 * 255) / (255 - (191 * 191) / 255) * 255 / 255},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << "sa " << k.sa << " da " << k.da);
        put("Graph/one.bmp", TESTmakeBmp(32, 1, 1, {bgraRow({k.sa << 24 | k.sc})}));
        DXGLcreateSurf(8, 1, 1, 0);
        setPixel(8, 0, 0, k.da << 24 | k.tc);
        ASSERT_EQ(DXGLaddPic(8, 0, 0, "one.bmp", 0, 0, 256), 1);
        uint32_t p = pixelOf(8, 0, 0);
        EXPECT_EQ(p >> 24, k.a);
        if (k.a) {
            uint32_t wd = ((255 - k.sa) * k.da) / k.a, ws = (k.sa * 255) / k.a;
            EXPECT_EQ(p & 0xFF, (k.tc * wd + k.sc * ws) / 255);
        } else {
            EXPECT_EQ(p & 0xFF, k.tc);
        }
    }
}

TEST_F(Picture, AddPicOnAnEmptyOrUnlayeredSurfaceLoadsPlainly)
{
    put("Graph/pic.bmp", solidBmp(2, 2, 0x40FF0000));
    // No surface: a plain load.
    ASSERT_EQ(DXGLaddPic(30, 5, 5, "pic.bmp", 0, 0, 256), 1);
    EXPECT_EQ(DXGLgetSurf(30)->width, 2);
    EXPECT_EQ(pixelOf(30, 0, 0), 0x40FF0000u);
    // A listed surface with no layers is replaced by the picture.
    SurfSaveList.ids[3] = 31 + 1;
    DXGLcreateSurf(31, 8, 8, 0);
    ASSERT_EQ(SurfSaveList.layerCount[3], 1) << "creating a listed surface records its base layer";
    SurfSaveList.layerCount[3] = 0;
    ASSERT_EQ(DXGLaddPic(31, 1, 1, "pic.bmp", 0, 0, 256), 1);
    EXPECT_EQ(DXGLgetSurf(31)->width, 2);
    EXPECT_EQ(pixelOf(31, 0, 0), 0x40FF0000u);
}

TEST_F(Picture, PairCompositeUsesItsOwnScratchRecords)
{
    put("Graph/col.bmp", TESTmakeBmp(32, 2, 1, {bgraRow({0xFFFF0000, 0xFF00FF00})}));
    // Alpha picture: blue byte 128 and 0.
    put("Graph/alp.bmp", TESTmakeBmp(32, 2, 1, {bgraRow({0x00000080, 0x00000000})}));
    ASSERT_EQ(DXGLcreateSurf(SURF_PRIMARY, 8, 8, 0), 1);
    ASSERT_EQ(DXGLcreateSurf(SURF_PAGE0, 8, 8, 0), 1);
    SurfRec* primary = DXGLgetSurf(SURF_PRIMARY);
    SurfRec* page = DXGLgetSurf(SURF_PAGE0);
    setPixel(SURF_PAGE0, 0, 0, 0x11223344);
    DXGLcreateSurf(40, 4, 1, 0);  // colour target
    DXGLcreateSurf(41, 4, 1, 0);  // alpha target
    setPixel(40, 1, 0, 0xFF0000FF);
    setPixel(41, 1, 0, 0x000000FF);  // opaque alpha in the blue byte
    ASSERT_EQ(DXGLaddPicPair(40, 41, 1, 0, "col.bmp", "alp.bmp", 0, 256), 1);
    EXPECT_EQ(DXGLgetSurf(SURF_PRIMARY), primary);
    EXPECT_EQ(DXGLgetSurf(SURF_PAGE0), page);
    EXPECT_EQ(pixelOf(SURF_PAGE0, 0, 0), 0x11223344u);
    // (1,0): sa 128 over da 255: a 255, colour mixed 127/255 blue with 128/255 red.
    EXPECT_EQ(pixelOf(40, 1, 0), 0xFF000000u | (255u * 128 / 255) << 16 | (255u * 127 / 255));
    EXPECT_EQ(pixelOf(41, 1, 0), 0x000000FFu) << "alpha target unchanged where a equals da";
    // (2,0): sa 0 over da 0: a 0, nothing changes.
    EXPECT_EQ(pixelOf(40, 2, 0), 0u);
    // Missing alpha picture: both targets untouched, 0.
    EXPECT_EQ(DXGLaddPicPair(40, 41, 0, 0, "col.bmp", "nothere.bmp", 0, 256), 0);
    EXPECT_EQ(pixelOf(40, 0, 0), 0u);
    EXPECT_EQ(DXGLaddPicPair(40, 99, 0, 0, "col.bmp", "alp.bmp", 0, 256), 0) << "alpha target missing";
}

TEST_F(Picture, SaveListLayersOfLoadsAndAdds)
{
    put("Graph/base.bmp", solidBmp(6, 5, 0xFF101010));
    put("Graph/over.bmp", solidBmp(2, 3, 0x80FFFFFF));
    put("Graph/alp.bmp", solidBmp(2, 3, 0x000000FF));
    DXGLregistryLookup = [](const char* path) -> uint32_t {
        if (strncasecmp(path, "Graph\\base", 10) == 0) return 11;
        if (strncasecmp(path, "Graph\\over", 10) == 0) return 22;
        if (strncasecmp(path, "Graph\\alp", 9) == 0) return 33;
        return 0;
    };
    SurfSaveList.ids[0] = 50 + 1;
    SurfSaveList.ids[1] = 51 + 1;
    ASSERT_EQ(DXGLloadSurf(50, "base.bmp", 0, 256), 1);
    EXPECT_EQ(SurfSaveList.layerCount[0], 1);
    EXPECT_EQ(SurfSaveList.registryIds[0][0], 11u);
    const uint32_t base[6] = {6, 5, SURF_KIND_DIB, 0xFFFFFF, 0, 0};
    for (int k = 0; k < 6; k++)
        EXPECT_EQ(SurfSaveList.layers[0][0].word[k], base[k]) << k;
    ASSERT_EQ(DXGLaddPic(50, -1, 2, "over.bmp", 0x800, 0, 256), 1);
    EXPECT_EQ(SurfSaveList.layerCount[0], 2);
    EXPECT_EQ(SurfSaveList.registryIds[0][1], 22u);
    EXPECT_EQ(SurfSaveList.layers[0][1].word[0], 2u << 16 | 0xFFFF);
    EXPECT_EQ(SurfSaveList.layers[0][1].word[1], 3u << 16 | 2);
    EXPECT_EQ(SurfSaveList.layers[0][1].word[2], 0x800u);
    DXGLcreateSurf(51, 6, 5, 0);
    ASSERT_EQ(DXGLaddPicPair(50, 51, 3, 1, "over.bmp", "alp.bmp", 7, 256), 1);
    EXPECT_EQ(SurfSaveList.layerCount[0], 3);
    EXPECT_EQ(SurfSaveList.registryIds[0][2], 22u);
    EXPECT_EQ(SurfSaveList.layers[0][2].word[4], 1u) << "entry index of the alpha target";
    EXPECT_EQ(SurfSaveList.layers[0][2].word[5], 33u);
    ASSERT_EQ(DXGLaddPic(50, 0, 0, "over.bmp", 0, 0, 256), 1);
    EXPECT_EQ(SurfSaveList.layerCount[0], 4);
    ASSERT_EQ(DXGLaddPic(50, 0, 0, "over.bmp", 0, 0, 256), 1);
    EXPECT_EQ(SurfSaveList.layerCount[0], 4) << "four layers at most";
    // A picture without a registry id: the next layer is cleared, the count stays.
    put("Graph/anon.bmp", solidBmp(1, 1, 0));
    SurfSaveList.layerCount[0] = 2;
    SurfSaveList.layers[0][2].word[0] = 0x1234;
    ASSERT_EQ(DXGLaddPic(50, 0, 0, "anon.bmp", 0, 0, 256), 1);
    EXPECT_EQ(SurfSaveList.layerCount[0], 2);
    EXPECT_EQ(SurfSaveList.layers[0][2].word[0], 0u);
    EXPECT_EQ(SurfSaveList.layers[0][2].word[3], 0xFFFFFFu);
    // Reloading a listed surface starts its layers again.
    ASSERT_EQ(DXGLloadSurf(50, "anon.bmp", 0, 256), 1);
    EXPECT_EQ(SurfSaveList.layerCount[0], 0);
    // While the list is suppressed nothing is recorded.
    surfSaveSuppress = 1;
    ASSERT_EQ(DXGLloadSurf(50, "base.bmp", 0, 256), 1);
    EXPECT_EQ(SurfSaveList.layerCount[0], 0);
    surfSaveSuppress = 0;
}

TEST_F(Picture, QueuedLoadsWaitForPermitsAndGoInSurfaceOrder)
{
    put("Graph/a.bmp", solidBmp(3, 3, 0xFFAA0000));
    put("Graph/b.bmp", solidBmp(5, 5, 0xFF00BB00));
    // Queued in the order 9 then 4.
    ASSERT_EQ(DXGLloadSurf(9, "a.bmp", SURF_LOAD_ASYNC, 256), 1);
    ASSERT_EQ(DXGLloadSurf(4, "b.bmp", SURF_LOAD_ASYNC, 256), 1);
    EXPECT_EQ(loaderPendingCount.load(), 2);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_EQ(DXGLgetSurf(9), nullptr) << "no permits, no loads";
    EXPECT_EQ(DXGLgetSurf(4), nullptr);
    loaderPermits = 1;
    DXGLwakeLoader();
    ASSERT_TRUE(waitFor([] { return loaderPermits.load() == 0; }));
    ASSERT_NE(DXGLgetSurf(4), nullptr) << "the lower surface number first";
    EXPECT_EQ(DXGLgetSurf(9), nullptr);
    SurfRec* r = DXGLgetSurf(4);
    EXPECT_EQ(r->flags & (SURF_LOAD_ASYNC | SURF_LOAD_DONE), SURF_LOAD_ASYNC | SURF_LOAD_DONE);
    EXPECT_STREQ(r->name, "b.bmp") << "named as requested";
    EXPECT_EQ(pixelOf(4, 4, 4), 0xFF00BB00u);
    loaderPermits = 5;
    DXGLwakeLoader();
    ASSERT_TRUE(waitFor([] { return DXGLgetSurf(9) != nullptr; }));
    EXPECT_EQ(pixelOf(9, 0, 0), 0xFFAA0000u);
    ASSERT_TRUE(waitFor([] { return loaderPendingCount.load() == 0; }));
    EXPECT_EQ(loaderPermits.load(), 4);
}

TEST_F(Picture, QueuedDecodeFailureIsFlaggedAndAMissingFileLeavesTheSlot)
{
    PngPlan plan;
    plan.width = 8;
    plan.height = 8;
    plan.samples.assign(64, 7);
    Bytes good = TESTmakePng(plan);
    // The header stays and the image data is damaged: the probe passes, the decode fails.
    long idat = TESTfindChunk(good, "IDAT");
    ASSERT_GT(idat, 0);
    Bytes png = good;
    uint32_t n = uint32_t(png[size_t(idat)]) << 24 | png[size_t(idat) + 1] << 16 | png[size_t(idat) + 2] << 8 | png[size_t(idat) + 3];
    for (uint32_t k = 2; k < n; k++)
        png[size_t(idat) + 8 + k] = 0xFF;  // a reserved deflate block type
    TESTfixPngCrcs(png);
    put("Graph/bad.png", png);
    DXGLcreateSurf(12, 2, 2, 0);
    SurfRec* kept = DXGLgetSurf(12);
    ASSERT_EQ(DXGLloadSurf(11, "bad.png", SURF_LOAD_ASYNC, 256), 1);
    // A missing file is not resolved: nothing is queued and 0 comes back.
    EXPECT_EQ(DXGLloadSurf(12, "gone.png", SURF_LOAD_ASYNC, 256), 0);
    loaderPermits = 2;
    DXGLwakeLoader();
    ASSERT_TRUE(waitFor([] { return DXGLgetSurf(11) != nullptr; }));
    EXPECT_EQ(DXGLgetSurf(11)->flags & (SURF_LOAD_DONE | SURF_LOAD_FAILED), SURF_LOAD_FAILED);
    EXPECT_EQ(DXGLgetSurf(12), kept);
}

TEST_F(Picture, SynchronousLoadsPauseTheLoaderAndResumeIt)
{
    put("Graph/a.bmp", solidBmp(2, 2, 0xFF123456));
    ASSERT_EQ(DXGLloadSurf(3, "a.bmp", SURF_LOAD_ASYNC, 256), 1);  // starts the thread
    for (int i = 0; i < 20; i++) {
        ASSERT_EQ(DXGLloadSurf(5, "a.bmp", 0, 256), 1);
        EXPECT_EQ(LoaderHandshake.load(), 0) << "resumed on the way out";
        EXPECT_EQ(DXGLloadSurf(5, "nothere.bmp", 0, 256), 0);
        EXPECT_EQ(LoaderHandshake.load(), 0);
    }
    // A load inside a longer pause (a display switch) leaves the loader paused.
    DXGLpauseLoader(1);
    EXPECT_EQ(LoaderHandshake.load(), 2);
    ASSERT_EQ(DXGLloadSurf(6, "a.bmp", 0, 256), 1);
    EXPECT_EQ(LoaderHandshake.load(), 2);
    DXGLpauseLoader(0);
}

TEST_F(Picture, ARecordTheLoaderReplacedLivesUntilTheMainThreadReapsIt)
{
    put("Graph/a.bmp", solidBmp(3, 3, 0xFF010203));
    DXGLcreateSurf(9, 2, 2, 0);
    SurfRec* old = DXGLgetSurf(9);
    DXGLfillRect(9, nullptr, 0xFFABCDEF);
    ASSERT_EQ(DXGLloadSurf(9, "a.bmp", SURF_LOAD_ASYNC, 256), 1);
    loaderPermits = 1;
    DXGLwakeLoader();
    ASSERT_TRUE(waitFor([] { return loaderPermits.load() == 0; }));
    EXPECT_NE(DXGLgetSurf(9), old);
    // A draw that still holds the old record reads valid pixels.
    uint32_t v;
    std::memcpy(&v, old->pixels, 4);
    EXPECT_EQ(v, 0xFFABCDEFu);
    DXGLreapLoaded();
    EXPECT_EQ(pixelOf(9, 2, 2), 0xFF010203u);
}

TEST_F(Picture, EveryTruncationOfAPictureLoadsOrFailsCleanly)
{
    PngPlan plan;
    plan.width = 5;
    plan.height = 4;
    plan.colourType = PNG_COLOR_TYPE_RGB_ALPHA;
    plan.samples.assign(5 * 4 * 4, 200);
    const Bytes png = TESTmakePng(plan);
    const Bytes bmp = TESTmakeBmp(24, 3, 3, {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {1, 2, 3, 4, 5, 6, 7, 8, 9}});
    for (const Bytes* whole : {&png, &bmp}) {
        // A BMP needs no padding after its last row's pixels.
        const size_t needed = whole == &bmp ? whole->size() - 3 : whole->size();
        for (size_t n = 0; n < whole->size(); n++) {
            put("Graph/cut.pic", Bytes(whole->begin(), whole->begin() + long(n)));
            int r = DXGLloadSurf(3, "cut.pic", 0, 256);
            EXPECT_EQ(r, n >= needed ? 1 : 0) << n;
        }
        put("Graph/cut.pic", *whole);
        EXPECT_EQ(DXGLloadSurf(3, "cut.pic", 0, 256), 1);
    }
}

// With nothing queued the loader sleeps without a timeout: only a request,
// new permits, a pause or the stop wakes it.
TEST_F(Picture, SleepingLoaderWakesForARequestAndForTheStop)
{
    put("Graph/a.bmp", solidBmp(3, 3, 0xFFAA0000));
    put("Graph/b.bmp", solidBmp(2, 2, 0xFF00BB00));
    loaderPermits = 5;
    ASSERT_EQ(DXGLloadSurf(9, "a.bmp", SURF_LOAD_ASYNC, 256), 1);  // starts the thread
    ASSERT_TRUE(waitFor([] { return DXGLgetSurf(9) != nullptr && DXGLloaderIdling(); }));
    ASSERT_EQ(DXGLloadSurf(4, "b.bmp", SURF_LOAD_ASYNC, 256), 1);
    ASSERT_TRUE(waitFor([] { return DXGLgetSurf(4) != nullptr; })) << "a request queued while it sleeps";
    EXPECT_EQ(pixelOf(4, 1, 1), 0xFF00BB00u);
    // A pause reaches the sleeping loader, and it sleeps again once resumed.
    ASSERT_TRUE(waitFor([] { return DXGLloaderIdling() != 0; }));
    DXGLpauseLoader(1);
    EXPECT_EQ(LoaderHandshake.load(), 2);
    DXGLpauseLoader(0);
    ASSERT_TRUE(waitFor([] { return DXGLloaderIdling() != 0; }));
    // The stop wakes it; were it missed, a wake lets the join end so the test can say so.
    std::atomic<bool> stopped{false};
    std::thread stopper([&] {
        DXGLstopLoader();
        stopped = true;
    });
    bool prompt = waitFor([&] { return stopped.load(); });
    if (!prompt) DXGLwakeLoader();
    stopper.join();
    EXPECT_TRUE(prompt) << "the stop reaches the sleeping loader";
    EXPECT_FALSE(DXGLloaderIdling());
}

// A surface queued twice before the loader takes it is one request: it
// counts once, so permits granted for every queued request load no more.
TEST_F(Picture, ASurfaceQueuedTwiceCountsOnce)
{
    put("Graph/a.bmp", solidBmp(3, 3, 0xFFAA0000));
    put("Graph/b.bmp", solidBmp(2, 2, 0xFF00BB00));
    ASSERT_EQ(DXGLloadSurf(7, "a.bmp", SURF_LOAD_ASYNC, 256), 1);
    ASSERT_EQ(DXGLloadSurf(7, "b.bmp", SURF_LOAD_ASYNC, 256), 1);
    EXPECT_EQ(loaderPendingCount.load(), 1);
    // As a script's "every queued request may load" grants them.
    loaderPermits = loaderPendingCount.load();
    DXGLwakeLoader();
    ASSERT_TRUE(waitFor([] { return !DXGLloadPending(7) && DXGLgetSurf(7) != nullptr; }));
    EXPECT_EQ(pixelOf(7, 1, 1), 0xFF00BB00u) << "the later request stands";
    ASSERT_TRUE(waitFor([] { return DXGLloaderIdling() != 0; }));
    EXPECT_EQ(loaderPermits.load(), 0) << "one permit for the one load";
    EXPECT_EQ(loaderPendingCount.load(), 0);
}

// Queueing against the loader, the same surface often twice and surfaces
// the loader is loading queued again: the count is one per waiting surface,
// and every request is loaded in the end. One the count lost would wait
// with the loader asleep, which the deadline turns into a failure.
TEST_F(Picture, QueueingAgainstTheLoaderCountsEachSurfaceOnceAndLosesNoRequest)
{
    put("src/a.bmp", solidBmp(2, 2, 0xFF0000AA));
    put("src/b.bmp", solidBmp(3, 1, 0xFF00BB00));
    pack("ZEV_Grp.fpk", "Graph\\", "'a.bmp=src/a.bmp' 'b.bmp=src/b.bmp'");
    std::mt19937 rng(11);
    const int kFirst = 20, kSurfaces = 6;
    auto queueSome = [&](bool* queued) {
        for (int n = 1 + int(rng() % 8); n > 0; n--) {
            const int k = int(rng() % kSurfaces);
            ASSERT_EQ(DXGLloadSurf(kFirst + k, (rng() & 1) ? "a.bmp" : "b.bmp", SURF_LOAD_ASYNC, 256), 1);
            if (queued)
                queued[k] = true;
        }
    };
    auto nonePending = [&] {
        for (int s = kFirst; s < kFirst + kSurfaces; s++) {
            if (DXGLloadPending(s))
                return false;
        }
        return true;
    };
    for (int round = 0; round < 300; round++) {
        SCOPED_TRACE(round);
        // Without permits the requests wait: one count per surface.
        loaderPermits = 0;
        bool queued[kSurfaces] = {};
        queueSome(queued);
        EXPECT_EQ(loaderPendingCount.load(), int(std::count(queued, queued + kSurfaces, true)));
        loaderPermits = 1 << 30;
        DXGLwakeLoader();
        // More while it loads, spread over its work.
        for (int burst = int(rng() % 4); burst > 0; burst--) {
            spin(rng() % 20000);
            queueSome(nullptr);
        }
        ASSERT_TRUE(waitFor(nonePending)) << "a queued request waits with " << loaderPendingCount.load() << " counted";
        ASSERT_TRUE(waitFor([] { return DXGLloaderIdling() != 0; }));
        EXPECT_EQ(loaderPendingCount.load(), 0);
    }
}

// The main thread frees a surface at moments spread over the loader's load
// into it, as the exit frees every surface: each record is freed once,
// whichever thread comes first (the sanitizer builds see a second free).
TEST_F(Picture, FreeingASurfaceTheLoaderInstallsIntoFreesEachRecordOnce)
{
    put("src/a.bmp", solidBmp(2, 2, 0xFF0000AA));
    pack("ZEV_Grp.fpk", "Graph\\", "'a.bmp=src/a.bmp'");
    loaderPermits = 1 << 30;
    std::mt19937 rng(5);
    for (int i = 0; i < 400; i++) {
        ASSERT_EQ(DXGLcreateSurf(8, 4, 4, 0), 1);
        ASSERT_EQ(DXGLloadSurf(8, "a.bmp", SURF_LOAD_ASYNC, 256), 1);
        spin(rng() % 200000);
        DXGLfreeSurf(8);
        ASSERT_TRUE(waitFor([] { return !DXGLloadPending(8); }));
        DXGLreapLoaded();
        // A picture the loader put in after the free is in the slot.
        if (SurfRec* r = DXGLgetSurf(8)) {
            EXPECT_EQ(r->flags & SURF_LOAD_DONE, SURF_LOAD_DONE);
        }
    }
    DXGLfreeSurf(8);
    EXPECT_EQ(DXGLgetSurf(8), nullptr);
}
