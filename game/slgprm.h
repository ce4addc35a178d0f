// Parameter records of the simulation part: texts, conditions, a chance
// formula and effects, evaluated against game state that the scripts keep
// in registers they name first.
#pragma once
#include <cstdint>
#include "script/handler.h"

enum : int {
    SLG_RECORD_MAX = 1024,
    SLG_NAME_SIZE = 64,
    SLG_TEXT1_SIZE = 256,
    SLG_TEXT_SIZE = 1024,
    SLG_ROW_COUNT = 8,
};

struct SlgParamRec {
    int32_t id;
    int32_t subId;
    char name[SLG_NAME_SIZE];
    char text1[SLG_TEXT1_SIZE];
    char text2[SLG_TEXT_SIZE];
    char text3[SLG_TEXT_SIZE];
    // 0 class mask, 1 flags, 2 required condition bits, 3 forbidden
    // condition bits, 4 type mask, 5 fixed kind, 6 location.
    int32_t cond[7];
    int32_t extra[8];
    int32_t needDone[8];
    int32_t needBits[8];
    int32_t weights[8];
    // 0 lowest sum, 1 chance offset, 2 highest sum, 3 highest chance.
    int32_t range[4];
    int32_t dateFrom;  // (year * 12 + month) * 30 + day
    int32_t minLow[8];
    int32_t minHigh[8];
    int32_t dateTo;  // same encoding, exclusive
    int32_t maxLow[8];
    int32_t maxHigh[8];
    int32_t effectLow[8];
    int32_t effectHigh[8];  // value 7 is the cost (money delta)
};

struct SlgParamTableRec {
    SlgParamRec rec[SLG_RECORD_MAX];
    int32_t count;
};
extern SlgParamTableRec slgParams;

// Register numbers the scripts hand over (0 = none).
extern int32_t slgRegA[8];
extern int32_t slgRegB[8];
extern int32_t slgSlotRow[SLG_ROW_COUNT][8];

// Fail mask of record r for type bit t and kind *kind; *kind becomes the
// record's resolved kind. 0x10000000 for an index outside the table.
uint32_t SLGtestRecord(int32_t r, int32_t t, int32_t* kind);
// Writes the result block of slot (row 0-7) for record r; nothing for a bad
// slot or record.
void SLGwriteResults(int32_t slot, int32_t r, int32_t kind, uint32_t mask, int32_t roll);

// Run-time handler of the keyword SLGPrmCtrl.
void SLGcmdSLGPrmCtrl(ArgCursor* cursor);

// Empties the table and forgets every register number.
void SLGreset();
