// Page snapshots and the memory ring: what the system stop asks of them.
#pragma once

// Renders the save-screen thumbnail into the current page snapshot; 0 when none exists.
int SAVEupdateSnapshotThumb();
// Pushes the current snapshot onto the memory ring.
void SAVEpushMemoryRing();
