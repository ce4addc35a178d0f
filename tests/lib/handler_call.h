// Calls one command handler directly, as the machine does after it has
// pushed the statement's arguments.
#pragma once
#include <cstdint>
#include <vector>
#include "script/vm.h"

// Puts the integers on the operand stack and calls h with a cursor over
// them (keyword kw); handlerStatus starts clear.
inline void TESTcallHandler(KeywordHandler h, const std::vector<int32_t>& args, uint16_t kw = 0)
{
    SCRargStack = &OperandStack;
    OperandStack.count = 0;
    for (int32_t v : args)
        OperandStack.cell[OperandStack.count++] = ScriptCell{0, 0, OPK_INT, uint32_t(v)};
    OperandStack.count = 0;
    ArgCursor c{0, uint8_t(args.size()), kw, 0};
    handlerStatus = 0;
    h(&c);
}
