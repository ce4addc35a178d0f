// Application information: texts and numbers addressed by code, filled at start-up.
#pragma once
#include <cstdint>

constexpr int APPINFO_TEXT_SIZE = 256;

// Fills every item with its start value (title, version format, credit, address).
void APPINFOreset(const char* title);
// 1 when the code names an item; text items have a text, the others a number.
int APPINFOexists(uint32_t code);
int APPINFOisText(uint32_t code);
// The item's text (null for a number or no item) and number (0 for a text or no item).
const char* APPINFOgetText(uint32_t code);
int32_t APPINFOgetInt(uint32_t code);
// Sets an item; a text is cut at 255 bytes. 0 when the code names no item of that kind.
int APPINFOsetText(uint32_t code, const char* text);
int APPINFOsetInt(uint32_t code, int32_t value);
// Empties every item, as before the first APPINFOreset.
void APPINFOclear();
