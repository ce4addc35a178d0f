/*
 * Runs pop-up layers from a table of records and a queue of event words. Each LAYERupdate first
 * drains the queue, which opens and closes layers, then runs the open, active ones from 1 upward;
 * a lower number comes first and may block or hide those after it. A decision or cancel only
 * queues an event, so it takes effect at a later update. Opening makes the cells and saves the
 * cursor, overlay and movie state; closing hands these back, so a full open has to be matched by
 * one full close.
 */
#include "game/layer.h"
#include <climits>
#include <cstring>
#include "base/cursor.h"
#include "base/display.h"
#include "base/input.h"
#include "base/movie.h"
#include "draw/extprm.h"
#include "game/globalstore.h"
#include "game/snapshot.h"
#include "game/sound.h"
#include "game/voice.h"
#include "script/cell.h"
#include "script/regcmd.h"
#include "script/vm.h"

int32_t exitVoiceChar = 0;

namespace {
int32_t table[LAYER_COUNT * LAYER_RECORDS][LAYER_WORDS];
uint32_t queue[LAYER_QUEUE_SIZE];
int queueLen = 0;
// Layers open with their cells and the state they saved.
bool openWhole[LAYER_COUNT];

// Logical buttons and key-repeat bits the layers answer.
constexpr uint32_t kOkBit = 0x10;
constexpr uint32_t kCancelBit = 0x20;
constexpr uint32_t kPrevKeys = 0x40000005u;  // left, up, wheel up
constexpr uint32_t kNextKeys = 0x8000000Au;  // right, down, wheel down

int32_t* rec(int layer, int r) { return table[layer * LAYER_RECORDS + r]; }
int32_t& headerFlags(int layer) { return table[layer * LAYER_RECORDS][LayerWordFlags]; }
bool hasFlag(int layer, uint32_t flag) { return (uint32_t(headerFlags(layer)) & flag) != 0; }

// A layer has room for seven buttons; a larger count is clamped.
int buttonCount(int layer)
{
    int32_t n = rec(layer, 0)[LayerWordButtonCount];
    return n < 0 ? 0 : n > LAYER_MAX_BUTTONS ? LAYER_MAX_BUTTONS : int(n);
}

// The default button when it is one of the buttons, else -1.
int defaultButton(int layer)
{
    int32_t d = rec(layer, 0)[LayerWordDefaultButton];
    return d >= 0 && d < buttonCount(layer) ? int(d) : -1;
}

int32_t* normalRec(int layer, int k) { return rec(layer, 2 + 2 * k); }
int32_t* hoverRec(int layer, int k) { return rec(layer, 3 + 2 * k); }

// A drawable cell named by a record: the main task and numbers outside the
// cell table are refused.
bool cellNumberOk(int32_t n) { return n >= 0 && n < CELL_DRAWABLE; }
CellRec* layerCell(const int32_t* image)
{
    int32_t n = image[LayerImageCell];
    return cellNumberOk(n) ? CELLget(n) : nullptr;
}

int32_t clampToInt(int64_t v) { return v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : int32_t(v); }

// An event word holds its code in bits 0 to 7 and its layer in bits 8 to 15: 0x0301 is code 1 for
// layer 3. A negative layer matches every event.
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
    // A negative n means the layer's first event, except that a read (0x12) with n below -1 finds
    // nothing, and LAYERcommand then answers with the count.
    if (n < 0) idx = (op == 0x12 && n != -1) ? -1 : nthOf(layer, 0);
    else idx = nthOf(layer, n);
    if (idx >= 0) return Place{idx, true, false};
    int last = lastOf(layer);
    // n is held against the length of the whole queue, not the layer's own count. With events of
    // layers 3 and 2 queued, layer 3 and n = 2 give index 1, just behind its event, while n = 1
    // gives the queue's end, index 2.
    if (n >= queueLen && last >= 0) return Place{last + 1, false, true};
    return Place{queueLen, false, false};
}

void insertAt(int p, uint32_t event)
{
    if (queueLen == LAYER_QUEUE_SIZE) {
        // A full queue has no room behind its end: the new event is dropped;
        // elsewhere the last event makes room.
        if (p >= LAYER_QUEUE_SIZE) return;
        queueLen--;
    }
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

void playSystemSound(const char* name, int channel) { SNDplayPcm(name, channel, -1, -1, 100, 100); }

// Source surface, rectangle and origin of an image record; true when any changed.
bool takeLook(CellRec* c, const int32_t* image)
{
    bool changed = c->srcSurf != image[LayerImageSurface] || c->srcX != image[LayerImageSrcX] ||
                   c->srcY != image[LayerImageSrcY] || c->srcW != image[LayerImageWidth] ||
                   c->srcH != image[LayerImageHeight] || c->originX != image[LayerImageOriginX] ||
                   c->originY != image[LayerImageOriginY];
    c->srcSurf = image[LayerImageSurface];
    c->srcX = image[LayerImageSrcX];
    c->srcY = image[LayerImageSrcY];
    c->srcW = image[LayerImageWidth];
    c->srcH = image[LayerImageHeight];
    c->originX = image[LayerImageOriginX];
    c->originY = image[LayerImageOriginY];
    return changed;
}

// The effect field holds the effect number plus one, 0 being none, so LAYER_EFFECT 2 is stored as
// 3.
bool hasLayerEffect(const CellRec* c) { return c->extSlot > 0 && c->effect == LAYER_EFFECT + 1; }

// A fresh cell for an image record at (x, y), shown; null when the record
// names no drawable cell.
CellRec* makeCell(const int32_t* image, int32_t x, int32_t y)
{
    int32_t n = image[LayerImageCell];
    if (!cellNumberOk(n)) return nullptr;
    CellRec* c = CELLalloc(n);
    if (!c) return nullptr;
    c->drawMode = LAYER_DRAW_MODE;
    c->groupMask = 0xFFFFFFFFu;
    c->redrawMask = 0xFFFFFFFFu;
    takeLook(c, image);
    int32_t effect = image[LayerImageEffect];
    if (effect >= 0) {
        c->extSlot = DRAWextSlotAlloc(n);
        c->effect = c->extSlot > 0 ? LAYER_EFFECT + 1 : 0;
        const int32_t fields[5] = {effect, 1, 0, 0, 0};
        for (int f = 0; f < 5; f++) DRAWextPrmOp(c->extSlot, f, fields[f], FOP_SET);
    } else {
        c->colourKey = LAYER_COLOUR_KEY;
    }
    c->x = x;
    c->y = y;
    c->z = image[LayerImageZ];
    c->priority = image[LayerImagePriority];
    c->shown = 1;
    c->changed = 1;
    return c;
}

void freeCell(const int32_t* image)
{
    CellRec* c = layerCell(image);
    if (!c) return;
    DRAWextSlotFree(c->extSlot);
    CELLfree(image[LayerImageCell]);
}

void openLayer(int l)
{
    const int32_t* bg = rec(l, 1);
    int64_t x = bg[LayerImageX], y = bg[LayerImageY];
    int d = defaultButton(l);
    if (hasFlag(l, LayerFlagAtMouse) && d >= 0) {
        const int32_t* b = normalRec(l, d);
        x = int64_t(b[LayerImageOriginX]) - b[LayerImageWidth] / 2 - bg[LayerImageOriginX] + mouseX;
        y = int64_t(b[LayerImageOriginY]) - b[LayerImageHeight] / 2 - bg[LayerImageOriginY] + mouseY;
    }
    // The background stays on the screen.
    const int64_t ox = bg[LayerImageOriginX], oy = bg[LayerImageOriginY];
    const int64_t w = bg[LayerImageWidth], h = bg[LayerImageHeight];
    if (x < ox) x = ox;
    if (y < oy) y = oy;
    // x less the origin is the left edge on a screen 800 wide. With origin 0, width 300 and x =
    // 600 the right edge would be 900, so x becomes 500. This test comes after the one for the
    // left edge, so a background wider than the screen keeps its right edge in view and loses its
    // left.
    if (x - ox + w > 799) x = ox - w + 800;
    if (y - oy + h > 599) y = oy - h + 600;
    const int32_t lx = clampToInt(x), ly = clampToInt(y);
    makeCell(bg, lx, ly);
    // The buttons take the background's position, not the x and y of their own records; their
    // origins set them apart within the layer.
    for (int k = 0; k < buttonCount(l); k++) makeCell(normalRec(l, k), lx, ly);

    int32_t& f = headerFlags(l);
    MOVpushState();
    f = mouseOn ? (f | int32_t(LayerFlagSavedCursor)) : (f & ~int32_t(LayerFlagSavedCursor));
    mouseOn = 1;
    INPapplyCursor(1);
    // The whole word is kept, since just clearing LAYER_CURSOR_HIDE at the close would also drop
    // those bits when they were set before the layer opened.
    rec(l, 0)[LayerWordSavedCursorHide] = int32_t(cursorHideWord);
    cursorHideWord |= LAYER_CURSOR_HIDE;
    if (hasFlag(l, LayerFlagMouseToButton) && d >= 0) {
        const int32_t* b = normalRec(l, d);
        INPmoveCursor(clampToInt(int64_t(b[LayerImageWidth]) / 2 - b[LayerImageOriginX] + lx),
                      clampToInt(int64_t(b[LayerImageHeight]) / 2 - b[LayerImageOriginY] + ly));
    }
    f = overlaysOff ? (f | int32_t(LayerFlagSavedOverlay)) : (f & ~int32_t(LayerFlagSavedOverlay));
    overlaysOff = 1;
    drawAll = 1;
    LAYERplayVoiceSpec(rec(l, 0)[LayerWordOpenVoice]);
    f |= int32_t(LayerFlagOpen);
    openWhole[l] = true;
}

void closeLayer(int l)
{
    // Nothing but the records tells which cells the layer owns, so their cell numbers and the
    // button count must still be those of the opening.
    freeCell(rec(l, 1));
    for (int k = 0; k < buttonCount(l); k++) freeCell(normalRec(l, k));
    int32_t& f = headerFlags(l);
    MOVpopState();
    mouseOn = (f & int32_t(LayerFlagSavedCursor)) ? 1 : 0;
    INPapplyCursor(1);
    cursorHideWord = uint32_t(rec(l, 0)[LayerWordSavedCursorHide]);
    overlaysOff = (f & int32_t(LayerFlagSavedOverlay)) ? 1 : 0;
    drawAll = 1;
    f &= ~int32_t(LayerFlagOpen);
    openWhole[l] = false;
}

bool isOpen(int l) { return hasFlag(l, LayerFlagOpen); }

// A layer the scripts never wrote is all zero: opened whole it would make
// cell 0 afresh from its empty records (the window's close box opens layer
// 1 in a game that may describe none). It opens as its flag only, so the
// close box's second click still ends the game, and nothing else changes.
bool described(int l)
{
    for (int r = 0; r < LAYER_RECORDS; r++)
        for (int w = 0; w < LAYER_WORDS; w++)
            if (rec(l, r)[w] != 0) return true;
    return false;
}

// Queues the close of every open layer from 15 down to l.
void closeFrom(int l)
{
    if (l >= LAYER_COUNT) return;
    for (int k = LAYER_COUNT - 1; k >= l; k--) {
        if (!isOpen(k)) continue;
        int32_t e = k << 8;
        // Index 1 puts each close behind the event being handled, which is event 0 of layer l, and
        // before the layer's next one if there is one. With layers 5 and 3 open and 0xF0 for layer
        // 3 at the head, the queue becomes 0xF0, close 5, close 3, so the higher layer gives its
        // saved state back first.
        LAYERcommand(0x13, l, 1, &e);
    }
}

void drain()
{
    while (queueLen > 0) {
        uint32_t e = queue[0];
        int c = int(e & 0xFF);
        int l = int((e >> 8) & 0xFF);
        bool known = l < LAYER_COUNT;
        switch (c) {
        case 0x00:
            if (known && isOpen(l)) {
                // A layer open by its flag alone has made no cells and pushed no movie state. A
                // full close would pop a state that belongs to another layer, so just the flag is
                // cleared.
                if (openWhole[l]) closeLayer(l);
                else headerFlags(l) &= ~int32_t(LayerFlagOpen);
            }
            break;
        case 0x01:
            if (known && !isOpen(l)) {
                if (described(l)) openLayer(l);
                else headerFlags(l) |= int32_t(LayerFlagOpen);
            }
            break;
        case 0xF1:
            // This is word 0 of record 15 in layer 15, which is also the surface of the hovered
            // look of that layer's button 6 (3 + 2 * 6 = 15); the two uses share the word.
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
        // With this flag on the event's layer the rest of the queue waits for the next update,
        // including any closes that closeFrom has just queued.
        bool oneEvent = known && hasFlag(l, LayerFlagOneEvent);
        // The handled event leaves only now, because closeFrom counts it as event 0 of its layer.
        // Removed earlier, it would let a waiting event of that layer run ahead of the closes.
        removeAt(0);
        if (oneEvent) break;
    }
}

void showCell(CellRec* c, bool hide)
{
    if (!c) return;
    if (hide && c->shown) {
        c->shown = 0;
        c->changed = 1;
    } else if (!hide && !c->shown) {
        c->shown = 1;
        c->changed = 1;
    }
}

bool mouseInside(const CellRec* c)
{
    const int64_t left = int64_t(c->x) - c->originX, top = int64_t(c->y) - c->originY;
    // The right and bottom edges are outside, so buttons that touch never both match. With x =
    // 200, origin -50 and width 100 the button covers 250 to 349.
    return left <= mouseX && mouseX < left + c->srcW && top <= mouseY && mouseY < top + c->srcH;
}

// Posts a decision or cancel event of layer l before its first event.
void post(int l, int32_t event)
{
    // The event word may name a layer other than l; l only decides the place in the queue. A word
    // of 0 is queued as well, as the close of layer 0. The last-event word is written even when a
    // full queue has dropped the event.
    LAYERcommand(0x13, l, 0, &event);
    rec(l, 0)[LayerWordLastEvent] = event;
}

// Moves the mouse to the centre of button k of layer l.
void moveToButton(int l, int k)
{
    const CellRec* bgCell = layerCell(rec(l, 1));
    if (!bgCell) return;
    const int32_t* b = normalRec(l, k);
    INPmoveCursor(clampToInt(int64_t(b[LayerImageWidth]) / 2 - b[LayerImageOriginX] + bgCell->x),
                  clampToInt(int64_t(b[LayerImageHeight]) / 2 - b[LayerImageOriginY] + bgCell->y));
}

void runLayer(int l, bool block, bool hide)
{
    const int count = buttonCount(l);
    showCell(layerCell(rec(l, 1)), hide);
    for (int k = 0; k < count; k++) showCell(layerCell(normalRec(l, k)), hide);

    int32_t& f = headerFlags(l);
    const uint32_t oldHover = uint32_t(f) & LayerFlagHoverMask;
    uint32_t hover = 0;
    for (int k = 0; k < count; k++) {
        CellRec* c = layerCell(normalRec(l, k));
        if (!c) continue;
        bool over = !block && mouseInside(c);
        const int32_t* look = over ? hoverRec(l, k) : normalRec(l, k);
        if (takeLook(c, look)) c->changed = 1;
        if (hasLayerEffect(c)) DRAWextPrmOp(c->extSlot, 0, look[LayerImageEffect], FOP_SET);
        if (over) hover |= 1u << k;
    }
    f = int32_t((uint32_t(f) & ~LayerFlagHoverMask) | hover);

    // A blocked layer is out of reach: no decision, cancel or key moves.
    if (!block) {
        const int32_t* head = rec(l, 0);
        const uint32_t m = hasFlag(l, LayerFlagOnPress) ? pressedMask : releasedMask;
        int hovered = -1;
        for (int k = 0; k < count && hovered < 0; k++)
            if (hover & (1u << k)) hovered = k;
        // The OK bit is looked at first and shuts out cancel and the key moves, even when no
        // button is under the mouse.
        if (m & kOkBit) {
            if (hovered >= 0) {
                if (hasFlag(l, LayerFlagOkSound)) playSystemSound("SEok", 30);
                LAYERplayVoiceSpec(head[LayerWordButtonVoice + 2 * hovered]);
                post(l, head[LayerWordButtonEvent + 2 * hovered]);
            }
        } else if (m & kCancelBit) {
            if (hasFlag(l, LayerFlagCancelSound)) playSystemSound("SEcancel", 29);
            LAYERplayVoiceSpec(head[LayerWordCancelVoice]);
            post(l, head[LayerWordCancelEvent]);
        } else if (count > 0 && (repeatMask1 & (kPrevKeys | kNextKeys))) {
            // No buttons, no stepping: the count would divide by zero.
            int target = defaultButton(l);
            // Stepping wraps round, and adding count before the remainder keeps the result from
            // going negative: with 3 buttons the step back from button 0 is (0 - 1 + 3) % 3 = 2.
            // With no button under the mouse the default button is the target, and -1 means no
            // move.
            if (hovered >= 0)
                target = (repeatMask1 & kPrevKeys) ? (hovered - 1 + count) % count : (hovered + 1) % count;
            if (target >= 0) moveToButton(l, target);
        }
    }
    // The mask is compared with that of the last run, so resting on a button is silent, and so are
    // leaving all buttons and being blocked, which both give 0.
    if (hasFlag(l, LayerFlagHoverSound) && hover != 0 && hover != oldHover) playSystemSound("SEcmove", 31);
}
}

void LAYERplayVoiceSpec(int32_t v)
{
    if (v == 0) return;
    if (v >= 100) {
        SNDplayCharVoice(7, v % 100, v / 100);
        return;
    }
    // When this value is 1 the sign of v picks the last argument: 5 is passed as 5 with -1, and -5
    // as 5 with -3. INT32_MIN is skipped because its negation does not fit in 32 bits.
    const int32_t m = GlobalStore.GlobalValues[27];
    if (m != 1) SNDplayCharVoice(7, v, m);
    else if (v >= 1) SNDplayCharVoice(7, v, -1);
    else if (v != INT32_MIN) SNDplayCharVoice(7, -v, -3);
}

int LAYERcommand(int op, int layer, int n, int32_t* value)
{
    switch (op) {
    // Only the bookkeeping is cleared: no cell is freed and no saved cursor, overlay or movie
    // state is handed back, so open layers should be closed through the queue first.
    case 0:
        for (auto& r : table)
            for (int32_t& w : r) w = 0;
        for (bool& o : openWhole) o = false;
        queueLen = 0;
        return 0;
    case 1:
        if (!value || layer < 0 || layer >= LAYER_COUNT || n < 0 || n >= LAYER_RECORDS) return 0;
        for (int i = 0; i < LAYER_WORDS; i++) rec(layer, n)[i] = value[i];
        return 0;
    case 2:
        if (!value || layer < 0 || layer >= LAYER_COUNT || n < 0 || n >= LAYER_RECORDS) return 0;
        if (*value < 0 || *value >= LAYER_WORDS) return 0;
        return rec(layer, n)[*value];
    case 0x10:
        // Going from the tail keeps the indices still to be visited valid, since removeAt moves
        // just the events behind the removed one.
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
        // The result is taken before the queue changes: an insert without a matching event returns
        // the count as it was, without the new event. A null value changes nothing but still gets
        // this answer.
        int result = pl.exists ? (n < 0 ? 0 : n) : countOf(layer);
        if (op == 0x13) {
            if (value) insertAt(pl.p, uint32_t(*value));
        } else if (pl.exists) {
            // Only an event of the layer: behind its last one may stand
            // another layer's.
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
    drain();
    int result = 0;
    bool block = false, hide = false;
    for (int l = 1; l < LAYER_COUNT; l++) {
        // A layer skipped here does not count as blocking, hiding or modal either. Layer 0 is
        // never run, though events can open and close it.
        if (!hasFlag(l, LayerFlagActive) || !isOpen(l)) continue;
        runLayer(l, block, hide);
        if (hasFlag(l, LayerFlagBlockBelow)) block = true;
        if (hasFlag(l, LayerFlagHideBelow)) hide = true;
        if (hasFlag(l, LayerFlagModal)) result = 1;
    }
    return result;
}

int LAYERopenCells(bool* owned)
{
    std::memset(owned, 0, CELL_DRAWABLE * sizeof *owned);
    int n = 0;
    auto mark = [&](const int32_t* image) {
        const int32_t c = image[LayerImageCell];
        // A cell named by several records is counted once.
        if (cellNumberOk(c) && !owned[c]) {
            owned[c] = true;
            n++;
        }
    };
    for (int l = 0; l < LAYER_COUNT; l++) {
        if (!openWhole[l]) continue;
        mark(rec(l, 1));
        for (int k = 0; k < buttonCount(l); k++) mark(normalRec(l, k));
    }
    return n;
}

int LAYERqueueLength() { return queueLen; }
uint32_t LAYERqueueAt(int index) { return index >= 0 && index < queueLen ? queue[index] : 0; }

// Beyond what LAYERcommand's op 0 clears, this also wipes the queued words and exitVoiceChar. It
// frees no cells either.
void LAYERreset()
{
    std::memset(table, 0, sizeof table);
    std::memset(queue, 0, sizeof queue);
    for (bool& o : openWhole) o = false;
    queueLen = 0;
    exitVoiceChar = 0;
}
