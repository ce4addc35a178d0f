// System commands: the quit question, message boxes, window-menu commands,
// the scripts' configuration pages and system settings, and the layer
// commands of the scripts.
#pragma once
#include <cstdint>
#include "script/handler.h"

enum : int {
    CFG_PAGES = 4,
    CFG_ENTRIES = 16,
    CFG_TEXT_SIZE = 256,
    MSGBOX_TEXT_SIZE = 1024,
};

// Sound classes of the configuration's master volumes.
enum : int { CFG_MASTER_BGM = 0, CFG_MASTER_SE = 1, CFG_MASTER_VOICE = 2 };

// Four pages of values the scripts' own option screens keep; not saved.
struct ConfigPageRec {
    int32_t ints1[CFG_ENTRIES];
    char texts[CFG_ENTRIES][CFG_TEXT_SIZE];
    int32_t ints2[CFG_ENTRIES];
};
extern ConfigPageRec ConfigPages[CFG_PAGES];

// Switches the window to full screen (1) or back (0); the engine installs it.
extern int (*CFGscreenModeHook)(int full);

// What the configuration set last for the ring and the page end: the option
// word of the ring's save commands and the skip draw interval.
int32_t CFGringOptionWord();
// IQSaveCtrl 0x91 sets the ring option word too.
void CFGsetRingOptionWord(int32_t v);
int32_t CFGskipDrawInterval();
// The master volume (0..100, both sides) the configuration set for a sound
// class; -1 while it set none. The sound commands take it over when they
// have their masters.
int32_t CFGmasterVolume(int soundClass);
// The master volume of a level 0..100: 0 at 0, 90 at 50, 100 at 100.
int32_t CFGmasterOfLevel(int32_t level);
// The font word: the text size base in the top byte, then for text font
// slots 2, 1 and 0 the slot whose face the first size with a face came from
// (0xff when none has one).
uint32_t CFGfontWord();
// The pages and the words above as at start-up.
void CFGreset();

void SYScmdGameEnd(ArgCursor* cursor);
void SYScmdMsgBox(ArgCursor* cursor);
void SYScmdWinMenu(ArgCursor* cursor);
void SYScmdCfgCtrl(ArgCursor* cursor);
void SYScmdExCmdCtrl(ArgCursor* cursor);
