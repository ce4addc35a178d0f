// Operators and value functions: keyword handlers that read their operands
// as integers and push one value. The compiler folds constants with them.
#pragma once
#include "script/handler.h"

// Exact 32-bit integer semantics shared by the operators and the compiler.
int32_t SCRdiv(int32_t a, int32_t b);
int32_t SCRmod(int32_t a, int32_t b);

void SCRopPlus(ArgCursor* cursor);
void SCRopBitNot(ArgCursor* cursor);
void SCRopLogNot(ArgCursor* cursor);
void SCRopNegate(ArgCursor* cursor);
void SCRopLocalRef(ArgCursor* cursor);
void SCRopGlobalRef(ArgCursor* cursor);
void SCRopMul(ArgCursor* cursor);
void SCRopDiv(ArgCursor* cursor);
void SCRopMod(ArgCursor* cursor);
void SCRopAdd(ArgCursor* cursor);
void SCRopSub(ArgCursor* cursor);
void SCRopShl(ArgCursor* cursor);
void SCRopShr(ArgCursor* cursor);
void SCRopLe(ArgCursor* cursor);
void SCRopLt(ArgCursor* cursor);
void SCRopGe(ArgCursor* cursor);
void SCRopGt(ArgCursor* cursor);
void SCRopEq(ArgCursor* cursor);
void SCRopNe(ArgCursor* cursor);
void SCRopAnd(ArgCursor* cursor);
void SCRopXor(ArgCursor* cursor);
void SCRopOr(ArgCursor* cursor);
void SCRopLogAnd(ArgCursor* cursor);
void SCRopLogOr(ArgCursor* cursor);
void SCRopAssign(ArgCursor* cursor);
// The store of an assignment: v into the register or local that target
// names (as a float for the float kinds); other targets take nothing.
void SCRstoreTarget(const ScriptCell& target, int32_t v);

void SCRfnMouseX(ArgCursor* cursor);
void SCRfnMouseY(ArgCursor* cursor);
void SCRfnMouseBL(ArgCursor* cursor);
void SCRfnMouseBR(ArgCursor* cursor);
void SCRfnRandom(ArgCursor* cursor);
void SCRfnRandom2(ArgCursor* cursor);
void SCRfnAinBox(ArgCursor* cursor);
void SCRfnFileFlag(ArgCursor* cursor);
void SCRfnPadAll(ArgCursor* cursor);
void SCRfnBitMask(ArgCursor* cursor);
void SCRfnSinMul(ArgCursor* cursor);
void SCRfnCosMul(ArgCursor* cursor);
void SCRfnAng(ArgCursor* cursor);
void SCRfnDist(ArgCursor* cursor);
void SCRfnSqrt(ArgCursor* cursor);
void SCRfnBitShr(ArgCursor* cursor);

