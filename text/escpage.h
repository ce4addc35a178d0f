// Text escapes of the pen, lines, pages and waits: the text origin and the
// pen, line breaks, text from a register, the end of a message with its
// name plate, the page wait on the advance key, waits of n frames, the text
// speed, the wait icon's place and a cell moved with the window.
#pragma once
#include "script/handler.h"

// \xp(x, y): the text origin.
void MSGescXp(ArgCursor* cursor);
// \xi(col, x): where the following lines start.
void MSGescXi(ArgCursor* cursor);
// \x: the pen becomes the start of every following line (a hanging indent).
void MSGescX(ArgCursor* cursor);
// \v(x, y) and \va(x, y): the pen to the origin plus (x, y); \va counts
// from the face-less side's origin.
void MSGescV(ArgCursor* cursor);
void MSGescVa(ArgCursor* cursor);
// \n: new line, then the page's name plate where its kind allows one.
void MSGescN(ArgCursor* cursor);
// \$(text): a register's text or a string, lines broken at line feeds.
void MSGescDollar(ArgCursor* cursor);
// \p: waits for the advance key (or skip), hiding and holding for the
// message objects.
void MSGescP(ArgCursor* cursor);
// \e and \eh: end of message, the canvas cleared around the face; \ea
// clears the whole canvas. Pen and styles go back to the base.
void MSGescE(ArgCursor* cursor);
void MSGescEa(ArgCursor* cursor);
// \w and \r: runs shown whole, or typed.
void MSGescW(ArgCursor* cursor);
void MSGescCr(ArgCursor* cursor);
// \t(n) and \tk(n): wait n frames; \tk runs faster while OK or cancel is held.
void MSGescT(ArgCursor* cursor);
void MSGescTk(ArgCursor* cursor);
// \WaitPos(m, x, y): how the page-wait icon is placed.
void MSGescWaitPos(ArgCursor* cursor);
// \TextWait(n): the window's text speed; below 0 the page's read state picks it.
void MSGescTextWait(ArgCursor* cursor);
// \vw(cell, x, y, z): moves the cell there and the showing cell by as much.
void MSGescVw(ArgCursor* cursor);
