// Choices: the option picked at each choice, kept in the page's history
// entry and, across plays, in the global store's chosen-option table, and
// the colour sets that tell options taken before from new ones.
#pragma once
#include <cstdint>
#include "script/handler.h"

// Colour sets of option text (text/msgwin.h activeColourSet).
enum : int32_t {
    CHOICE_COLOURS_NORMAL = 0,
    CHOICE_COLOURS_CHOSEN = 1,     // taken in some play before
    CHOICE_COLOURS_FLAGGED = 2,    // flagged by the script (mask bit 16 + n)
    CHOICE_COLOURS_REPLAY = 3,     // replayed text off and on the target page
    CHOICE_COLOURS_REPLAY_TARGET = 5,
    CHOICE_COLOURS_NOT_TAKEN = 4,  // replayed options not taken then, off and on it
    CHOICE_COLOURS_NOT_TAKEN_TARGET = 6,
};

// ISelStart(option n, window): the colour set for option n's text.
void PAGEcmdISelStart(ArgCursor* cursor);
// ISelEnd(): back to the normal text colours.
void PAGEcmdISelEnd(ArgCursor* cursor);
// ISelect(a, b): the choice point for the skip and auto modes.
void PAGEcmdISelect(ArgCursor* cursor);
// ISelSet(option n): records the pick in the history and the global store.
void PAGEcmdISelSet(ArgCursor* cursor);
// IGblSelSet(page id, op, value): edits a page's option mask (a read for
// any other op: register value = the mask).
void PAGEcmdIGblSelSet(ArgCursor* cursor);
// IGblSelDel(page id): frees the page's record.
void PAGEcmdIGblSelDel(ArgCursor* cursor);
