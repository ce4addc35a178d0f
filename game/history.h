// The page history and its replay: every page passed through, in order
// (PageHistory, kept by the snapshot), and the backlog's replay of a past
// page, run again from its page start with the replay guard up so that only
// its text is drawn.
#pragma once
#include <cstdint>
#include "script/handler.h"

// The history index being shown or replayed (not saved).
extern int32_t PageHistoryPos;

// The history index a replay is at: the entry replayed, moved on by each
// continued page the replay has run into. What reads an entry during a
// replay reads this one.
int64_t PAGEreplayEntry();

// Appends a page id to the history (the oldest pages make room at the end).
void PAGEappendHistory(uint32_t id);
// The page start's history step: a page of the running script already in
// the history is cut back first (from its newest entry to the next group
// start, that one included), then the page is appended.
void PAGEenterHistory(uint32_t id);
// Registry id of the running script: the first entry whose name starts with
// its file name up to and including the dot; 0 when none.
uint32_t PAGErunningScriptId();
// The page end of a replayed page: records its extent and voice, then goes
// on into the next continued page or returns to the replay's caller.
void PAGEreplayPageEnd();

// The history cursor back to its start.
void PAGEresetHistory();

// IHistReset(): the history empties.
void PAGEcmdIHistReset(ArgCursor* cursor);
// IHistCntGet(reg): register reg = the number of entries.
void PAGEcmdIHistCntGet(ArgCursor* cursor);
// IHistGet(index, reg page, reg flags): selects an entry for the replay.
void PAGEcmdIHistGet(ArgCursor* cursor);
// IHistRewind(page id): cuts the history back to before that page's last entry.
void PAGEcmdIHistRewind(ArgCursor* cursor);
// IHistChk(reg): register reg = 1 inside a replay, else 0.
void PAGEcmdIHistChk(ArgCursor* cursor);
// IMsgDisp(page, window, target = -1, flags = -1): replays a page.
void PAGEcmdIMsgDisp(ArgCursor* cursor);
