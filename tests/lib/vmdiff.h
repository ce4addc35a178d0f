// The machine's modes against each other over a whole test program: with
// SORANO_VM_DIFF set, the program runs its tests four times (repeat it with
// --gtest_repeat=4): twice with the cell loop alone, then with the
// statement records by threaded dispatch and by switch. After every
// SCRrunStatements a digest of the registers, the stack, the running task's
// record and locals and the jump globals is kept, and the runs with records
// must give the first run's digests in the same order. A test whose second
// run with the cell loop already differs (state that outlives a test, such
// as handles counted on from the last run) cannot be compared and is listed.
#pragma once

// Installs the listener when SORANO_VM_DIFF is set.
void TESTinstallVmDiff();
// Whether a test ran a different number of slices than with the cell loop.
bool TESTvmDiffFailed();
