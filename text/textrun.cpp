#include "text/textrun.h"
#include <climits>
#include "plat/codepage.h"
#include "plat/debug.h"
#include "text/msgwin.h"
#include "text/textdraw.h"

int TEXTdrawRun(const TextRunRec* run, int32_t* step)
{
    if (!run || !run->style || (!run->text && !run->wide))
        return 0;
    // The printer's pen is its own, so the drawer only draws; its step
    // counts the special glyphs at their widths.
    const int64_t moved = TEXTdrawUnits(run->canvas, run->style, run->scale, run->x, run->y, run->text, run->wide,
        run->length, nullptr);
    if (step && run->length)
        *step = int32_t(moved < INT32_MIN ? INT32_MIN : moved > INT32_MAX ? INT32_MAX : moved);
    // Told to the debug print as well, for the printer's tests.
    if (!PLATdebugWanted())
        return 1;
    char shown[1024] = "";
    if (run->wide) {
        char16_t w[512] = {};
        const size_t n = run->length < 511 ? run->length : 511;
        for (size_t i = 0; i < n; i++)
            w[i] = run->wide[i];
        CPwideToAnsi(w, shown, sizeof shown);
    } else {
        size_t n = run->length < sizeof shown - 1 ? run->length : sizeof shown - 1;
        for (size_t i = 0; i < n; i++)
            shown[i] = run->text[i];
        shown[n] = 0;
    }
    PLATdebugPrint(-1, 0x1000, "TextRun %d %d,%d x%d size %d step %d: %s", run->canvas, run->x, run->y,
        run->scale, run->style->size, step ? *step : 0, shown);
    return 1;
}
