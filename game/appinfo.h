// Application information: texts and numbers addressed by code, filled at start-up.
#pragma once
#include <cstdint>
#include "script/handler.h"

constexpr int APPINFO_TEXT_SIZE = 256;

// Fills every item with its start value (title, version format, credit, address).
void APPINFOreset(const char* title);
// 1 when the code names an item; text items have a text, the others a number.
int APPINFOexists(uint32_t code);
int APPINFOisText(uint32_t code);
// The item's text (null for a number or no item) and number (0 for a text or no item).
const char* APPINFOgetText(uint32_t code);
int32_t APPINFOgetInt(uint32_t code);
// Sets an item; a text is cut at 255 bytes on a character boundary. 0 when the code names no item of that kind.
int APPINFOsetText(uint32_t code, const char* text);
int APPINFOsetInt(uint32_t code, int32_t value);
// Empties every item, as before the first APPINFOreset.
void APPINFOclear();

// GetAppInfo (reg, words, code): an integer item into register reg, a text
// item into the registers from reg on, in at most words registers.
void SYScmdGetAppInfo(ArgCursor* cursor);
// SetAppInfo (code, reg): the item from register reg; code 0 also retitles the window.
void SYScmdSetAppInfo(ArgCursor* cursor);
