#include "game/moviecmd.h"
#include "base/movie.h"

void SNDcmdMovieS(ArgCursor* c)
{
    int32_t sub = 0, slot = 0, a[7] = {0, 0, 0, 0, 0, 0, 0};
    char name[MOV_NAME] = "";
    SCRgetIntArg(c, &sub);
    SCRgetIntArg(c, &slot);
    SCRgetStringArg(c, name, sizeof name);
    for (int32_t& v : a) SCRgetIntArg(c, &v);
    if (SCRreplayGuard()) return;
    // Slots come from scripts: outside the table nothing happens; -1 stands
    // for every slot where the movie layer takes it.
    const bool one = slot >= 0 && slot < MOV_SLOTS;
    const bool all = slot == -1;
    const int32_t loop = a[6];
    // Passed on as the extra streams' opacity; a loop of 0 gives no quotient.
    const float inverse = loop != 0 ? 1.0f / float(loop) : 1.0f;
    switch (sub) {
    case 0:
        if (one) MOVopenA(slot, name, a[0], a[1], a[2], a[3], a[4], uint32_t(a[5]), loop, inverse, -1, -1);
        break;
    case 1:
        if (one || all) {
            MOVstop(slot);
            MOVclose(slot);
        }
        break;
    case 2:
        if (one) MOVsetRect(slot, a[0], a[1], a[2], a[3], a[4], a[5]);
        break;
    case 3:
        if (one) MOVsetLoop(slot, a[0]);
        break;
    case 4:
        if (one || all) MOVpause(slot, a[0]);
        break;
    case 16:
        if (one) MOVopenW(slot, name, a[0], a[1], a[2], a[3], a[4], uint32_t(a[5]), loop, inverse);
        break;
    case 32:
        if (one) MOVrun(slot, -1, -1);
        break;
    case 128:
        if (one) SCRsetReg(a[0], MovieSlotTable[slot].active);
        break;
    case 129:
        if (one) SCRsetReg(a[0], MovieSlotTable[slot].loop);
        break;
    case 130:
        if (one) SCRsetReg(a[0], MovieSlotTable[slot].paused);
        break;
    default:
        break;
    }
}
