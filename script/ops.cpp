// Operators: all arithmetic on 32-bit two's-complement integers, wrapping
// on overflow (done in unsigned form, so no overflow is undefined).
#include "script/ops.h"
#include <cmath>

// Truncates toward zero (-7 / 2 is -3). A zero divisor gives 0 and does not trap.
int32_t SCRdiv(int32_t a, int32_t b)
{
    if (b == 0)
        return 0;
    // The true quotient 2147483648 does not fit and the C++ division would be undefined; the
    // wrapped result is INT32_MIN.
    if (a == INT32_MIN && b == -1)
        return INT32_MIN;
    return a / b;
}

// The remainder takes the sign of the dividend: -7 % 2 is -1.
int32_t SCRmod(int32_t a, int32_t b)
{
    if (b == 0 || (a == INT32_MIN && b == -1))
        return 0;
    return a % b;
}

namespace {
inline uint32_t U(int32_t v) { return static_cast<uint32_t>(v); }
inline int32_t S(uint32_t v) { return static_cast<int32_t>(v); }

// Reads one operand and pushes f of it; a starts at 0, the value used if the read stores nothing.
template <typename F>
SCR_INLINE void unary(ArgCursor* c, F f)
{
    int32_t a = 0;
    SCRgetIntArg(c, &a);
    SCRpushInt(c, f(a));
}

template <typename F>
SCR_INLINE void binary(ArgCursor* c, F f)
{
    int32_t a = 0, b = 0;
    // Short path for the usual case: nothing read yet and two arguments present. They lie at and
    // just above the stack's count, and the size test keeps both cells inside the array. The
    // cursor is moved to 2, as two ordinary reads would leave it. The push must stay after both
    // reads, since the operands sit where the stack grows.
    if (c->next == 0 && c->count >= 2 && SCRargStack->count <= OPERAND_STACK_SIZE - 2) {
        const ScriptCell* s = SCRargStack->cell + SCRargStack->count;
        SCRcellInt(s[0], &a);
        SCRcellInt(s[1], &b);
        c->next = 2;
    } else {
        SCRgetIntArg(SCRgetIntArg(c, &a), &b);
    }
    SCRpushInt(c, f(a, b));
}
}  // namespace

void SCRopPlus(ArgCursor* c) { unary(c, [](int32_t a) { return a; }); }
void SCRopBitNot(ArgCursor* c) { unary(c, [](int32_t a) { return ~a; }); }
void SCRopLogNot(ArgCursor* c) { unary(c, [](int32_t a) { return a == 0 ? 1 : 0; }); }
// Unsigned subtraction lets INT32_MIN negate to itself without overflow.
void SCRopNegate(ArgCursor* c) { unary(c, [](int32_t a) { return S(0u - U(a)); }); }

// Pushes a reference and not the local's value, so that SCRopAssign can store through it.
void SCRopLocalRef(ArgCursor* c)
{
    int32_t n = 0;
    SCRgetIntArg(c, &n);
    SCRpushLocalRef(c, n);
}

void SCRopGlobalRef(ArgCursor* c)
{
    int32_t n = 0;
    SCRgetIntArg(c, &n);
    SCRpushGlobalRef(c, n);
}

void SCRopMul(ArgCursor* c) { binary(c, [](int32_t a, int32_t b) { return S(U(a) * U(b)); }); }
void SCRopDiv(ArgCursor* c) { binary(c, SCRdiv); }
void SCRopMod(ArgCursor* c) { binary(c, SCRmod); }
void SCRopAdd(ArgCursor* c) { binary(c, [](int32_t a, int32_t b) { return S(U(a) + U(b)); }); }
void SCRopSub(ArgCursor* c) { binary(c, [](int32_t a, int32_t b) { return S(U(a) - U(b)); }); }
// Only the low five bits of the count are used, so 33 shifts by 1; a C++ shift by 32 or more would
// be undefined.
void SCRopShl(ArgCursor* c) { binary(c, [](int32_t a, int32_t b) { return S(U(a) << (b & 31)); }); }
// Keeps the sign: -8 >> 1 is -4, where SCRfnBitShr shifts in zeros and gives 0x7FFFFFFC.
void SCRopShr(ArgCursor* c) { binary(c, [](int32_t a, int32_t b) { return a >> (b & 31); }); }
void SCRopLe(ArgCursor* c) { binary(c, [](int32_t a, int32_t b) { return a <= b ? 1 : 0; }); }
void SCRopLt(ArgCursor* c) { binary(c, [](int32_t a, int32_t b) { return a < b ? 1 : 0; }); }
void SCRopGe(ArgCursor* c) { binary(c, [](int32_t a, int32_t b) { return a >= b ? 1 : 0; }); }
void SCRopGt(ArgCursor* c) { binary(c, [](int32_t a, int32_t b) { return a > b ? 1 : 0; }); }
void SCRopEq(ArgCursor* c) { binary(c, [](int32_t a, int32_t b) { return a == b ? 1 : 0; }); }
void SCRopNe(ArgCursor* c) { binary(c, [](int32_t a, int32_t b) { return a != b ? 1 : 0; }); }
void SCRopAnd(ArgCursor* c) { binary(c, [](int32_t a, int32_t b) { return a & b; }); }
void SCRopXor(ArgCursor* c) { binary(c, [](int32_t a, int32_t b) { return a ^ b; }); }
void SCRopOr(ArgCursor* c) { binary(c, [](int32_t a, int32_t b) { return a | b; }); }
// Both operands have been evaluated by now, so there is no short circuit.
void SCRopLogAnd(ArgCursor* c) { binary(c, [](int32_t a, int32_t b) { return (a != 0 && b != 0) ? 1 : 0; }); }
void SCRopLogOr(ArgCursor* c) { binary(c, [](int32_t a, int32_t b) { return (a != 0 || b != 0) ? 1 : 0; }); }

void SCRstoreTarget(const ScriptCell& target, int32_t v)
{
    // The float kinds store the bits of this conversion in the integer slot. Beyond 24 bits it
    // rounds: 16777217 becomes 16777216.
    float f = static_cast<float>(v);
    int32_t fbits;
    __builtin_memcpy(&fbits, &f, 4);
    switch (target.kind) {
    case OPK_REG:
        if (target.value < REG_COUNT) RegisterFile[target.value] = v;
        break;
    case OPK_REG_FLOAT:
        if (target.value < REG_COUNT) RegisterFile[target.value] = fbits;
        break;
    case OPK_LOCAL:
        // Without a running task there is no row of locals, and the store is dropped.
        if (target.value < TASK_LOCAL_COUNT && curTaskId >= 0 && curTaskId < TASK_COUNT)
            TaskLocals[curTaskId][target.value] = v;
        break;
    case OPK_LOCAL_FLOAT:
        if (target.value < TASK_LOCAL_COUNT && curTaskId >= 0 && curTaskId < TASK_COUNT)
            TaskLocals[curTaskId][target.value] = fbits;
        break;
    default: break;
    }
}

void SCRopAssign(ArgCursor* c)
{
    ScriptCell target{0, 0, 0, 0};
    int32_t v = 0;
    // The target is read raw to keep its kind and index; an integer read would fetch its contents.
    SCRgetRawArg(c, &target);
    SCRgetIntArg(c, &v);
    SCRstoreTarget(target, v);
    // The value is pushed even when the store was dropped, and as the integer even for a float
    // target, so assignments can be chained.
    SCRpushInt(c, v);
}

// Pure value functions: the compiler folds them like the operators.
void SCRfnBitMask(ArgCursor* c) { binary(c, [](int32_t a, int32_t b) { return a & ~b; }); }
void SCRfnBitShr(ArgCursor* c) { binary(c, [](int32_t a, int32_t b) { return S(U(a) >> (b & 31)); }); }

static int32_t truncDouble(double d)
{
    // Written as a negated range test so that NaN fails it too. The bounds are open: 2147483647.9
    // still truncates to 2147483647.
    if (!(d > -2147483649.0 && d < 2147483648.0))
        return INT32_MIN;
    return static_cast<int32_t>(d);
}

void SCRfnAng(ArgCursor* c)
{
    // 65536 units to a turn, signed: (0, 1) gives 16384 and (0, -1) gives -16384, where
    // MATHangleDistance would give 49152.
    binary(c, [](int32_t x, int32_t y) { return truncDouble(std::atan2(double(y), double(x)) * 32768.0 / M_PI); });
}

void SCRfnDist(ArgCursor* c)
{
    // Squared as doubles, so large coordinates do not overflow; a distance beyond the integer
    // range gives INT32_MIN.
    binary(c, [](int32_t x, int32_t y) { return truncDouble(std::sqrt(double(x) * x + double(y) * y)); });
}

void SCRfnSqrt(ArgCursor* c)
{
    unary(c, [](int32_t v) { return v < 0 ? INT32_MIN : truncDouble(std::sqrt(double(v))); });
}
