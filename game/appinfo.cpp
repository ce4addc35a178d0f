/*
 * Keeps a fixed table of program details, each a text or a number under a code, and lets scripts
 * read and change them through registers. The accessors go through find, and a code's kind is set
 * by the table and never changes, so a setter of the wrong kind returns 0 and leaves the item
 * alone. APPINFOreset must run before the defaults can be read; WinMain calls it ahead of creating
 * the window.
 */
#include "game/appinfo.h"
#include <cstring>
#include "base/app.h"
#include "game/regtext.h"
#include "plat/window.h"
#include "script/handler.h"

namespace {
// Which of str and value counts depends on text; the other stays empty or 0.
struct Item {
    uint32_t code;
    bool text;
    char str[APPINFO_TEXT_SIZE];
    int32_t value;
};
Item items[] = {
    {0x000, true, {}, 0},  {0x100, true, {}, 0},  {0x101, true, {}, 0},  {0x102, false, {}, 0},
    {0x103, false, {}, 0}, {0x200, true, {}, 0},  {0x201, true, {}, 0},  {0x202, false, {}, 0},
    {0x203, false, {}, 0}, {0x300, true, {}, 0},  {0x301, true, {}, 0},  {0x302, false, {}, 0},
    {0x303, false, {}, 0}, {0x400, true, {}, 0},  {0x401, true, {}, 0},  {0x402, false, {}, 0},
    {0x403, false, {}, 0}, {0x500, true, {}, 0},  {0x501, true, {}, 0},  {0x600, true, {}, 0},
    {0x601, true, {}, 0},  {0x700, true, {}, 0},  {0x1000, true, {}, 0}, {0x1100, true, {}, 0},
    {0x1200, true, {}, 0}, {0x1300, true, {}, 0}, {0x1400, true, {}, 0},
};

Item* find(uint32_t code)
{
    for (Item& it : items)
        if (it.code == code) return &it;
    return nullptr;
}
}

void APPINFOreset(const char* title)
{
    for (Item& it : items) {
        it.str[0] = 0;
        it.value = 0;
    }
    APPINFOsetText(0x000, title);
    // Stored as it stands: nothing here fills in the %s and %d.
    APPINFOsetText(0x100, "%s Ver.%d.%02d");
    APPINFOsetText(0x101, title);
    APPINFOsetInt(0x102, 1);
    APPINFOsetInt(0x103, 0);
    APPINFOsetText(0x500, "%s");
    APPINFOsetText(0x501, "Sorano engine");
    APPINFOsetText(0x600, "%s");
    APPINFOsetText(0x601, "https://example.invalid/sorano/");
}

int APPINFOexists(uint32_t code) { return find(code) ? 1 : 0; }

int APPINFOisText(uint32_t code)
{
    Item* it = find(code);
    return it && it->text ? 1 : 0;
}

const char* APPINFOgetText(uint32_t code)
{
    Item* it = find(code);
    return it && it->text ? it->str : nullptr;
}

int32_t APPINFOgetInt(uint32_t code)
{
    Item* it = find(code);
    // An unknown code and a text item also give 0, so a caller who must tell them apart asks
    // APPINFOexists and APPINFOisText.
    return it && !it->text ? it->value : 0;
}

int APPINFOsetText(uint32_t code, const char* text)
{
    Item* it = find(code);
    if (!it || !it->text) return 0;
    // The cut leaves one byte for the terminator. Null empties the item.
    size_t n = text ? GAMEtextCut(text, APPINFO_TEXT_SIZE - 1) : 0;
    // The text may be the item's own buffer, as APPINFOgetText hands it out, so the ranges can
    // overlap.
    if (n) std::memmove(it->str, text, n);
    it->str[n] = 0;
    return 1;
}

int APPINFOsetInt(uint32_t code, int32_t value)
{
    Item* it = find(code);
    if (!it || it->text) return 0;
    it->value = value;
    return 1;
}

void APPINFOclear()
{
    // Unlike APPINFOreset, this puts no defaults back, and the title goes too.
    for (Item& it : items) {
        std::memset(it.str, 0, sizeof it.str);
        it.value = 0;
    }
}

void SYScmdGetAppInfo(ArgCursor* c)
{
    int32_t reg = -1, words = 0, code = -1;
    // The innermost call runs first, so the order read is register, word count, code. The
    // arguments are read before the replay guard so that the cursor moves past them either way.
    SCRgetIntArg(SCRgetIntArg(SCRgetIntArg(c, &reg), &words), &code);
    if (SCRreplayGuard()) return;
    if (reg < 0 || words <= 0 || !APPINFOexists(uint32_t(code))) return;
    if (const char* text = APPINFOgetText(uint32_t(code))) GAMEstoreRegText(reg, words, text);
    else SCRsetReg(reg, APPINFOgetInt(uint32_t(code)));
}

void SYScmdSetAppInfo(ArgCursor* c)
{
    int32_t code = -1, reg = -1;
    SCRgetIntArg(SCRgetIntArg(c, &code), &reg);
    if (SCRreplayGuard()) return;
    // RegisterFile is indexed directly below, hence the upper bound.
    if (reg >= 0 && reg < REG_COUNT && APPINFOexists(uint32_t(code))) {
        if (APPINFOisText(uint32_t(code))) {
            char text[APPINFO_TEXT_SIZE];
            GAMEreadRegText(reg, text, sizeof text);
            APPINFOsetText(uint32_t(code), text);
        } else {
            APPINFOsetInt(uint32_t(code), RegisterFile[reg]);
        }
    }
    // The caption follows the title even when no text was given.
    if (code == 0) PLATsetWindowTitle(AppState.window, APPINFOgetText(0));
}
