// Page snapshots: everything a page needs to resume, taken at every page
// start. The layout is also the body of the slot file, so its word offsets
// are a stored format.
#pragma once
#include <cstdint>

constexpr int SNAPSHOT_WORDS = 57113;

// The snapshot of the current page, filled by the page start.
extern uint32_t curPageSnapshot[SNAPSHOT_WORDS];

// The page start's snapshot step: fills curPageSnapshot as the page flags
// say. 1, or 0 when the previous snapshot is kept.
int SAVEtakeSnapshot(uint32_t pageFlags);
// 1 when every script the snapshot needs loads and every word a restore
// indexes is within its bounds; a snapshot that fails is a bad file.
int SAVEcheckSnapshot(const uint32_t* words);
// Rebuilds the live state from a snapshot; 0, with play unchanged, when
// the check fails.
int SAVErestoreSnapshot(const uint32_t* words);

// Renders the save-screen thumbnail into the current page snapshot; 0 when none exists.
int SAVEupdateSnapshotThumb();
// Pushes the current snapshot onto the memory ring (game/ring.cpp): the
// new entry, or -1 when the ring refuses it.
int SAVEpushMemoryRing();
