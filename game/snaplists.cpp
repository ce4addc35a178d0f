/*
 * Keeps the lists that decide which surfaces and cells a page snapshot saves and which ones a
 * restore does not free. Each command takes its argument from the cursor before it asks the replay
 * guard, then edits its list or leaves it alone. Places hold the number plus 1, so 0 is a free
 * place that a later addition can fill.
 */
#include "game/snaplists.h"
#include <cstdint>
#include "base/picture.h"
#include "game/snapshot.h"

namespace {

int32_t argInt(ArgCursor* c)
{
    // -1 stands if the call stores nothing; the reset commands take it as the whole list.
    int32_t v = -1;
    SCRgetIntArg(c, &v);
    return v;
}

// Entries hold a number + 1: the largest number has no entry, and a list
// neither takes it nor finds it.
bool hasEntry(int32_t n)
{
    return n != INT32_MAX;
}

void add(SnapListRec& l, int32_t n)
{
    if (!hasEntry(n))
        return;
    // A full list drops the number without notice, and a number already listed takes a second
    // place.
    for (int i = 0; i < SNAP_LIST_ENTRIES; i++)
        if (l.entry[i] == 0) {
            l.entry[i] = n + 1;
            l.count++;
            return;
        }
}

void remove(SnapListRec& l, int32_t n)
{
    if (!hasEntry(n))
        return;
    // The loop runs on after a match because the same number may be listed twice.
    for (int i = 0; i < SNAP_LIST_ENTRIES; i++)
        if (l.entry[i] != 0 && (n == -1 || l.entry[i] == n + 1)) {
            l.entry[i] = 0;
            l.count--;
        }
}

}  // namespace

void PAGEcmdISurfSet(ArgCursor* c)
{
    const int32_t s = argInt(c);
    if (SCRreplayGuard() || !hasEntry(s))
        return;
    for (int i = 0; i < SAVELIST_ENTRIES; i++)
        if (SurfSaveList.ids[i] == 0) {
            SurfSaveList.ids[i] = s + 1;
            surfSaveCount++;
            return;
        }
}

void PAGEcmdISurfReset(ArgCursor* c)
{
    const int32_t s = argInt(c);
    if (SCRreplayGuard() || !hasEntry(s))
        return;
    for (int i = 0; i < SAVELIST_ENTRIES; i++) {
        // Free places are passed over; for surface 4 only a place holding 5 is cleared, for -1
        // every used one.
        if (SurfSaveList.ids[i] == 0 || (s != -1 && SurfSaveList.ids[i] != s + 1))
            continue;
        SurfSaveList.ids[i] = 0;
        surfSaveCount--;
        // The layer state goes with the id, so a surface that takes this place later starts with
        // no layers.
        SurfSaveList.layerCount[i] = 0;
        SurfSaveList.registryIds[i][0] = 0;
        SurfSaveList.layers[i][0] = SurfLayerRec{{0, 0, 0, 0xFFFFFF, 0, 0}};
    }
}

void PAGEcmdISSurfSet(ArgCursor* c)
{
    const int32_t s = argInt(c);
    if (!SCRreplayGuard())
        add(SurfKeepList, s);
}

void PAGEcmdISSurfReset(ArgCursor* c)
{
    const int32_t s = argInt(c);
    if (!SCRreplayGuard())
        remove(SurfKeepList, s);
}

void PAGEcmdIChrSet(ArgCursor* c)
{
    const int32_t n = argInt(c);
    if (!SCRreplayGuard())
        add(CellSaveList, n);
}

void PAGEcmdISChrSet(ArgCursor* c)
{
    const int32_t n = argInt(c);
    if (!SCRreplayGuard())
        add(CellKeepList, n);
}

void PAGEcmdIChrReset(ArgCursor* c)
{
    const int32_t n = argInt(c);
    if (!SCRreplayGuard())
        remove(CellSaveList, n);
}

void PAGEcmdISChrReset(ArgCursor* c)
{
    const int32_t n = argInt(c);
    if (!SCRreplayGuard())
        remove(CellKeepList, n);
}
