#include "game/snapshot.h"

// No page snapshot is taken yet, so there is never one to push.
int SAVEupdateSnapshotThumb() { return 0; }
void SAVEpushMemoryRing() {}
