/*
 * Runs the script's event scheduler: sub-commands define groups, places and events in EvtTables,
 * and the queues hold events by table index, each with a countdown timer. A selection pass expires
 * timers and queues eligible events, a sort puts the highest priority first, and the script then
 * reads and drops the front entry. Slots and timers move in step, and positions past a queue's
 * count hold 0. Eligibility, seeds and results travel through RegisterFile. Snapshots carry the
 * queues and map objects but not the tables, so restored indices need the same definitions in
 * place.
 */
#include "game/event.h"
#include <cstring>
#include <utility>
#include "game/calendar.h"
#include "game/evtmap.h"
#include "game/regtext.h"
#include "game/snapshot.h"
#include "script/math.h"

EvtTablesRec EvtTables;
EvtQueueRec EvtQueues[EVT_QUEUES];

// The snapshot code copies whole arrays by their size here to offsets defined there, so a size
// changed on one side only must stop the build.
static_assert(SNAP_EVT_QUEUE_COUNT == EVT_QUEUES && SNAP_EVT_QUEUE_SIZE == EVT_QUEUE_SLOTS);
static_assert(SNAP_EVT_QUEUE_MAX == EVT_QUEUE_FULL && SNAP_EVT_INDEX_LIMIT == EVT_EVENT_MAX);
static_assert(SNAP_EVT_GROUPS - SNAP_EVT_COUNTS == EVT_QUEUES);
static_assert(SNAP_EVT_TIMERS - SNAP_EVT_GROUPS == EVT_QUEUES * EVT_GROUP_COUNTERS);
static_assert(SNAP_EVT_MAP - SNAP_EVT_TIMERS == EVT_QUEUES * EVT_QUEUE_SLOTS);
static_assert(SNAP_EVT_MAP_MAX == EVT_MAP_OBJECTS && SNAP_EVT_MAP_WORDS == EVT_MAP_WORDS);

namespace {

// A name's length in registers, at four bytes to a register.
constexpr int kNameWords = EVT_NAME_BYTES / 4;

bool isReg(int32_t n)
{
    return n >= 0 && n < REG_COUNT;
}
// The value of register n, or fallback when n is no register.
int32_t regOr(int32_t n, int32_t fallback)
{
    return isReg(n) ? RegisterFile[n] : fallback;
}
bool validQueue(int32_t q)
{
    return q >= 0 && q < EVT_QUEUES;
}
bool countedGroup(int32_t g)
{
    return g >= 0 && g < EVT_GROUP_COUNTERS;
}

// A draw of 0..n-1; a seed register gives it a generator state of its own.
uint32_t drawSeeded(int32_t seedReg, uint32_t n)
{
    if (!isReg(seedReg))
        return MATHrandom(n);
    // The shared generator is lent out for one draw: its state is set aside, the register's state
    // is used and stored back advanced, and the shared state returns. Seeded draws therefore leave
    // the shared sequence undisturbed.
    const uint32_t saved = mathRandomState;
    mathRandomState = uint32_t(RegisterFile[seedReg]);
    const uint32_t r = MATHrandom(n);
    RegisterFile[seedReg] = int32_t(mathRandomState);
    mathRandomState = saved;
    return r;
}

// Queue entries refer to events by index; an entry kept across a reset of
// the tables reads the zero record it left.
const EvtEventRec& eventAt(int32_t index)
{
    static const EvtEventRec none = {};
    // Bounded by the table's size rather than eventCount, so an index past the defined events
    // still reads a record.
    return index >= 0 && index < EVT_EVENT_MAX ? EvtTables.events[index] : none;
}

// Takes one entry out and closes the gap: slots 5, 7, 9 with slot 1 removed become 5, 9, 0 with
// count 2. Loops that call it must look at the same slot again, since the next entry has moved
// into it.
void removeAt(EvtQueueRec& q, int slot)
{
    // The group is read before the shift, while the slot still names the event being removed.
    const int32_t g = eventAt(q.slots[slot]).groupId;
    if (countedGroup(g))
        q.groupCounters[g]--;
    for (int i = slot; i + 1 < q.count; i++) {
        q.slots[i] = q.slots[i + 1];
        q.timers[i] = q.timers[i + 1];
    }
    q.count--;
    q.slots[q.count] = 0;
    q.timers[q.count] = 0;
}

// Inserts event index at pos (appends at or past the count); the caller
// has checked that the queue has room.
void insertAt(EvtQueueRec& q, int32_t pos, int32_t index)
{
    const EvtEventRec& e = eventAt(index);
    if (pos < 0 || pos > q.count)
        pos = q.count;
    // Runs from the end down, so no entry is overwritten before it has moved: with count 3 and pos
    // 1, slot 2 goes to 3, then slot 1 to 2.
    for (int i = q.count; i > pos; i--) {
        q.slots[i] = q.slots[i - 1];
        q.timers[i] = q.timers[i - 1];
    }
    q.slots[pos] = index;
    // The timer is copied for this entry, so later changes to the event do not alter a countdown
    // under way.
    q.timers[pos] = e.initialTimer;
    q.count++;
    if (countedGroup(e.groupId))
        q.groupCounters[e.groupId]++;
}

int32_t firstEventWithId(int32_t id)
{
    // Ids need not be unique, because writeEvent can change them; the lowest index wins.
    for (int32_t i = 0; i < EvtTables.eventCount; i++)
        if (EvtTables.events[i].id == id)
            return i;
    return -1;
}

// Sub-commands 0x18, 0x19, 0x1c, 0x1d: an event index that exists, into a
// queue with room.
void addEntry(int32_t q, int32_t pos, int32_t index)
{
    // Index 0 is refused here, though the event there can still be queued by its id.
    if (!validQueue(q) || index < 1 || index >= EvtTables.eventCount)
        return;
    EvtQueueRec& r = EvtQueues[q];
    if (r.count >= EVT_QUEUE_FULL)
        return;
    insertAt(r, pos, index);
}
void addEntryById(int32_t q, int32_t pos, int32_t id)
{
    if (!validQueue(q) || id < 0 || EvtQueues[q].count >= EVT_QUEUE_FULL)
        return;
    const int32_t i = firstEventWithId(id);
    if (i >= 0)
        insertAt(EvtQueues[q], pos, i);
}

// Removes matching entries from every queue. The slot number advances only when nothing was
// removed.
template <typename Match>
void removeMatching(Match match)
{
    for (EvtQueueRec& q : EvtQueues)
        for (int s = 0; s < q.count;)
            if (match(q.slots[s]))
                removeAt(q, s);
            else
                s++;
}

// Record lookup of sub-commands 1-4: the record with this id, else the next
// new one; null when the table is full.
template <typename Rec, typename Id>
Rec* defineRecord(Rec* table, int32_t& count, int max, Id id)
{
    // A record found by id is returned as it stands, so a caller overwrites just its own part:
    // defineGroup keeps the rows, and defineRow keeps the name.
    for (int32_t i = 0; i < count; i++)
        if (table[i].id == id)
            return &table[i];
    if (count >= max)
        return nullptr;
    Rec* r = &table[count++];
    std::memset(r, 0, sizeof *r);
    return r;
}

void readName(ArgCursor* c, char* out)
{
    char name[EVT_NAME_BYTES] = {};
    SCRgetStringArg(c, name, sizeof name);
    std::memcpy(out, name, sizeof name);
}

// The arguments are read before a record is looked up, so a full table drops the definition
// without leaving any of them unread.
void defineGroup(ArgCursor* c)
{
    int32_t id = 0;
    SCRgetIntArg(c, &id);
    char name[EVT_NAME_BYTES] = {};
    SCRgetStringArg(c, name, sizeof name);
    EvtGroupRec* g = defineRecord(EvtTables.groups, EvtTables.groupCount, EVT_GROUP_MAX, uint32_t(id));
    if (!g)
        return;
    g->id = uint32_t(id);
    std::memcpy(g->name, name, sizeof name);
}

void defineRow(ArgCursor* c)
{
    int32_t id = 0, row = -1;
    SCRgetIntArg(SCRgetIntArg(c, &id), &row);
    int32_t pairs[EVT_ROW_PAIRS][2] = {};
    for (auto& p : pairs)
        SCRgetIntArg(SCRgetIntArg(c, &p[0]), &p[1]);
    // A group has two rows, 0 and 1; for another number no record is looked up or created.
    if (row < 0 || row > 1)
        return;
    EvtGroupRec* g = defineRecord(EvtTables.groups, EvtTables.groupCount, EVT_GROUP_MAX, uint32_t(id));
    if (!g)
        return;
    g->id = uint32_t(id);
    std::memcpy(g->rows[row], pairs, sizeof pairs);
}

void definePlace(ArgCursor* c)
{
    int32_t id = 0;
    SCRgetIntArg(c, &id);
    char name[EVT_NAME_BYTES] = {};
    SCRgetStringArg(c, name, sizeof name);
    int32_t values[EVT_PLACE_VALUES] = {};
    for (int32_t& v : values)
        SCRgetIntArg(c, &v);
    EvtPlaceRec* p = defineRecord(EvtTables.places, EvtTables.placeCount, EVT_PLACE_MAX, uint32_t(id));
    if (!p)
        return;
    p->id = uint32_t(id);
    std::memcpy(p->name, name, sizeof name);
    std::memcpy(p->values, values, sizeof values);
}

void defineEvent(ArgCursor* c)
{
    EvtEventRec n = {};
    readName(c, n.name);
    SCRgetIntArg(c, &n.id);
    // The order of this list is the order of the script's arguments.
    int32_t* fields[] = {&n.eligibilityReg, &n.queue, &n.priority, &n.placeId, &n.groupId, &n.maxPerGroup,
        &n.initialTimer, &n.extraValue, &n.chance, &n.pinBudget, &n.weights[0], &n.weights[1], &n.weights[2]};
    for (int32_t* f : fields)
        SCRgetIntArg(c, f);
    EvtEventRec* e = defineRecord(EvtTables.events, EvtTables.eventCount, EVT_EVENT_MAX, n.id);
    // The whole record is replaced. Queue entries refer to it by index, so entries already queued
    // follow the new definition, except for their running timers.
    if (e)
        *e = n;
}

// A negative q clears every queue. Timers and group counters go with the slots, so the counters
// start again from 0.
void clearQueue(int32_t q)
{
    if (q < 0) {
        std::memset(EvtQueues, 0, sizeof EvtQueues);
    } else if (validQueue(q)) {
        std::memset(&EvtQueues[q], 0, sizeof EvtQueues[q]);
    }
}

// Find next (0x16 by event index, 0x17 by event id), resuming after the
// position the two registers hold.
void findNext(ArgCursor* c, bool byId)
{
    int32_t qReg = -1, slotReg = -1, target = 0;
    SCRgetIntArg(SCRgetIntArg(SCRgetIntArg(c, &qReg), &slotReg), &target);
    if (target < 1)
        return;
    int32_t q = regOr(qReg, 0);
    if (q < 0)
        q = 0;
    int32_t s = 0;
    // A slot of -1 starts at the queue's first entry, and any other resumes one past it. With
    // queue 1 holding 3 entries and last slot 2, the search goes on at queue 2, slot 0.
    const int32_t last = regOr(slotReg, -1);
    if (last >= 0) {
        s = last + 1;
        if (validQueue(q) && s >= EvtQueues[q].count) {
            q++;
            s = 0;
        }
    }
    int32_t foundQ = -1, foundS = -1;
    // The hit is kept in foundQ because the outer loop still steps q after the break. Later queues
    // are searched from slot 0.
    for (; q < EVT_QUEUES && foundQ < 0; q++, s = 0)
        for (; s < EvtQueues[q].count; s++) {
            const int32_t idx = EvtQueues[q].slots[s];
            if (byId ? eventAt(idx).id == target : idx == target) {
                foundQ = q;
                foundS = s;
                break;
            }
        }
    // Without a match both registers become -1, so a repeated call starts over at queue 0, slot 0.
    SCRsetReg(qReg, foundQ);
    SCRsetReg(slotReg, foundS);
}

// Sub-command 0x21: reads an event's fields into registers.
void readEvent(ArgCursor* c)
{
    int32_t regs[14];
    for (int32_t& r : regs) {
        r = -1;
        SCRgetIntArg(c, &r);
    }
    // Registers 1-10 take the fields in the order of values below; the rest are the name, the
    // pick, the index and the seed.
    const int32_t nameReg = regs[0], pickReg = regs[11], indexReg = regs[12], seedReg = regs[13];
    int32_t index = regOr(indexReg, 0);
    if (index < 0)
        index = 0;
    if (index >= EvtTables.eventCount) {
        // The index register turns -1 past the last event and nothing else is written, which lets
        // a script stepping through the table see its end.
        SCRsetReg(indexReg, -1);
        return;
    }
    const EvtEventRec& e = EvtTables.events[index];
    if (isReg(nameReg)) {
        char name[EVT_NAME_BYTES] = {};
        // One byte less than the buffer is copied, so the text ends in a NUL even if the stored
        // name fills its field.
        std::memcpy(name, e.name, sizeof name - 1);
        GAMEstoreRegText(nameReg, kNameWords, name);
    }
    const int32_t values[] = {e.id, e.eligibilityReg, e.queue, e.priority, e.placeId, e.groupId, e.extraValue,
        e.weights[0], e.weights[1], e.weights[2]};
    for (int k = 0; k < 10; k++)
        SCRsetReg(regs[1 + k], values[k]);
    // Weights are script values: their sum is taken in 64 bits.
    const int64_t total = int64_t(e.weights[0]) + e.weights[1] + e.weights[2];
    const uint32_t n = total <= 0 ? 0u : total > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(total);
    const int64_t r = drawSeeded(seedReg, n);
    // Picks a weight in proportion to its size: with 10, 30 and 60 a draw of 25 is not below 10
    // but is below 40, so the pick is 1. If all three are 0, no sum exceeds the draw and the pick
    // stays 3.
    int32_t pick = 3;
    int64_t sum = 0;
    for (int k = 0; k < 3; k++) {
        sum += e.weights[k];
        if (r - sum < 0) {
            pick = k;
            break;
        }
    }
    SCRsetReg(pickReg, pick);
    // Written back because a negative index, or an argument that is no register, was taken as
    // event 0.
    SCRsetReg(indexReg, index);
}

// Sub-command 0x22: writes an event's fields from registers.
void writeEvent(ArgCursor* c)
{
    int32_t index = -1;
    SCRgetIntArg(c, &index);
    int32_t regs[12];
    for (int32_t& r : regs) {
        r = -1;
        SCRgetIntArg(c, &r);
    }
    if (index < 0 || index >= EvtTables.eventCount)
        return;
    EvtEventRec& e = EvtTables.events[index];
    if (isReg(regs[0])) {
        char name[EVT_NAME_BYTES] = {};
        GAMEreadRegText(regs[0], name, sizeof name);
        std::memcpy(e.name, name, sizeof name);
    }
    // The same fields in the same order as in readEvent, so one set of registers can read an event
    // and write it back. An argument that is no register leaves its field alone.
    int32_t* fields[] = {&e.id, &e.eligibilityReg, &e.queue, &e.priority, &e.placeId, &e.groupId, &e.extraValue,
        &e.weights[0], &e.weights[1], &e.weights[2]};
    for (int k = 0; k < 10; k++)
        if (isReg(regs[1 + k]))
            *fields[k] = RegisterFile[regs[1 + k]];
}

// Replaces single bytes of a register and keeps those whose source is no register. With 0x11223344
// in reg and 0x1FF in the source for byte 1, the result is 0x1122FF44.
void packInto(int32_t reg, const int32_t bReg[4])
{
    if (!isReg(reg))
        return;
    uint32_t v = uint32_t(RegisterFile[reg]);
    for (int k = 0; k < 4; k++)
        if (isReg(bReg[k]))
            v = (v & ~(0xFFu << (8 * k))) | (uint32_t(RegisterFile[bReg[k]]) & 0xFF) << (8 * k);
    RegisterFile[reg] = int32_t(v);
}
void unpackFrom(int32_t reg, const int32_t bReg[4])
{
    if (!isReg(reg))
        return;
    const uint32_t v = uint32_t(RegisterFile[reg]);
    // Each byte is sign-extended: 0xFF arrives as -1.
    for (int k = 0; k < 4; k++)
        if (bReg[k] >= 0)
            SCRsetReg(bReg[k], int8_t(v >> (8 * k) & 0xFF));
}

// 0x23-0x26: a register (or an id) and four byte registers.
void packCommand(ArgCursor* c, int sub)
{
    int32_t first = -1, b[4] = {-1, -1, -1, -1};
    SCRgetIntArg(c, &first);
    for (int32_t& r : b)
        SCRgetIntArg(c, &r);
    if (sub == 0x23) {
        packInto(first, b);
    } else if (sub == 0x24) {
        unpackFrom(first, b);
    } else {
        // An eligibility register outside the file leaves its event alone.
        for (int32_t i = 0; i < EvtTables.eventCount; i++) {
            const EvtEventRec& e = EvtTables.events[i];
            // Here first is an event id, and every event that carries it is handled, not only the
            // first.
            if (e.id != first || !isReg(e.eligibilityReg))
                continue;
            if (sub == 0x25)
                packInto(e.eligibilityReg, b);
            else
                unpackFrom(e.eligibilityReg, b);
        }
    }
}

void idIndex(ArgCursor* c)
{
    int32_t idReg = -1, indexReg = -1;
    SCRgetIntArg(SCRgetIntArg(c, &idReg), &indexReg);
    // Fills in whichever of the two is missing from the other. If both are given, or the lookup
    // fails, they go back as they were read.
    int32_t id = regOr(idReg, -1), index = regOr(indexReg, -1);
    if (id < 0 && index >= 0 && index < EvtTables.eventCount) {
        id = EvtTables.events[index].id;
    } else if (index < 0 && id >= 0) {
        const int32_t i = firstEventWithId(id);
        if (i >= 0)
            index = i;
    }
    SCRsetReg(idReg, id);
    SCRsetReg(indexReg, index);
}

bool eligible(const EvtEventRec& e)
{
    // Only the low byte counts, taken as signed: 0x0101 gives 1 and is eligible, 0x0180 gives -128
    // and is not. It is the byte that the first source register of sub-command 0x25 sets.
    return isReg(e.eligibilityReg) && int8_t(RegisterFile[e.eligibilityReg] & 0xFF) > 0;
}

// Expiry comes before filling, so an entry that times out frees its slot and its group's count for
// this same pass; its event may even be queued again.
void selectionPass(int32_t seedReg, int32_t tick)
{
    if (tick != 0)
        for (EvtQueueRec& q : EvtQueues)
            for (int s = 0; s < q.count;) {
                // A timer of 0 or less never runs out. An entry added with 2 is removed in the
                // second ticking pass after the one that queued it.
                if (q.timers[s] > 0 && --q.timers[s] == 0) {
                    removeAt(q, s);
                    continue;
                }
                s++;
            }
    for (int32_t i = 0; i < EvtTables.eventCount; i++) {
        const EvtEventRec& e = EvtTables.events[i];
        if (!eligible(e))
            continue;
        // Only the low byte of the field selects the queue.
        const int32_t qn = e.queue & 0xFF;
        if (!validQueue(qn))
            continue;
        EvtQueueRec& q = EvtQueues[qn];
        bool queued = false;
        // An event already waiting in its queue is not added by this pass a second time.
        for (int s = 0; s < q.count && !queued; s++)
            queued = q.slots[s] == i;
        if (queued)
            continue;
        // The limit applies per queue. A negative maxPerGroup means no limit, and so does a group
        // without a counter.
        if (countedGroup(e.groupId) && e.maxPerGroup >= 0 && q.groupCounters[e.groupId] >= e.maxPerGroup)
            continue;
        if (q.count >= EVT_QUEUE_FULL)
            continue;
        // The draw is 0-99, so a chance of 30 admits 0-29 and 100 admits all. It comes last, so a
        // seed register advances only for events that passed the other tests.
        if (int64_t(drawSeeded(seedReg, 100)) < e.chance)
            insertAt(q, q.count, i);
    }
}

// Priority descending, ties by ascending event index, timers moving along.
void sortQueues()
{
    for (EvtQueueRec& q : EvtQueues)
        for (int i = 0; i + 1 < q.count; i++) {
            // A selection sort in place: each round brings the best remaining entry to position i.
            int best = i;
            for (int j = i + 1; j < q.count; j++) {
                const int32_t pj = eventAt(q.slots[j]).priority, pb = eventAt(q.slots[best]).priority;
                if (pj > pb || (pj == pb && q.slots[j] < q.slots[best]))
                    best = j;
            }
            std::swap(q.slots[i], q.slots[best]);
            std::swap(q.timers[i], q.timers[best]);
        }
}

// 0xf8: the indices of up to eight values in descending order.
void ordering(ArgCursor* c)
{
    int32_t dst = -1, src = -1, n = 0, mask = 0;
    SCRgetIntArg(SCRgetIntArg(SCRgetIntArg(SCRgetIntArg(c, &dst), &src), &n), &mask);
    // Eight is the most that fit, as each value has four bits of the 32-bit mask.
    n = n < 0 ? 0 : n > 8 ? 8 : n;
    int32_t values[8];
    // Values are copied first, so dst may overlap src. A register outside the file reads as
    // INT32_MIN, which the test below skips.
    for (int k = 0; k < n; k++)
        values[k] = src >= 0 && int64_t(src) + k < REG_COUNT ? RegisterFile[src + k] : INT32_MIN;
    uint32_t m = uint32_t(mask);
    for (int i = 0; i < n; i++) {
        int best = -1;
        for (int k = 0; k < n; k++) {
            // Bit 4k + 1 rules value k out, whether the script set it or an earlier round did.
            // Values 5, 9, 7 with mask 0x20 lose the 9 and give 2, 0, -1.
            if (m & (1u << (4 * k + 1)) || values[k] <= -999999)
                continue;
            // The strict comparison gives equal values in ascending index order.
            if (best < 0 || values[k] > values[best])
                best = k;
        }
        if (best >= 0)
            m |= 1u << (4 * best + 1);
        if (dst >= 0 && int64_t(dst) + i < REG_COUNT)
            RegisterFile[dst + i] = best;
    }
}

// Leaves the queues alone; their entries then read zero records through eventAt until events are
// defined again.
void resetTables()
{
    std::memset(&EvtTables, 0, sizeof EvtTables);
}

}  // namespace

// Bounded by the count, so unlike eventAt it yields null for a record not yet defined.
const EvtGroupRec* EVTgroup(int32_t index)
{
    return index >= 0 && index < EvtTables.groupCount ? &EvtTables.groups[index] : nullptr;
}
const EvtPlaceRec* EVTplace(int32_t index)
{
    return index >= 0 && index < EvtTables.placeCount ? &EvtTables.places[index] : nullptr;
}
const EvtEventRec* EVTevent(int32_t index)
{
    return index >= 0 && index < EvtTables.eventCount ? &EvtTables.events[index] : nullptr;
}
int32_t EVTfindGroup(int32_t id)
{
    for (int32_t i = 0; i < EvtTables.groupCount; i++)
        if (EvtTables.groups[i].id == uint32_t(id))
            return i;
    return -1;
}
int32_t EVTfindPlace(int32_t id)
{
    for (int32_t i = 0; i < EvtTables.placeCount; i++)
        if (EvtTables.places[i].id == uint32_t(id))
            return i;
    return -1;
}

// Dispatches on the first argument; each case reads its own arguments in turn. During a replay no
// sub-command takes effect, so the queues, tables and registers stay as they are.
void EVTcmdEvtCtrl(ArgCursor* c)
{
    int32_t sub = -1;
    SCRgetIntArg(c, &sub);
    if (SCRreplayGuard())
        return;
    // The starting -1 stands for no queue, slot or register in the checks that follow.
    int32_t a = -1, b = -1, d = -1;
    switch (sub) {
    case 0:
        resetTables();
        CALevtCreate();
        break;
    case 1: defineGroup(c); break;
    case 2: defineRow(c); break;
    case 3: definePlace(c); break;
    case 4: defineEvent(c); break;
    case 0x10:
        SCRgetIntArg(c, &a);
        clearQueue(a);
        break;
    case 0x11:
        SCRgetIntArg(SCRgetIntArg(c, &a), &b);
        if (validQueue(a) && b >= 0 && b < EvtQueues[a].count)
            removeAt(EvtQueues[a], b);
        break;
    case 0x12:
        SCRgetIntArg(c, &a);
        if (a >= 1)
            removeMatching([a](int32_t idx) { return idx == a; });
        break;
    case 0x13:
        SCRgetIntArg(c, &a);
        if (a >= 1)
            removeMatching([a](int32_t idx) { return eventAt(idx).id == a; });
        break;
    case 0x15:
        SCRgetIntArg(SCRgetIntArg(SCRgetIntArg(c, &d), &a), &b);
        // Any slot of the array may be read, not only those below the count; an empty one gives 0.
        if (validQueue(a) && b >= 0 && b < EVT_QUEUE_SLOTS)
            SCRsetReg(d, EvtQueues[a].slots[b]);
        break;
    case 0x16: findNext(c, false); break;
    case 0x17: findNext(c, true); break;
    case 0x18:
    case 0x19:
        SCRgetIntArg(SCRgetIntArg(c, &a), &b);
        // EVT_QUEUE_SLOTS as the position makes insertAt append.
        if (sub == 0x18)
            addEntry(a, EVT_QUEUE_SLOTS, b);
        else
            addEntryById(a, EVT_QUEUE_SLOTS, b);
        break;
    case 0x1c:
    case 0x1d:
        SCRgetIntArg(SCRgetIntArg(SCRgetIntArg(c, &a), &d), &b);
        // A position outside the array is refused, but one inside it and past the count still
        // appends.
        if (d < 0 || d >= EVT_QUEUE_SLOTS)
            break;
        if (sub == 0x1c)
            addEntry(a, d, b);
        else
            addEntryById(a, d, b);
        break;
    case 0x1f: CALevtFree(); break;
    case 0x20:
        a = -1;
        b = 0;
        SCRgetIntArg(SCRgetIntArg(c, &a), &b);
        // Reseeding comes first, so the register receives the new state.
        if (b != 0)
            MATHseedRandom();
        SCRsetReg(a, int32_t(mathRandomState));
        break;
    case 0x21: readEvent(c); break;
    case 0x22: writeEvent(c); break;
    case 0x23:
    case 0x24:
    case 0x25:
    case 0x26: packCommand(c, sub); break;
    case 0x27: idIndex(c); break;
    case 0x30:
        b = 0;
        SCRgetIntArg(SCRgetIntArg(c, &a), &b);
        selectionPass(a, b);
        break;
    case 0x31: sortQueues(); break;
    case 0x32:
        SCRgetIntArg(SCRgetIntArg(c, &d), &a);
        // An empty queue gives -1, because 0 is a valid event index.
        if (validQueue(a))
            SCRsetReg(d, EvtQueues[a].count > 0 ? EvtQueues[a].slots[0] : -1);
        break;
    case 0x33:
        SCRgetIntArg(c, &a);
        // Drops the front entry as removeAt does, but leaves the group counter alone, so the event
        // goes on counting towards its group's maxPerGroup.
        if (validQueue(a) && EvtQueues[a].count > 0) {
            EvtQueueRec& q = EvtQueues[a];
            for (int i = 0; i + 1 < q.count; i++) {
                q.slots[i] = q.slots[i + 1];
                q.timers[i] = q.timers[i + 1];
            }
            q.count--;
            q.slots[q.count] = 0;
            q.timers[q.count] = 0;
        }
        break;
    case 0x40:
    case 0x41:
    case 0x42: {
        int32_t reg = -1, mask = 0, daysB = 0, daysA = 0, minutesA = 0;
        SCRgetIntArg(SCRgetIntArg(c, &reg), &mask);
        // Only the step, 0x40, has these three arguments; for the others they stay 0.
        if (sub == 0x40)
            SCRgetIntArg(SCRgetIntArg(SCRgetIntArg(c, &daysB), &daysA), &minutesA);
        CALevtFields(sub, reg, uint32_t(mask), daysB, daysA, minutesA);
        break;
    }
    case 0xf0: EVTmapBuild(); break;
    case 0xf1: EVTmapFrame(c); break;
    case 0xf2: EVTmapInput(c); break;
    case 0xf8: ordering(c); break;
    default: break;
    }
}

// Offsets into w count 32-bit words, while the copies take sizes in bytes.
void EVTtakeSnapshot(uint32_t* w)
{
    for (int q = 0; q < EVT_QUEUES; q++) {
        const EvtQueueRec& r = EvtQueues[q];
        std::memcpy(w + SNAP_EVT_QUEUES + q * EVT_QUEUE_SLOTS, r.slots, sizeof r.slots);
        w[SNAP_EVT_COUNTS + q] = uint32_t(r.count);
        std::memcpy(w + SNAP_EVT_GROUPS + q * EVT_GROUP_COUNTERS, r.groupCounters, sizeof r.groupCounters);
        std::memcpy(w + SNAP_EVT_TIMERS + q * EVT_QUEUE_SLOTS, r.timers, sizeof r.timers);
    }
    // Cleared first, so that the places past the last object hold 0 and not what the buffer had.
    std::memset(w + SNAP_EVT_MAP, 0, SNAP_EVT_MAP_MAX * SNAP_EVT_MAP_WORDS * 4);
    std::memcpy(w + SNAP_EVT_MAP, EvtMap.obj, size_t(EvtMap.count) * sizeof(EvtMapObjRec));
    w[SNAP_EVT_MAP_COUNT] = uint32_t(EvtMap.count);
}

// Must pass before EVTrestoreSnapshot, which uses the counts as copy sizes and loop starts without
// checking them.
int EVTcheckSnapshot(const uint32_t* w)
{
    for (int q = 0; q < EVT_QUEUES; q++) {
        const int32_t n = int32_t(w[SNAP_EVT_COUNTS + q]);
        if (n < 0 || n > EVT_QUEUE_FULL)
            return 0;
        for (int i = 0; i < n; i++) {
            const int32_t v = int32_t(w[SNAP_EVT_QUEUES + q * EVT_QUEUE_SLOTS + i]);
            // Checked against the table's size, not eventCount, so the result does not depend on
            // which events are defined at the time.
            if (v < 0 || v >= EVT_EVENT_MAX)
                return 0;
        }
    }
    const int32_t objs = int32_t(w[SNAP_EVT_MAP_COUNT]);
    if (objs < 0 || objs > EVT_MAP_OBJECTS)
        return 0;
    for (int i = 0; i < objs; i++) {
        EvtMapObjRec o;
        std::memcpy(&o, w + SNAP_EVT_MAP + i * EVT_MAP_WORDS, sizeof o);
        if (!EVTmapCheckObject(o))
            return 0;
    }
    return 1;
}

void EVTrestoreSnapshot(const uint32_t* w)
{
    std::memset(EvtQueues, 0, sizeof EvtQueues);
    for (int q = 0; q < EVT_QUEUES; q++) {
        EvtQueueRec& r = EvtQueues[q];
        std::memcpy(r.slots, w + SNAP_EVT_QUEUES + q * EVT_QUEUE_SLOTS, sizeof r.slots);
        r.count = int32_t(w[SNAP_EVT_COUNTS + q]);
        std::memcpy(r.groupCounters, w + SNAP_EVT_GROUPS + q * EVT_GROUP_COUNTERS, sizeof r.groupCounters);
        std::memcpy(r.timers, w + SNAP_EVT_TIMERS + q * EVT_QUEUE_SLOTS, sizeof r.timers);
        // Positions past the count hold 0, whatever the file had there.
        for (int i = r.count; i < EVT_QUEUE_SLOTS; i++)
            r.slots[i] = r.timers[i] = 0;
    }
    // Comes before the copy, since a reset afterwards could discard the objects just loaded.
    EVTmapReset();
    EvtMap.count = int32_t(w[SNAP_EVT_MAP_COUNT]);
    std::memcpy(EvtMap.obj, w + SNAP_EVT_MAP, size_t(EvtMap.count) * sizeof(EvtMapObjRec));
}

// Goes further than sub-command 0, which keeps the queues and the map; the calendar has its own
// CALreset.
void EVTreset()
{
    resetTables();
    std::memset(EvtQueues, 0, sizeof EvtQueues);
    EVTmapReset();
}
