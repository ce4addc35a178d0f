#include "text/textdraw.h"

// Nothing is drawn until the glyph drawing lands.
void TEXTdraw(const char*) {}
void TEXTdrawW(const char16_t*) {}
