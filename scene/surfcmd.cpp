/*
 * Carries out the script commands that act on numbered surfaces. Handlers read their arguments in
 * script order into locals preset with defaults, and those that test SCRreplayGuard do so after
 * reading and before changing anything. Loads and erasures also update the picture-name table, so
 * names follow the surfaces, and answers go back to the script through SCRsetReg. Cell tables span
 * several statements: CellTSet resets the shared builder and calls a label, CellI statements there
 * append entries, and a CellI of zero width or height installs the table and returns.
 */
#include "scene/surfcmd.h"
#include "draw/surfcopy.h"
#include <strings.h>
#include <algorithm>
#include <cstdlib>
#include <cstring>
#include "base/file.h"
#include "base/loader.h"
#include "base/piccache.h"
#include "base/picture.h"
#include "base/resolve.h"
#include "scene/surfnames.h"
#include "script/flow.h"
#include "script/image.h"

// Starts zeroed, so the first realloc on its null entries pointer allocates a block. There is one
// builder for all scripts: starting another definition discards the entries counted so far.
CellTableBuilderRec CellTableBuilder;

namespace {
// SCRgetStringArg is told this size for every file-name buffer, so a buffer given to fileArg must
// have at least this many bytes.
constexpr int kNameSize = 260;
constexpr uint32_t kNoKey = 0xFFFFFF;
// A definition longer than any sprite sheet is cut here.
constexpr int32_t kBuilderMax = 65535;

// Wider test than scriptSurf, for commands that read, draw on or set modes of a surface without
// freeing or replacing it.
bool inTable(int32_t s) { return s >= 0 && s < SURF_COUNT; }
// Commands that free or replace a surface keep to the scripts' own numbers.
bool scriptSurf(int32_t s) { return DXGLisScriptSurf(s); }

// Clamps a 64-bit result to the int32_t range, so a huge script value stops at the limit instead
// of wrapping.
int32_t sat(int64_t v)
{
    return int32_t(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

SurfRect rectOf(int32_t x, int32_t y, int32_t w, int32_t h)
{
    // The sums are made in 64 bits because signed 32-bit overflow is undefined: x = 2147483647
    // with w = 10 gives a right edge of 2147483647, not a negative one.
    return {x, y, sat(int64_t(x) + w), sat(int64_t(y) + h)};
}

// Reads a file-name argument with its separators normalised.
void fileArg(ArgCursor* c, char* out)
{
    SCRgetStringArg(c, out, kNameSize);
    SCRnormalizePath(out);
}

// The name slot for a picture added over surface s: the slot of the layer
// just recorded when s is listed, else slot 0.
int addedSlot(int32_t s)
{
    int idx = DXGLsaveListIndex(s);
    if (idx < 0)
        return 0;
    // Layer counts start at 1 and slots at 0: three recorded layers give slot 2, and a count of
    // zero falls back to slot 0.
    int slot = SurfSaveList.layerCount[idx] - 1;
    return slot < 0 ? 0 : slot;
}

void freeScriptSurf(int32_t s)
{
    DXGLfreeSurf(s);
    SURFclearNameEntry(s);
}
}  // namespace

void SURFcmdSInit(ArgCursor*)
{
    if (SCRreplayGuard())
        return;
    // The guard object lives until the function returns, so it covers both the freeing loop and
    // the clearing of the names.
    DXGLloaderPauseGuard pause;
    for (int s = 0; s <= 993; s++)
        DXGLfreeSurf(s);
    SURFclearAllNames();
}

void SURFcmdSMake(ArgCursor* c)
{
    int32_t s = -1, w = 0, h = 0, kind = 0;
    SCRgetIntArg(c, &s);
    SCRgetIntArg(c, &w);
    SCRgetIntArg(c, &h);
    SCRgetIntArg(c, &kind);
    if (SCRreplayGuard() || !scriptSurf(s))
        return;
    // Kind 0 means no flags, 1 and 2 both mean 0x800, and any other value is passed on as the flag
    // word itself, so 4 gives flags 4.
    const int flags = kind == 0 ? 0 : (kind == 1 || kind == 2) ? 0x800 : kind;
    DXGLloaderPauseGuard pause;
    DXGLcreateSurf(s, w, h, flags);
    // A newly made surface holds no picture, so names left from its earlier content must go.
    SURFclearNameEntry(s);
}

void SURFcmdLoadPic(ArgCursor* c)
{
    int32_t s = -1, flags = 0, step = 256;
    char file[kNameSize] = "";
    SCRgetIntArg(c, &s);
    fileArg(c, file);
    SCRgetIntArg(c, &flags);
    SCRgetIntArg(c, &step);
    if (SCRreplayGuard() || !scriptSurf(s))
        return;
    DXGLloadSurf(s, file, flags, step);
    // The base picture's name belongs in slot 0; pictures added later take their slot from
    // addedSlot.
    SURFsetNameSlot(s, 0, file);
}

void SURFcmdLoadPicAdd(ArgCursor* c)
{
    int32_t s = -1, x = 0, y = 0, key = int32_t(kNoKey), flags = 0, step = 256;
    char file[kNameSize] = "";
    SCRgetIntArg(c, &s);
    SCRgetIntArg(c, &x);
    SCRgetIntArg(c, &y);
    fileArg(c, file);
    SCRgetIntArg(c, &key);
    SCRgetIntArg(c, &flags);
    SCRgetIntArg(c, &step);
    if (SCRreplayGuard() || !scriptSurf(s))
        return;
    DXGLaddPic(s, x, y, file, flags, key, step);
    // Must follow DXGLaddPic, since addedSlot reads the layer count as it stands after the
    // addition. A slot past the last one is ignored by SURFsetNameSlot.
    SURFsetNameSlot(s, addedSlot(s), file);
}

void SURFcmdLoadPicAddA(ArgCursor* c)
{
    int32_t ct = -1, at = -1, x = 0, y = 0, flags = 0, step = 256;
    char colour[kNameSize] = "", alpha[kNameSize] = "";
    SCRgetIntArg(c, &ct);
    SCRgetIntArg(c, &at);
    SCRgetIntArg(c, &x);
    SCRgetIntArg(c, &y);
    fileArg(c, colour);
    fileArg(c, alpha);
    SCRgetIntArg(c, &flags);
    SCRgetIntArg(c, &step);
    // Both surfaces must be script surfaces, otherwise neither picture is added.
    if (SCRreplayGuard() || !scriptSurf(ct) || !scriptSurf(at))
        return;
    DXGLaddPicPair(ct, at, x, y, colour, alpha, flags, step);
    SURFsetNameSlot(ct, addedSlot(ct), colour);
    SURFsetNameSlot(at, addedSlot(at), alpha);
}

void SURFcmdSErase(ArgCursor* c)
{
    int32_t s = -1;
    SCRgetIntArg(c, &s);
    if (SCRreplayGuard())
        return;
    DXGLloaderPauseGuard pause;
    // A negative number erases every script surface. As s starts at -1, this is also the result
    // when no number is read.
    if (s < 0) {
        for (int i = 0; i <= SURF_SCRIPT_LAST; i++)
            freeScriptSurf(i);
    } else if (scriptSurf(s)) {
        freeScriptSurf(s);
    }
}

void SURFcmdSChk(ArgCursor* c)
{
    int32_t reg = -1, s = -1;
    char file[kNameSize] = "";
    SCRgetIntArg(c, &reg);
    SCRgetIntArg(c, &s);
    fileArg(c, file);
    const bool withFile = file[0] != 0;
    if (SCRreplayGuard() || reg < 0)
        return;
    // Finished loads are collected first, so that the flags and the pending test below describe
    // the current state.
    DXGLreapLoaded();
    const SurfRec* r = inTable(s) ? DXGLgetSurf(s) : nullptr;
    // A picture still queued for the slot is not there yet, whatever the slot holds.
    if (!r || ((r->flags & SURF_LOAD_ASYNC) && !(r->flags & (SURF_LOAD_DONE | SURF_LOAD_FAILED))) ||
        DXGLloadPending(s)) {
        SCRsetReg(reg, 0);
        return;
    }
    // Without a file name the question is only whether the surface is there, so the answer is 1 at
    // this point.
    if (!withFile) {
        SCRsetReg(reg, 1);
        return;
    }
    // Both names resolved as pictures, compared without regard to case.
    char mine[FILE_PATH_A], theirs[FILE_PATH_A];
    uint32_t info = 0;
    // One byte longer than the record's field, because a name that fills the field has no
    // terminator of its own.
    char name[sizeof r->name + 1];
    std::memcpy(name, r->name, sizeof r->name);
    name[sizeof r->name] = 0;
    // A name that cannot be resolved ends the chain early, and the answer is then 0.
    const bool same = FILEresolvePath(mine, sizeof mine, &info, name, "Graph", RESOLVE_REQ_DEFAULT) &&
        FILEresolvePath(theirs, sizeof theirs, &info, file, "Graph", RESOLVE_REQ_DEFAULT) &&
        strcasecmp(mine, theirs) == 0;
    SCRsetReg(reg, same ? 1 : 0);
}

void SURFcmdSAsyncCtrl(ArgCursor* c)
{
    int32_t cmd = 0;
    SCRgetIntArg(c, &cmd);
    if (cmd == 1) {
        int32_t n = 0;
        SCRgetIntArg(c, &n);
        if (SCRreplayGuard())
            return;
        // A negative n permits as many loads as are pending at this moment: -1 with five pending
        // stores 5. The store comes before the wake-up so that the loader finds the new number.
        loaderPermits.store(n >= 0 ? n : loaderPendingCount.load());
        DXGLwakeLoader();
    } else if (cmd == 2) {
        int32_t reg = -1, s = -1;
        SCRgetIntArg(c, &reg);
        SCRgetIntArg(c, &s);
        if (SCRreplayGuard())
            return;
        DXGLreapLoaded();
        const SurfRec* r = scriptSurf(s) ? DXGLgetSurf(s) : nullptr;
        // True only for an asynchronous load that has ended, whether it succeeded or failed. A
        // surface without SURF_LOAD_ASYNC gives 0 here, while SChk without a file can give 1 for
        // it.
        const bool done = r && (r->flags & SURF_LOAD_ASYNC) && (r->flags & (SURF_LOAD_DONE | SURF_LOAD_FAILED)) &&
            !DXGLloadPending(s);
        SCRsetReg(reg, done ? 1 : 0);
    }
}

void SURFcmdSSize(ArgCursor* c)
{
    int32_t s = -1, regW = -1, regH = -1;
    SCRgetIntArg(c, &s);
    SCRgetIntArg(c, &regW);
    SCRgetIntArg(c, &regH);
    if (SCRreplayGuard() || !inTable(s))
        return;
    const SurfRec* r = DXGLgetSurf(s);
    // An empty slot reports 0 by 0, but a number outside the table leaves both registers as they
    // were.
    SCRsetReg(regW, r ? r->width : 0);
    SCRsetReg(regH, r ? r->height : 0);
}

void SURFcmdSMode(ArgCursor* c)
{
    int32_t s = -1, v = 0, op = 1;
    SCRgetIntArg(c, &s);
    SCRgetIntArg(c, &v);
    SCRgetIntArg(c, &op);
    SurfRec* r = inTable(s) ? DXGLgetSurf(s) : nullptr;
    if (!r)
        return;
    // With modeWord 5 and v 3, op 0 clears bits and leaves 4, op 2 toggles them to 6, and the
    // default sets them to 7. For op -1, v is the number of the register that receives the word.
    switch (op) {
    case 0: r->modeWord &= ~uint32_t(v); break;
    case 2: r->modeWord ^= uint32_t(v); break;
    case -1: SCRsetReg(v, int32_t(r->modeWord)); break;
    default: r->modeWord |= uint32_t(v); break;
    }
}

void SURFcmdSCashCtrl(ArgCursor* c)
{
    int32_t reg = -1, cmd = -1;
    SCRgetIntArg(c, &reg);
    SCRgetIntArg(c, &cmd);
    if (cmd == 0) {
        int32_t p[5];
        // The current settings serve as defaults, so an argument that is not read keeps its
        // present value.
        std::memcpy(p, PicCacheState.prm, sizeof p);
        for (int32_t& v : p)
            SCRgetIntArg(c, &v);
        DXGLsetCacheBudget(p[0], p[1], p[2], p[3], p[4]);
        SCRsetReg(reg, 1);
    } else if (cmd == 256) {
        int32_t k = -1;
        SCRgetIntArg(c, &k);
        int32_t v = reg;
        if (k >= 0 && k <= 4)
            v = PicCacheState.prm[k];
        else if (k == 256)
            v = PicCacheState.budget;
        else if (k == 257)
            v = PicCacheState.bytesInUse;
        SCRsetReg(reg, v);
    } else if (cmd == 65535) {
        DXGLclearCache();
        SCRsetReg(reg, 1);
    }
}

void SURFcmdSFillR(ArgCursor* c)
{
    int32_t s = -1, x = 0, y = 0, w = 0, h = 0, colour = 0;
    SCRgetIntArg(c, &s);
    SCRgetIntArg(c, &x);
    SCRgetIntArg(c, &y);
    SCRgetIntArg(c, &w);
    SCRgetIntArg(c, &h);
    SCRgetIntArg(c, &colour);
    if (SCRreplayGuard() || !inTable(s))
        return;
    // The size is taken from the surface that DXGLmapPage yields, while DXGLfillRect below
    // receives the script's own number.
    const SurfRec* r = DXGLgetSurf(DXGLmapPage(s));
    if (!r)
        return;
    // A negative width reaches to the right edge: on a surface 800 wide, x = 100 gives w = 700.
    // Height works the same way towards the bottom.
    if (w < 0)
        w = sat(int64_t(r->width) - x);
    if (h < 0)
        h = sat(int64_t(r->height) - y);
    SurfRect f = rectOf(x, y, w, h);
    DXGLfillRect(s, &f, uint32_t(colour));
}

void SURFcmdSCopy(ArgCursor* c)
{
    int32_t dst = -1, src = -1;
    SCRgetIntArg(c, &dst);
    SCRgetIntArg(c, &src);
    if (SCRreplayGuard() || !inTable(dst) || !inTable(src))
        return;
    const SurfRec* d = DXGLgetSurf(DXGLmapPage(dst));
    const SurfRec* s = DXGLgetSurf(DXGLmapPage(src));
    if (!d || !s)
        return;
    // One rectangle serves both sides, so nothing is scaled: 640x480 onto 800x600 copies 640x480
    // at the top left corner.
    SurfRect r = {0, 0, std::min(s->width, d->width), std::min(s->height, d->height)};
    DRAWcopySurf(src, &r, dst, &r, kNoKey);
}

void SURFcmdSCopyR(ArgCursor* c)
{
    int32_t dst = -1, dx = 0, dy = 0, src = -1, sx = 0, sy = 0, w = 0, h = 0;
    SCRgetIntArg(c, &dst);
    SCRgetIntArg(c, &dx);
    SCRgetIntArg(c, &dy);
    SCRgetIntArg(c, &src);
    SCRgetIntArg(c, &sx);
    SCRgetIntArg(c, &sy);
    SCRgetIntArg(c, &w);
    SCRgetIntArg(c, &h);
    if (SCRreplayGuard() || !inTable(dst) || !inTable(src))
        return;
    SurfRect sr = rectOf(sx, sy, w, h), dr = rectOf(dx, dy, w, h);
    DRAWcopyRect(src, &sr, dst, &dr, kNoKey);
}

void SURFcmdSCopyRL(ArgCursor* c)
{
    int32_t dst = -1, db = 0, dx = 0, dy = 0, src = -1, sb = 0, sx = 0, sy = 0, w = 0, h = 0;
    SCRgetIntArg(c, &dst);
    SCRgetIntArg(c, &db);
    SCRgetIntArg(c, &dx);
    SCRgetIntArg(c, &dy);
    SCRgetIntArg(c, &src);
    SCRgetIntArg(c, &sb);
    SCRgetIntArg(c, &sx);
    SCRgetIntArg(c, &sy);
    SCRgetIntArg(c, &w);
    SCRgetIntArg(c, &h);
    if (SCRreplayGuard() || !inTable(dst) || !inTable(src) || db < 0 || db > 3 || sb < 0 || sb > 3)
        return;
    SurfRec* d = DXGLgetSurf(DXGLmapPage(dst));
    const SurfRec* s = DXGLgetSurf(DXGLmapPage(src));
    // The byte numbers must also exist in the actual pixel formats: byte 3 passes the range test
    // above but is refused for three-byte pixels.
    if (!d || !s || !d->pixels || !s->pixels || db >= d->bytesPerPixel || sb >= s->bytesPerPixel)
        return;
    SurfRect sr = rectOf(sx, sy, w, h), dr = rectOf(dx, dy, w, h);
    const SurfRect sBounds = {0, 0, s->width, s->height}, dBounds = {0, 0, d->width, d->height};
    // The two rectangles are first clipped as a pair, then with the source bounds on sr, then with
    // the destination bounds on dr. A false result at any stage ends the command before a surface
    // is locked.
    if (!DXGLclipRects(&sr, &dr, nullptr) || !DXGLclipRects(&dr, &sr, &sBounds) ||
        !DXGLclipRects(&sr, &dr, &dBounds))
        return;
    // Taking the smaller extent keeps the loops inside both rectangles should clipping leave them
    // unequal.
    const int64_t cw = std::min<int64_t>(int64_t(dr.x2) - dr.x1, int64_t(sr.x2) - sr.x1);
    const int64_t ch = std::min<int64_t>(int64_t(dr.y2) - dr.y1, int64_t(sr.y2) - sr.y1);
    uint8_t* dp = DXGLlockSurfRec(d, 1);
    const uint8_t* sp = DXGLlockSurfRecRead(const_cast<SurfRec*>(s));
    for (int64_t y = 0; y < ch; y++) {
        // With pitch 3200, four bytes per pixel, x1 = 10, y1 = 2 and db = 3, the first byte is at
        // 6400 + 40 + 3 = 6443.
        uint8_t* drow = dp + (dr.y1 + y) * d->pitch + int64_t(dr.x1) * d->bytesPerPixel + db;
        const uint8_t* srow = sp + (sr.y1 + y) * s->pitch + int64_t(sr.x1) * s->bytesPerPixel + sb;
        // Each side steps by its own pixel size, so the formats may differ; the other bytes of the
        // destination pixels stay untouched.
        for (int64_t x = 0; x < cw; x++)
            drow[x * d->bytesPerPixel] = srow[x * s->bytesPerPixel];
    }
}

void SURFcmdCellTSet(ArgCursor* c)
{
    int32_t s = -1;
    SCRgetIntArg(c, &s);
    CellTableBuilder.target = s;
    // Only the count is reset; a block left in entries stays and is resized by the next CellI.
    CellTableBuilder.count = 0;
    // The label is called exactly as Call calls it.
    SCRcmdCall(c);
}

void SURFcmdCellI(ArgCursor* c)
{
    SurfCellRec e = {0, 0, 0, 0, 0, 0};
    SCRgetIntArg(c, &e.x);
    SCRgetIntArg(c, &e.y);
    SCRgetIntArg(c, &e.width);
    SCRgetIntArg(c, &e.height);
    SCRgetIntArg(c, &e.originX);
    SCRgetIntArg(c, &e.originY);
    CellTableBuilderRec& b = CellTableBuilder;
    if (b.count < 0)
        b.count = 0;
    // The fields start at zero, so a CellI without arguments also ends the table.
    const bool end = e.width == 0 || e.height == 0;
    // Entries beyond the limit are dropped, but the end entry still passes, so a full table can be
    // closed and the script can return.
    if (!end && b.count >= kBuilderMax)
        return;
    // Makes room for one record beyond count, used by the new entry or by the end entry: with two
    // stored, three are allocated.
    void* grown = std::realloc(b.entries, size_t(b.count + 1) * sizeof(SurfCellRec));
    if (!grown)
        return;
    b.entries = static_cast<SurfCellRec*>(grown);
    if (!end) {
        b.entries[b.count++] = e;
        return;
    }
    // The end entry; an empty definition keeps the surface's old table.
    b.entries[b.count] = SurfCellRec{0, 0, 0, 0, 0, 0};
    if (b.count > 0)
        DXGLsetCellTable(b.target, b.entries, 1);
    std::free(b.entries);
    // The null pointer makes the next definition allocate a new block instead of resizing the
    // freed one.
    b.entries = nullptr;
    b.count = 0;
    // Back after the CellTSet statement, exactly as Return goes back.
    SCRcmdReturn(c);
}

void SURFcmdCellTReset(ArgCursor* c)
{
    int32_t s = -1;
    SCRgetIntArg(c, &s);
    if (SCRreplayGuard())
        return;
    DXGLfreeCellTable(s);
}
