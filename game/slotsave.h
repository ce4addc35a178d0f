// Slot saves: numbered slot files of the current page's snapshot, the time
// of each, and the load request that the next script slice performs.
// A slot with bit 0x800000 (every negative slot has it as the commands
// read it) is an entry of the memory ring (game/ring.h), never a file.
#pragma once
#include <cstdint>
#include "game/slotfile.h"
#include "game/snapshot.h"
#include "script/handler.h"

enum : int32_t {
    SLOT_RING_BIT = 0x800000,
    SLOT_TIME_COUNT = 256,
};

// The time of each slot file (slot & 0xFF) as last written, loaded or
// checked; month 0 marks a slot found empty or bad.
extern SaveTimeRec SlotTimeTable[SLOT_TIME_COUNT];
// The call ILoadCall asks for after the load: the restore calls
// file:label from the restored page when the file is not empty; ILoad
// clears both.
extern char loadCallFile[260];
extern char loadCallLabel[256];

// 1 when the commands take slot as a ring entry.
inline int SAVEisRingSlot(int32_t slot) { return slot < 0 || (slot & SLOT_RING_BIT) != 0; }

// Writes curPageSnapshot into the slot's file; 1 when written. A ring slot
// pushes the ring instead (1 when it took the entry).
int SAVEsaveSlot(int32_t slot);
// Reads the slot's file into words (SNAPSHOT_WORDS) when it is whole, of
// its set and its snapshot passes SAVEcheckSnapshot; time gets its time.
// 0 for a ring slot, a set that names no file, or any fault of the file.
int SAVEreadSlot(int32_t slot, uint32_t* words, SaveTimeRec* time);
// Performs the pending load of ScriptRequestWord (bit 24; the slot in bits
// 0-23): clears bit 24 only and restores the slot's snapshot. 1 when the
// game state was replaced; a failed load leaves play as it was.
int SAVEperformLoad();
// Slot times and the pending call back to their start values.
void SAVEresetSlots();

// Script commands; each does nothing while a history page is replayed.
// IFNameSet(set, folder, name, extension, magic): replaces the set's fields.
void PAGEcmdIFNameSet(ArgCursor* cursor);
// IFileChk(slot, reg): reg .. reg + 5 = the slot's time; month 0 when empty.
void PAGEcmdIFileChk(ArgCursor* cursor);
// ISave(slot)
void PAGEcmdISave(ArgCursor* cursor);
// ILoad(slot): requests the load.
void PAGEcmdILoad(ArgCursor* cursor);
// ILoadCall(slot, file, label): the load, then a call of file:label.
void PAGEcmdILoadCall(ArgCursor* cursor);
// ILoadReg(reg, slot, first, count): saved registers and the thumbnail of
// a slot, without loading it.
void PAGEcmdILoadReg(ArgCursor* cursor);
