// The picture cache: budget, hits, ageing and eviction.
#include "scene_fixture.h"
#include "lib/testlib.h"

namespace {

class Cache : public SceneTest {
protected:
    static void fixedMemory(uint64_t* phys, uint64_t* virt)
    {
        *phys = 100000000;  // 100 MB
        *virt = 0x7FFF0000;
    }
    void SetUp() override
    {
        SceneTest::SetUp();
        TESTbackend().memoryStatus = fixedMemory;
    }
    void TearDown() override
    {
        TESTbackend().memoryStatus = nullptr;
        SceneTest::TearDown();
    }
    // A named surface of n pixels in slot id.
    void named(int id, int w, int h, const char* name, uint32_t colour = 0xFF102030)
    {
        ASSERT_EQ(DXGLcreateSurf(id, w, h, 0), 1);
        DXGLfillRect(id, nullptr, colour);
        DXGLsetSurfName(id, name);
    }
};

}  // namespace

TEST_F(Cache, BudgetFromTheParameters)
{
    struct Case {
        int32_t a, b, c, d, e;
        int32_t budget;
    } cases[] = {
        {0, 0, 4000000, 0, 8000000, 4000000},
        {50, 0, 0, 0, 16000000, 16000000},      // half of 100 MB, capped
        {10, 0, 0, 0, 16000000, 10000000},      // a tenth of 100 MB
        {0, 1, 0, 0, 0x7FFFFFFF, 0x7FFF0000 / 100},
        {5, 0, 0, 0, 0, 0},                     // a maximum of 0 turns it off
        {0, 0, -1, 0, 12345, 12345},            // -1 is the largest unsigned minimum
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.a << "," << k.b << "," << k.c << "," << k.e);
        EXPECT_EQ(DXGLsetCacheBudget(k.a, k.b, k.c, k.d, k.e), 1);
        EXPECT_EQ(PicCacheState.budget, k.budget);
        EXPECT_EQ(PicCacheState.prm[3], k.d);
    }
    // The machine's own figure: something is available.
    TESTbackend().memoryStatus = nullptr;
    uint64_t phys = 0, virt = 0;
    DXGLgetMemoryStatus(&phys, &virt);
    EXPECT_GT(phys, 0u);
    DXGLsetCacheBudget(50, 0, 0, 0, 16000000);
    EXPECT_GT(PicCacheState.budget, 0);
    EXPECT_LE(PicCacheState.budget, 16000000);
}

TEST_F(Cache, OffUntilABudgetIsSet)
{
    named(1, 4, 4, "Graph\\x.bmp");
    EXPECT_EQ(DXGLcacheSurf(1, 0), -1);
    DXGLsetCacheBudget(0, 0, 1000, 0, 1000);
    EXPECT_EQ(DXGLcacheSurf(1, -1), -1) << "negative step";
    EXPECT_EQ(DXGLcacheSurf(2, 0), -1) << "empty slot";
    EXPECT_EQ(DXGLcacheSurf(1, 0), 0);
    EXPECT_EQ(PicCacheState.bytesInUse, 64);
}

TEST_F(Cache, AHitCopiesThePixelsAndTheName)
{
    DXGLsetCacheBudget(0, 0, 1 << 20, 0, 1 << 20);
    named(1, 3, 2, "Graph\\Pic.bmp", 0xFFABCDEF);
    int i = DXGLcacheSurf(1, 10);
    ASSERT_GE(i, 0);
    EXPECT_EQ(DXGLfindCached("graph\\pic.BMP"), i) << "names compare without case";
    EXPECT_EQ(DXGLfindCached("Graph\\Other.bmp"), -1);
    DXGLcreateSurf(2, 3, 2, 0);
    EXPECT_EQ(DXGLloadCached(2, i, 10), 1);
    EXPECT_EQ(pixelOf(2, 2, 1), 0xFFABCDEFu);
    EXPECT_STREQ(DXGLgetSurf(2)->name, "Graph\\Pic.bmp");
    EXPECT_EQ(DXGLloadCached(2, 200, 0), 0) << "free entry";
    EXPECT_EQ(DXGLloadCached(2, -1, 0), 0);
    // A smaller surface takes only what fits.
    DXGLcreateSurf(3, 1, 1, 0);
    EXPECT_EQ(DXGLloadCached(3, i, 10), 1);
    EXPECT_EQ(pixelOf(3, 0, 0), 0xFFABCDEFu);
}

TEST_F(Cache, LongPathsAreStoredCutAndNeverFound)
{
    DXGLsetCacheBudget(0, 0, 1 << 20, 0, 1 << 20);
    const char* longPath = "Graph\\a_picture_with_a_long_name.bmp";  // 36 characters
    named(1, 2, 2, longPath);
    ASSERT_GE(DXGLcacheSurf(1, 1), 0);
    EXPECT_EQ(DXGLfindCached(longPath), -1);
    EXPECT_EQ(std::strlen(PicCache[0].copy->name), 31u);
}

TEST_F(Cache, EvictionByAgeAndBudget)
{
    // Each picture: 10 x 10 pixels = 400 bytes; room for two below 1000.
    DXGLsetCacheBudget(0, 0, 1000, 0, 1000);
    named(1, 10, 10, "p1");
    named(2, 10, 10, "p2");
    named(3, 10, 10, "p3");
    ASSERT_EQ(DXGLcacheSurf(1, 0), 0);  // step 0: never ages
    ASSERT_EQ(DXGLcacheSurf(2, 5), 1);
    EXPECT_EQ(PicCache[0].age, 0);
    // Storing the third evicts the oldest: p2 (age 0, but p1 has age 0 too and
    // p2 has the same age: the lowest index is evicted on equal ages).
    ASSERT_GE(DXGLcacheSurf(3, 5), 0);
    EXPECT_EQ(DXGLfindCached("p1"), -1) << "equal ages: the lowest index goes first";
    EXPECT_GE(DXGLfindCached("p2"), 0);
    EXPECT_GE(DXGLfindCached("p3"), 0);
    EXPECT_EQ(PicCacheState.bytesInUse, 800);
    // p2 has aged by its step since p3 came in; p3 is fresh. A hit on p3
    // ages p2 again.
    int i2 = DXGLfindCached("p2"), i3 = DXGLfindCached("p3");
    EXPECT_EQ(PicCache[i2].age, 5);
    EXPECT_EQ(PicCache[i3].age, 0);
    DXGLcreateSurf(4, 10, 10, 0);
    DXGLloadCached(4, i3, 5);
    EXPECT_EQ(PicCache[i2].age, 10);
    named(5, 10, 10, "p5");
    ASSERT_GE(DXGLcacheSurf(5, 5), 0);
    EXPECT_EQ(DXGLfindCached("p2"), -1) << "the oldest is evicted";
    EXPECT_GE(DXGLfindCached("p3"), 0);
}

TEST_F(Cache, AStepZeroEntryIsEvictedAfterEveryOlderOne)
{
    DXGLsetCacheBudget(0, 0, 1300, 0, 1300);  // three 400-byte pictures
    named(1, 10, 10, "keep");
    named(2, 10, 10, "a");
    named(3, 10, 10, "b");
    named(4, 10, 10, "c");
    ASSERT_GE(DXGLcacheSurf(2, 3), 0);
    ASSERT_GE(DXGLcacheSurf(1, 0), 0);
    ASSERT_GE(DXGLcacheSurf(3, 3), 0);
    // "keep" has age 0 for ever; "a" is the oldest.
    ASSERT_GE(DXGLcacheSurf(4, 3), 0);
    EXPECT_EQ(DXGLfindCached("a"), -1);
    EXPECT_GE(DXGLfindCached("keep"), 0);
    EXPECT_EQ(PicCache[DXGLfindCached("keep")].age, 0);
}

TEST_F(Cache, APictureAsLargeAsTheBudgetEmptiesTheCacheAndIsNotStored)
{
    DXGLsetCacheBudget(0, 0, 1920000, 0, 1920000);
    named(1, 10, 10, "small");
    ASSERT_GE(DXGLcacheSurf(1, 1), 0);
    named(2, 800, 600, "big");
    EXPECT_EQ(DXGLcacheSurf(2, 1), -1);
    EXPECT_EQ(DXGLfindCached("small"), -1);
    EXPECT_EQ(PicCacheState.bytesInUse, 0);
}

TEST_F(Cache, TheLoaderTakesASecondLoadFromTheCache)
{
    DXGLsetCacheBudget(0, 0, 1 << 20, 0, 1 << 20);
    put("Graph/pic.bmp", solidBmp(4, 3, 0xFF445566));
    ASSERT_EQ(DXGLloadSurf(1, "pic.bmp", 0, 256), 1);
    int i = DXGLfindCached("Graph\\pic.bmp");
    ASSERT_GE(i, 0);
    // The file goes away: the next load still succeeds, from the cache.
    ASSERT_EQ(std::remove(at("Graph/pic.bmp").c_str()), 0);
    put("Graph/pic.bmp", Bytes{'x'});
    ASSERT_EQ(DXGLloadSurf(2, "pic.bmp", 0, 256), 1);
    EXPECT_EQ(pixelOf(2, 3, 2), 0xFF445566u);
    EXPECT_STREQ(DXGLgetSurf(2)->name, "Graph\\pic.bmp");
    // A queued load of a cached picture is made at once, and finished.
    ASSERT_EQ(DXGLloadSurf(3, "pic.bmp", SURF_LOAD_ASYNC | 0x800, 256), 1);
    ASSERT_NE(DXGLgetSurf(3), nullptr);
    EXPECT_EQ(DXGLgetSurf(3)->flags & (SURF_LOAD_ASYNC | SURF_LOAD_DONE), SURF_LOAD_ASYNC | SURF_LOAD_DONE);
    EXPECT_EQ(loaderPendingCount.load(), 0);
    // The cache cleared: the damaged file fails.
    DXGLclearCache();
    EXPECT_EQ(DXGLloadSurf(4, "pic.bmp", 0, 256), 0);
}
