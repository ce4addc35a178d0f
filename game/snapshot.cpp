#include "game/snapshot.h"

uint32_t curPageSnapshot[SNAPSHOT_WORDS];

// No page snapshot is taken yet, so there is never one to push or restore.
int SAVEtakeSnapshot(uint32_t) { return 0; }
int SAVEcheckSnapshot(const uint32_t*) { return 0; }
int SAVErestoreSnapshot(const uint32_t*) { return 0; }
int SAVEupdateSnapshotThumb() { return 0; }
