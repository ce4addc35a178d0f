/*
 * Clears two tables directly and leaves the rest of the scene's state to three module resets.
 */
#include "scene/reset.h"
#include <cstring>
#include "scene/autodb.h"
#include "scene/chip.h"
#include "scene/snap.h"
#include "scene/surfcmd.h"
#include "scene/surfnames.h"

void SCENEreset()
{
    CellTableBuilder = CellTableBuilderRec{};
    std::memset(SurfNameTable, 0, sizeof SurfNameTable);
    ADBreset();
    SNAPreset();
    CHIPreset();
}
