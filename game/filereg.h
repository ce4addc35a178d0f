// The file registry: the game's files registered by the scripts under a
// number with eight attribute values and four texts. Saved state names
// files by their registry id (number + 1), and scripts query the table by
// attribute.
#pragma once
#include <cstdint>
#include "script/handler.h"

enum : int {
    FILE_REG_COUNT = 1024,
    FILE_REG_NAME = 32,
    FILE_REG_TEXT = 256,
};

// Fixed layout, no pointers: a snapshot or a save may copy it whole.
struct FileRegEntry {
    char name[FILE_REG_NAME];  // as registered, at most 31 bytes and a NUL
    uint32_t id;  // number + 1; 0 = free entry
    int32_t values[8];
    char texts[4][FILE_REG_TEXT];
};
static_assert(sizeof(FileRegEntry) == 32 + 4 + 32 + 4 * 256);
struct FileRegistryRec {
    FileRegEntry entry[FILE_REG_COUNT];
    int32_t count;  // entries in use
};
extern FileRegistryRec FileRegistry;

// Name of the first entry whose id is id (0 matches none), or null.
const char* PAGEfileName(uint32_t id);
// The one name test of every registry lookup by path: ignoring case, with
// '/' equal to '\\', the registered name equals the path up to the '.'
// before its extension and then ends or has its own '.' there (so
// "bgm010.ogg" is no match for "bgm01.ogg"). A registered name without a
// folder part is compared with the path's file-name part.
int PAGEregistryNameMatches(const char* registered, const char* path);
// Id of the first entry in use whose name PAGEregistryNameMatches the
// path; 0 when none. The picture loaders and the page music use it.
uint32_t PAGEregistryLookup(const char* path);
// Number of registered files that pass the mask against values (as below).
int PAGEcountFilesByAttr(uint32_t mask, const int32_t values[8]);
// Index of the n-th (from 0) registered file whose eight attributes pass
// the mask against values (bit k equal, 8 + k unequal, 16 + k at least,
// 24 + k a common bit), or -1.
int PAGEfindFileByAttr(uint32_t mask, const int32_t values[8], int n);
// Attribute k (0..7) of registered file i; 0 when there is no such file.
int32_t PAGEfileAttr(int i, int k);
// The registry id of the first registered picture (BMP or FBX) whose name,
// up to and including the dot before its extension, starts layerName
// (ignoring case); 0 when none.
uint32_t PAGEfindPicture(const char* layerName);

// Every entry free and emptied, the count 0.
void PAGEresetFileRegistry();

// IFileSet(number, name, values 0-7, texts 0-3): registers a file in the
// first free entry; a full table takes nothing. Runs during a replay too.
void PAGEcmdIFileSet(ArgCursor* cursor);
// IFileReset(number or -1): frees the entries of that number (all for -1);
// a freed entry keeps its values and texts as the next IFileSet's defaults.
void PAGEcmdIFileReset(ArgCursor* cursor);
// IFileNum(reg, mask, values 0-7): register reg = the count of passing files.
void PAGEcmdIFileNum(ArgCursor* cursor);
// IFileVal(reg, n, mask, values 0-7): registers reg.. = the eight values of
// the n-th passing file.
void PAGEcmdIFileVal(ArgCursor* cursor);
// IFileStr(reg, n, k, mask, values 0-7): text k of the n-th passing file as
// a register string from reg on.
void PAGEcmdIFileStr(ArgCursor* cursor);
// IMPlay(channel, name, loop start, loop end, left, right): records the page
// music without playing it.
void PAGEcmdIMPlay(ArgCursor* cursor);
// IMStop(channel): the page records no music; what plays goes on.
void PAGEcmdIMStop(ArgCursor* cursor);
