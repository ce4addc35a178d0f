// Pages: the page table that places each page in its script, and the page
// start and page end that bracket a page's text.
#pragma once
#include <cstdint>
#include "game/history.h"
#include "game/snapshot.h"
#include "script/handler.h"

enum : int {
    PAGE_COUNT = 40000,
    PAGE_INFO_FILE_SIZE = 8 + 3 * 4 * PAGE_COUNT,
};

// Page flags.
enum : uint32_t {
    PageFlagContinued = 0x1,  // goes on the text of the page before
    PageFlagGroupStart = 0x2,  // a history cut-back stops here
    PageFlagWaitIcon = 0xF00,  // wait-icon kind of the message window
    PageFlagNoSnapshot = 0x10000,
    PageFlagNoHistory = 0x20000,
    PageFlagCategories = 0xFF000000,
};

// Fixed layout: three tables indexed by page number, zero at start.
struct PageInfoRec {
    uint32_t scriptId[PAGE_COUNT];  // registry id of the script holding the page
    uint32_t position[PAGE_COUNT];  // byte offset of its IPageStart's first operand cell
    uint32_t flags[PAGE_COUNT];
};
static_assert(sizeof(PageInfoRec) == PAGE_INFO_FILE_SIZE - 8, "the file holds the three tables");
extern PageInfoRec PageInfo;

// The page history is the snapshot's (game/snapshot.h): PageHistory; its
// steps are game/history.h's.

// Page state.
extern uint32_t curPageId;  // curPageKind << 28 | page number; 0xFFFFFFFF when no page is open
extern uint32_t curPageFlags;  // the open page's table flags with extraPageFlags
extern int32_t prevPageRead;
extern int32_t pageResumeOffset;  // of the page's IPageStart from its script's code start
extern int32_t autoWaitClock;  // ms since the page start, counted by the auto wait

// Where IQSaveCtrl sends a page start of the asked categories.
struct CategoryCallRec {
    char file[260];
    char label[256];
};
extern CategoryCallRec categoryCall;

// Set by a finished page end: the frame step runs no more logic frames.
extern int32_t stopLogicFrames;
// The page end's thinning of drawn frames while skipping: the countdown,
// the request it raised, and whether a page end ran in this frame step.
extern int32_t skipDrawCountdown;
extern int32_t skipDrawRequest;
extern int32_t skipPageEndRan;

// Reads the page table from ScrBin "PageInfo", or rebuilds it from the
// registered scripts when the file is missing or of another size. 1.
int PAGEloadPageInfo();
// Rebuilds the table from the registered scripts. 1.
int PAGErebuildPageInfo();
// Code address (1 + cell index) of page's IPageStart in the loaded script of
// slotId, storing the page's flags when asked; 0 when the page is outside
// the table or its position is not the start of an IPageStart in that script.
uint32_t PAGEscriptPos(int32_t slotId, int32_t page, uint32_t* flags);
// The page's table flags; 0 for a number outside the table.
uint32_t PAGEtableFlags(int32_t page);
// Loads the script the table names for page and finds its IPageStart
// there: 1 with the script's slot and the code address, else 0.
int PAGEfindPageStart(int32_t page, int32_t* slotId, uint32_t* addr);
// The frame step's decision after its logic frames: 1 when the drawn frame
// is left out (a page end ran while skipping and raised no draw request).
// Clears what the page ends of this step noted.
int PAGEtakeSkipDrawOmit();

// Every global above back to its start-up value.
void PAGEresetPages();

void PAGEcmdIPageInit(ArgCursor* cursor);
void PAGEcmdIPageReset(ArgCursor* cursor);
void PAGEcmdIPageStart(ArgCursor* cursor);
void PAGEcmdIPageEnd(ArgCursor* cursor);
