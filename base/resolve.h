// Resource path resolver: turns a short resource name and a folder key
// ("Graph", "ScrBin", "Sound", ...) into the path to read, trying the name,
// its extensions and the key's folder through the packs and loose files.
#pragma once
#include <cstdint>

// Result bits.
enum : uint32_t {
    RESOLVE_IN_PACK = 0x100,
    RESOLVE_SCRAMBLED = 0x200,
    RESOLVE_BY_TABLE = 0x10000,
    RESOLVE_ALT_FOLDER = 0x1000000,
};
// Request bits; every caller passes RESOLVE_REQ_DEFAULT.
enum : uint32_t {
    RESOLVE_REQ_PACKS = 0x100,
    RESOLVE_REQ_ALT = 0x1000000,
    RESOLVE_REQ_DEFAULT = 0x1010100,
};

struct ResourceFolderRec {
    const char* key;     // null ends the table
    const char* folder;  // "" or a folder with its trailing '\'
    const char* ext;     // with its dot, or null: the name keeps its own
};
extern const ResourceFolderRec ResourceFolderTable[];

// Resolves name under key; out gets the path (cut to outSize - 1 bytes).
int FILEresolvePath(char* out, uint32_t outSize, uint32_t* info, const char* name, const char* key, uint32_t request);
int FILEresolvePathA(char* out, uint32_t outSize, uint32_t* info, const char* name, const char* key, uint32_t request);
// Wide form; outSize counts bytes.
int FILEresolvePathW(char16_t* out, uint32_t outSize, uint32_t* info, const char16_t* name, const char* key, uint32_t request);

// Tells the author, once per kind and name, that a data file the game asked
// for is nowhere: kind is what it is ("picture", "movie"), key the folder
// key it was looked for under (its folders and extensions are named), or
// null with where saying where it was looked for.
void FILEnoteMissing(const char* kind, const char* name, const char* key, const char* where = nullptr);
// Tells the author, once per kind and name, that a data file was refused
// because its FBX container declares size bytes, more than cap.
void FILEnoteTooLarge(const char* kind, const char* name, uint64_t size, uint64_t cap);
// Reads a whole data file of the kind for a consumer that takes at most cap
// bytes (FILEreadAllocMax); a refusal is told (FILEnoteTooLarge).
void* FILEreadAllocCapped(const char* kind, uint32_t cap, const char* path, int usePacks, int alternate, int showError,
                          uint32_t* outSize);
// 1 the first time it is asked for a kind of note and a name (kinds of
// their own: "picture depth"), so that a note is told once per name.
int FILEnoteFirst(const char* kind, const char* name);
// A name the engine asks for on its own and a game may leave out (the
// cursor picture, the system sounds): never told.
void FILEquietMissing(const char* name);
// Forgets the names told and the quiet ones.
void FILEresetNotes();

// Heap flags of FILEheapRealloc.
enum : uint32_t { FILE_HEAP_ZERO = 0x8, FILE_HEAP_IN_PLACE = 0x10 };
// Resizes a block of the process heap (heap is not used). In place only:
// null when the block cannot grow where it is, the old block kept.
// Otherwise a new block with the old bytes; the old block is always
// released, so a null result means it is gone.
void* FILEheapRealloc(void* heap, uint32_t flags, void* old, uint32_t oldSize, uint32_t newSize);
