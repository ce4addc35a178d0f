// Scrambler: a keyed, reversible transform of 32-bit words applied in place
// to flagged pack entries and to save data. It keeps the bytes from being
// read or edited by hand; it is obfuscation, not protection.
#pragma once
#include <cstdint>

// The scrambler's constants, shared by every writer and reader of
// scrambled data (the engine and the pack tool). They only obfuscate: anyone
// with the program can undo the transform, so nothing secret belongs here.
struct ScrambleConstantsRec {
    uint32_t defaultKey;  // key word the game starts with
    uint32_t textSeed;    // start of a key derived from a text
    uint32_t mult;        // M
    uint32_t add;         // K
    uint32_t step;        // the addend's decrease per word
    uint32_t shift;       // shift count of the state update
};
inline constexpr ScrambleConstantsRec ScrambleConstants = {
    0x5A3C96E1u, 0x1F2E3D4Cu, 0x0019660Du, 0x3C6EF35Fu, 7u, 3u,
};
// Environment setting that replaces the default key (a number, as strtoul reads it).
inline constexpr const char SCRAMBLE_KEY_SETTING[] = "SORANO_SCRAMBLE_KEY";
// The key word to start with: the setting when present, else the default.
uint32_t FILEscrambleKeySetting();

// Key and stamp modes: 0 a given number, 1 derived from a text, 2 from the clock.
enum { SCRAMBLE_MODE_VALUE = 0, SCRAMBLE_MODE_TEXT = 1, SCRAMBLE_MODE_CLOCK = 2 };

struct ScrambleStateRec {
    int32_t keyMode;
    uint32_t key;
    int32_t stampMode;
    uint32_t stamp;
};
extern ScrambleStateRec ScrambleState;

// The trailer at the end of a scrambled block, before the transform.
struct ScrambleTrailerRec {
    uint32_t dataSize;
    uint32_t stamp;
};

// Any mode other than 0, 1 or 2 keeps the current one.
void FILEsetScrambleMode(int mode);
// Sets the key word by the key mode: mode 0 takes value, mode 1 derives it
// from text (at most 12 bytes), mode 2 from the clock.
void FILEsetScrambleKey(uint32_t value, const char* text = nullptr);
void FILEsetStampMode(int mode);
void FILEsetStamp(uint32_t value, const char* text = nullptr);
// The key word a text gives.
uint32_t FILEscrambleTextKey(const char* text);

// Scrambled size of size data bytes: rounded up to 4, plus the trailer.
uint64_t FILEscrambledSize(uint64_t size);
// Scrambles *block in place; *size becomes the scrambled size. With grow 1
// the block (from the process heap) is first enlarged, and *block may move;
// with grow 0 it must already hold the scrambled size. 0 when growing
// fails, with block and size unchanged.
int FILEscramble(void** block, uint32_t* size, int grow);
// Restores a scrambled block in place and checks its trailer; 1 and
// *size = the data size, or 0 with *size unchanged.
int FILEunscramble(void* block, uint32_t* size, uint32_t unused = 0);
// The same with an explicit key (the pack tool and tests).
int FILEscrambleWithKey(void* block, uint32_t dataSize, uint32_t key, uint32_t stamp);
int FILEunscrambleWithKey(void* block, uint32_t* size, uint32_t key);
