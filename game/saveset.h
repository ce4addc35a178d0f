// Save file sets: the folder, name, extension and magic that name each kind
// of save file. Set 0 is the global file, set 1 the slot files, set 2 the
// slot files from 0x10000 up. Every save file lives in the save folder
// (plat/savedir.h), a plain file there: no packs, no FBX.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct SaveFileSetRec {
    char folder[260];     // below the save folder; empty = the save folder
    char name[260];       // file-name stem
    char extension[4];    // without the dot
    uint8_t magic[8];     // written into and expected in every file of the set
};
static_assert(sizeof(SaveFileSetRec) == 532, "a file set is 532 bytes");

extern SaveFileSetRec SaveFileSets[3];

// Puts the three sets back to their start values.
void SAVEresetFileSets();
// The set a slot names: -1 set 0, other slots below 0x10000 set 1, else set 2.
int SAVEsetOfSlot(int32_t slot);
// The game-form path of a slot's file (Shift-JIS, '\' between names,
// relative to the save folder) and the set's magic; either may be null.
// Creates the path's folders when asked. Always 1.
int SAVEbuildPath(char* path, size_t pathSize, uint8_t* magic, int32_t slot, int createFolders);
// The host path of a slot's file in the save folder, with the magic; the
// save folder and the path's folders are made when asked. 0 when no save
// folder can be named (or made), the set has no name, or its path
// leaves the save folder.
int SAVEhostPath(std::string& out, uint8_t* magic, int32_t slot, int createFolders);
// The host path of a slot's file for a write, its folders made. 0 when it
// cannot be had: why then says so for the player (empty when the set names
// no file or the path leaves the save folder), and path names the file
// whenever it can be named.
int SAVEwritePath(std::string& path, uint8_t* magic, int32_t slot, std::string& why);
// A save that was not written, told on standard error in one line: what
// names what was not saved ("the game"), path the file when there is one.
void SAVEtellNotSaved(const char* what, const std::string& path, const std::string& why);

// What one kind of save last told of a failed write. A script may save at
// every frame: a failure is told once while it fails the same way, and
// again when the file or the reason changes or after a write succeeded.
struct SaveFailNote {
    std::string told;  // the file and the reason last told; "" after a success
};
// A failed write, told (as SAVEtellNotSaved) unless the note holds it already.
void SAVEtellFailure(SaveFailNote* note, const char* what, const std::string& path, const std::string& why);
// A write succeeded: the next failure is told.
void SAVEclearFailure(SaveFailNote* note);
