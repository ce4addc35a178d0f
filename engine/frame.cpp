#include "engine/frame.h"
#include "base/display.h"
#include "engine/drawlist.h"
#include "base/ime.h"
#include "base/input.h"
#include "base/movie.h"
#include "base/pacing.h"
#include "base/picture.h"
#include "base/resolve.h"
#include "engine/shell.h"
#include "engine/spin.h"
#include "base/sound.h"
#include "base/surface.h"
#include "draw/drawop.h"
#include "game/globalstore.h"
#include "game/layer.h"
#include "game/menu.h"
#include "game/snapshot.h"
#include "game/sound.h"
#include "game/voice.h"
#include "plat/clock.h"
#include "plat/window.h"
#include "scene/autodb.h"
#include "script/cell.h"
#include "scene/chip.h"
#include "script/math.h"
#include "script/vm.h"
#include "game/page.h"

int32_t coolDown = 0;
int32_t prevAppActive = 0;
int32_t frameDrawn = 0;
int32_t stepFrames = 0;
int32_t drawPage = 0;

namespace {
constexpr double kPi = 3.14159265358979323846;
// The longest exit voice the stop waits for.
constexpr int EXIT_VOICE_MAX_MS = 30000;
}

int SYSstart(int restart)
{
    WinHandle window = AppState.window;
    // No sound device is no error: the game runs silent.
    dslSoundAvailable = DSLcreate(window, 0x800) ? 1 : 0;
    STRMinit();
    if (!DXGLinitDisplay(window, 800, 600, 32, AppState.fullScreen ? 0x304 : 0x300)) return 0;
    CHIPsetZoom(0.25);
    CHIPsetCamera(ChipVec3{0.0f, 0.0f, 0.0f}, 20.0f, ChipVec3{float(kPi / 6.0), float(kPi / 4.0), 0.0f});
    DRAWselectTable();
    PLATshowWindow(window, 1);
    SYSplaceWindow();
    INPinit(window);
    if (AppState.fullScreen) {
        // The picture fills the desktop centred, so its centre is the window's.
        int w = 0, h = 0;
        PLATgetClientSize(window, &w, &h);
        PLATsetCursorPos(window, w / 2, h / 2);
    } else {
        PLATsetCursorPos(window, 400, 300);
    }
    MOVinit();
    IMEattach(window);
    IMEclearRequests();
    IMEsetCompositionLimit(200);
    if (restart == 0) {
        CELLstartup();
        if (!SCRstartScript("_system.gks")) return 0;
        MATHseedRandom();
        MATHseedRandom2FromTime();
    }
    // The engine's own optional files: a game without them is no mistake.
    for (const char* name : {"cur.fbx", "SEcmove", "SEok", "SEcancel"})
        FILEquietMissing(name);
    DXGLloadSurf(998, "cur.fbx", 0, -1);
    DXGLloadSurf(999, "cur.fbx", 0, -1);
    DXGLcreateSurf(997, 800, 600, 0);
    SNDloadPcm("SEcmove", 31);
    SNDloadPcm("SEok", 30);
    SNDloadPcm("SEcancel", 29);
    PLATdiscardKeyPresses();
    return 1;
}

void SYSstop(int restart)
{
    SYSprobeAt(PROBE_STOP);
    // The loader works on the surfaces, the picture cache and the packs that
    // the stop and the exit free: it ends first, its load under way done,
    // and the records it replaced go with it.
    DXGLstopLoader();
    DXGLreapLoaded();
    if ((RegisterFile[23] & 0x10000) && SAVEupdateSnapshotThumb()) SAVEpushMemoryRing();
    // What changed since the last write of the global file is not lost.
    SAVEflushGlobalFile(1);
    int32_t c = exitVoiceChar;
    if (c != 0) {
        int32_t k = SAVEgetGlobalValue(27);
        if (k == 1) {
            if (c > 0) {
                k = -1;
            } else {
                k = -3;
                c = -c;
            }
        }
        SNDplayCharVoice(7, c, k);
    }
    if (restart == 0) CELLshutdown();
    IMEdetach();
    MOVcleanup();
    DXGLshutdownDisplay();
    PLATshowWindow(AppState.window, 0);
    // The exit voice is heard to its end after the screen has gone.
    // Bounded, so a looping or stuck voice cannot hold the process open.
    for (int waited = 0; c != 0 && SNDisVoicePlaying(7) && waited < EXIT_VOICE_MAX_MS; waited += 8) PLATsleep(8);
    STRMrelease();
    DSLrelease();
    INPrelease();
}

int SYSstepFrames(int n)
{
    FrameTimer local;
    SYSframeTimerBuild(&local);
    int32_t t0 = SYSclockMs(&local);
    // Surface records the loader thread replaced are freed here, on the
    // main thread, where no draw can still hold them.
    DXGLreapLoaded();
    IMEapplyRequests();
    // Buttons stay quiet while an input-method composition is being edited.
    if (IMEinputChanged()) INPclearLatches(1, 1, 0, 0);
    stepResults.logicFramesRun = 0;
    stepFrames = n;
    while (n > 0) {
        n--;
        SYSprobeAt(PROBE_LOGIC_FRAME);
        if (RegisterFile[10] == 1) {
            AppState.quitting = 1;
            PLATdestroyWindow(AppState.window);
            SYSframeTimerRelease();
            return 1;
        }
        if (!gameRunning) {
            SYSframeTimerRelease();
            return 1;
        }
        INPupdateFrame();
        SYSprobeAt(PROBE_INPUT);
        if ((AppState.appActive && !prevAppActive) || AppState.altEnterCoolDown) {
            coolDown = 1000 / framePacing.period;
            AppState.altEnterCoolDown = 0;
        }
        if (coolDown > 0) {
            INPclearLatches(1, 1, 0, 0);
            coolDown--;
        }
        prevAppActive = AppState.appActive;
        if (displayLost) {
            SYSrestartDisplay();
            drawAll = 1;
            displayLost = 0;
            INPclearLatches(1, 1, 0, 0);
        }
        int layers = LAYERupdate();
        SYSprobeAt(PROBE_LAYERS);
        if (!(layers & 1)) {
            int ended = SCRrunFrame();
            SYSprobeAt(PROBE_SCRIPTS);
            if (ended) {
                AppState.quitting = 1;
                PLATdestroyWindow(AppState.window);
                SYSframeTimerRelease();
                return 1;
            }
            MENUupdateFrame();
            SYSprobeAt(PROBE_MENUS);
            CHIPupdateAll();
            SYSprobeAt(PROBE_CHIPS);
            ADBupdate(1, -1);
            SYSprobeAt(PROBE_AUTODB);
        }
        stepResults.logicFramesRun++;
        frameDrawn = 0;
        if (stopLogicFrames) {
            stopLogicFrames = 0;
            break;
        }
    }
    // Changes reach the disk once a second at most, however many pages a
    // skip marks read in between.
    SAVEflushGlobalFile(0);
    stepResults.logicMs = SYSclockMs(&local) - t0;
    if (!gameRunning) {
        SYSframeTimerRelease();
        return 1;
    }
    // While skipping, a step whose page end asked for no draw shows nothing:
    // what changed waits for the next drawn frame.
    if (PAGEtakeSkipDrawOmit()) {
        stepResults.drawMs = 0;
        SYSframeTimerRelease();
        return 0;
    }
    SYSprobeAt(PROBE_DRAW);
    drawPage = 0;
    // The cells draw on the page as the program left it, under no movie
    // window; where a window has gone, everything is drawn again.
    MOVliftWindows();
    const int gone = MOVwindowGone();
    drawAll = drawAll | gone;
    SYSlistDrawCells();
    SYSsortDrawCells();
    drawAll = drawAll | MOVpumpEvents();
    // The cells were listed while a window held the screen, so not at all.
    // Where the pump has just ended its movie they are listed again, every
    // one: this frame shows the page as the program draws it now, not as it
    // was kept under the window.
    if (!gone && MOVwindowGone()) {
        drawAll = 1;
        SYSlistDrawCells();
        SYSsortDrawCells();
    }
    int full = SYSdrawNormalCells();
    // A pass cut to what changed presents only that.
    const int cut = full && passRectCount >= 0;
    dirtyCount = 0;
    for (int i = 0; cut && i < passRectCount; i++)
        SYSaddDirtyRect(passRects[i]);
    int drawn = SYSdrawOverlayCells(full ? 0x80000000u : 0u);
    drawn = drawn | SYSdrawSoftCursor(uint32_t(drawn) | (full ? 0x80000000u : 0u));
    SYSclearCellChanged();
    stepResults.drawMs = SYSclockMs(&local) - stepResults.logicMs - t0;
    if (full && !cut) {
        DXGLpresent(drawPage, nullptr, 1);
        SYSprobeAt(PROBE_PRESENT);
    } else if (drawn || cut) {
        if (dirtyCount > 0) DXGLpresent(drawPage, dirtyRects, dirtyCount > 16 ? 16 : dirtyCount);
        else DXGLpresent(drawPage, nullptr, 1);
        SYSprobeAt(PROBE_PRESENT);
    } else if (MOVwindowShown() || MOVwindowGone()) {
        // The cells rest while a movie window plays; the window still moves
        // on, and one that has gone leaves the page to be shown again.
        DXGLpresent(drawPage, nullptr, 1);
        SYSprobeAt(PROBE_PRESENT);
    }
    if (full)
        SYSpassPresented();
    frameDrawn = 1;
    drawAll = 0;
    SYSframeTimerRelease();
    return 0;
}

void SYSpacingStep()
{
    int32_t now = SYSclockMs(&frameTimer);
    int fast = (PageModeWord & PageModeSkip) && RegisterFile[150] == 0;
    PacingTurn t = SYSpacingDecide(&framePacing, now, fast, &stepResults);
    if (t.frames < 0) {
        if (t.sleepMs > 0) PLATsleep(uint32_t(t.sleepMs));
        // The fake clock moves only when slept on. On the real one the last
        // millisecond before the frame is slept too: spinning through it
        // (the event queue read each turn) cost more than all else of an idle game.
        else PLATsleep(PLATfakeClockOn() ? 0 : 1);
        return;
    }
    SYSstepBegins();
    SYSstepFrames(t.frames);
    SYSstepEnds();
    SYSprobeAt(PROBE_STEP_DONE);
}
