#include "game/layer.h"
#include <cstring>
#include "base/display.h"
#include "base/movie.h"
#include "game/snapshot.h"
#include "script/vm.h"

int32_t exitVoiceChar = 0;

namespace {
int32_t table[LAYER_COUNT * LAYER_RECORDS][LAYER_WORDS];
uint32_t queue[LAYER_QUEUE_SIZE];
int queueLen = 0;

int32_t& headerFlags(int layer) { return table[layer * LAYER_RECORDS][0]; }

bool ofLayer(uint32_t event, int layer) { return layer < 0 || int((event >> 8) & 0xFF) == layer; }

int countOf(int layer)
{
    int c = 0;
    for (int i = 0; i < queueLen; i++)
        if (ofLayer(queue[i], layer)) c++;
    return c;
}

int nthOf(int layer, int n)
{
    for (int i = 0; i < queueLen; i++)
        if (ofLayer(queue[i], layer) && n-- == 0) return i;
    return -1;
}

int lastOf(int layer)
{
    for (int i = queueLen - 1; i >= 0; i--)
        if (ofLayer(queue[i], layer)) return i;
    return -1;
}

struct Place {
    int p;
    bool exists;      // the n-th event (or the first for n < 0) is there
    bool behindLast;  // p lies just behind the layer's last event
};

Place place(int op, int layer, int n)
{
    int idx;
    if (n < 0) idx = (op == 0x12 && n != -1) ? -1 : nthOf(layer, 0);
    else idx = nthOf(layer, n);
    if (idx >= 0) return Place{idx, true, false};
    int last = lastOf(layer);
    if (n >= queueLen && last >= 0) return Place{last + 1, false, true};
    return Place{queueLen, false, false};
}

void insertAt(int p, uint32_t event)
{
    if (queueLen == LAYER_QUEUE_SIZE) queueLen--; // a full queue drops its last event
    if (p > queueLen) p = queueLen;
    for (int i = queueLen; i > p; i--) queue[i] = queue[i - 1];
    queue[p] = event;
    queueLen++;
}

void removeAt(int p)
{
    for (int i = p; i + 1 < queueLen; i++) queue[i] = queue[i + 1];
    queueLen--;
}

void openLayer(int l)
{
    int32_t& f = headerFlags(l);
    MOVpushState();
    f = overlaysOff ? (f | int32_t(LayerFlagSavedOverlay)) : (f & ~int32_t(LayerFlagSavedOverlay));
    overlaysOff = 1;
    drawAll = 1;
    f |= int32_t(LayerFlagOpen);
}

void closeLayer(int l)
{
    int32_t& f = headerFlags(l);
    MOVpopState();
    overlaysOff = (f & int32_t(LayerFlagSavedOverlay)) ? 1 : 0;
    drawAll = 1;
    f &= ~int32_t(LayerFlagOpen);
}

bool isOpen(int l) { return (headerFlags(l) & int32_t(LayerFlagOpen)) != 0; }

// Queues the close of every open layer from 15 down to l.
void closeFrom(int l)
{
    if (l >= LAYER_COUNT) return;
    for (int k = LAYER_COUNT - 1; k >= l; k--) {
        if (!isOpen(k)) continue;
        int32_t e = k << 8;
        LAYERcommand(0x13, l, 1, &e);
    }
}
}

int LAYERcommand(int op, int layer, int n, int32_t* value)
{
    switch (op) {
    case 0:
        for (auto& rec : table)
            for (int32_t& w : rec) w = 0;
        queueLen = 0;
        return 0;
    case 1:
        if (!value || layer < 0 || layer >= LAYER_COUNT || n < 0 || n >= LAYER_RECORDS) return 0;
        for (int i = 0; i < LAYER_WORDS; i++) table[layer * LAYER_RECORDS + n][i] = value[i];
        return 0;
    case 2:
        if (!value || layer < 0 || layer >= LAYER_COUNT || n < 0 || n >= LAYER_RECORDS) return 0;
        if (*value < 0 || *value >= LAYER_WORDS) return 0;
        return table[layer * LAYER_RECORDS + n][*value];
    case 0x10:
        for (int i = queueLen - 1; i >= 0; i--)
            if (ofLayer(queue[i], layer)) removeAt(i);
        return 0;
    case 0x11:
        return countOf(layer);
    case 0x12: {
        Place pl = place(op, layer, n);
        if (pl.exists) return int32_t(queue[pl.p]);
        if (pl.behindLast) return int32_t(queue[pl.p - 1]);
        return countOf(layer);
    }
    case 0x13:
    case 0x14:
    case 0x15: {
        Place pl = place(op, layer, n);
        int result = pl.exists ? (n < 0 ? 0 : n) : countOf(layer);
        if (op == 0x13) {
            if (value) insertAt(pl.p, uint32_t(*value));
        } else if (pl.p < queueLen) {
            if (op == 0x14) {
                if (value) queue[pl.p] = uint32_t(*value);
            } else {
                removeAt(pl.p);
            }
        }
        return result;
    }
    default:
        return 0;
    }
}

int LAYERupdate()
{
    while (queueLen > 0) {
        uint32_t e = queue[0];
        int c = int(e & 0xFF);
        int l = int((e >> 8) & 0xFF);
        bool known = l < LAYER_COUNT;
        switch (c) {
        case 0x00:
            if (known && isOpen(l)) closeLayer(l);
            break;
        case 0x01:
            if (known && !isOpen(l)) openLayer(l);
            break;
        case 0xF1:
            exitVoiceChar = table[15 * LAYER_RECORDS + 15][0];
            RegisterFile[10] = 1;
            closeFrom(l);
            break;
        case 0xF2:
            SAVEupdateSnapshotThumb();
            ScriptRequestWord |= 0x2000000u;
            closeFrom(l);
            break;
        case 0xFF:
            RegisterFile[10] = 1;
            closeFrom(l);
            break;
        case 0xF0:
            closeFrom(l);
            break;
        default:
            break;
        }
        bool oneEvent = known && (headerFlags(l) & int32_t(LayerFlagOneEvent));
        removeAt(0);
        if (oneEvent) break;
    }
    int result = 0;
    for (int l = 1; l < LAYER_COUNT; l++) {
        int32_t f = headerFlags(l);
        if ((f & int32_t(LayerFlagActive)) && (f & int32_t(LayerFlagOpen)) && (f & int32_t(LayerFlagModal))) result = 1;
    }
    return result;
}

int LAYERqueueLength() { return queueLen; }
uint32_t LAYERqueueAt(int index) { return index >= 0 && index < queueLen ? queue[index] : 0; }

void LAYERreset()
{
    std::memset(table, 0, sizeof table);
    std::memset(queue, 0, sizeof queue);
    queueLen = 0;
    exitVoiceChar = 0;
}
