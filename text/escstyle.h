// Text escapes that change how the following text of the current window
// looks: colour numbers, outlines, colour tables and sizes with their metrics.
#pragma once
#include <cstdint>
#include "script/handler.h"

// The character whose name colours \md takes: faceChar when nonzero, else
// faceNumber.
int32_t MSGplateChar();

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
