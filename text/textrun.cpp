#include "text/textrun.h"
#include "plat/codepage.h"
#include "plat/debug.h"
#include "text/msgwin.h"

// Until the glyph drawer arrives no pixels are drawn; the run is only told
// to the debug print.
int TEXTdrawRun(const TextRunRec* run, int32_t* step)
{
    if (!run)
        return 0;
    char shown[1024] = "";
    if (run->wide) {
        char16_t w[512] = {};
        const size_t n = run->length < 511 ? run->length : 511;
        for (size_t i = 0; i < n; i++)
            w[i] = run->wide[i];
        CPwideToAnsi(w, shown, sizeof shown);
    } else if (run->text) {
        size_t n = run->length < sizeof shown - 1 ? run->length : sizeof shown - 1;
        for (size_t i = 0; i < n; i++)
            shown[i] = run->text[i];
        shown[n] = 0;
    }
    PLATdebugPrint(-1, 0x1000, "TextRun %d %d,%d x%d size %d step %d: %s", run->canvas, run->x, run->y,
        run->scale, run->style ? run->style->size : -1, step ? *step : 0, shown);
    return 1;
}
