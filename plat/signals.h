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
