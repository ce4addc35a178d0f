/*
 * Carries out the script commands for quitting, message boxes, the window menu, config pages,
 * system settings and layer operations. Arguments come through the cursor, and answers go back
 * into registers. SYScmdCfgCtrl stores page data in ConfigPages, reads it back, and hands settings
 * to systemSetting, which passes them on to the window, pacing, text and sound state. Some
 * settings are also kept in fixed registers, so register and state have to change together.
 */
#include "game/system.h"
#include <cstring>
#include "base/app.h"
#include "base/input.h"
#include "base/pacing.h"
#include "base/sound.h"
#include "game/layer.h"
#include "game/regtext.h"
#include "game/sound.h"
#include "game/voice.h"
#include "plat/codepage.h"
#include "plat/window.h"
#include "text/font.h"
#include "text/msgcfg.h"
#include "text/msgwin.h"

ConfigPageRec ConfigPages[CFG_PAGES];
// While this is null a new mode is simply stored. A hook that returns 0 refuses the switch.
int (*CFGscreenModeHook)(int full) = nullptr;

namespace {
int32_t ringOptionWord = 0;
int32_t skipDrawInterval = 0;

// "ゲームを終了します\nよろしいですか？\n"
const char kQuitQuestion[] = "\x83\x51\x81\x5b\x83\x80\x82\xf0\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7\n"
                             "\x82\xe6\x82\xeb\x82\xb5\x82\xa2\x82\xc5\x82\xb7\x82\xa9\x81\x48\n";

enum : uint32_t { MB_DEFBUTTON2 = 0x100, MB_DEFBUTTON3 = 0x200 };

bool isReg(int64_t n) { return n >= 0 && n < REG_COUNT; }
bool isPage(int32_t p) { return p >= 0 && p < CFG_PAGES; }
bool isEntry(int32_t k) { return k >= 0 && k < CFG_ENTRIES; }

// The id the standard window menu has at a position: restore, move, size,
// minimise, maximise, a separator, close. Anything else has no item, which
// reads as 0xffff, as does any position in a submenu (the menu has none).
uint32_t standardMenuId(int32_t pos1, int32_t pos2)
{
    // The 0 holds the separator's place, so that close stays at position 6.
    static const uint32_t ids[] = {SC_RESTORE, SC_MOVE, SC_SIZE, SC_MINIMIZE, SC_MAXIMIZE, 0, SC_CLOSE};
    if (pos2 >= 0 || pos1 < 0 || pos1 >= int32_t(sizeof ids / sizeof ids[0])) return 0xFFFF;
    return ids[pos1];
}

int32_t clampLevel(int32_t level) { return level < 0 ? 0 : level > 100 ? 100 : level; }

// The register keeps the clamped level while the sound side gets the converted master: level 50
// stores 50 and sets 90. Classes 0 to 2 use registers 1 to 3.
void setMaster(int soundClass, int32_t level)
{
    level = clampLevel(level);
    RegisterFile[1 + soundClass] = level;
    const int32_t m = CFGmasterOfLevel(level);
    if (soundClass == CFG_MASTER_BGM) SNDsetBgmMaster(m, m);
    else if (soundClass == CFG_MASTER_SE) SNDsetSeMaster(m, m);
    else SNDsetVoiceMaster(m, m);
}

void systemSetting(ArgCursor* c)
{
    int32_t what = -1, v = 0;
    SCRgetIntArg(c, &what);
    switch (what) {
    case 0:
        SCRgetIntArg(c, &v);
        // Only the two modes are states the window can be in.
        if (v != 0 && v != 1) return;
        // A switch the desktop refused leaves the mode as it was.
        if (v != (AppState.fullScreen ? 1 : 0) && CFGscreenModeHook && !CFGscreenModeHook(v)) return;
        AppState.fullScreen = v;
        return;
    case 1:
        SCRgetIntArg(c, &v);
        // Maps the script's choice to a catch-up limit: 1 gives 4, 3 gives 16, and 0, -1 or 255
        // give 1. Other values, such as 2, give 8.
        framePacing.catchUpCap = v == 1 ? 4 : v == 3 ? 16 : (v == 0 || v == -1 || v == 255) ? 1 : 8;
        return;
    case 2:
        SCRgetIntArg(c, &v);
        RegisterFile[4] = v;
        // Register 4 is the cursor kind: the current cursor loads again for it.
        INPloadCursor(INPcursorName());
        return;
    case 0x10:
        SCRgetIntArg(c, &v);
        // Only the pending size is written here; CFGfontWord goes on reporting textSizeBase.
        textSizeBasePending = v;
        return;
    case 0x11:
        SCRgetIntArg(c, &v);
        smoothOffPending = v == 0 ? 1 : 0;
        return;
    case 0x12:
        for (int r = 15; r <= 22; r++) {
            int32_t x = 0;
            SCRgetIntArg(c, &x);
            RegisterFile[r] = x;
        }
        // This call gets register numbers, not values, so registers 15 to 22 must be filled first.
        MSGconfigIO(1, 15, 16, 17, 18, 19, 20, 21, 22);
        return;
    case 0x20:
    case 0x21:
    case 0x22:
        SCRgetIntArg(c, &v);
        setMaster(what - 0x20, v);
        return;
    case 0x30:
        SCRgetIntArg(c, &v);
        RegisterFile[23] = v;
        ringOptionWord = v;
        return;
    case 0x40:
        SCRgetIntArg(c, &v);
        skipDrawInterval = v;
        return;
    default: return;
    }
}

void readInts(ArgCursor* c, int32_t* out)
{
    for (int k = 0; k < CFG_ENTRIES; k++) {
        // Zeroed before the read, so an argument that is not delivered leaves 0 rather than
        // whatever the caller's array held.
        out[k] = 0;
        SCRgetIntArg(c, &out[k]);
    }
}

// "\n" (or "\N") a line feed, "\\" one backslash, a backslash before
// anything else dropped; cut on a character boundary to fit the box's room.
void msgBoxText(const char* s, char* out)
{
    size_t n = 0;
    auto put = [&](const char* bytes, size_t len) {
        // A piece goes in whole or not at all, and one byte stays free for the terminator.
        if (n + len > MSGBOX_TEXT_SIZE - 1) return false;
        std::memcpy(out + n, bytes, len);
        n += len;
        return true;
    };
    for (size_t i = 0; s[i];) {
        if (s[i] == '\\') {
            const char next = s[i + 1];
            if (next == 'n' || next == 'N') {
                if (!put("\n", 1)) break;
                i += 2;
                continue;
            }
            if (next == '\\') {
                if (!put("\\", 1)) break;
                i += 2;
                continue;
            }
            // Any other escape drops the backslash; what follows is read as usual.
            i++;
            continue;
        }
        // Two-byte characters are copied as a pair because the second byte can equal a backslash:
        // in Shift-JIS 0x83 0x5C is one character and must not start an escape. A lead byte at the
        // very end goes in alone.
        const size_t len = CPisLeadByte(static_cast<unsigned char>(s[i])) && s[i + 1] ? 2 : 1;
        if (!put(s + i, len)) break;
        i += len;
    }
    out[n] = 0;
}

// The box type of MsgBox flags: icon, buttons and default button.
uint32_t msgBoxStyle(int32_t flags)
{
    // Each byte of the flags is decoded by itself: 0x10302 gives the asterisk icon from 2, yes and
    // no buttons from 0x300, and the second button as default from 0x10000.
    const uint32_t f = uint32_t(flags);
    uint32_t type = 0;
    const uint32_t icon = f & 0xFF;
    if (icon == 1 || icon == 2) type |= MB_ICONASTERISK;
    else if (icon == 3) type |= MB_ICONEXCLAMATION;
    switch (f & 0xFF00) {
    case 0x200: type |= MB_OKCANCEL; break;
    case 0x300: type |= MB_YESNO; break;
    case 0x400: type |= MB_YESNOCANCEL; break;
    default: type |= MB_OK; break;
    }
    if ((f & 0xFF0000) == 0x10000) type |= MB_DEFBUTTON2;
    else if ((f & 0xFF0000) == 0x20000) type |= MB_DEFBUTTON3;
    return type;
}
}  // namespace

int32_t CFGringOptionWord() { return ringOptionWord; }
void CFGsetRingOptionWord(int32_t v) { ringOptionWord = v; }
int32_t CFGskipDrawInterval() { return skipDrawInterval; }

// The left side speaks for both, as setMaster sets the two alike. An unknown class gives -1.
int32_t CFGmasterVolume(int soundClass)
{
    switch (soundClass) {
    case CFG_MASTER_BGM: return SNDbgmMaster[0];
    case CFG_MASTER_SE: return SNDseMaster[0];
    case CFG_MASTER_VOICE: return SNDvoiceMaster[0];
    default: return -1;
    }
}

// Clamping first means the conversion cannot refuse the level: 150 counts as 100 and gives 100,
// and -5 gives 0.
int32_t CFGmasterOfLevel(int32_t level)
{
    int32_t m = 0;
    SNDmasterFromLevel(clampLevel(level), &m);
    return m;
}

uint32_t CFGfontWord()
{
    // The size base takes the top byte and each of the three faces a byte below it. With base 2,
    // faces 0 and 1 on their own fonts and face 2 without one, the word is 0x02FF0100.
    uint32_t word = uint32_t(textSizeBase) << 24;
    for (int i = 0; i < 3; i++) {
        int32_t r = -1;
        for (int j = 0; j < FONT_SIZES; j++) {
            // The first size that has a face decides for i. A negative fallback index means the
            // face itself and a valid one names the list entry; an index past the list, or no size
            // at all, leaves 0xFF.
            if (FontFaceIndex[i][j] < 0) continue;
            const int32_t used = FontFallbackUsed[i][j];
            r = used < 0 ? i : used < FONT_FALLBACKS ? FontFallbackLists[i][used] : -1;
            break;
        }
        word += (uint32_t(r) & 0xFF) << (8 * i);
    }
    return word;
}

// Registers and sound masters set through systemSetting are not touched.
void CFGreset()
{
    std::memset(ConfigPages, 0, sizeof ConfigPages);
    ringOptionWord = 0;
    skipDrawInterval = 0;
}

void SYScmdGameEnd(ArgCursor* c)
{
    int32_t ask = 0;
    SCRgetIntArg(c, &ask);
    // A nonzero register 10 means the end is already decided, so the question is skipped.
    if (RegisterFile[10] == 0) {
        if (ask != 0 &&
            SYSmessageBox(AppState.window, kQuitQuestion, SYS_GAME_TITLE, MB_OKCANCEL | MB_ICONEXCLAMATION) == IDCANCEL) {
            // The time spent in the box is no lateness to make up.
            SYSrestartPacingClock();
            // Cancel returns before the wait status is set, so the script goes on and register 10
            // stays 0.
            return;
        }
        RegisterFile[10] = 1;
    }
    // Waits here until the frame step ends the program.
    handlerStatus = HS_WAIT;
}

void SYScmdMsgBox(ArgCursor* c)
{
    int32_t flags = 0, textReg = -1, resultReg = -1;
    // The innermost call runs first and hands the cursor on, so the order read is flags, text
    // register, result register.
    SCRgetIntArg(SCRgetIntArg(SCRgetIntArg(c, &flags), &textReg), &resultReg);
    if (SCRreplayGuard()) return;
    // Escapes at most halve the text, so twice the box's room is all it can use.
    char source[2 * MSGBOX_TEXT_SIZE + 2];
    GAMEreadRegText(textReg, source, sizeof source);
    char text[MSGBOX_TEXT_SIZE];
    msgBoxText(source, text);
    const int answer = SYSmessageBox(AppState.window, text, SYS_GAME_TITLE, msgBoxStyle(flags));
    int32_t result = 0;
    switch (answer) {
    case IDOK: result = 0x1000000; break;
    case IDCANCEL: result = 0x2000000; break;
    case IDYES: result = 0x3000000; break;
    case IDNO: result = 0x4000000; break;
    default: break;
    }
    SCRsetReg(resultReg, result);
    SYSrestartPacingClock();
}

void SYScmdWinMenu(ArgCursor* c)
{
    int32_t code = 0, pos1 = -1, pos2 = -1, pos3 = -1, mode = 0;
    SCRgetIntArg(SCRgetIntArg(SCRgetIntArg(SCRgetIntArg(SCRgetIntArg(c, &code), &pos1), &pos2), &pos3), &mode);
    // Four more integers are read and not used.
    for (int k = 0; k < 4; k++) SCRgetIntArg(c, nullptr);
    if (SCRreplayGuard()) return;
    // Only a negative code with mode 0 posts a command.
    if (code >= 0 || mode != 0) return;
    // There is no window menu here: the item is the standard one at the
    // position (pos3 could only lead further into a submenu), and the
    // window procedure ignores its command.
    PLATpostMessage(AppState.window, WM_COMMAND, standardMenuId(pos1, pos2), 0);
}

void SYScmdCfgCtrl(ArgCursor* c)
{
    int32_t code = -1;
    SCRgetIntArg(c, &code);
    // The test stands right after the code, so during a replay a sub-command's own arguments are
    // not read.
    if (SCRreplayGuard()) return;
    switch (code) {
    case 1:
    case 3: {
        int32_t page = -1, v[CFG_ENTRIES];
        SCRgetIntArg(c, &page);
        readInts(c, v);
        // Checked after the reads, so a bad page still moves the cursor past the arguments and
        // just the store is dropped.
        if (!isPage(page)) return;
        std::memcpy(code == 1 ? ConfigPages[page].ints1 : ConfigPages[page].ints2, v, sizeof v);
        return;
    }
    case 2: {
        int32_t page = -1;
        SCRgetIntArg(c, &page);
        // Zero-filled so that the whole-block copy below leaves none of the page's old text behind
        // a shorter one.
        char texts[CFG_ENTRIES][CFG_TEXT_SIZE] = {};
        for (auto& t : texts) SCRgetStringArg(c, t, sizeof t);
        if (!isPage(page)) return;
        std::memcpy(ConfigPages[page].texts, texts, sizeof texts);
        return;
    }
    case 0x11:
    case 0x12:
    case 0x13: {
        int32_t reg = -1, page = -1, k = -1;
        SCRgetIntArg(SCRgetIntArg(SCRgetIntArg(c, &reg), &page), &k);
        if (!isReg(reg) || !isPage(page) || !isEntry(k)) return;
        const ConfigPageRec& p = ConfigPages[page];
        // Code 0x12 is the remaining case: its text takes CFG_TEXT_SIZE / 4 registers from reg on,
        // four bytes in each.
        if (code == 0x11) RegisterFile[reg] = p.ints1[k];
        else if (code == 0x13) RegisterFile[reg] = p.ints2[k];
        else GAMEstoreRegText(reg, CFG_TEXT_SIZE / 4, p.texts[k]);
        return;
    }
    case 0xFE00: {
        int32_t reg = -1, what = -1;
        SCRgetIntArg(SCRgetIntArg(c, &reg), &what);
        if (what == 0x10 && isReg(reg)) RegisterFile[reg] = int32_t(CFGfontWord());
        return;
    }
    case 0xFF00: systemSetting(c); return;
    default: return;
    }
}

void SYScmdExCmdCtrl(ArgCursor* c)
{
    int32_t resultReg = -1, op = -1;
    SCRgetIntArg(SCRgetIntArg(c, &resultReg), &op);
    if (SCRreplayGuard()) return;
    // An unknown op still writes the result register, with this 0.
    int32_t layer = 0, n = 0, value = 0, result = 0;
    switch (op) {
    case 0: result = LAYERcommand(0, 0, 0, nullptr); break;
    case 1: {
        int32_t words[LAYER_WORDS] = {};
        SCRgetIntArg(SCRgetIntArg(c, &layer), &n);
        // LAYER_WORDS integers are read whatever n is, so the script has to supply the full block.
        for (int32_t& w : words) SCRgetIntArg(c, &w);
        result = LAYERcommand(1, layer, n, words);
        break;
    }
    case 2:
        SCRgetIntArg(SCRgetIntArg(SCRgetIntArg(c, &layer), &n), &value);
        result = LAYERcommand(2, layer, n, &value);
        break;
    case 0x10:
    case 0x11:
        SCRgetIntArg(c, &layer);
        result = LAYERcommand(op, layer, 0, nullptr);
        break;
    case 0x12:
    case 0x15:
        SCRgetIntArg(SCRgetIntArg(c, &layer), &n);
        result = LAYERcommand(op, layer, n, &value);
        break;
    case 0x13:
    case 0x14:
        SCRgetIntArg(SCRgetIntArg(SCRgetIntArg(c, &layer), &n), &value);
        result = LAYERcommand(op, layer, n, &value);
        break;
    default: break;
    }
    SCRsetReg(resultReg, result);
}
