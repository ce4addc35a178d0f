#include "text/printf.h"
#include "base/surface.h"
#include "script/cell.h"
#include "script/vm.h"

namespace {
uint32_t U(int32_t v) { return uint32_t(v); }
}  // namespace

int32_t smoothOffFlag = 0;

// Text drawing comes with the message text; until then nothing is drawn.
int TEXTprintfCell(int, int, int, int, int, int, int, int, int, int, int, int, int, int, int, int, int,
    const char*, const ScriptCell*, int)
{
    return 0;
}

void TEXTcmdSPrintf(ArgCursor* c)
{
    int32_t s = -1, a[14] = {};
    SCRgetIntArg(c, &s);
    for (int i = 2; i <= 13; i++)
        SCRgetIntArg(c, &a[i]);
    char format[1024] = "";
    SCRgetStringArg(c, format, sizeof format);
    ScriptCell values[16];
    int n = 0;
    while (n < 16 && c->next < c->count)
        SCRgetRawArg(c, &values[n++]);
    if (SCRreplayGuard() || s < 0 || s >= SURF_COUNT)
        return;
    TEXTprintfCell(s, 0, 0, a[4], a[5], a[2], a[3], 1, a[6], a[7], a[8], 1, a[9], a[10], a[11], a[12], a[13],
        format, values, n);
}

void TEXTcmdCAdjMsg(ArgCursor* a)
{
    int32_t n = -1, x = 0, y = 0;
    SCRgetIntArg(a, &n);
    SCRgetIntArg(a, &x);
    SCRgetIntArg(a, &y);
    CellRec* c = CELLget(n);
    if (SCRreplayGuard() || !c)
        return;
    const uint32_t f = smoothOffFlag ? 1 : 2;
    c->srcX = int32_t((U(c->srcX) - U(x)) * f + U(x));
    c->srcY = int32_t((U(c->srcY) - U(y)) * f + U(y));
    c->srcW = int32_t(U(c->srcW) * 2);
    c->srcH = int32_t(U(c->srcH) * 2);
}
