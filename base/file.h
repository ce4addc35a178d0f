// File layer: the only road to the game's data. Files are found first in
// the pack slots in opening order, then loose in the program folder, then
// (when asked) in the alternate folder. Paths have a Shift-JIS form (A) and
// a UTF-16 form (W); sysUnicode chooses which one the layer works in.
#pragma once
#include <cstdint>

// Last-error word of the calling thread.
enum : uint32_t {
    FILE_ERR_NONE = 0,
    FILE_ERR_FBX = 1,          // FBX container bad, or no memory for its data
    FILE_ERR_CANCELLED = 16,   // the player cancelled the open box
    FILE_ERR_OPEN = 32,        // the file cannot be opened
    FILE_ERR_READ = 33,        // the file (or its time) cannot be read
    FILE_ERR_NOMEM = 34,       // no memory for the read
    FILE_ERR_CAPACITY = 35,    // the data passes the caller's buffer or cap
    FILE_ERR_CREATE = 48,      // the file cannot be created for writing
    FILE_ERR_WRITE = 49,       // the data cannot be written
    FILE_ERR_NOPACK = 240,     // pack file not found
    FILE_ERR_PACKREAD = 241,   // pack file cannot be read, or its layout is bad
    FILE_ERR_PACKMEM = 242,    // no memory for a pack directory
    FILE_ERR_PACKMAGIC = 243,  // pack magic or version wrong
};
extern thread_local constinit uint32_t FileError;
// The system's error number behind the last failed write of this thread
// (FileError 48 or 49), for telling the player why; 0 after a good one.
extern thread_local constinit int FileSysError;

// Where the last successful open of this thread found its file.
struct FileOpenInfoRec {
    uint32_t inPack;     // 1 for a pack entry
    uint32_t scrambled;  // 1 when that entry is flagged scrambled
};
extern thread_local constinit FileOpenInfoRec FileOpenInfo;

// Path buffer sizes: 259 bytes or 519 units and the terminator.
enum { FILE_PATH_A = 260, FILE_PATH_W = 520 };

// An open file: reads go to its own position within the data.
struct FileHandle;

FileHandle* FILEopenW(const char16_t* path, int usePacks, int alternate, int attempts, int showError, uint32_t* outSize);
FileHandle* FILEopenA(const char* path, int usePacks, int alternate, int attempts, int showError, uint32_t* outSize);
// Reads up to n bytes at the handle's position; returns the count read.
uint32_t FILEread(FileHandle* h, void* buffer, uint32_t n);
// Moves the position within the data (clamped to its size); returns the new position.
uint32_t FILEseek(FileHandle* h, uint32_t position);
uint32_t FILEtell(FileHandle* h);
void FILEclose(FileHandle* h);

int FILEexistsW(const char16_t* path, int usePacks, int alternate);
int FILEexistsA(const char* path, int usePacks, int alternate);

// Last-write time in 100 ns units since 1601 (the pack file's for an entry).
struct FileTime {
    uint32_t low;
    uint32_t high;
};
int FILEgetTime(FileTime* out, const char* path);

// Reads the file, or length bytes from offset (0 for the rest), into a new
// block released with FILEfree. FBX paths are expanded and scrambled pack
// entries restored; offset and length count in the restored bytes.
void* FILEreadAlloc(const char* path, int usePacks, int alternate, int showError, uint32_t* outSize, uint32_t offset, uint32_t length);
// The same into buffer, which holds capacity bytes; outSize is written only
// on success. Data that would not fit fails with FILE_ERR_CAPACITY.
void FILEreadInto(const char* path, int usePacks, int alternate, int showError, void* buffer, uint32_t capacity, uint32_t* outSize, uint32_t offset, uint32_t length);
void FILEfree(void* block);
// FILEreadAlloc for a caller that takes at most maxData bytes: an FBX
// container that declares more is refused from its header, before anything
// is decoded or allocated for it, with FILE_ERR_CAPACITY and the declared
// size in outSize. A plain file costs only its own size and is read as it is.
void* FILEreadAllocMax(const char* path, int usePacks, int alternate, int showError, uint32_t* outSize, uint32_t offset,
                       uint32_t length, uint32_t maxData);

// What each kind of data file may unpack to from an FBX container: a small
// file may declare almost a thousand times its size. Pictures keep the
// surface cap (DXGL_PIC_MAX_FILE), palettes the data-buffer cap.
enum : uint32_t {
    FILE_CAP_SCRIPT = 64u << 20,  // a compiled script image
    FILE_CAP_DATA = 64u << 20,    // a data file read into the registers
    FILE_CAP_TEXT = 64u << 20,    // a text table or a calendar plan
    FILE_CAP_MOVIE = 256u << 20,  // a packed movie read whole (memory or temporary-file mode)
};

// FBX routes of the readers, picked by sysUnicode.
void* FILEreadAllocFbxW(const char16_t* path, int usePacks, int alternate, int showError, uint32_t* outSize, uint32_t offset, uint32_t length);
void* FILEreadAllocFbxA(const char* path, int usePacks, int alternate, int showError, uint32_t* outSize, uint32_t offset, uint32_t length);
void FILEreadIntoFbxW(const char16_t* path, int usePacks, int alternate, int showError, void* buffer, uint32_t capacity, uint32_t* outSize, uint32_t offset, uint32_t length);
void FILEreadIntoFbxA(const char* path, int usePacks, int alternate, int showError, void* buffer, uint32_t capacity, uint32_t* outSize, uint32_t offset, uint32_t length);

// Replaces the file as a whole (never in a pack): the old file stays whole
// when the write fails. Returns 1, or 0 with FileError 48 or 49.
int FILEwrite(const char* path, const void* data, uint32_t size);
// FILEwrite to a host path in UTF-8 as it stands (no program folder, no
// case folding): the save folder's files.
int FILEwriteHost(const char* path, const void* data, uint32_t size);
// Reads a plain host file of exactly size bytes into buffer; no packs, no
// FBX. 0 when it is not there (FileError 32), is not a plain file of that
// size (35) or cannot be read whole (33).
int FILEreadHostExact(const char* path, void* buffer, uint32_t size);
// Renames a host file, replacing any file of the new name; 1 when done.
int FILErenameHost(const char* from, const char* to);
// Deletes a host file; 1 when done.
int FILEremoveHost(const char* path);
// Creates every missing folder along path; the last part is a file name.
int FILEmakeDirs(const char* path);

// Kind of drive: 0 unknown, 1 fixed, 2 remote, 3 CD-ROM, 4 RAM disk, 5 removable.
int FILEdriveTypeW(const char16_t* path);
int FILEdriveTypeA(const char* path);
// The extension without its dot, or the end of the path.
const char16_t* FILEextW(const char16_t* path);
const char* FILEextA(const char* path);
// The file-name part.
const char16_t* FILEnamePartW(const char16_t* path);
const char* FILEnamePartA(const char* path);
// The last separator (':', '\', '/', '.') before end that a name follows, or start.
const char16_t* FILElastSepW(const char16_t* end, const char16_t* start);
const char* FILElastSepA(const char* end, const char* start);


// Descriptor of a loose file (no packs, no box) under the program folder,
// or the alternate folder when asked; -1 when not found. For the pack reader.
int FILEopenLooseFd(const char* path, int alternate, uint64_t* size);
