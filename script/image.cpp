#include "script/image.h"
#include "plat/bytes.h"
#include "plat/codepage.h"
#include <sys/random.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "base/app.h"
#include "plat/debug.h"
#include "script/cell.h"
#include "script/keyword.h"
#include "script/translate.h"
#include "script/vm.h"

ScriptSlotCacheRec ScriptSlotCache;
LabelWork SCRlabelWork;

namespace {

void wr32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}


void showBox(const char* text)
{
    SYSmessageBox(AppState.window, text, SYS_GAME_TITLE, MB_OK);
}

// Case-insensitive compare of Shift-JIS names: only single-byte letters fold.
bool sameName(const char* a, const char* b)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(a);
    const unsigned char* q = reinterpret_cast<const unsigned char*>(b);
    for (;;) {
        unsigned char x = *p, y = *q;
        if (CPisLeadByte(x) && p[1]) {
            if (x != y || p[1] != q[1])
                return false;
            p += 2, q += 2;
            continue;
        }
        if (x >= 'A' && x <= 'Z') x = x - 'A' + 'a';
        if (y >= 'A' && y <= 'Z') y = y - 'A' + 'a';
        if (x != y)
            return false;
        if (!x)
            return true;
        p++, q++;
    }
}

// The cache key of a script name: its file-name part cut at its first '.';
// out holds SLOT_NAME_SIZE bytes.
void slotKey(const char* name, char* out)
{
    char tmp[SLOT_NAME_SIZE];
    std::strncpy(tmp, name ? name : "", SLOT_NAME_SIZE - 1);
    tmp[SLOT_NAME_SIZE - 1] = 0;
    SCRnormalizePath(tmp);
    const char* tail = SCRfileNameTail(tmp);
    size_t n = 0;
    while (tail[n] && tail[n] != '.')
        n += (CPisLeadByte(static_cast<unsigned char>(tail[n])) && tail[n + 1]) ? 2 : 1;
    // Zero-padded, so that names compare whole.
    std::memset(out, 0, SLOT_NAME_SIZE);
    std::memcpy(out, tail, n);
}

void mruRemove(int32_t slot)
{
    int32_t* list = ScriptSlotCache.mruList;
    for (int i = 0; i < SLOT_COUNT; i++) {
        if (list[i] == slot) {
            std::memmove(list + i, list + i + 1, (SLOT_COUNT - 1 - i) * sizeof(int32_t));
            list[SLOT_COUNT - 1] = 0;
            return;
        }
    }
}

void mruToFront(int32_t slot)
{
    mruRemove(slot);
    int32_t* list = ScriptSlotCache.mruList;
    std::memmove(list + 1, list, (SLOT_COUNT - 1) * sizeof(int32_t));
    list[0] = slot;
}

bool slotInUseByTask(int32_t slot)
{
    CellRec* mainTask = CELLget(TASK_MAIN);
    if (mainTask && mainTask->taskSlot == slot)
        return true;
    for (int i = 0; i < activeTasks.count && i < ACTIVE_TASK_MAX; i++) {
        CellRec* t = CELLget(activeTasks.task[i]);
        if (t && t->taskSlot == slot)
            return true;
    }
    return false;
}

// A name of up to 8 bytes is keyed by its bytes themselves. A longer one is
// hashed as sum c[k] * base^k modulo 2^61 - 1, whose base is drawn once per
// run, so that no image can be made whose names collide; the hash of the
// name at i follows from those at i + 1 and i + 2. Names of one length
// compare by key or hash alone, and buckets are picked by a multiplier also
// drawn, so no names can be made to share one either.
const uint32_t NAME_PACKED = 8;
const uint64_t HASH_PRIME = (uint64_t(1) << 61) - 1;

uint64_t mulMod(uint64_t a, uint64_t b)
{
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    const uint64_t r = uint64_t(p & HASH_PRIME) + uint64_t(p >> 61);
    return r >= HASH_PRIME ? r - HASH_PRIME : r;
}

uint64_t addMod(uint64_t a, uint64_t b)
{
    const uint64_t r = a + b;
    return r >= HASH_PRIME ? r - HASH_PRIME : r;
}

struct HashKeys {
    uint64_t base, mix;
};

const HashKeys& hashKeys()
{
    static const HashKeys keys = [] {
        uint64_t r[2] = {0, 0};
        if (getrandom(r, sizeof r, GRND_NONBLOCK) != ssize_t(sizeof r)) {
            // No entropy yet: the clock and where the stack lies still make
            // them unknown to whoever made the image.
            int here;
            r[0] = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) * 0x9E3779B97F4A7C15ull ^
                   uint64_t(reinterpret_cast<uintptr_t>(&here));
            r[1] = (r[0] ^ (r[0] >> 31)) * 0xBF58476D1CE4E5B9ull;
        }
        return HashKeys{256 + r[0] % (HASH_PRIME - 512), r[1] | 1};
    }();
    return keys;
}

bool isIdentByte(unsigned char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

// The key of the name of n bytes at p.
uint64_t nameKey(const unsigned char* p, uint32_t n)
{
    uint64_t k = 0;
    if (n <= NAME_PACKED) {
        std::memcpy(&k, p, n);
        return k;
    }
    const uint64_t base = hashKeys().base;
    uint64_t power = 1;
    for (uint32_t i = 0; i < n; i++) {
        k = addMod(k, mulMod(p[i], power));
        power = mulMod(power, base);
    }
    return k;
}

uint32_t bucketOf(const NameTable& t, uint64_t key)
{
    return t.bucketBits ? uint32_t((key * hashKeys().mix) >> (64 - t.bucketBits)) : 0;
}

int buildLabelTable(ScriptSlot* s)
{
    NameTable& t = s->labels;
    const ScriptImage& img = s->image;
    t.count = 0;
    t.capacity = img.labelCount;
    t.entries = nullptr;
    t.bucketBits = 0;
    while ((uint64_t(1) << t.bucketBits) < 2 * uint64_t(img.labelCount) && t.bucketBits < 31)
        t.bucketBits++;
    const uint32_t buckets = uint32_t(1) << t.bucketBits;
    t.bucket = static_cast<int32_t*>(std::malloc(buckets * sizeof(int32_t)));
    if (!t.bucket)
        return 0;
    for (uint32_t b = 0; b < buckets; b++)
        t.bucket[b] = -1;
    if (img.labelCount) {
        t.entries = static_cast<NameEntry*>(std::calloc(img.labelCount, sizeof(NameEntry)));
        if (!t.entries)
            return 0;
    }
    // One entry per pool string named, in the labels' order: a label by the
    // pool string of an earlier one is never found (the first of equal labels
    // wins), so it is left out.
    std::vector<int32_t> entryAt(img.poolSize, -1);
    for (uint32_t i = 0; i < img.labelCount; i++) {
        const LabelEntry& l = img.labels[i];
        if (l.nameOffset == GSX_NONE || entryAt[l.nameOffset] >= 0)
            continue;
        entryAt[l.nameOffset] = static_cast<int32_t>(t.count);
        NameEntry& e = t.entries[t.count++];
        e.next = e.same = e.sameTail = -1;
        e.nameOffset = l.nameOffset;
        e.value = l.codeOffset == GSX_NONE ? 0 : SCRaddrFromOffset(l.codeOffset);
    }
    // Every name's length from the pool's end backwards, each from those one
    // or two bytes on; then the hash of every name longer than a key, the
    // same way: linear in the pool however names overlap. Only bytes inside
    // such a name are hashed (most of a pool is text); elsewhere the hash is
    // left 0, as no name's hash takes it in.
    const unsigned char* pool = reinterpret_cast<const unsigned char*>(img.pool);
    const uint32_t size = img.poolSize;
    auto pairs = [&](uint32_t i) { return i + 1 < size && pool[i + 1]; };
    uint32_t len1 = 0, len2 = 0;  // at i + 1, i + 2
    bool anyLong = false;
    for (uint32_t i = size; i-- > 0;) {
        const unsigned char c = pool[i];
        const uint32_t len = CPisLeadByte(c) ? (pairs(i) ? 2 + len2 : 0) : isIdentByte(c) ? 1 + len1 : 0;
        if (entryAt[i] >= 0) {
            NameEntry& e = t.entries[entryAt[i]];
            e.length = len;
            if (len <= NAME_PACKED) {
                e.hash = nameKey(pool + i, len);
                SCRlabelWork.loadSteps += len;
            }
            anyLong = anyLong || len > NAME_PACKED;
        }
        len2 = len1, len1 = len;
    }
    if (anyLong) {
        std::vector<uint8_t> inName(size);
        for (uint64_t i = 0, reach = 0; i < size; i++) {
            if (entryAt[i] >= 0 && t.entries[entryAt[i]].length > NAME_PACKED)
                reach = std::max<uint64_t>(reach, i + t.entries[entryAt[i]].length);
            inName[i] = i < reach;
        }
        const uint64_t base = hashKeys().base, base2 = mulMod(base, base);
        uint64_t hash1 = 0, hash2 = 0;
        for (uint32_t i = size; i-- > 0;) {
            const unsigned char c = pool[i];
            uint64_t hash = 0;
            if (inName[i]) {
                SCRlabelWork.loadSteps++;
                if (CPisLeadByte(c))
                    hash = pairs(i) ? addMod(addMod(c, mulMod(pool[i + 1], base)), mulMod(hash2, base2)) : 0;
                else if (isIdentByte(c))
                    hash = addMod(c, mulMod(hash1, base));
            }
            if (entryAt[i] >= 0 && t.entries[entryAt[i]].length > NAME_PACKED)
                t.entries[entryAt[i]].hash = hash;
            hash2 = hash1, hash1 = hash;
        }
    }
    // Into the buckets in the labels' order; a name of the length and hash
    // of one already there goes after it, so the first of equal labels wins.
    for (uint32_t k = 0; k < t.count; k++) {
        NameEntry& e = t.entries[k];
        int32_t* head = &t.bucket[bucketOf(t, e.hash)];
        int32_t m = *head;
        while (m >= 0 && !(t.entries[m].length == e.length && t.entries[m].hash == e.hash))
            m = t.entries[m].next, SCRlabelWork.loadSteps++;
        if (m < 0) {
            e.next = *head;
            *head = static_cast<int32_t>(k);
            continue;
        }
        NameEntry& first = t.entries[m];
        int32_t* link = first.sameTail >= 0 ? &t.entries[first.sameTail].same : &first.same;
        *link = first.sameTail = static_cast<int32_t>(k);
    }
    return 1;
}

}  // namespace

uint32_t SCRhashName(const char* name, uint32_t length)
{
    uint32_t h = 0;
    for (uint32_t i = 0; i < length; i++)
        h = h * 137u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(name[i])));
    return h % NAME_HASH_MOD;
}

uint32_t SCRidentLength(const char* name, const char* end)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(name);
    const unsigned char* e = reinterpret_cast<const unsigned char*>(end);
    uint32_t n = 0;
    for (;;) {
        if (e && p + n >= e)
            break;
        unsigned char c = p[n];
        if (CPisLeadByte(c)) {
            if ((e && p + n + 1 >= e) || !p[n + 1])
                break;
            n += 2;
        } else if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_') {
            n++;
        } else {
            break;
        }
    }
    return n;
}

void SCRfreeImage(ScriptImage* img)
{
    std::free(img->pool);
    std::free(img->labels);
    std::free(img->blocks);
    std::free(img->code);
    SCRfreeTranslation(img->xlat);
    std::memset(img, 0, sizeof(*img));
}

int SCRparseImage(const void* data, size_t size, ScriptImage* img)
{
    std::memset(img, 0, sizeof(*img));
    ByteReader r = BYTESreader(data, data ? size : 0);
    if (!data || size < GSX_HEADER_SIZE)
        return 0;
    if (!BYTEStag(&r, "GSX1", 4) || BYTESu32(&r) != SCR_IMAGE_SIGNATURE)
        return 0;
    uint32_t off[4], len[4];
    for (int i = 0; i < 4; i++) {
        off[i] = BYTESu32(&r);
        len[i] = BYTESu32(&r);
        if (uint64_t(off[i]) + len[i] > size)
            return 0;
    }
    const uint32_t poolSize = len[0];
    if (len[1] % GSX_LABEL_SIZE || len[2] % GSX_BLOCK_SIZE || len[3] % GSX_CELL_SIZE || len[3] == 0)
        return 0;
    const uint32_t labelCount = len[1] / GSX_LABEL_SIZE;
    const uint32_t blockCount = len[2] / GSX_BLOCK_SIZE;
    const uint32_t cellCount = len[3] / GSX_CELL_SIZE;
    const uint32_t codeSize = len[3];
    ByteReader part[4];
    for (int i = 0; i < 4; i++) {
        BYTESseek(&r, off[i]);
        part[i] = BYTESsub(&r, len[i]);
    }
    if (!BYTESok(&r))
        return 0;

    // A pool offset is usable when a NUL follows it inside the pool.
    const uint8_t* pool = part[0].data;
    int64_t lastNul = -1;
    for (int64_t i = int64_t(poolSize) - 1; i >= 0; i--) {
        if (pool[i] == 0) {
            lastNul = i;
            break;
        }
    }
    auto poolOk = [&](uint32_t o) { return o == GSX_NONE || int64_t(o) <= lastNul; };
    auto codeOk = [&](uint32_t o) { return o == GSX_NONE || (o % GSX_CELL_SIZE == 0 && o <= codeSize); };

    // Every size is bounded by the file, so the parts are made at once and
    // filled as they are checked.
    img->pool = static_cast<char*>(std::malloc(poolSize ? poolSize : 1));
    img->labels = static_cast<LabelEntry*>(std::malloc((labelCount ? labelCount : 1) * sizeof(LabelEntry)));
    img->blocks = static_cast<BlockEntry*>(std::malloc((blockCount ? blockCount : 1) * sizeof(BlockEntry)));
    img->code = static_cast<ScriptCell*>(std::malloc((uint64_t(cellCount) + 1) * sizeof(ScriptCell)));
    // The cells a jump may enter: the stack there is what the jump left.
    std::vector<uint8_t> entered(uint64_t(cellCount) + 1, 0);
    auto refuse = [img]() {
        SCRfreeImage(img);
        return 0;
    };
    if (!img->pool || !img->labels || !img->blocks || !img->code)
        return refuse();

    for (uint32_t i = 0; i < labelCount; i++) {
        LabelEntry& l = img->labels[i];
        l.reserved0 = BYTESu32(&part[1]);
        l.nameOffset = BYTESu32(&part[1]);
        l.reserved1 = BYTESu32(&part[1]);
        l.codeOffset = BYTESu32(&part[1]);
        if (!poolOk(l.nameOffset) || !codeOk(l.codeOffset))
            return refuse();
        if (l.codeOffset != GSX_NONE)
            entered[l.codeOffset / GSX_CELL_SIZE] = 1;
    }
    for (uint32_t i = 0; i < blockCount; i++) {
        BlockEntry& b = img->blocks[i];
        b.depth = int16_t(BYTESu16(&part[2]));
        b.kind = BYTESu16(&part[2]);
        b.codeOffset = BYTESu32(&part[2]);
        if (!codeOk(b.codeOffset))
            return refuse();
        if (b.codeOffset != GSX_NONE)
            entered[b.codeOffset / GSX_CELL_SIZE] = 1;
    }
    // The operands a statement has on the stack, as the compiler counts
    // them: operand cells push one (the machine keeps at most the stack's
    // size), a keyword takes its arguments and pushes its values, and the
    // statement end empties the stack. From a cell that a jump may enter to
    // the statement's end the count is not known here.
    int32_t depth = 0;
    bool known = true;
    for (uint32_t i = 0; i < cellCount; i++) {
        ScriptCell& cell = img->code[i];
        cell.flags = BYTESu8(&part[3]);
        cell.argc = BYTESu8(&part[3]);
        cell.kind = BYTESu16(&part[3]);
        cell.value = BYTESu32(&part[3]);
        if (entered[i])
            known = false;
        if (cell.kind & 0x8000) {
            // Every operand kind is accepted: one the machine does not read
            // (the compiler's placeholder, a kind of no meaning) reads as
            // nothing wherever it stands. A string must be in the pool.
            if (cell.kind == OPK_STRING && !(cell.flags & CELL_FLAG_POOL))
                return refuse();
            if (depth < OPERAND_STACK_SIZE)
                depth++;
        } else {
            if (cell.kind >= KW_COUNT)
                return refuse();
            const KeywordRec& k = KeywordTable[cell.kind];
            // The argument cursor counts in a byte: only a keyword with a
            // left operand (each of them takes one right operand) can be
            // given more.
            const int32_t total = cell.argc + k.left;
            if (total > SCR_ARGS_MAX)
                return refuse();
            // A keyword never takes more than the code pushed before it.
            if (known && total > depth)
                return refuse();
            depth = depth > total ? depth - total : 0;
            depth = depth + k.values < OPERAND_STACK_SIZE ? depth + k.values : OPERAND_STACK_SIZE;
            if (cell.kind == KW_STATEMENT_END) {
                depth = 0;
                known = true;
            }
            // The machine takes a keyword's whole argument count from the cell.
            cell.argc = uint8_t(total);
        }
        if ((cell.flags & CELL_FLAG_POOL) && !poolOk(cell.value))
            return refuse();
    }
    if (img->code[cellCount - 1].kind != KW_STATEMENT_END || !BYTESok(&part[1]) || !BYTESok(&part[2]) ||
        !BYTESok(&part[3]))
        return refuse();

    std::memcpy(img->pool, pool, poolSize);
    img->poolSize = poolSize;
    img->labelCount = labelCount;
    img->blockCount = blockCount;
    img->code[cellCount] = ScriptCell{0, 0, KW_END_OF_CODE, 0};
    img->cellCount = cellCount;
    return 1;
}

size_t SCRbuildImage(uint8_t* out, size_t outSize, const char* pool, uint32_t poolSize,
    const LabelEntry* labels, uint32_t labelCount, const BlockEntry* blocks, uint32_t blockCount,
    const ScriptCell* code, uint32_t cellCount)
{
    const uint64_t total = uint64_t(GSX_HEADER_SIZE) + poolSize + uint64_t(labelCount) * GSX_LABEL_SIZE +
        uint64_t(blockCount) * GSX_BLOCK_SIZE + uint64_t(cellCount) * GSX_CELL_SIZE;
    if (total > 0xFFFFFFFFu)
        return 0;
    if (!out || outSize < total)
        return size_t(total);
    std::memcpy(out, "GSX1", 4);
    wr32(out + 4, SCR_IMAGE_SIGNATURE);
    uint32_t pos = GSX_HEADER_SIZE;
    const uint32_t sizes[4] = {poolSize, labelCount * GSX_LABEL_SIZE, blockCount * GSX_BLOCK_SIZE, cellCount * GSX_CELL_SIZE};
    for (int i = 0; i < 4; i++) {
        wr32(out + 8 + 8 * i, pos);
        wr32(out + 12 + 8 * i, sizes[i]);
        pos += sizes[i];
    }
    uint8_t* w = out + GSX_HEADER_SIZE;
    if (poolSize)
        std::memcpy(w, pool, poolSize);
    w += poolSize;
    for (uint32_t i = 0; i < labelCount; i++, w += 16) {
        wr32(w, labels[i].reserved0);
        wr32(w + 4, labels[i].nameOffset);
        wr32(w + 8, labels[i].reserved1);
        wr32(w + 12, labels[i].codeOffset);
    }
    for (uint32_t i = 0; i < blockCount; i++, w += 8) {
        w[0] = uint8_t(blocks[i].depth);
        w[1] = uint8_t(uint16_t(blocks[i].depth) >> 8);
        w[2] = uint8_t(blocks[i].kind);
        w[3] = uint8_t(blocks[i].kind >> 8);
        wr32(w + 4, blocks[i].codeOffset);
    }
    for (uint32_t i = 0; i < cellCount; i++, w += 8) {
        w[0] = code[i].flags;
        w[1] = code[i].argc;
        w[2] = uint8_t(code[i].kind);
        w[3] = uint8_t(code[i].kind >> 8);
        wr32(w + 4, code[i].value);
    }
    return size_t(total);
}

// The slot holding name, whatever id asks for.
int32_t SCRfindSlot(int32_t, const char* name)
{
    char key[SLOT_NAME_SIZE];
    slotKey(name, key);
    for (int i = 0; i < SLOT_COUNT && ScriptSlotCache.mruList[i]; i++) {
        int32_t s = ScriptSlotCache.mruList[i];
        if (ScriptSlotCache.slot[s].name[0] && sameName(ScriptSlotCache.slot[s].name, key))
            return s;
    }
    return 0;
}

int32_t SCRassignSlot(int32_t id, const char* name)
{
    int32_t s = id;
    if (s == 0) {
        for (int i = 1; i <= SLOT_COUNT && !s; i++)
            if (!ScriptSlotCache.slot[i].name[0])
                s = i;
        if (!s)
            return 0;
    }
    if (s < 1 || s > SLOT_COUNT)
        return 0;
    ScriptSlot& slot = ScriptSlotCache.slot[s];
    char key[SLOT_NAME_SIZE];
    slotKey(name, key);
    if (!slot.name[0] || !sameName(slot.name, key)) {
        std::memcpy(slot.name, key, sizeof(key));
        std::strncpy(slot.file, name ? name : "", SLOT_NAME_SIZE - 1);
        slot.file[SLOT_NAME_SIZE - 1] = 0;
    }
    mruToFront(s);
    return s;
}

// The least recently used slot no task runs in, once every slot is taken;
// which script wants it does not matter.
int32_t SCRchooseVictimSlot(int32_t, const char*)
{
    for (int i = 1; i <= SLOT_COUNT; i++)
        if (!ScriptSlotCache.slot[i].name[0])
            return 0;
    for (int i = SLOT_COUNT - 1; i >= 0; i--) {
        int32_t s = ScriptSlotCache.mruList[i];
        if (s && !slotInUseByTask(s))
            return s;
    }
    return 0;
}

void SCRfreeSlot(int32_t slotId)
{
    if (slotId < 1 || slotId > SLOT_COUNT)
        return;
    ScriptSlot& s = ScriptSlotCache.slot[slotId];
    SCRfreeImage(&s.image);
    std::free(s.labels.entries);
    std::free(s.labels.bucket);
    std::memset(&s, 0, sizeof(s));
    mruRemove(slotId);
}

void SCRfreeAllSlots()
{
    for (int i = 1; i <= SLOT_COUNT; i++)
        SCRfreeSlot(i);
}

static int32_t loadInto(int32_t id, const char* name, const void* data, size_t size, bool fromFile)
{
    char key[SLOT_NAME_SIZE];
    slotKey(name, key);
    if (!key[0])
        return 0;
    int32_t found = SCRfindSlot(id, name);
    if (found) {
        mruToFront(found);
        return found;
    }
    int32_t victim = SCRchooseVictimSlot(id, name);
    if (victim)
        SCRfreeSlot(victim);
    int32_t s = SCRassignSlot(victim, name);
    if (!s)
        return 0;
    ScriptSlot& slot = ScriptSlotCache.slot[s];
    int ok;
    if (fromFile) {
        uint32_t n = 0;
        void* file = SCRreadScriptFile(name, &n);
        ok = file && SCRparseImage(file, n, &slot.image);
        SCRreleaseFileData(file);
    } else {
        ok = SCRparseImage(data, size, &slot.image);
    }
    // No source text is ever attached to a slot, so a refused image fails the load.
    if (!ok || !buildLabelTable(&slot)) {
        SCRfreeSlot(s);
        return 0;
    }
    return s;
}

int32_t SCRloadScript(int32_t id, const char* name)
{
    return loadInto(id, name, nullptr, 0, true);
}

int32_t SCRloadScriptFromMemory(const char* name, const void* data, size_t size)
{
    return loadInto(-1, name, data, size, false);
}

namespace {
std::string lookupFailure;

// The label as a script names it: its identifier, or the whole text when it has none.
std::string labelShown(const char* label)
{
    if (!label)
        return "";
    const uint32_t n = SCRidentLength(label);
    return n ? std::string(label, n) : std::string(label);
}

// A failed lookup that showed its box: one line for the author, kept as
// the reason should the game end over it.
void noteLookup(const std::string& text)
{
    lookupFailure = text;
    PLATauthorNote("%s", text.c_str());
}
}  // namespace

const char* SCRlastLookupFailure() { return lookupFailure.c_str(); }

void SCRsetLookupFailure(const char* text) { lookupFailure = text ? text : ""; }

uint32_t SCRfindLabel(int32_t slotId, const char* label, int32_t showError)
{
    ScriptSlot* s = SCRslot(slotId);
    if (!s) {
        if (showError) {
            showBox("Label src_buf not found.\n");
            noteLookup("label \"" + labelShown(label) + "\" looked up with no script loaded");
        }
        return 0;
    }
    const ScriptImage& img = s->image;
    if (!label) {
        if (!img.labelCount)
            return 1;
        uint32_t o = img.labels[0].codeOffset;
        return o == GSX_NONE ? 0 : SCRaddrFromOffset(o);
    }
    const uint32_t len = SCRidentLength(label);
    const uint64_t hash = nameKey(reinterpret_cast<const unsigned char*>(label), len);
    SCRlabelWork.lookupSteps += len;
    const NameTable& t = s->labels;
    for (int32_t e = t.bucket[bucketOf(t, hash)]; e >= 0; e = t.entries[e].next) {
        SCRlabelWork.lookupSteps++;
        const NameEntry& ne = t.entries[e];
        if (ne.length != len || ne.hash != hash)
            continue;
        // Only a name of this length and hash is compared, and its later
        // copies only should it differ.
        for (int32_t m = e; m >= 0; m = t.entries[m].same) {
            SCRlabelWork.lookupSteps += len + 1;
            if (std::memcmp(img.pool + t.entries[m].nameOffset, label, len) == 0)
                return t.entries[m].value;
        }
        break;
    }
    if (showError) {
        showBox("Label label not found.\n");
        noteLookup("label \"" + labelShown(label) + "\" not found in script " + s->file);
    }
    return 0;
}

uint32_t SCRfindLabelByPool(int32_t slotId, uint32_t poolOffset, int32_t showError)
{
    ScriptSlot* s = SCRslot(slotId);
    if (!s || poolOffset >= s->image.poolSize)
        return SCRfindLabel(s ? slotId : 0, "", showError);
    LabelCacheEntry& e = s->labelCache[poolOffset % LABEL_CACHE_SIZE];
    if (e.key == poolOffset + 1)
        return e.addr;
    // Pool strings end inside the pool: the loader checked every offset.
    uint32_t addr = SCRfindLabel(slotId, s->image.pool + poolOffset, showError);
    if (addr)
        e = LabelCacheEntry{poolOffset + 1, addr};
    return addr;
}

uint32_t SCRfindExtLabel(int32_t* slotOut, int32_t id, const char* file, const char* label, int32_t showError)
{
    int32_t s = SCRloadScript(id, file);
    if (!s) {
        if (showError)
            SCRreportScriptMissing(file, label);
        return 0;
    }
    uint32_t addr = SCRfindLabel(s, label, showError);
    if (addr && slotOut)
        *slotOut = s;
    return addr;
}

void SCRreportScriptMissing(const char* file, const char* label)
{
    showBox("ExtLabel file not found.\n");
    noteLookup(SCRloadFailure(file) + ", so its label \"" + labelShown(label) + "\" was not reached");
}

std::string SCRloadFailure(const char* file)
{
    uint32_t n = 0;
    int tooLarge = 0;
    void* data = SCRreadScriptFile(file, &n, &tooLarge);
    SCRreleaseFileData(data);
    std::string name = file ? file : "";
    if (tooLarge)
        return "script " + name + " not loaded (its FBX image would unpack to more than a script may take)";
    if (!data)
        return "script " + name + " not found (no compiled image of it under ScrBin\\ in the packs or the game folder)";
    return "script " + name + " not loaded (its image is not one this engine runs: compile its source again with gsc; "
           "or all script slots are held by running tasks)";
}

void SCRnormalizePath(char* path)
{
    for (unsigned char* p = reinterpret_cast<unsigned char*>(path); *p; p++) {
        if (CPisLeadByte(*p) && p[1]) {
            p++;
            continue;
        }
        if (*p == ':' || *p == '/')
            *p = '\\';
    }
}

const char* SCRfileNameTail(const char* path)
{
    const char* tail = path;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(path); *p; p++) {
        if (CPisLeadByte(*p) && p[1]) {
            p++;
            continue;
        }
        if (*p == '\\')
            tail = reinterpret_cast<const char*>(p + 1);
    }
    return tail;
}
