// Value functions that read run-time state (never folded by the compiler)
// and those on the maths tables.
#include "base/input.h"
#include "script/math.h"
#include "script/ops.h"

void SCRfnMouseX(ArgCursor* c) { SCRpushInt(c, mouseX); }
void SCRfnMouseY(ArgCursor* c) { SCRpushInt(c, mouseY); }
void SCRfnMouseBL(ArgCursor* c) { SCRpushInt(c, InputState.current[0x110]); }
void SCRfnMouseBR(ArgCursor* c) { SCRpushInt(c, InputState.current[0x111]); }

void SCRfnRandom(ArgCursor* c)
{
    int32_t n = 0;
    SCRgetIntArg(c, &n);
    SCRpushInt(c, static_cast<int32_t>(MATHrandom(static_cast<uint32_t>(n))));
}

void SCRfnRandom2(ArgCursor* c)
{
    int32_t n = 0;
    SCRgetIntArg(c, &n);
    SCRpushInt(c, static_cast<int32_t>(MATHrandom2(static_cast<uint32_t>(n))));
}

void SCRfnAinBox(ArgCursor* c)
{
    int32_t x = 0, y = 0, w = 0, h = 0;
    SCRgetIntArg(SCRgetIntArg(SCRgetIntArg(SCRgetIntArg(c, &x), &y), &w), &h);
    // The far edges in 64 bits: a box at the end of the range does not wrap.
    const int64_t mx = mouseX, my = mouseY;
    const bool in = x <= mx && mx < int64_t(x) + w && y <= my && my < int64_t(y) + h;
    SCRpushInt(c, in ? 1 : 0);
}

// No operation of this system sets the flag word.
void SCRfnFileFlag(ArgCursor* c) { SCRpushInt(c, 0); }

void SCRfnPadAll(ArgCursor* c) { SCRpushInt(c, static_cast<int32_t>(heldMask)); }

// (table value x m) / 65536: the product wraps in 32 bits, the quotient truncates toward zero.
static void mulByTable(ArgCursor* c, int32_t (*table)(int32_t))
{
    int32_t angle = 0, m = 0;
    SCRgetIntArg(SCRgetIntArg(c, &angle), &m);
    const int32_t product = static_cast<int32_t>(static_cast<uint32_t>(table(angle)) * static_cast<uint32_t>(m));
    SCRpushInt(c, product / 65536);
}

void SCRfnSinMul(ArgCursor* c) { mulByTable(c, MATHsin); }
void SCRfnCosMul(ArgCursor* c) { mulByTable(c, MATHcos); }
