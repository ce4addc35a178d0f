/*
 * Packs the snapshot words into one scrambled slot file block and unpacks them again. The plain
 * layout is the sum of the body, six time fields, the magic and then the words, all little-endian.
 * The builder has to finish the header and the body before it scrambles, and the parser has to
 * unscramble before it can read a field. Both add up the body words, so a body that does not match
 * its stored sum is refused.
 */
#include "game/slotfile.h"
#include <cstring>
#include "base/scramble.h"
#include "plat/bytes.h"

namespace {

void put16(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

void put32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

} // namespace

uint32_t SAVEsumWords(const uint32_t* words, uint32_t n)
{
    uint32_t sum = 0;
    for (uint32_t i = 0; i < n; i++) sum += words[i];
    return sum;
}

int SAVEbuildSlotFile(uint8_t* file, const uint32_t* words, const SaveTimeRec& time, const uint8_t magic[8])
{
    std::memset(file, 0, SLOT_FILE_BODY);
    // The gap between these two clears is the body, which the loop below writes in full.
    std::memset(file + SLOT_FILE_PLAIN, 0, SLOT_FILE_SIZE - SLOT_FILE_PLAIN);
    uint8_t* p = file + SLOT_FILE_BODY;
    uint32_t sum = 0;
    for (int i = 0; i < SNAPSHOT_WORDS; i++, p += 4) {
        put32(p, words[i]);
        sum += words[i];
    }
    put32(file, sum);
    const uint16_t t[6] = {time.year, time.month, time.day, time.hour, time.minute, time.second};
    for (int i = 0; i < 6; i++) put16(file + SLOT_FILE_TIME + 2 * i, t[i]);
    std::memcpy(file + SLOT_FILE_MAGIC, magic, 8);
    FILEsetStamp(0);
    void* block = file;
    uint32_t size = SLOT_FILE_PLAIN;
    // The block must come back in place and grown by exactly the 8 trailer bytes, or the build
    // counts as failed.
    return FILEscramble(&block, &size, 0) && size == SLOT_FILE_SIZE && block == file;
}

int SAVEparseSlotFile(uint8_t* file, uint64_t size, const uint8_t magic[8], uint32_t* words, SaveTimeRec* time)
{
    if (!file || size != SLOT_FILE_SIZE) return 0;
    uint32_t plain = SLOT_FILE_SIZE;
    if (!FILEunscramble(file, &plain) || plain != SLOT_FILE_PLAIN) return 0;
    ByteReader r = BYTESreader(file, SLOT_FILE_PLAIN);
    const uint32_t sum = BYTESu32(&r);
    uint16_t t[6];
    for (uint16_t& v : t) v = BYTESu16(&r);
    if (!BYTEStag(&r, magic, 8)) return 0;
    // One check for the whole body, then plain loads.
    const uint8_t* p = BYTESbytes(&r, uint64_t(SNAPSHOT_WORDS) * 4);
    if (!p) return 0;
    uint32_t s = 0;
    // The words are stored before the sum is compared, so after a return of 0 they may hold the
    // rejected body.
    for (int i = 0; i < SNAPSHOT_WORDS; i++, p += 4) {
        words[i] = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
        s += words[i];
    }
    if (s != sum) return 0;
    if (time) *time = SaveTimeRec{t[0], t[1], 0, t[2], t[3], t[4], t[5], 0};
    return 1;
}
