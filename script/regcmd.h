// Register commands, the formatter and the field operations many commands share.
#pragma once
#include <cstddef>
#include <cstdint>
#include "script/handler.h"

// Field operation codes: d := d op s.
enum : uint32_t {
    FOP_SET = 0x00, FOP_OR = 0x01, FOP_ANDNOT = 0x02, FOP_AND = 0x03, FOP_XOR = 0x04,
    FOP_ADD = 0x10, FOP_SUB = 0x11, FOP_MUL = 0x12, FOP_DIV = 0x13, FOP_MOD = 0x14,
    FOP_MUL32 = 0x22, FOP_UDIV = 0x23, FOP_SIGN = 0x80,
    FOP_EQ0 = 0xF0, FOP_NE0 = 0xF1, FOP_GT0 = 0xF2, FOP_GE0 = 0xF3, FOP_LT0 = 0xF4, FOP_LE0 = 0xF5,
};
// Where the callers differ.
enum : uint32_t {
    FOP_WITH_SIGN = 0x1,    // 0x80 stores the sign of s (else it is no operation)
    FOP_UDIV_SIGNED = 0x2,  // 0x23 divides signed, like 0x13
    FOP_DIV0_KEEP = 0x4,    // a zero divisor leaves d unchanged (else d := 0)
};
// Applies the code to *d; 1 when it is an operation of the set, 0 when d
// stays unchanged (compare codes and unknown codes: the caller's "read").
int SCRfieldOp(int32_t* d, int32_t s, uint32_t code, uint32_t options);
// The compare codes 0xF0-0xF5 on s: 1 or 0; -1 for any other code.
int SCRfieldTest(int32_t s, uint32_t code);

// Copies the bytes of a data file (folder key "Dat") from offset on into
// dest: at most maxBytes when maxBytes > 0, else the whole file, and never
// more than destSize. 0 when the file cannot be read (dest unchanged).
int SCRloadRegisterFile(void* dest, int32_t maxBytes, const char* file, int32_t offset, uint32_t destSize);

// One value for the formatter: what it stands for as a number (%c %d %i %u
// %x %X) and as a text (%s). A value without the form its conversion asks
// for is used up and shows nothing. The text is textLen bytes of Shift-JIS.
struct SCRformatValue {
    int32_t hasNumber;
    int32_t number;
    int32_t hasText;
    const char* text;
    size_t textLen;
};
// Values a script statement hands the formatter at most.
enum : int { SCR_FORMAT_VALUES = 16 };

// Our wsprintf subset: %[-][#][0][width][.precision] with c d i u x X s,
// "%%" for one percent sign. Each conversion takes the next value; a piece
// (a conversion and the text up to the next '%') whose conversion is
// unknown goes whole without taking a value, and so does one without a
// value left or of the wrong form. Writes at most cap - 1 bytes and a NUL
// into out; returns the length.
size_t SCRformat(char* out, size_t cap, const char* format, const SCRformatValue* values, int count);
// The formatter value of a script operand: a numeric kind gives its integer
// and the text kept in the registers from the register it names (to the end
// of register 4,999), a string constant its text; texts cut to maxLen bytes
// at a character boundary.
SCRformatValue SCRformatCellValue(const ScriptCell& cell, size_t maxLen);

void SCRcmdRegSet(ArgCursor* cursor);
void SCRcmdRegSetStr(ArgCursor* cursor);
void SCRcmdRegSetNum(ArgCursor* cursor);
void SCRcmdRegLoad(ArgCursor* cursor);
void SCRcmdRegPrintf(ArgCursor* cursor);
void SCRcmdRegCopy(ArgCursor* cursor);
void SCRcmdRegFill(ArgCursor* cursor);
void SCRcmdRegStrLen(ArgCursor* cursor);
void SCRcmdRegStrCut(ArgCursor* cursor);
void SCRcmdRegCalc(ArgCursor* cursor);
