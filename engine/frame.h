// System start, system stop and the frame step.
#pragma once
#include <cstdint>
#include "game/pagetable.h"
#include "plat/testbackend.h"

// Frame-step words.
extern int32_t coolDown;        // logic frames left in the input cool-down
extern int32_t prevAppActive;   // activation as the previous logic frame saw it
// stopLogicFrames (game/pagetable.h): set by the page end, no more logic frames this step
extern int32_t frameDrawn;      // 0 after a logic frame, 1 after a drawn frame
extern int32_t stepFrames;      // the frame count of the current step
extern int32_t drawPage;        // the display page drawn and presented (always 0)

// Brings every service up once the window exists; 0 when the display or
// (restart 0) the system script cannot be set up.
int SYSstart(int restart);
// Takes the services down; restart 0 also shuts the script side down.
void SYSstop(int restart);
// Runs n logic frames and one drawn frame; 1 when it ended the program or
// found painting stopped, 0 after a drawn frame.
int SYSstepFrames(int n);
// The pacing step of the main loop: reads the clock, then sleeps or runs SYSstepFrames.
void SYSpacingStep();

// Fixed points of the start, the stop and the frame step, told to the test
// backend's probe (the headless runner and the tests watch the order with it).
enum ProbeStage {
    PROBE_LOGIC_FRAME, // start of a logic frame, before the game-end check
    PROBE_INPUT,       // after the input update
    PROBE_LAYERS,      // after the pop-up layers
    PROBE_SCRIPTS,     // after the script slice
    PROBE_MENUS,       // after the menu processor
    PROBE_CHIPS,       // after the chips
    PROBE_AUTODB,      // after the AutoDB sequencer
    PROBE_DRAW,        // start of the drawn frame
    PROBE_PRESENT,     // the drawn frame presented something
    PROBE_STEP_DONE,   // the main loop's frame step returned
    PROBE_STOP,        // start of the system stop
};
inline void SYSprobeAt(int stage)
{
    if (PlatTestBackend* t = PLATtestBackend(); t && t->probe)
        t->probe(stage);
}
