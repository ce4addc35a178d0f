// The cell drawer: rectangles, weights, tone values and the entry it calls.
#include "dtest.h"

namespace {

// Runs DRAWcell and checks which drawing routine it picks and what it hands over. The fixture
// swaps activeDrawOpTable for 80 recording entries; each notes its own index in capEntry and then
// copies the DrawArgs into the shared cap, which the tests compare with worked values. Two tests
// put DrawOpTable back and look at the pixels of surface 1001 instead. cap.calls adds up within a
// test, so a test must clear cap or compare with an earlier count before it draws again.
struct Captured {
    int calls;
    int entry;
    int32_t dst, src;
    SurfRect dstRect, dstClip, srcRect;
    bool srcClipNull;
    SurfRect srcClip;
    int32_t dw[4], sw[4], add[4];
    ExtPrmRec* prm;
    uint32_t key;
    CellRec* cell;
};
Captured cap;
int capEntry;

// Copies the contents of the clips, not their addresses, so the tests need not care how long the
// caller keeps them. The destination clip is read without a null test: DRAWcell has to pass one.
// The source clip may be null, and then cap.srcClip keeps its former value.
int32_t capture(DrawArgs* a)
{
    cap.calls++;
    cap.entry = capEntry;
    cap.dst = a->dstSurface;
    cap.src = a->srcSurface;
    cap.dstRect = a->dstRect;
    cap.dstClip = *a->dstClip;
    cap.srcRect = a->srcRect;
    cap.srcClipNull = a->srcClip == nullptr;
    if (a->srcClip)
        cap.srcClip = *a->srcClip;
    for (int i = 0; i < 4; i++) {
        cap.dw[i] = a->dstWeights[i];
        cap.sw[i] = a->srcWeights[i];
        cap.add[i] = a->toneAdd[i];
    }
    // Kept as a pointer on purpose: a test compares it with a slot's address and also writes
    // through it.
    cap.prm = a->prm;
    cap.key = a->keyColour;
    // Sampled during the call, because curDrawCell is null again once DRAWcell has returned.
    cap.cell = curDrawCell;
    return 1;
}

// Each entry gets its own trampoline so the capture knows which was called.
template <int I>
int32_t entryOf(DrawArgs* a)
{
    // Must be set before capture runs, which reads it to record the entry.
    capEntry = I;
    return capture(a);
}

// Folds over the sequence, so t[0] gets entryOf<0>, t[1] gets entryOf<1> and so on. The array
// needs at least as many slots as the sequence has numbers.
template <int... I>
void fillCapture(DrawOp* t, std::integer_sequence<int, I...>)
{
    ((t[I] = &entryOf<I>), ...);
}

struct CellDraw : DisplayWorld {
    DrawOp table[80];
    void SetUp() override
    {
        DisplayWorld::SetUp();
        fillCapture(table, std::make_integer_sequence<int, 80>{});
        // Has to come after the table is filled, since a draw through an empty slot would call
        // garbage.
        activeDrawOpTable = table;
        cap = Captured{};
        ASSERT_EQ(DXGLcreateSurf(1001, 800, 600, 0), 1);
        ASSERT_EQ(DXGLcreateSurf(5, 300, 200, 0), 1);
    }
    void TearDown() override
    {
        // The table is a member of the fixture and dies with it, so the global pointer must leave
        // it here or later draws would follow a dangling address.
        activeDrawOpTable = DrawOpTable;
        DisplayWorld::TearDown();
    }
    // The base cell: a 100 by 50 source rectangle at (10, 20), placed at (200, 150). Unscaled and
    // without an origin it covers {200, 150, 300, 200}. Fields not set here stay as CELLalloc
    // gives them.
    CellRec* cell(int n)
    {
        CellRec* c = CELLalloc(n);
        c->srcSurf = 5;
        c->shown = 1;
        c->srcX = 10;
        c->srcY = 20;
        c->srcW = 100;
        c->srcH = 50;
        c->x = 200;
        c->y = 150;
        return c;
    }
};

}  // namespace

TEST_F(CellDraw, RectangleTable)
{
    // The corner is the position less origin times scale, and the size is the source size times
    // the scale without its sign. Scale 2 with origin 5 gives 200 - 10 = 190 and 190 + 200 = 390.
    // A negative scale reverses the source, 109 down to 9, and puts the rectangle before the
    // position, one pixel further: for -0.5 with origin 10, 200 + 5 - 50 - 1 = 154. A scale other
    // than 1 selects entry 8, even scale 0 with its empty rectangle.
    struct {
        const char* what;
        float sx, sy;
        int ox, oy;
        SurfRect src, dst;
        int entry;
    } cases[] = {
        {"scale 1", 1.0f, 1.0f, 5, 7, {10, 20, 110, 70}, {195, 143, 295, 193}, 0},
        {"scale 0.5 on y only", 1.0f, 0.5f, 0, 0, {10, 20, 110, 70}, {200, 150, 300, 175}, 8},
        {"scale 2 with origin", 2.0f, 2.0f, 5, 7, {10, 20, 110, 70}, {190, 136, 390, 236}, 8},
        {"scale -1", -1.0f, 1.0f, 0, 0, {109, 20, 9, 70}, {99, 150, 199, 200}, 8},
        {"scale -0.5 with origin", -0.5f, -0.5f, 10, 4, {109, 69, 9, 19}, {154, 126, 204, 151}, 8},
        {"scale 0", 0.0f, 0.0f, 5, 7, {10, 20, 110, 70}, {200, 150, 200, 150}, 8},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        cap = Captured{};
        CellRec* c = cell(3);
        c->scaleX = k.sx;
        c->scaleY = k.sy;
        c->originX = k.ox;
        c->originY = k.oy;
        if (k.sx == -1.0f)
            c->x = 200;
        DRAWcell(1001, 3, nullptr);
        ASSERT_EQ(cap.calls, 1);
        EXPECT_EQ(cap.entry, k.entry);
        EXPECT_EQ(cap.srcRect.x1, k.src.x1);
        EXPECT_EQ(cap.srcRect.y1, k.src.y1);
        EXPECT_EQ(cap.srcRect.x2, k.src.x2);
        EXPECT_EQ(cap.srcRect.y2, k.src.y2);
        EXPECT_EQ(cap.dstRect.x1, k.dst.x1);
        EXPECT_EQ(cap.dstRect.y1, k.dst.y1);
        EXPECT_EQ(cap.dstRect.x2, k.dst.x2);
        EXPECT_EQ(cap.dstRect.y2, k.dst.y2);
        EXPECT_EQ(lastDrawRect.x1, k.dst.x1);
        EXPECT_EQ(lastDrawRect.x2, k.dst.x2);
        EXPECT_EQ(cap.cell, c);
        EXPECT_EQ(curDrawCell, nullptr);
    }
}

TEST_F(CellDraw, WeightsToneAndKey)
{
    // In these cases the entry is a sum: 1 for a key other than 0xFFFFFF, 4 for a tone, 6 for a
    // blend, add or subtract (with or without a tone), 8 for a scale. Lanes run blue, green, red,
    // alpha, as toneColour 0x00102030 shows. Blending gives the destination 255 - alpha, so alpha
    // -4 yields 259, and INT32_MIN is held at INT32_MAX instead of overflowing. With alpha and
    // tone both 100 the source colour weight is about 100 * 100 / 255, cut to 39, while its alpha
    // lane stays 100.
    struct {
        const char* what;
        int mode, alpha, tone;
        uint32_t toneColour, key;
        float scale;
        int entry;
        int32_t sw[4], dw[4], add[4];
    } cases[] = {
        {"plain", 0, 255, 255, 0, 0xFFFFFF, 1.0f, 0, {255, 255, 255, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"blend 100", 1, 100, 255, 0, 0xFFFFFF, 1.0f, 6, {100, 100, 100, 100}, {155, 155, 155, 155},
            {0, 0, 0, 0}},
        {"blend 255 unscaled", 1, 255, 255, 0, 0xFFFFFF, 1.0f, 0, {255, 255, 255, 0}, {0, 0, 0, 0},
            {0, 0, 0, 0}},
        {"blend 255 scaled", 1, 255, 255, 0, 0xFFFFFF, 0.5f, 14, {255, 255, 255, 255}, {0, 0, 0, 0},
            {0, 0, 0, 0}},
        {"blend negative alpha still draws", 1, -4, 255, 0, 0xFFFFFF, 1.0f, 6, {-4, -4, -4, -4},
            {259, 259, 259, 259}, {0, 0, 0, 0}},
        {"add 40", 2, 40, 255, 0, 0xFFFFFF, 1.0f, 6, {40, 40, 40, 40}, {255, 255, 255, 255},
            {0, 0, 0, 0}},
        {"subtract 40", 3, 40, 255, 0, 0xFFFFFF, 1.0f, 6, {-40, -40, -40, -40}, {255, 255, 255, 255},
            {0, 0, 0, 0}},
        {"tone 128 white", 0, 255, 128, 0xFFFFFF, 0xFFFFFF, 1.0f, 4, {128, 128, 128, 0},
            {0, 0, 0, 0}, {127, 127, 127, 0}},
        {"tone 0 colour", 0, 255, 0, 0x00102030, 0xFFFFFF, 1.0f, 4, {0, 0, 0, 0}, {0, 0, 0, 0},
            {0x30, 0x20, 0x10, 0}},
        {"key", 0, 255, 255, 0, 0xFF00FF00, 1.0f, 1, {255, 255, 255, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
        {"everything scaled", 1, 100, 100, 0xFFFFFF, 0x123, 2.0f, 15, {39, 39, 39, 100},
            {155, 155, 155, 155}, {155, 155, 155, 0}},
        {"blend at the most negative alpha", 1, INT32_MIN, 255, 0, 0xFFFFFF, 1.0f, 6,
            {INT32_MIN, INT32_MIN, INT32_MIN, INT32_MIN}, {INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX},
            {0, 0, 0, 0}},
        {"tone at the most negative value", 0, 255, INT32_MIN, 0, 0xFFFFFF, 1.0f, 4,
            {INT32_MIN, INT32_MIN, INT32_MIN, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        cap = Captured{};
        CellRec* c = cell(4);
        c->alphaMode = k.mode;
        c->alpha = k.alpha;
        c->tone = k.tone;
        c->toneColour = k.toneColour;
        c->colourKey = k.key;
        c->scaleX = c->scaleY = k.scale;
        DRAWcell(1001, 4, nullptr);
        ASSERT_EQ(cap.calls, 1);
        EXPECT_EQ(cap.entry, k.entry);
        EXPECT_EQ(cap.key, k.key);
        for (int i = 0; i < 4; i++) {
            EXPECT_EQ(cap.sw[i], k.sw[i]) << "lane " << i;
            EXPECT_EQ(cap.dw[i], k.dw[i]) << "lane " << i;
            EXPECT_EQ(cap.add[i], k.add[i]) << "lane " << i;
        }
        EXPECT_EQ(cap.prm, nullptr);
    }
}

TEST_F(CellDraw, NothingDrawnLeavesTheLastRectangle)
{
    // Recognisable values that no draw here would produce, so an unwanted update shows.
    lastDrawRect = {1, 2, 3, 4};
    // Modes 2 and 3 draw nothing at alpha 0 or below, and neither does mode 0 at alpha 0. Mode 1
    // is left out because a negative alpha still draws there.
    struct {
        int shown, mode, alpha;
    } none[] = {{0, 0, 255}, {1, 0, 0}, {1, 2, 0}, {1, 2, -3}, {1, 3, 0}, {1, 3, -1}};
    for (auto& k : none) {
        CellRec* c = cell(6);
        c->shown = k.shown;
        c->alphaMode = k.mode;
        c->alpha = k.alpha;
        DRAWcell(1001, 6, nullptr);
    }
    EXPECT_EQ(cap.calls, 0);
    EXPECT_EQ(lastDrawRect.x1, 1);
    EXPECT_EQ(lastDrawRect.y2, 4);
    // A missing cell, a cell number out of range, the task record.
    DRAWcell(1001, 77, nullptr);
    DRAWcell(1001, -1, nullptr);
    DRAWcell(1001, 99999, nullptr);
    // Marked as shown so that being hidden cannot be the reason it is skipped.
    CELLalloc(1500)->shown = 1;
    DRAWcell(1001, 1500, nullptr);
    EXPECT_EQ(cap.calls, 0);
}

TEST_F(CellDraw, ClipsAndSourceClip)
{
    CellRec* c = cell(2);
    DRAWcell(1001, 2, nullptr);
    EXPECT_EQ(cap.dstClip.x2, 800);
    EXPECT_EQ(cap.dstClip.y2, 600);
    EXPECT_FALSE(cap.srcClipNull);
    EXPECT_EQ(cap.srcClip.x2, 300);
    EXPECT_EQ(cap.srcClip.y2, 200);
    // A given clip replaces the surface; the cell's clip entry cuts it.
    ClipRectTable.rect[1] = {100, 50, 700, 400};
    // Makes 0 and 1 the valid clip indexes, so 2 is the first bad one further down.
    ClipRectTable.count = 2;
    c->clipIndex = 1;
    // Each edge comes from the tighter rectangle: left 100 and bottom 400 from the table entry,
    // top 100 and right 650 from this one.
    SurfRect given = {0, 100, 650, 2000};
    DRAWcell(1001, 2, &given);
    EXPECT_EQ(cap.dstClip.x1, 100);
    EXPECT_EQ(cap.dstClip.y1, 100);
    EXPECT_EQ(cap.dstClip.x2, 650);
    EXPECT_EQ(cap.dstClip.y2, 400);
    // No source surface: the source clip is null and the routine still runs.
    c->srcSurf = 44;
    DRAWcell(1001, 2, nullptr);
    EXPECT_TRUE(cap.srcClipNull);
    EXPECT_EQ(cap.src, 44);
    // A clip index that is no entry (from a save file) draws nothing.
    int before = cap.calls;
    for (int bad : {2, 16, -1, 1 << 30}) {
        c->clipIndex = bad;
        DRAWcell(1001, 2, nullptr);
    }
    EXPECT_EQ(cap.calls, before);
}

TEST_F(CellDraw, EffectEntriesAndTheirSlot)
{
    CellRec* c = cell(9);
    int slot = DRAWextSlotAlloc(9);
    // Slot 0 is the zero record, so a real allocation has to be above it.
    ASSERT_GT(slot, 0);
    DRAWextPrmOp(slot, 0, 501, 0);
    DRAWextPrmOp(slot, 1, 7, 0);
    c->extSlot = slot;
    // Effect entries start at 32, which makes the index 31 + effect: 3 gives 34 and 48 gives 79.
    // The scale and key set below do not change that choice.
    c->effect = 3;  // effect 2
    c->scaleX = 0.5f;
    c->colourKey = 0x123;
    DRAWcell(1001, 9, nullptr);
    EXPECT_EQ(cap.entry, 34);
    ASSERT_EQ(cap.prm, &ExtPrmTable[slot]);
    EXPECT_EQ(cap.prm->field[0], 501);
    EXPECT_EQ(cap.prm->field[1], 7);
    // A slot number out of range reads zero fields, and the zero record stays zero.
    c->extSlot = 999999;
    DRAWcell(1001, 9, nullptr);
    ASSERT_NE(cap.prm, nullptr);
    EXPECT_EQ(cap.prm->field[0], 0);
    EXPECT_EQ(cap.prm->field[18], 0);
    // The routine may write to its record, so a bad slot must not be handed slot 0 itself;
    // otherwise these values would show up in later reads of it.
    cap.prm->field[0] = 55;
    cap.prm->field[1] = 55;
    EXPECT_EQ(DRAWextSlot(0)->field[0], 0);
    EXPECT_EQ(DRAWextSlot(0)->field[1], 0);
    // Effect 47 is the last entry; beyond it and below 0 the unscaled draw runs.
    c->effect = 48;
    DRAWcell(1001, 9, nullptr);
    EXPECT_EQ(cap.entry, 79);
    int before = cap.calls;
    // 31 + 49 would be 80, one past the table, so no recording entry may be called.
    c->effect = 49;
    DRAWcell(1001, 9, nullptr);
    c->effect = -5;
    DRAWcell(1001, 9, nullptr);
    EXPECT_EQ(cap.calls, before);
}

TEST_F(CellDraw, EffectWithoutRoutineDrawsTheSourceSizeAtTheCorner)
{
    activeDrawOpTable = DrawOpTable;
    fillPattern(5);
    fillSurf(1001, 0);
    CellRec* c = cell(1);
    c->drawMode = 0x10003;
    c->effect = 5;  // effect 4
    c->scaleX = c->scaleY = 2.0f;
    c->originX = 10;
    c->originY = 10;
    DRAWcell(1001, 1, nullptr);
    // Destination corner (180, 130); size of the source rectangle, unscaled.
    EXPECT_EQ(px(1001, 180, 130), 0xFF000000u | 20u << 8 | 10u);
    EXPECT_EQ(px(1001, 279, 179), 0xFF000000u | 69u << 8 | 109u);
    EXPECT_EQ(px(1001, 280, 179), 0u);
    EXPECT_EQ(px(1001, 279, 180), 0u);
    // Mirrored: the reversed source rectangle draws nothing.
    fillSurf(1001, 0);
    c->scaleX = -2.0f;
    DRAWcell(1001, 1, nullptr);
    // Every seventh pixel is enough, as a stray 100 by 50 block would cover many of them.
    for (int y = 0; y < 600; y += 7)
        for (int x = 0; x < 800; x += 7)
            ASSERT_EQ(px(1001, x, y), 0u);
}

// Script values at the ends of the 32-bit range (CAlpha and CTone take any
// number): the weights and tone values must not overflow, and the cell draws
// as the clamped values give it.
TEST_F(CellDraw, ExtremeAlphaAndToneDrawLikeTheirClampedValues)
{
    activeDrawOpTable = DrawOpTable;
    fillPattern(5);
    const uint32_t under = 0x11223344;
    // The source pixel under the test point is 0xFF00140A.
    struct {
        const char* what;
        int mode;
        int32_t alpha, tone;
        uint32_t want;
    } cases[] = {
        {"blend at the most negative alpha", 1, INT32_MIN, 255, under},
        {"tone at the most negative value", 0, 255, INT32_MIN, 0xFF000000u},
        {"both", 1, INT32_MIN, INT32_MIN, under},
        {"blend at the largest alpha is a copy", 1, INT32_MAX, INT32_MIN, 0xFF000000u},
        {"add at the largest alpha", 2, INT32_MAX, INT32_MIN, 0xFF223344u},
        {"subtract at the largest alpha and tone", 3, INT32_MAX, INT32_MAX, 0x00221F3Au},
    };
    for (auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Needed for each case, because the blended result depends on what lies underneath.
        fillSurf(1001, under);
        CellRec* c = cell(1);
        c->alphaMode = k.mode;
        c->alpha = k.alpha;
        c->tone = k.tone;
        DRAWcell(1001, 1, nullptr);
        EXPECT_EQ(px(1001, 200, 150), k.want) << std::hex << px(1001, 200, 150);
        // Column 300 is the first one right of the 100-pixel-wide cell at 200.
        EXPECT_EQ(px(1001, 300, 150), under) << "outside the cell";
    }
}
