// Text escapes that change how the following text of the current window
// looks: colour numbers, outlines, colour tables and sizes with their metrics.
#pragma once
#include <cstdint>
#include "script/handler.h"

// Character and face number of the page's last \Face(; MsgFace works on
// them as one two-word record.
struct PageFaceRec {
    int32_t faceChar;
    int32_t faceNumber;
};
static_assert(sizeof(PageFaceRec) == 8, "PageFaceRec is two words");
extern PageFaceRec pageFace;

// The character whose name colours \md takes: faceChar when nonzero, else
// faceNumber.
int32_t MSGplateChar();

// Every global of the style escapes back to its start-up value.
void MSGresetStyle();

void MSGescShadow(ArgCursor* cursor);
void MSGescShadowR(ArgCursor* cursor);
void MSGescFontCol(ArgCursor* cursor);
void MSGescEfc(ArgCursor* cursor);
void MSGescEfcR(ArgCursor* cursor);
void MSGescCol(ArgCursor* cursor);
void MSGescColS(ArgCursor* cursor);
void MSGescColF(ArgCursor* cursor);
void MSGescDifTbl(ArgCursor* cursor);
void MSGescDifCur(ArgCursor* cursor);
// The size family: current main (\ms) and ruby (\msr) style, base style and
// the current one from it (\md, \mdr), colour and size from the table (\m, \mr).
void MSGescMsr(ArgCursor* cursor);
void MSGescMs(ArgCursor* cursor);
void MSGescMdr(ArgCursor* cursor);
void MSGescMd(ArgCursor* cursor);
void MSGescMr(ArgCursor* cursor);
void MSGescM(ArgCursor* cursor);
