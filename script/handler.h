// What a keyword's run-time handler sees: the script cell, the argument
// cursor over the operand stack, the status word, and the argument functions.
#pragma once
#include <cstdint>

struct ScriptCell {
    uint8_t flags;
    uint8_t argc;
    uint16_t kind;
    uint32_t value;
};
static_assert(sizeof(ScriptCell) == 8, "a script cell is 8 bytes");

struct ArgCursor {
    int8_t next;
    int8_t count;
    uint16_t kind;
    uint32_t value;
};
static_assert(sizeof(ArgCursor) == 8, "an argument cursor is 8 bytes");

enum : uint32_t {
    HS_YIELD = 0x01,
    HS_TASK_END = 0x40,
    HS_FATAL = 0x80,
    HS_JUMP = 0x100,
    HS_REPEAT = 0x200,
};

using KeywordHandler = void (*)(ArgCursor* cursor);

extern uint32_t handlerStatus;

ArgCursor* SCRgetIntArg(ArgCursor* cursor, int32_t* out);
ArgCursor* SCRgetStringArg(ArgCursor* cursor, char* out);
ArgCursor* SCRgetRawArg(ArgCursor* cursor, ScriptCell* out);
ArgCursor* SCRpushInt(ArgCursor* cursor, int32_t value);
ArgCursor* SCRpushGlobalRef(ArgCursor* cursor, int32_t n);
ArgCursor* SCRpushLocalRef(ArgCursor* cursor, int32_t n);
