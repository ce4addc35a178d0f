// The event scheduler of the simulation part: groups, places and events
// defined by the scripts, five queues filled by a random selection pass,
// and the keyword EvtCtrl that drives them (and the map screen, evtmap.h).
#pragma once
#include <cstdint>
#include "script/handler.h"

enum : int {
    EVT_GROUP_MAX = 16,
    EVT_PLACE_MAX = 128,
    EVT_EVENT_MAX = 1024,
    EVT_QUEUES = 5,
    EVT_QUEUE_SLOTS = 16,
    EVT_QUEUE_FULL = 15,  // entries a queue holds at most
    EVT_GROUP_COUNTERS = 64,
    EVT_ROW_PAIRS = 16,
    EVT_NAME_BYTES = 32,  // 31 bytes and the NUL
    EVT_PLACE_VALUES = 12,
};

struct EvtGroupRec {
    uint32_t id;
    char name[EVT_NAME_BYTES];
    int32_t rows[2][EVT_ROW_PAIRS][2];  // (cell-table entry or jump back, duration)
};

struct EvtPlaceRec {
    uint32_t id;
    char name[EVT_NAME_BYTES];
    // 0-2 pin x, y, z; 3-4 grown picture x, y; 5 kept; 6-11 hit-map pairs.
    int32_t values[EVT_PLACE_VALUES];
};

struct EvtEventRec {
    char name[EVT_NAME_BYTES];
    int32_t id;
    int32_t eligibilityReg;
    int32_t queue;
    int32_t priority;
    int32_t placeId;
    int32_t groupId;
    int32_t maxPerGroup;
    int32_t initialTimer;
    int32_t extraValue;
    int32_t chance;
    int32_t pinBudget;
    int32_t weights[3];
};

struct EvtQueueRec {
    int32_t slots[EVT_QUEUE_SLOTS];  // event indices; past the count 0
    int32_t timers[EVT_QUEUE_SLOTS];
    int32_t count;
    int32_t groupCounters[EVT_GROUP_COUNTERS];
};

struct EvtTablesRec {
    EvtGroupRec groups[EVT_GROUP_MAX];
    int32_t groupCount;
    EvtPlaceRec places[EVT_PLACE_MAX];
    int32_t placeCount;
    EvtEventRec events[EVT_EVENT_MAX];
    int32_t eventCount;
};

extern EvtTablesRec EvtTables;
extern EvtQueueRec EvtQueues[EVT_QUEUES];

// The record of an index, or null past its table's count.
const EvtGroupRec* EVTgroup(int32_t index);
const EvtPlaceRec* EVTplace(int32_t index);
const EvtEventRec* EVTevent(int32_t index);
// Index of the first record with this id, -1 when none.
int32_t EVTfindGroup(int32_t id);
int32_t EVTfindPlace(int32_t id);

// The keyword: sub-command first, then its arguments.
void EVTcmdEvtCtrl(ArgCursor* cursor);

// The snapshot's queue and map blocks (game/snapshot.h SNAP_EVT_*).
void EVTtakeSnapshot(uint32_t* words);
// 1 when every saved word the restore uses is inside its table.
int EVTcheckSnapshot(const uint32_t* words);
void EVTrestoreSnapshot(const uint32_t* words);

// Start-up state: empty tables and queues, no map objects.
void EVTreset();
