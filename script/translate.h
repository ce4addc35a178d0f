// Translated statements: each statement of a loaded image whose shape is
// known is turned once, at its script's first run, into one compact record
// with its operands resolved and checked, its operators decoded and its
// jump target found. The cells stay the truth: every address is still a
// cell address, and a statement without a record runs through the cells.
#pragma once
#include <cstdint>
#include "script/handler.h"

// How the machine runs statements: translated records with threaded
// dispatch, the same records through a switch, or the plain cells only.
enum : int32_t { VM_THREADED = 0, VM_SWITCH = 1, VM_PLAIN = 2 };
// Taken from the environment (SORANO_VM=plain|switch) at start-up and by SCRreset.
extern int32_t SCRvmMode;
int32_t SCRvmModeFromEnv();

enum : uint32_t { XOP_NONE = 0xFFFFFFFFu };

// The binary operators in keyword order (keyword 16 + index); assignment last.
#define SCR_BINARY_OPS(X) \
    X(Mul) X(Div) X(Mod) X(Add) X(Sub) X(Shl) X(Shr) X(Le) X(Lt) X(Ge) X(Gt) X(Eq) X(Ne) \
    X(And) X(Xor) X(Or) X(LogAnd) X(LogOr)

enum : uint16_t { XBIN_COUNT = 18, XBIN_FIRST_KW = 16 };

// Record kinds. RK: register and constant, RR: two registers.
enum : uint16_t {
    XK_PLAIN,   // no record here: run the cells from op.at
    XK_SET_K,   // R = k
    XK_SET_R,   // R = A
    XK_MULADD,  // R = A + B * k
    XK_CHAIN,   // R = a chain of operators over any operands
    XK_IF_CHAIN,  // If (a chain), label
    XK_IF_CELL,   // If operand, label
    XK_RK = 8,
    XK_RR = XK_RK + XBIN_COUNT,
    XK_IF_RK = XK_RR + XBIN_COUNT,
    XK_IF_RR = XK_IF_RK + XBIN_COUNT,
    XK_COUNT = XK_IF_RR + XBIN_COUNT,
};

struct XOp {
    uint16_t kind;
    uint16_t count;  // chain: operators after the first operand
    uint16_t maxN;   // runs only while the stack holds at most this many cells
    uint16_t spare;
    int32_t a, b, k; // registers (checked) or constants; chain: k = first step
    uint32_t dst;    // register stored; If: the jump address
    uint32_t next;   // record of the statement that follows
    uint32_t at;     // cell index of the statement's first cell
    uint32_t jumpOp; // If: record at the jump address
    uint32_t here;   // If: cell index of the If keyword
};

// One operator of a chain: the cell of its left operand and its keyword;
// the chain's first step holds its right-most operand alone.
struct XStep {
    ScriptCell left;
    uint16_t kind;
    uint16_t spare;
};

struct XCode {
    XOp* ops;
    uint32_t opCount;
    XStep* steps;
    uint32_t stepCount;
    // Cell index (0..cellCount) to its record, XOP_NONE = runs as cells.
    uint32_t* entry;
};

struct ScriptSlot;
// The records of the slot's image, made at the first call; null when none
// could be made (then every statement runs as cells).
const XCode* SCRtranslation(ScriptSlot* slot, int32_t slotId);
void SCRfreeTranslation(XCode* x);
