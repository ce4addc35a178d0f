// Stop signals: SIGINT and SIGTERM as the game sees them. The first one is
// noted for the main loop, which ends the game as a close request, and ends
// a message box that is up; the second ends the process from the handler,
// since a script loop that never yields would otherwise keep the first one
// waiting forever.
#pragma once

// Installs the handlers (SDL then leaves the two signals alone). The second
// signal ends the process with 128 plus the signal's number.
void PLATcatchStopSignals();
// Stop signals received since the handlers were installed.
int PLATstopSignalCount();
// A write past the file-size limit then fails with an error instead of
// ending the process, so that the writer can keep the old file and say so.
void PLATignoreFileSizeSignal();
// Takes the stop signals that have come: 1 when there was one.
int PLATtakeStopSignal();
// Around a window-system call that waits for the server's answer (a
// window mapped, unmapped, made viewable): a stop signal that comes while
// it waits ends the process at once, as the second one does, since the main
// loop would never see it. Begins returns 0, and the call is not to be
// made, when a stop signal is already waiting for the main loop.
int PLATwindowSystemWaitBegins();
void PLATwindowSystemWaitEnds();
