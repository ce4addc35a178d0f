/*
 * Carries out the script commands around the message windows: hiding and showing a list of cells,
 * key settings, the row of window buttons, and access to the face, voice and text-extent records.
 * Hiding takes two steps: one command leaves a request, and MSGhideShow later applies it to the
 * listed cells and updates msgHidden. The record commands share recordOp, which either changes the
 * words or copies them into registers. Apart from MSGcmdMsgHideReset, the commands have no effect
 * on replayed pages.
 */
#include "text/msgcmd.h"
#include <cstring>
#include "base/cursor.h"
#include "base/display.h"
#include "scene/cellcmd.h"
#include "script/cell.h"
#include "script/regcmd.h"
#include "text/msgcfg.h"
#include "text/msgkeys.h"
#include "text/msgwin.h"
#include "text/printf.h"

MsgObjectListRec MsgObjectList = {};
// Requests wait here until MSGhideShow takes them: 1 saves or restores the cells' shown state, 2
// leaves the saved states alone, 0 is none.
int32_t msgHideRequest = 0, msgShowRequest = 0;
MsgButtonRec MsgButtonTable[MSG_BUTTON_COUNT] = {};
int32_t faceChar = 0, faceNumber = 0;
PageVoiceRec pageVoice = {};
int32_t ReplayExtentTable[REPLAY_RECORD_COUNT][8] = {};
int32_t ReplayVoiceTable[REPLAY_RECORD_COUNT][4] = {};
// The hooks may be null, so each call tests its hook first.
int (*MSGplaySoundHook)(const char*, int, int, int, int, int) = nullptr;
void (*MSGsetGlobalValueHook)(int, int32_t) = nullptr;
void (*MSGcursorForgetHook)() = nullptr;

namespace {

// Indices past the replay tables read 0 and take no writes.
int32_t* replayExtentEntry(int32_t index)
{
    return index >= 0 && index < REPLAY_RECORD_COUNT ? ReplayExtentTable[index] : nullptr;
}
int32_t* replayVoiceEntry(int32_t index)
{
    return index >= 0 && index < REPLAY_RECORD_COUNT ? ReplayVoiceTable[index] : nullptr;
}

// The message objects are screen cells; other numbers name nothing.
CellRec* objectCell(int32_t n)
{
    return n >= 0 && n < CELL_DRAWABLE ? CellTable[n] : nullptr;
}

// A restored list may carry any count: only the table's entries are used.
int objectCount()
{
    const int32_t n = MsgObjectList.count;
    return n < 0 ? 0 : n > MSG_OBJECT_MAX ? MSG_OBJECT_MAX : n;
}

// The words of a record op: the code applied word by word with the
// arguments, or, for a code outside the operations, each word read into the
// register its argument names (a negative argument names none). A null
// record is an entry no table holds: it reads as 0 and takes no writes.
void recordOp(int32_t* rec, int words, uint32_t op, const int32_t* args)
{
    int32_t probe = 0;
    // Trying the code on a scratch word tells whether it is an operation before any real word is
    // touched.
    if (SCRfieldOp(&probe, 1, op, 0)) {
        if (!rec)
            return;
        for (int i = 0; i < words; i++)
            SCRfieldOp(&rec[i], args[i], op, FOP_DIV0_KEEP);
        return;
    }
    for (int i = 0; i < words; i++)
        if (args[i] >= 0)
            SCRsetReg(args[i], rec ? rec[i] : 0);
}

// Table bits of a record selector: 1 picks the replay tables.
bool replaySelector(int32_t sel)
{
    // The table number sits in bits 20-23 and the entry in the low 16 bits: 0x100005 picks replay
    // entry 5.
    return ((uint32_t(sel) >> 20) & 0xF) == 1;
}

uint32_t regBits(int n)
{
    return uint32_t(RegisterFile[n]);
}

}  // namespace

// Makes at most one change per call. While hidden, only a show request counts, and a hide request
// stays pending; while shown it is the reverse. With an empty list nothing happens and requests
// stay pending.
int MSGhideShow()
{
    const int count = objectCount();
    if (count == 0)
        return MSG_HIDE_NONE;
    if (msgHidden) {
        if (!msgShowRequest)
            return MSG_HIDE_NONE;
        for (int i = 0; i < count; i++) {
            const MsgObjectRec& o = MsgObjectList.entry[i];
            CellRec* c = objectCell(o.cell);
            if (!c)
                continue;
            // Mode 0 leaves the cell hidden and mode 1 shows it. Any other mode brings back the
            // state CELLpushShow saved, unless the request was 2, which pops nothing and leaves
            // shown as it is.
            if (o.mode == 0)
                c->shown = 0;
            else if (o.mode == 1)
                c->shown = 1;
            else if (msgShowRequest != 2)
                c->shown = CELLpopShow(c);
            c->changed = 1;
        }
        msgShowRequest = 0;
        msgHidden = 0;
        // Brings back the value saved when the windows were hidden.
        smoothOffFlag = smoothOffSaved;
        return MSG_HIDE_SHOWN;
    }
    if (!msgHideRequest)
        return MSG_HIDE_NONE;
    for (int i = 0; i < count; i++) {
        CellRec* c = objectCell(MsgObjectList.entry[i].cell);
        if (!c)
            continue;
        // Request 2 saves nothing, so it pairs with show request 2, which pops nothing.
        if (msgHideRequest != 2)
            CELLpushShow(c);
        c->shown = 0;
        c->changed = 1;
    }
    // Keeps the request's value, so MSGcmdMsgHideGet reports 1 or 2, not just a flag.
    msgHidden = msgHideRequest;
    smoothOffSaved = smoothOffFlag;
    msgHideRequest = 0;
    return MSG_HIDE_HIDDEN;
}

// Forgets the list and the hidden state without touching the cells, which keep their current shown
// values.
void MSGhideReset()
{
    MsgObjectList.count = 0;
    msgHideRequest = msgShowRequest = 0;
    msgHidden = 0;
    cursorHideWord = 0;
    if (MSGcursorForgetHook)
        MSGcursorForgetHook();
}

// Leaves msgHidden, the cursor word and the hooks as they are.
void MSGresetCommands()
{
    MsgObjectList = MsgObjectListRec{};
    msgHideRequest = msgShowRequest = 0;
    for (MsgButtonRec& b : MsgButtonTable)
        b = MsgButtonRec{};
    faceChar = faceNumber = 0;
    pageVoice = PageVoiceRec{};
    std::memset(ReplayExtentTable, 0, sizeof ReplayExtentTable);
    std::memset(ReplayVoiceTable, 0, sizeof ReplayVoiceTable);
}

void MSGcmdMsgKeySet(ArgCursor* c)
{
    int32_t m[MSG_KEY_MASKS] = {};
    // Arguments are read before the replay check, here and in the later commands that take any, so
    // the cursor moves past them on a replayed page too.
    for (int32_t& v : m)
        SCRgetIntArg(c, &v);
    if (SCRreplayGuard())
        return;
    uint32_t masks[MSG_KEY_MASKS];
    for (int i = 0; i < MSG_KEY_MASKS; i++)
        masks[i] = uint32_t(m[i]);
    MSGsetKeyMasks(masks);
}

void MSGcmdMsgKeySts(ArgCursor* c)
{
    int32_t v = 0, op = 0;
    SCRgetIntArg(c, &v);
    SCRgetIntArg(c, &op);
    if (SCRreplayGuard())
        return;
    // With operation 3, v is the register that receives the enable word; otherwise it is the
    // operand.
    if (op == 3)
        SCRsetReg(v, int32_t(msgKeyEnable));
    else
        MSGsetKeyEnable(uint32_t(v), op);
}

void MSGcmdMsgCSet(ArgCursor* c)
{
    int32_t cell = 0, mode = -1;
    SCRgetIntArg(c, &cell);
    SCRgetIntArg(c, &mode);
    if (SCRreplayGuard())
        return;
    // Only screen cells can be hidden with the windows.
    if (cell < 0 || cell >= CELL_DRAWABLE)
        return;
    const int count = objectCount();
    // A cell already in the list keeps its first mode; the new one is ignored.
    for (int i = 0; i < count; i++)
        if (MsgObjectList.entry[i].cell == cell)
            return;
    if (count >= MSG_OBJECT_MAX)
        return;
    MsgObjectList.entry[count] = {cell, mode};
    MsgObjectList.count = count + 1;
}

void MSGcmdMsgCReset(ArgCursor* c)
{
    int32_t cell = 0;
    SCRgetIntArg(c, &cell);
    if (SCRreplayGuard())
        return;
    // -1 empties the whole list.
    if (cell == -1) {
        MsgObjectList.count = 0;
        return;
    }
    const int count = objectCount();
    for (int i = 0; i < count; i++) {
        if (MsgObjectList.entry[i].cell != cell)
            continue;
        // Closes the gap so that the entries stay contiguous and in order, as the loops up to
        // count need.
        for (int j = i + 1; j < count; j++)
            MsgObjectList.entry[j - 1] = MsgObjectList.entry[j];
        MsgObjectList.count = count - 1;
        return;
    }
}

void MSGcmdMsgHideGet(ArgCursor* c)
{
    int32_t reg = -1;
    SCRgetIntArg(c, &reg);
    if (SCRreplayGuard())
        return;
    SCRsetReg(reg, msgHidden);
}

void MSGcmdMsgHideSet(ArgCursor* c)
{
    int32_t n = 0;
    SCRgetIntArg(c, &n);
    if (SCRreplayGuard())
        return;
    // Only leaves a request: 0 shows and 129 hides without saving, 128 shows without restoring,
    // and any other number is an ordinary hide.
    if (n == 0)
        msgShowRequest = 1;
    else if (n == 128)
        msgShowRequest = 2;
    else if (n == 129)
        msgHideRequest = 2;
    else
        msgHideRequest = 1;
}

void MSGcmdMsgHideUpd(ArgCursor*)
{
    if (SCRreplayGuard())
        return;
    // A full redraw is asked for only when the windows really changed state.
    if (MSGhideShow() != MSG_HIDE_NONE)
        drawAll = 1;
}

// The only message-window command that runs on replayed pages too.
void MSGcmdMsgHideReset(ArgCursor*) { MSGhideReset(); }

void MSGcmdCurHideGet(ArgCursor* c)
{
    int32_t reg = -1;
    SCRgetIntArg(c, &reg);
    if (SCRreplayGuard())
        return;
    SCRsetReg(reg, int32_t(cursorHideWord));
}

void MSGcmdCurHideSet(ArgCursor* c)
{
    int32_t v = 0;
    SCRgetIntArg(c, &v);
    if (SCRreplayGuard())
        return;
    cursorHideWord = uint32_t(v);
}

void MSGcmdMsgSmooth(ArgCursor* c)
{
    int32_t n = 0;
    SCRgetIntArg(c, &n);
    if (SCRreplayGuard())
        return;
    // 0 and 1 set smoothing and pass the number on to global value 32 and register 9; the pending
    // word holds the opposite, so 0 stores 1. 128 saves the current flag and 129 restores it.
    switch (n) {
    case 0:
    case 1:
        if (MSGsetGlobalValueHook)
            MSGsetGlobalValueHook(32, n);
        SCRsetReg(9, n);
        smoothOffPending = n == 0 ? 1 : 0;
        break;
    case 128: smoothOffSaved = smoothOffFlag; break;
    case 129: smoothOffFlag = smoothOffSaved; break;
    default: break;
    }
}

namespace {

// The record commands' arguments: a selector, an operation and n values
// (-1 each when missing). 0 while a page is replayed.
int readRecordArgs(ArgCursor* c, int32_t* sel, int32_t* op, int32_t* a, int n)
{
    SCRgetIntArg(c, sel);
    SCRgetIntArg(c, op);
    for (int i = 0; i < n; i++) {
        a[i] = -1;
        SCRgetIntArg(c, &a[i]);
    }
    return !SCRreplayGuard();
}

}  // namespace

void MSGcmdMsgRect(ArgCursor* c)
{
    int32_t sel = 0, op = 0, a[4];
    if (!readRecordArgs(c, &sel, &op, a, 4))
        return;
    // Half 0 is the bounds, 1 the first and last pen places; no other.
    const uint32_t half = (uint32_t(sel) >> 16) & 0xF;
    if (half > 1)
        return;
    // Selector 0x110005 means replay entry 5, half 1, which is words 4 to 7 of that entry.
    if (replaySelector(sel)) {
        // An index past the table gives null, which recordOp reads as 0 and never writes.
        int32_t* e = replayExtentEntry(sel & 0xFFFF);
        recordOp(e ? e + 4 * half : nullptr, 4, uint32_t(op), a);
        return;
    }
    int32_t w[8];
    // The extent record is worked on as eight plain words and copied back whole, so the half not
    // selected returns unchanged.
    std::memcpy(w, &msgTextExtent, sizeof w);
    recordOp(w + 4 * half, 4, uint32_t(op), a);
    std::memcpy(&msgTextExtent, w, sizeof w);
}
// Both copies above rely on the record being exactly eight words.
static_assert(sizeof(TextExtentRec) == 8 * sizeof(int32_t));

void MSGcmdMsgFace(ArgCursor* c)
{
    int32_t n = 0, op = 0, a[2];
    if (!readRecordArgs(c, &n, &op, a, 2))
        return;
    // The two variables are gathered into an array because recordOp works on consecutive words.
    int32_t w[2] = {faceChar, faceNumber};
    recordOp(w, 2, uint32_t(op), a);
    faceChar = w[0];
    faceNumber = w[1];
}

void MSGcmdMsgVoice(ArgCursor* c)
{
    int32_t sel = 0, op = 0, a[4];
    if (!readRecordArgs(c, &sel, &op, a, 4))
        return;
    if (replaySelector(sel)) {
        recordOp(replayVoiceEntry(sel & 0xFFFF), 4, uint32_t(op), a);
        return;
    }
    int32_t w[4] = {pageVoice.slot, pageVoice.character, pageVoice.number, pageVoice.volume};
    recordOp(w, 4, uint32_t(op), a);
    pageVoice = {w[0], w[1], w[2], w[3]};
}

void MSGcmdSEKWaitSet(ArgCursor* c)
{
    int32_t op = 0, v = 0, ch[4] = {-1, -1, -1, -1};
    SCRgetIntArg(c, &op);
    SCRgetIntArg(c, &v);
    for (int32_t& x : ch)
        SCRgetIntArg(c, &x);
    if (SCRreplayGuard())
        return;
    // v has two uses: the operand when the code is an operation, otherwise the register that
    // receives the word.
    if (!SCRfieldOp(&msgVoiceWait, v, uint32_t(op), FOP_DIV0_KEEP))
        SCRsetReg(v, msgVoiceWait);
    // Every form sets the channels: a read leaves them -1, which the sound
    // layer takes as none.
    std::memcpy(voiceSlotChannels, ch, sizeof ch);
}

void MSGcmdMWBTSet(ArgCursor* c)
{
    int32_t i = 0, cell = 0, frameBase = 0, hitCell = 0;
    SCRgetIntArg(c, &i);
    SCRgetIntArg(c, &cell);
    SCRgetIntArg(c, &frameBase);
    SCRgetIntArg(c, &hitCell);
    if (SCRreplayGuard())
        return;
    if (i < 0 || i >= MSG_BUTTON_COUNT)
        return;
    MsgButtonTable[i] = {cell, frameBase, hitCell};
}

// Finds the button under the mouse, then sets each button's picture from its state and hover. The
// four values in s are masks, one per state, of the buttons that may react to the mouse in that
// state.
void MSGcmdMWBTUpdate(ArgCursor* c)
{
    int32_t n = 0, s[4] = {}, flags = 0;
    SCRgetIntArg(c, &n);
    for (int32_t& v : s)
        SCRgetIntArg(c, &v);
    SCRgetIntArg(c, &flags);
    if (SCRreplayGuard())
        return;
    // Saved before the hover register is cleared, because the sound test below needs the last
    // call's result.
    RegisterFile[MSG_BT_REG_HOVER_BEFORE] = RegisterFile[MSG_BT_REG_HOVER];
    RegisterFile[MSG_BT_REG_HOVER] = 0;
    const int count = n < 0 ? 0 : n > MSG_BUTTON_COUNT ? MSG_BUTTON_COUNT : n;

    // The hit cells' pixels carry the button number + 1 in bits 2-7; the
    // first nonzero one decides. A number past the row hovers nothing.
    uint32_t hover = 0;
    bool tested = false;
    int32_t lastHit = 0;
    for (int k = 0; k < count; k++) {
        const int32_t hit = MsgButtonTable[k].hitCell;
        // Neighbouring buttons that share a hit cell have its pixel tested only once.
        if (tested && hit == lastHit)
            continue;
        tested = true;
        lastHit = hit;
        // A pixel value of 0x0C gives 3, which is button 2 and hover bit 4.
        const uint32_t b = (CELLpixelUnderMouse(hit) >> 2) & 0x3F;
        if (b == 0)
            continue;
        if (b <= uint32_t(MSG_BUTTON_COUNT))
            hover = 1u << (b - 1);
        break;
    }
    // A blocked button counts as disabled even when its enabled bit is set.
    const uint32_t enabled = regBits(MSG_BT_REG_ENABLED) & ~regBits(MSG_BT_REG_BLOCKED);
    hover &= enabled;

    const uint32_t before = regBits(MSG_BT_REG_HOVER_BEFORE);
    for (int k = 0; k < count; k++) {
        const MsgButtonRec& bt = MsgButtonTable[k];
        if (!CELLget(bt.cell))
            continue;
        const uint32_t bit = 1u << k;
        // State 3 wins over 2, and both win over enabled or disabled, so a disabled button can
        // still show them.
        const int state = (regBits(MSG_BT_REG_STATE3) & bit) ? 3
            : (regBits(MSG_BT_REG_STATE2) & bit)             ? 2
            : (enabled & bit)                                ? 1
                                                             : 0;
        if (!(uint32_t(s[state]) & bit))
            hover &= ~bit;
        const bool hovered = (hover & bit) != 0;
        // Plays only as the mouse arrives: a button already hovered at the last call stays silent.
        if (hovered && (uint32_t(flags) & MSG_BT_MOVE_SOUND) && !(before & bit) && MSGplaySoundHook)
            MSGplaySoundHook("SEcmove", 31, -1, -1, 100, 100);
        // Each state has two frames, plain then hovered: base 10 in state 2 while hovered gives 10
        // + 4 + 1 = 15. The sum is 64-bit because a large base could overflow.
        const int64_t frame = int64_t(bt.frameBase) + 2 * state + (hovered ? 1 : 0);
        if (frame >= 0 && frame <= INT32_MAX)
            CELLselectEntry(bt.cell, int(frame), -1);
    }
    // Written last, after the loop has removed buttons that may not react, so the next call
    // compares against the final hover.
    RegisterFile[MSG_BT_REG_HOVER] = int32_t(hover);
}
