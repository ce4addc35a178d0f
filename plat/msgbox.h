// Platform message box: an SDL box with the buttons of a Windows box type.
// Headless runs (the dummy video driver, or an answer set by a test or the
// runner) get the set answer at once, so nothing waits for a person.
// A box on a desktop is a process of its own: it ends with the game however
// the game ends; a stop signal ends it as its safe button would, and after
// one (the game is ending) no box waits.
#pragma once
#include <cstdint>
#include "plat/window.h"

// Shows a modal box; text and caption in Shift-JIS, type and result as the
// shell's MB_ and ID values. Returns the button chosen.
int PLATmessageBox(WinHandle owner, const char* text, const char* caption, uint32_t type);

// The answer headless boxes give; 0 clears it (each box then answers with its
// safe button: Cancel, No or Abort where it has one, else OK). A set answer
// that is not one of the box's buttons is answered with that safe button too.
void PLATsetMessageBoxAnswer(int answer);
// Forces the headless answer even with a real display (tests, runner).
void PLATsetMessageBoxHeadless(int on);
// Ends the box that is up, if any (async-signal-safe: the stop signal's
// handler calls it); the box answers with its safe button.
void PLATendMessageBox();
// Boxes shown so far and the text (UTF-8) of the last one (tests, runner).
int PLATmessageBoxCount();
const char* PLATlastMessageBoxText();
