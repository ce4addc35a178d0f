// The normal pass cut to the rectangles that changed, and drawn in bands of
// rows, against the same pass drawn whole cell after cell: random scenes,
// random changes, the page pixels compared.
#include <algorithm>
#include <random>
#include <string>
#include <string>
#include <vector>
#include "dtest.h"

namespace {
constexpr int PW = 160, PH = 120;

// One run of frames over a scene made from seed; returns the page after
// every frame and counts the frames the pass was cut.
struct SceneRun {
    std::vector<std::vector<uint32_t>> pages;
    std::vector<int> cutFrames;  // the rectangles of each frame's pass, -1 whole
    std::vector<SurfRect> lastRects;  // the cell drawer's last rectangle after each pass
    int cut = 0;
};

void picture(int id, int w, int h, std::mt19937& rng)
{
    DXGLcreateSurf(id, w, h, 0);
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            // Clear, opaque and partly clear pixels, and the key colour now and then.
            uint32_t a = rng() % 4 == 0 ? 0 : rng() % 3 == 0 ? 255 : rng() & 0xFF;
            uint32_t v = a << 24 | (rng() & 0xFFFFFF);
            px(id, x, y) = rng() % 16 == 0 ? 0xFF00FF00u : v;
        }
}

void randomCell(CellRec* c, std::mt19937& rng, int surf, int sw, int sh)
{
    c->srcSurf = surf;
    c->srcX = int(rng() % 8) - 2;
    c->srcY = int(rng() % 8) - 2;
    c->srcW = int(rng() % uint32_t(sw)) + 1;
    c->srcH = int(rng() % uint32_t(sh)) + 1;
    c->x = int(rng() % (PW + 40)) - 20;
    c->y = int(rng() % (PH + 40)) - 20;
    c->drawMode = rng() % 3 == 0 ? 0x10003u : 0x10001u;
    c->alphaMode = int(rng() % 4);
    c->alpha = int(rng() % 300);
    c->tone = rng() % 3 == 0 ? int(rng() % 256) : 255;
    c->toneColour = rng();
    c->colourKey = rng() % 4 == 0 ? 0xFF00FF00u : 0xFFFFFFu;
    c->priority = int(rng() % 4);
    c->clipIndex = int(rng() % 3);
    if (rng() % 6 == 0)
        c->scaleX = c->scaleY = rng() % 2 ? 1.5f : 0.75f;
    c->groupMask = rng() % 5 == 0 ? 0x2u : 0xFFFFFFFFu;
    c->redrawMask = rng() % 5 == 0 ? 0x2u : 0xFFFFFFFFu;
    c->shown = rng() % 8 != 0;
    c->changed = 1;
}

// cutOn 0 draws every pass whole, cell after cell; bandBytes sets the bands
// a pass that may be cut is drawn in.
SceneRun runScene(uint32_t seed, int cutOn, int bandBytes = PASS_BAND_BYTES)
{
    resetWorld();
    SYSresetDrawList();
    partialRedraw = cutOn;
    passBandBytes = bandBytes;
    lastDrawRect = SurfRect{};
    EXPECT_EQ(DXGLinitDisplay(nullptr, PW, PH, 32, 0x300), 1);
    std::mt19937 rng(seed);
    ClipRectTable.count = 3;
    ClipRectTable.rect[0] = {0, 0, 800, 600};
    ClipRectTable.rect[1] = {10, 5, PW - 20, PH - 8};
    ClipRectTable.rect[2] = {0, 30, PW, 90};
    picture(10, PW, PH, rng);
    picture(11, 50, 40, rng);
    picture(12, 30, 60, rng);
    // Most scenes lie on an opaque background; some do not, or cover it only in part.
    const int bgKind = int(rng() % 4);
    if (bgKind != 3) {
        CellRec* bg = CELLalloc(0);
        bg->srcSurf = 10;
        bg->srcW = bgKind == 2 ? PW / 2 : PW;
        bg->srcH = PH;
        bg->shown = 1;
        bg->changed = 1;
    }
    const int sprites = 2 + int(rng() % 7);
    for (int i = 0; i < sprites; i++) {
        int s = 11 + int(rng() % 2);
        randomCell(CELLalloc(1 + i), rng, s, SurfTable[s]->width, SurfTable[s]->height);
    }
    SceneRun run;
    for (int f = 0; f < 24; f++) {
        drawAll = f == 0 || rng() % 16 == 0;
        // Mostly one or two cells move a little; now and then one changes
        // its look, its picture or its clip, or the picture is redrawn.
        const int moves = rng() % 5 == 0 ? 0 : 1 + int(rng() % 2);
        for (int m = 0; m < moves; m++) {
            CellRec* c = CellTable[1 + int(rng() % uint32_t(sprites))];
            switch (rng() % 8) {
            case 0: c->alpha = int(rng() % 256); break;
            case 1: c->shown = !c->shown; break;
            case 2: c->srcSurf = c->srcSurf == 11 ? 12 : 11; break;
            case 3: c->clipIndex = int(rng() % 3); break;
            case 4: c->tone = int(rng() % 256); break;
            default:
                c->x += int(rng() % 9) - 4;
                c->y += int(rng() % 9) - 4;
                break;
            }
            // A change the script did not mark shows only with its group.
            c->changed = rng() % 6 != 0;
        }
        if (rng() % 12 == 0) {
            // The clip table moves under unchanged cells.
            ClipRectTable.rect[1].x1 = int(rng() % 30);
        }
        // Now and then a script draws on the page directly before the draw.
        if (rng() % 10 == 0) {
            const int x = int(rng() % PW), y = int(rng() % PH);
            if (rng() % 2) {
                const SurfRect one = {x, y, x + 1, y + 1};
                DXGLfillRect(SURF_PAGE0, &one, rng());
            } else {
                DXGLlockSurf(SURF_PAGE0, 1);
                px(SURF_PAGE0, x, y) = rng();
            }
        }
        SYSlistDrawCells();
        SYSsortDrawCells();
        const int full = SYSdrawNormalCells();
        if (passRectCount >= 0)
            run.cut++;
        run.cutFrames.push_back(passRectCount);
        run.lastRects.push_back(lastDrawRect);
        SYSclearCellChanged();
        drawAll = 0;
        // The frame step presents what was drawn (not always: the save
        // thumbnail draws a frame of its own), and now and then a cursor
        // alone is presented.
        if (rng() % 10 != 0) {
            DXGLpresent(0, nullptr, 1);
            if (full)
                SYSpassPresented();
        }
        std::vector<uint32_t> page(size_t(PW) * PH);
        for (int y = 0; y < PH; y++)
            for (int x = 0; x < PW; x++)
                page[size_t(y) * PW + x] = px(SURF_PAGE0, x, y);
        run.pages.push_back(std::move(page));
    }
    DXGLshutdownDisplay();
    partialRedraw = 1;
    passBandBytes = PASS_BAND_BYTES;
    return run;
}
}  // namespace

TEST_F(DisplayWorld, CutPassLeavesThePageAsTheWholePass)
{
    int cut = 0;
    for (uint32_t seed = 1; seed <= 120; seed++) {
        SCOPED_TRACE(seed);
        SceneRun whole = runScene(seed, 0);
        // Bands of one row, of a few rows and of the whole page.
        const int bands[3] = {1, PW * 4 * 7, PASS_BAND_BYTES};
        SceneRun part = runScene(seed, 1, bands[seed % 3]);
        EXPECT_EQ(whole.cut, 0) << "switched off, every pass is whole";
        ASSERT_EQ(whole.pages.size(), part.pages.size());
        for (size_t f = 0; f < whole.pages.size(); f++) {
            size_t diff = 0;
            for (size_t i = 0; i < whole.pages[f].size() && !diff; i++)
                if (whole.pages[f][i] != part.pages[f][i])
                    diff = i + 1;
            std::string cuts;
            for (size_t k = 0; k <= f; k++)
                cuts += " " + std::to_string(part.cutFrames[k]);
            ASSERT_EQ(diff, 0u) << "frame " << f << " first differs at x " << (diff - 1) % PW << " y "
                                << (diff - 1) / PW << "; passes cut to" << cuts;
            const SurfRect &lw = whole.lastRects[f], &lp = part.lastRects[f];
            ASSERT_TRUE(lw.x1 == lp.x1 && lw.y1 == lp.y1 && lw.x2 == lp.x2 && lw.y2 == lp.y2)
                << "frame " << f << ": the last cell's rectangle differs";
        }
        cut += part.cut;
    }
    // The test means something only if the cut pass ran often.
    EXPECT_GT(cut, 500);
}

// A moved sprite on an opaque background: only where it was and where it is
// is drawn again, and the present sends only that.
TEST_F(DisplayWorld, OneMovedSpriteRedrawsItsOldAndNewPlace)
{
    ASSERT_EQ(DXGLinitDisplay(nullptr, 800, 600, 32, 0x300), 1);
    DXGLcreateSurf(10, 800, 600, 0);
    fillPattern(10);
    DXGLcreateSurf(11, 20, 10, 0);
    fillSurf(11, 0x80FF0000u);
    CellRec* bg = CELLalloc(0);
    bg->srcSurf = 10;
    bg->srcW = 800;
    bg->srcH = 600;
    bg->shown = bg->changed = 1;
    CellRec* s = CELLalloc(1);
    s->srcSurf = 11;
    s->srcW = 20;
    s->srcH = 10;
    s->x = 100;
    s->y = 50;
    s->drawMode = 0x10001;
    s->shown = s->changed = 1;
    auto frame = [] {
        SYSlistDrawCells();
        SYSsortDrawCells();
        SYSdrawNormalCells();
        SYSclearCellChanged();
        drawAll = 0;
        DXGLpresent(0, nullptr, 1);
        SYSpassPresented();
    };
    drawAll = 1;
    frame();
    EXPECT_EQ(passRectCount, -1) << "the first pass is whole";
    s->x = 104;
    s->changed = 1;
    frame();
    ASSERT_EQ(passRectCount, 1);
    EXPECT_EQ(passRects[0].x1, 100);
    EXPECT_EQ(passRects[0].x2, 124);
    EXPECT_EQ(passRects[0].y1, 50);
    EXPECT_EQ(passRects[0].y2, 60);
    EXPECT_EQ(px(SURF_PAGE0, 102, 55), px(10, 102, 55)) << "the old place shows the background again";
    EXPECT_NE(px(SURF_PAGE0, 110, 55), px(10, 110, 55));
    // An overlay pass writes the page too: the next pass is whole.
    overlayCount = 1;
    SYSdrawOverlayCells(0x80000000u);
    overlayCount = 0;
    s->x = 108;
    s->changed = 1;
    frame();
    EXPECT_EQ(passRectCount, -1);
    // So is one after a direct draw on the page, which the whole pass covers.
    s->x = 112;
    s->changed = 1;
    frame();
    EXPECT_EQ(passRectCount, 1);
    SurfRect far = {600, 400, 610, 410};
    DXGLfillRect(SURF_PAGE0, &far, 0);
    s->x = 116;
    s->changed = 1;
    frame();
    EXPECT_EQ(passRectCount, -1);
    EXPECT_EQ(px(SURF_PAGE0, 605, 405), px(10, 605, 405));
    DXGLshutdownDisplay();
}

// The present copies only the pixels that differ from the primary: after it
// the primary must be what the plain copy of the box (or the page) gives.
TEST_F(DisplayWorld, PresentOfChangedPixelsMatchesThePlainCopy)
{
    ASSERT_EQ(DXGLinitDisplay(nullptr, PW, PH, 32, 0x300), 1);
    std::mt19937 rng(11);
    std::vector<uint32_t> want(size_t(PW) * PH, 0);
    for (int f = 0; f < 300; f++) {
        SCOPED_TRACE(f);
        // A few changed pixels, runs or blocks, at the edges too.
        for (int k = int(rng() % 4); k > 0; k--) {
            int x = int(rng() % PW), y = int(rng() % PH);
            int w = 1 + int(rng() % (rng() % 2 ? 3 : PW)), h = 1 + int(rng() % 20);
            for (int j = y; j < std::min(PH, y + h); j++)
                for (int i = x; i < std::min(PW, x + w); i++)
                    px(SURF_PAGE0, i, j) = rng();
        }
        SurfRect rects[3];
        const int n = int(rng() % 4);
        for (int i = 0; i < n; i++) {
            int x = int(rng() % (PW + 20)) - 10, y = int(rng() % (PH + 20)) - 10;
            rects[i] = {x, y, x + int(rng() % PW), y + int(rng() % PH)};
        }
        SurfRect box = n ? rects[0] : SurfRect{0, 0, PW, PH};
        for (int i = 1; i < n; i++)
            box = {std::min(box.x1, rects[i].x1), std::min(box.y1, rects[i].y1), std::max(box.x2, rects[i].x2),
                std::max(box.y2, rects[i].y2)};
        for (int y = std::max(box.y1, 0); y < std::min(box.y2, PH); y++)
            for (int x = std::max(box.x1, 0); x < std::min(box.x2, PW); x++)
                want[size_t(y) * PW + x] = px(SURF_PAGE0, x, y);
        DXGLpresent(0, n ? rects : nullptr, n);
        for (int y = 0; y < PH; y++)
            for (int x = 0; x < PW; x++)
                ASSERT_EQ(px(SURF_PRIMARY, x, y), want[size_t(y) * PW + x]) << x << "," << y;
    }
    DXGLshutdownDisplay();
}
