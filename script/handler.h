// What a keyword's run-time handler sees: the script cell, the argument
// cursor over the operand stack, the status word, and the argument functions.
#pragma once
#include <cstddef>
#include <cstdint>

struct ScriptCell {
    uint8_t flags;
    uint8_t argc;
    uint16_t kind;
    uint32_t value;
};
static_assert(sizeof(ScriptCell) == 8, "a script cell is 8 bytes");

// Cell flags.
enum : uint8_t {
    CELL_FLAG_POOL = 0x1,    // value is a string-pool offset (-1 = none)
    CELL_FLAG_SOURCE = 0x8,  // value is an offset into the source text
};

// Kinds of operand cells; kinds below 0x8000 are keyword indexes.
enum : uint16_t {
    OPK_INT = 0x8000,
    OPK_FLOAT = 0x8001,
    OPK_STRING = 0x8002,
    OPK_REG = 0x8010,
    OPK_REG_FLOAT = 0x8011,
    OPK_REG_TEXT = 0x8012,
    OPK_PLACEHOLDER = 0x8020,  // the compiler's own; in an image it reads as nothing
    OPK_LOCAL = 0x8110,
    OPK_LOCAL_FLOAT = 0x8111,
    OPK_LOCAL_TEXT = 0x8112,
};

// next and count are unsigned bytes: a keyword takes up to SCR_ARGS_MAX
// arguments, its left operands included.
enum : int { SCR_ARGS_MAX = 255 };
struct ArgCursor {
    uint8_t next;
    uint8_t count;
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
    HS_WAIT = HS_REPEAT | HS_YIELD,
    HS_ENDS_LOOP = 0xFD,  // any of these ends the statement loop
};

using KeywordHandler = void (*)(ArgCursor* cursor);

extern uint32_t handlerStatus;

enum : int {
    OPERAND_STACK_SIZE = 256,
    REG_COUNT = 5000,
    TASK_COUNT = 1501,
    TASK_MAIN = 1500,
    TASK_LOCAL_COUNT = 64,
};

struct OperandStackRec {
    ScriptCell cell[OPERAND_STACK_SIZE];
    int32_t count;
};
// The virtual machine's operand stack.
extern OperandStackRec OperandStack;
// The stack the argument functions work on: the VM's, or the compiler's own
// while it folds constants.
extern OperandStackRec* SCRargStack;

extern int32_t RegisterFile[REG_COUNT];
extern int32_t TaskLocals[TASK_COUNT][TASK_LOCAL_COUNT];
extern int32_t curTaskId;

inline int32_t SCRtruncFloatBits(uint32_t bits)
{
    float f;
    __builtin_memcpy(&f, &bits, 4);
    // Out-of-range floats give the integer "indefinite" value, as the x87 did.
    if (!(f > -2147483649.0f && f < 2147483648.0f))
        return INT32_MIN;
    return static_cast<int32_t>(f);
}

#define SCR_INLINE inline __attribute__((always_inline))

// The integer that a numeric cell stands for; 0 when it stands for none.
SCR_INLINE int SCRcellInt(const ScriptCell& c, int32_t* out)
{
    // Constants and registers first: nearly every operand is one of them.
    if (c.kind == OPK_INT) {
        *out = static_cast<int32_t>(c.value);
        return 1;
    }
    if (c.kind == OPK_REG) {
        if (c.value >= REG_COUNT) return 0;
        *out = RegisterFile[c.value];
        return 1;
    }
    switch (c.kind) {
    case OPK_FLOAT: *out = SCRtruncFloatBits(c.value); return 1;
    case OPK_REG_FLOAT:
        if (c.value >= REG_COUNT) return 0;
        *out = SCRtruncFloatBits(static_cast<uint32_t>(RegisterFile[c.value]));
        return 1;
    case OPK_LOCAL:
        if (c.value >= TASK_LOCAL_COUNT || curTaskId < 0 || curTaskId >= TASK_COUNT) return 0;
        *out = TaskLocals[curTaskId][c.value];
        return 1;
    case OPK_LOCAL_FLOAT:
        if (c.value >= TASK_LOCAL_COUNT || curTaskId < 0 || curTaskId >= TASK_COUNT) return 0;
        *out = SCRtruncFloatBits(static_cast<uint32_t>(TaskLocals[curTaskId][c.value]));
        return 1;
    default: return 0;
    }
}

// The cell of the next argument without taking it; null past the last
// argument. An argument that would lie past the stack's end (the handler
// pushed before it read) reads as a cell of no kind.
SCR_INLINE const ScriptCell* SCRpeekArg(const ArgCursor* cursor)
{
    static constexpr ScriptCell none{0, 0, OPK_PLACEHOLDER, 0};
    if (cursor->next >= cursor->count)
        return nullptr;
    const uint32_t at = uint32_t(SCRargStack->count) + cursor->next;
    return at < OPERAND_STACK_SIZE ? &SCRargStack->cell[at] : &none;
}
// Takes the next argument: its cell as SCRpeekArg gives it, the cursor past it.
SCR_INLINE const ScriptCell* SCRtakeArg(ArgCursor* cursor)
{
    const ScriptCell* c = SCRpeekArg(cursor);
    if (c)
        cursor->next++;
    return c;
}

// Reads the next argument as an integer; past the last argument nothing changes.
SCR_INLINE ArgCursor* SCRgetIntArg(ArgCursor* cursor, int32_t* out)
{
    const ScriptCell* c = SCRtakeArg(cursor);
    int32_t v;
    if (c && SCRcellInt(*c, &v) && out)
        *out = v;
    return cursor;
}

// Copies the next argument as it stands (assignment targets, references).
SCR_INLINE ArgCursor* SCRgetRawArg(ArgCursor* cursor, ScriptCell* out)
{
    const ScriptCell* c = SCRtakeArg(cursor);
    if (c && out)
        *out = *c;
    return cursor;
}

// Reads the next argument as a string into out, which holds outSize bytes:
// a string constant, or the text kept in the registers from the register
// that a number names. A longer text is cut at a character boundary.
ArgCursor* SCRgetStringArg(ArgCursor* cursor, char* out, size_t outSize);

SCR_INLINE ArgCursor* SCRpushCell(ArgCursor* cursor, uint16_t kind, uint32_t value)
{
    OperandStackRec* s = SCRargStack;
    if (s->count < OPERAND_STACK_SIZE) {
        // One 8-byte store: the next reader takes the cell whole.
        const uint64_t v = uint64_t(kind) << 16 | uint64_t(value) << 32;
        __builtin_memcpy(&s->cell[s->count++], &v, sizeof(v));
    }
    return cursor;
}
inline ArgCursor* SCRpushInt(ArgCursor* cursor, int32_t value)
{
    return SCRpushCell(cursor, OPK_INT, static_cast<uint32_t>(value));
}
inline ArgCursor* SCRpushGlobalRef(ArgCursor* cursor, int32_t n)
{
    return SCRpushCell(cursor, OPK_REG, static_cast<uint32_t>(n));
}
inline ArgCursor* SCRpushLocalRef(ArgCursor* cursor, int32_t n)
{
    return SCRpushCell(cursor, OPK_LOCAL, static_cast<uint32_t>(n));
}

// Nonzero while a page is replayed from the history and the running task is
// the replayed one: handlers with visible or timed effects then only read.
int SCRreplayGuard();

// Writes v into register n when n is a register number.
inline void SCRsetReg(int32_t n, int32_t v)
{
    if (n >= 0 && n < REG_COUNT)
        RegisterFile[n] = v;
}
