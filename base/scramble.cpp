/*
 * Turns a block into a keyed form and back, in place. The setters put a key word and a stamp into
 * ScrambleState, working them out at the moment of the call, so a mode has to be chosen before its
 * value is set. Scrambling places the data size and the stamp behind the padded data, then
 * transform walks the words from the end. Unscrambling makes the same walk in reverse sense and
 * accepts the block if the size found in its trailer fits the block's length.
 */
#include "base/scramble.h"
#include "plat/bytes.h"
#include <cstdlib>
#include <cstring>
#include <ctime>
#include "plat/clock.h"

// Before start-up picks its modes the stamp comes from a text.
ScrambleStateRec ScrambleState = {SCRAMBLE_MODE_VALUE, ScrambleConstants.defaultKey, SCRAMBLE_MODE_TEXT, 0};

namespace {

// The low byte goes first on either byte order, so the result can be read back on another machine.
// memcpy also allows p to be unaligned.
void store32(uint8_t* p, uint32_t v)
{
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(p, &v, 4);
    return;
#endif
    p[0] = (uint8_t)v;
    p[1] = (uint8_t)(v >> 8);
    p[2] = (uint8_t)(v >> 16);
    p[3] = (uint8_t)(v >> 24);
}

uint32_t clockWord()
{
    int64_t wall = 0;
    int32_t ns = 0;
    PLATwallClock(&wall, &ns);
    tm t;
    time_t secs = (time_t)wall;
    localtime_r(&secs, &t);
    uint32_t ms = (uint32_t)(ns / 1000000);
    // Packs the local time into one number, with each factor large enough for the field added
    // next: March 2024 gives 2024 * 13 + 3 = 26315. The later products pass 32 bits and wrap, so
    // the word cannot be turned back into a time.
    uint32_t v = (uint32_t)(t.tm_year + 1900);
    v = v * 13 + (uint32_t)(t.tm_mon + 1);
    v = v * 32 + (uint32_t)t.tm_mday;
    v = v * 7 + (uint32_t)t.tm_wday;
    v = v * 24 + (uint32_t)t.tm_hour;
    v = v * 60 + (uint32_t)t.tm_min;
    v = v * 60 + (uint32_t)t.tm_sec;
    v = v * 1000 + ms;
    return v * ScrambleConstants.mult + ScrambleConstants.add;
}

uint32_t wordByMode(int mode, uint32_t value, const char* text)
{
    switch (mode) {
    case SCRAMBLE_MODE_TEXT: return FILEscrambleTextKey(text);
    case SCRAMBLE_MODE_CLOCK: return clockWord();
    default: return value;
    }
}

// Words from the last to the first; each state step depends on the plain
// word, so damage spreads towards the start of the block.
void transform(uint8_t* b, uint32_t size, uint32_t key, bool undo)
{
    const ScrambleConstantsRec& k = ScrambleConstants;
    uint32_t state = key;
    // The block's size enters the key stream, so a block has to be undone at exactly the size it
    // was scrambled with.
    uint32_t addend = (size - 4) + key;
    // Every offset lies in the block: off + 4 <= size. Read as one load,
    // not through a checked reader: this loop is the whole cost of a save.
    for (int64_t off = (int64_t)size - 4; off >= 0; off -= 4) {
        const uint8_t* q = b + off;
        uint32_t w = (uint32_t)q[0] | (uint32_t)q[1] << 8 | (uint32_t)q[2] << 16 | (uint32_t)q[3] << 24;
        if (undo) {
            // Subtracts first, then XORs, the reverse of the order below. With state 0, addend 8
            // and w 5 the stored word is 13, and (13 - 8) ^ 0 gives 5 again. w must hold the plain
            // word afterwards, or the next state would differ between the two directions.
            w = (w - addend) ^ state;
            store32(b + off, w);
        } else {
            store32(b + off, (state ^ w) + addend);
        }
        state = ((state - w) >> k.shift) ^ ((state + addend) << k.shift);
        addend -= k.step;
    }
}

} // namespace

uint32_t FILEscrambleKeySetting()
{
    const char* s = getenv(SCRAMBLE_KEY_SETTING);
    if (s && *s) {
        char* end = nullptr;
        unsigned long long v = strtoull(s, &end, 0);
        // The whole text must be a number that fits 32 bits. "12x" or 0x100000000 falls back to
        // the default key.
        if (end && *end == 0 && v <= 0xFFFFFFFFull) return (uint32_t)v;
    }
    return ScrambleConstants.defaultKey;
}

uint32_t FILEscrambleTextKey(const char* text)
{
    uint32_t word = ScrambleConstants.textSeed;
    if (!text) return word;
    for (int i = 0; i < 12 && text[i]; i++) {
        // Sign-extends whatever the platform's char is: byte 0x82 becomes 0xFFFFFF82.
        uint32_t c = (uint32_t)(int32_t)(signed char)text[i];
        word = c - (c + ScrambleConstants.mult) * word + ScrambleConstants.add;
    }
    return word;
}

void FILEsetScrambleMode(int mode)
{
    if (mode >= 0 && mode <= 2) ScrambleState.keyMode = mode;
}

void FILEsetScrambleKey(uint32_t value, const char* text)
{
    ScrambleState.key = wordByMode(ScrambleState.keyMode, value, text);
}

void FILEsetStampMode(int mode)
{
    if (mode >= 0 && mode <= 2) ScrambleState.stampMode = mode;
}

void FILEsetStamp(uint32_t value, const char* text)
{
    ScrambleState.stamp = wordByMode(ScrambleState.stampMode, value, text);
}

uint64_t FILEscrambledSize(uint64_t size)
{
    // 5 data bytes take 8 + 8 = 16, and 0 bytes still take the 8 of the trailer.
    return ((size + 3) & ~(uint64_t)3) + 8;
}

int FILEscrambleWithKey(void* block, uint32_t dataSize, uint32_t key, uint32_t stamp)
{
    uint64_t s = FILEscrambledSize(dataSize);
    if (s > 0xFFFFFFFFull) return 0;
    uint8_t* b = (uint8_t*)block;
    store32(b + s - 8, dataSize);
    store32(b + s - 4, stamp);
    transform(b, (uint32_t)s, key, false);
    return 1;
}

int FILEscramble(void** block, uint32_t* size, int grow)
{
    uint64_t s = FILEscrambledSize(*size);
    if (s > 0xFFFFFFFFull) return 0;
    if (grow == 1) {
        uint8_t* b = (uint8_t*)realloc(*block, (size_t)s);
        if (!b) return 0;
        // Clears the padding, which FILEscrambleWithKey leaves as it finds it.
        memset(b + *size, 0, (size_t)(s - *size));
        *block = b;
    }
    FILEscrambleWithKey(*block, *size, ScrambleState.key, ScrambleState.stamp);
    *size = (uint32_t)s;
    return 1;
}

int FILEunscrambleWithKey(void* block, uint32_t* size, uint32_t key)
{
    uint32_t s = *size;
    if (s < 8 || (s & 3) != 0) return 0;
    uint8_t* b = (uint8_t*)block;
    // The trailer is readable only after this, so a block refused by the size check below has
    // already been changed.
    transform(b, s, key, true);
    ByteReader trailer = BYTESreader(b + s - 8, 8);
    uint32_t dataSize = BYTESu32(&trailer);
    // In 64 bits, so that a size near 4 GB cannot wrap round to match.
    if (FILEscrambledSize(dataSize) != s) return 0;
    *size = dataSize;
    return 1;
}

int FILEunscramble(void* block, uint32_t* size, uint32_t)
{
    return FILEunscrambleWithKey(block, size, ScrambleState.key);
}
