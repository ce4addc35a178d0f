/*
 * Puts the engine's shared state back to its start-up values in one pass: threads and devices stop
 * first, then the tables they used are emptied, and surfaces, caches, packs, paths and volumes
 * follow.
 */
#include "base/reset.h"
#include <cstring>
#include "base/app.h"
#include "base/cursor.h"
#include "base/display.h"
#include "base/dsl.h"
#include "base/file.h"
#include "base/ime.h"
#include "base/input.h"
#include "base/movie.h"
#include "base/pacing.h"
#include "base/pack.h"
#include "base/piccache.h"
#include "base/picture.h"
#include "base/resolve.h"
#include "base/scramble.h"
#include "base/sound.h"
#include "base/stream.h"
#include "base/surface.h"

void BASEreset()
{
    // Services that own threads or devices stop before their tables clear.
    DXGLstopLoader();
    // Runs after the stop, when the loader thread can no longer replace another surface record.
    DXGLreapLoaded();
    STRMrelease();
    DSLrelease();
    MOVcleanup();
    INPresetState();
    INPresetCursor();
    IMEreset();
    // Stopping the loader leaves untaken requests queued, so they are dropped here; the two
    // counters below must agree with the emptied table.
    for (PendingLoadRec& r : PendingLoadTable) {
        r.flags = 0;
        std::memset(r.name, 0, sizeof r.name);
        r.step = 0;
    }
    loaderPermits = 0;
    loaderPendingCount = 0;
    for (int i = 0; i < SURF_COUNT; i++)
        DXGLfreeSurf(i);
    surfPageIndex = 0;
    surfSaveSuppress = 0;
    // Wiped after the frees, so nothing they change in the list survives.
    std::memset(&SurfSaveList, 0, sizeof SurfSaveList);
    DXGLsetCacheBudget(0, 0, 0, 0, 0);
    DXGLresetDisplayState();
    FPKfreeAll();
    ScrambleState = ScrambleStateRec{SCRAMBLE_MODE_VALUE, ScrambleConstants.defaultKey, SCRAMBLE_MODE_TEXT, 0};
    FileError = 0;
    FileOpenInfo = FileOpenInfoRec{};
    FILEresetNotes();
    SYSresetPacingState();
    AppState = AppStateRec{};
    gameRunning = 0;
    sysUnicode = 0;
    programFolderW[0] = 0;
    programFolderA[0] = 0;
    altFolderW[0] = 0;
    altFolderA[0] = 0;
    sysCleanupDone = 0;
    movieClosingFlag = 0;
    SNDseMaster[0] = SNDseMaster[1] = 100;
    SNDbgmMaster[0] = SNDbgmMaster[1] = 100;
}
