#include "base/file.h"
#include "base/fbx.h"
#include "base/pack.h"
#include "base/scramble.h"
#include "base/app.h"
#include "plat/codepage.h"
#include "plat/fs.h"
#include "plat/signals.h"
#include "plat/testbackend.h"
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <string>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

// Per thread: the picture loader reads at the same time as the main thread.
constinit thread_local uint32_t FileError = 0;
constinit thread_local FileOpenInfoRec FileOpenInfo = {0, 0};
constinit thread_local int FileSysError = 0;

struct FileHandle {
    int fd;
    int ownsFd;     // loose files own theirs; pack entries share the pack's
    uint64_t base;  // start of the data in the file
    uint32_t size;
    uint32_t pos;
};

namespace {

// A path in the forms the layer needs: Shift-JIS for the pack directories
// and the box, UTF-8 for the host.
struct PathForms {
    char ansi[FILE_PATH_A];
    char utf8[FILE_PATH_W * 3 + 1];
    // False for bytes with no character form: only a pack entry has such a name.
    bool host = true;
    // In the Unicode mode, the bytes the wide form gives back where they
    // differ (a character with two codes), looked up after the bytes given.
    bool viaWide = false;
    char wideAnsi[FILE_PATH_A];
};

bool isSepA(char c) { return c == '\\' || c == '/'; }

// A path given in its own form longer than its buffer is refused rather
// than cut, so that it can never name a different file. The packs are
// searched by the bytes given, as their directories store them (also bytes
// such as 0x80 or 0xFD that name no character); the host form is the same
// in either mode.
bool prepA(const char* path, PathForms& f)
{
    if (!path || strlen(path) >= FILE_PATH_A) return false;
    strcpy(f.ansi, path);
    f.host = CPansiToUtf8(path, f.utf8, sizeof f.utf8) || !path[0];
    if (!f.host) f.utf8[0] = 0;
    char16_t w[FILE_PATH_W];
    f.viaWide = sysUnicode && f.host && path[0] && CPansiToWide(path, w, FILE_PATH_W) &&
                CPwideToAnsi(w, f.wideAnsi, sizeof f.wideAnsi) && strcmp(f.wideAnsi, path) != 0;
    return true;
}

bool prepW(const char16_t* path, PathForms& f)
{
    if (!path) return false;
    size_t len = CPwideLen(path);
    if (sysUnicode) {
        if (len >= FILE_PATH_W) return false;
        if (!CPwideToUtf8(path, f.utf8, sizeof f.utf8) && len) return false;
        CPwideToAnsi(path, f.ansi, FILE_PATH_A);
    } else {
        if (!CPwideToAnsi(path, f.ansi, FILE_PATH_A) && len) return false;
        CPansiToUtf8(f.ansi, f.utf8, sizeof f.utf8);
    }
    return true;
}

// A folder of the shell in UTF-8, in the form the Unicode flag picks.
std::string folderUtf8(const char16_t* w, const char* a)
{
    char buf[FILE_PATH_W * 4];
    buf[0] = 0;
    if (sysUnicode && w[0]) CPwideToUtf8(w, buf, sizeof buf);
    else if (a[0]) CPansiToUtf8(a, buf, sizeof buf);
    else if (w[0]) CPwideToUtf8(w, buf, sizeof buf);
    return buf;
}

// Relative paths hang under folder; a rooted path stands alone, and a
// drive letter has no meaning here.
std::string hostPath(const std::string& p, const std::string& folder)
{
    std::string s = p;
    if (s.size() >= 2 && s[1] == ':' && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z'))) {
        s = s.substr(2);
        if (s.empty() || !isSepA(s[0])) s = "/" + s;
    }
    if (!s.empty() && isSepA(s[0])) return s;
    if (folder.empty()) return s;
    return folder + "/" + s;
}

FileHandle* openLoose(const std::string& host, uint32_t* outSize)
{
    uint64_t size = 0;
    int fd = FSopenRead(host.c_str(), &size);
    if (fd < 0) return nullptr;
    if (size > 0xFFFFFFFFull) {
        close(fd);
        return nullptr;
    }
    FileHandle* h = (FileHandle*)calloc(1, sizeof(FileHandle));
    if (!h) {
        close(fd);
        return nullptr;
    }
    *h = {fd, 1, 0, (uint32_t)size, 0};
    if (outSize) *outSize = (uint32_t)size;
    return h;
}

FileHandle* searchOnce(const PathForms& f, int usePacks, int alternate, uint32_t* outSize)
{
    int slot, idx;
    if (usePacks && (FPKlookupA(f.ansi, &slot, &idx) || (f.viaWide && FPKlookupA(f.wideAnsi, &slot, &idx)))) {
        // Slots keep their pack's descriptor open, so the first slot that
        // has the name is the one read.
        const PackSlotRec& s = PackSlotTable[slot];
        FileHandle* h = (FileHandle*)calloc(1, sizeof(FileHandle));
        if (!h) return nullptr;
        const PackEntryRec& e = s.entries[idx];
        *h = {s.fd, 0, e.dataOffset, e.dataSize, 0};
        if (outSize) *outSize = e.dataSize;
        FileOpenInfo.inPack = 1;
        FileOpenInfo.scrambled = e.flags & 1;
        return h;
    }
    if (!f.host) return nullptr;
    if (FileHandle* h = openLoose(hostPath(f.utf8, folderUtf8(programFolderW, programFolderA)), outSize)) return h;
    // Packs were opened once and keep their descriptors, so the alternate
    // folder only adds its loose file.
    if (alternate) {
        std::string alt = folderUtf8(altFolderW, altFolderA);
        if (!alt.empty())
            if (FileHandle* h = openLoose(hostPath(f.utf8, alt), outSize)) return h;
    }
    return nullptr;
}

// ok is false for a path that could not be taken in: it is only named in the box.
FileHandle* openForms(const PathForms& f, bool ok, int usePacks, int alternate, int attempts, int showError, uint32_t* outSize)
{
    FileOpenInfo = {0, 0};
    if (ok) {
        for (int pass = 0; attempts < 0 || pass < (attempts > 1 ? attempts : 1); pass++)
            if (FileHandle* h = searchOnce(f, usePacks, alternate, outSize)) return h;
    }
    if (showError) {
        char text[FILE_PATH_A + 32];
        snprintf(text, sizeof text, "Cannot open file '%s'", f.ansi);
        if (SYSmessageBox(AppState.window, text, SYS_GAME_TITLE, MB_RETRYCANCEL) == IDCANCEL) FileError = FILE_ERR_CANCELLED;
    }
    return nullptr;
}

bool takeA(const char* path, PathForms& f)
{
    if (prepA(path, f)) return true;
    f.ansi[0] = 0;
    if (path) snprintf(f.ansi, sizeof f.ansi, "%.*s", (int)CPcutAnsi(path, FILE_PATH_A - 1), path);
    return false;
}

bool takeW(const char16_t* path, PathForms& f)
{
    if (prepW(path, f)) return true;
    f.ansi[0] = 0;
    if (path) CPwideToAnsi(path, f.ansi, FILE_PATH_A);
    return false;
}

// The part rule: from offset, length bytes (0 = the rest), kept within n.
void partOf(uint32_t n, uint32_t& offset, uint32_t& length)
{
    if (offset > n) offset = n;
    uint32_t avail = n - offset;
    if (length == 0 || length > avail) length = avail;
}

bool readAll(FileHandle* h, uint8_t* dst, uint32_t n, uint32_t* got)
{
    uint32_t done = 0;
    while (done < n) {
        ssize_t r = pread(h->fd, dst + done, n - done, (off_t)(h->base + h->pos));
        if (r < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        if (r == 0) break;
        done += (uint32_t)r;
        h->pos += (uint32_t)r;
    }
    *got = done;
    return true;
}

void* allocBlock(uint32_t n, bool zero)
{
    // Never 0 bytes, so that an empty file still gives a block.
    return zero ? calloc(n ? n : 1, 1) : malloc(n ? n : 1);
}

// Reads a whole scrambled entry into a new block and restores it; the
// scrambler checks whole entries only. Null with FileError set on failure.
uint8_t* loadWhole(FileHandle* h, uint32_t n, uint32_t* size, bool zero)
{
    uint8_t* b = (uint8_t*)allocBlock(n, zero);
    if (!b) {
        FileError = FILE_ERR_NOMEM;
        return nullptr;
    }
    uint32_t got;
    if (!readAll(h, b, n, &got)) {
        free(b);
        FileError = FILE_ERR_READ;
        return nullptr;
    }
    if (FileOpenInfo.scrambled && !FILEunscramble(b, &got)) {
        // A failed trailer check means the bytes are not the entry's.
        free(b);
        FileError = FILE_ERR_READ;
        return nullptr;
    }
    *size = got;
    return b;
}

// The FBX route. With into set the data goes to the caller's buffer.
void* readFbx(const PathForms& f, bool ok, int usePacks, int alternate, int showError, uint32_t* outSize, uint32_t offset,
              uint32_t length, bool toBuffer, uint8_t* into, uint32_t capacity, uint32_t maxData = UINT32_MAX)
{
    FileError = FILE_ERR_NONE;
    uint32_t n = 0;
    FileHandle* h = openForms(f, ok, usePacks, alternate, 0, showError, &n);
    if (!h) {
        FileError = FILE_ERR_OPEN;
        return nullptr;
    }
    uint32_t csize;
    uint8_t* c = loadWhole(h, n, &csize, false);
    FILEclose(h);
    if (!c) return nullptr;
    // The header's word is held against the caller's cap before the probe
    // walks the stream: a small container may declare almost any size.
    const uint32_t declared = FBXheaderSize(c, csize);
    if (!toBuffer && declared > maxData) {
        free(c);
        FileError = FILE_ERR_CAPACITY;
        if (outSize) *outSize = declared;
        return nullptr;
    }
    uint32_t d = FBXprobe(c, csize);
    uint8_t* out = nullptr;
    if (d == 0) {
        FileError = FILE_ERR_FBX;
    } else if (toBuffer) {
        if (d > capacity || !into) FileError = FILE_ERR_CAPACITY;
        else out = into;
    } else {
        out = (uint8_t*)malloc(d);
        if (!out) FileError = FILE_ERR_FBX;
    }
    if (!out) {
        free(c);
        return nullptr;
    }
    int decoded = FBXdecode(out, d, c, csize);
    free(c);
    if (!decoded) {
        // A damaged stream is a bad container, never a short success.
        if (!toBuffer) free(out);
        FileError = FILE_ERR_FBX;
        return nullptr;
    }
    uint32_t made = fbxDecoder.produced;
    partOf(made, offset, length);
    if (offset) memmove(out, out + offset, length);
    if (outSize) *outSize = length;
    return out;
}

void* readPlain(const char* path, int usePacks, int alternate, int showError, uint32_t* outSize, uint32_t offset,
                uint32_t length, bool toBuffer, uint8_t* into, uint32_t capacity)
{
    uint32_t n = 0;
    FileHandle* h = FILEopenA(path, usePacks, alternate, 0, showError, &n);
    if (!h) {
        FileError = FILE_ERR_OPEN;
        return nullptr;
    }
    uint8_t* out = nullptr;
    uint32_t size = 0;
    if (FileOpenInfo.scrambled) {
        // Offset and length count in the restored bytes.
        uint32_t whole;
        uint8_t* b = loadWhole(h, n, &whole, true);
        FILEclose(h);
        if (!b) return nullptr;
        partOf(whole, offset, length);
        if (toBuffer) {
            if (length > capacity || (length && !into)) {
                free(b);
                FileError = FILE_ERR_CAPACITY;
                return nullptr;
            }
            memcpy(into, b + offset, length);
            free(b);
            out = into;
        } else {
            memmove(b, b + offset, length);
            out = b;
        }
        size = length;
    } else {
        partOf(n, offset, length);
        if (toBuffer && (length > capacity || (length && !into))) {
            FILEclose(h);
            FileError = FILE_ERR_CAPACITY;
            return nullptr;
        }
        out = toBuffer ? into : (uint8_t*)allocBlock(length, true);
        if (!toBuffer && !out) {
            FILEclose(h);
            FileError = FILE_ERR_NOMEM;
            return nullptr;
        }
        h->pos = offset;
        if (!readAll(h, out, length, &size)) {
            if (!toBuffer) free(out);
            FILEclose(h);
            FileError = FILE_ERR_READ;
            return nullptr;
        }
        FILEclose(h);
    }
    if (outSize) *outSize = size;
    return toBuffer ? into : out;
}

bool isFbxName(const char* ext)
{
    return (ext[0] | 0x20) == 'f' && (ext[1] | 0x20) == 'b' && (ext[2] | 0x20) == 'x' && ext[3] == 0;
}

bool isSepW(char16_t c) { return c == u'\\' || c == u'/'; }

// The start of the last character of a Shift-JIS string, or null when empty.
const char* lastCharA(const char* path)
{
    const char* last = nullptr;
    for (const char* p = path; *p;) {
        last = p;
        p += (CPisLeadByte((unsigned char)*p) && p[1]) ? 2 : 1;
    }
    return last;
}

int driveTypeOfHost(const std::string& root)
{
    std::string real;
    if (!FSlocate(root.c_str(), real)) return 0;
    struct statfs sf;
    if (statfs(real.c_str(), &sf) != 0) return 0;
    switch ((unsigned long)sf.f_type) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
        return 2;
    case 0x9660:      // ISO 9660
    case 0x15013346:  // UDF
        return 3;
    case 0x01021994:  // tmpfs
    case 0x858458F6:  // ramfs
        return 4;
    default:
        return 1;
    }
}

// Temporaries of FILEwrite are ".sorano-tmp-<pid>-<n>" beside the target.
// A write killed part way leaves one behind; the next write in that folder
// removes those whose process is gone. One of a live process (another
// thread or instance still writing) stays, as does anything that is not a
// plain file of exactly that form.
const char tmpPrefix[] = ".sorano-tmp-";
std::atomic<uint32_t> tmpCounter{0};

// The process in a temporary's name, or 0 when the name is not of the form.
pid_t tmpOwner(const char* name)
{
    size_t n = sizeof tmpPrefix - 1;
    if (strncmp(name, tmpPrefix, n) != 0) return 0;
    const char* p = name + n;
    uint64_t pid = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; p++, digits++) {
        if (digits == 10) return 0;
        pid = pid * 10 + (uint64_t)(*p - '0');
    }
    if (digits == 0 || pid == 0 || pid > INT32_MAX || *p++ != '-') return 0;
    digits = 0;
    for (; *p >= '0' && *p <= '9'; p++) digits++;
    if (digits == 0 || digits > 10 || *p) return 0;
    return (pid_t)pid;
}

void removeStaleTemporaries(int dirFd)
{
    int listFd = fcntl(dirFd, F_DUPFD_CLOEXEC, 0);
    if (listFd < 0) return;
    DIR* d = fdopendir(listFd);
    if (!d) {
        close(listFd);
        return;
    }
    while (dirent* e = readdir(d)) {
        pid_t pid = tmpOwner(e->d_name);
        if (pid == 0 || kill(pid, 0) == 0 || errno != ESRCH) continue;
        struct stat st;
        if (fstatat(dirFd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) continue;
        unlinkat(dirFd, e->d_name, 0);
    }
    closedir(d);
}

} // namespace

FileHandle* FILEopenA(const char* path, int usePacks, int alternate, int attempts, int showError, uint32_t* outSize)
{
    PathForms f;
    bool ok = takeA(path, f);
    return openForms(f, ok, usePacks, alternate, attempts, showError, outSize);
}

FileHandle* FILEopenW(const char16_t* path, int usePacks, int alternate, int attempts, int showError, uint32_t* outSize)
{
    PathForms f;
    bool ok = takeW(path, f);
    return openForms(f, ok, usePacks, alternate, attempts, showError, outSize);
}

uint32_t FILEread(FileHandle* h, void* buffer, uint32_t n)
{
    if (!h) return 0;
    uint32_t left = h->size - h->pos;
    if (n > left) n = left;
    uint32_t got = 0;
    if (!readAll(h, (uint8_t*)buffer, n, &got)) return 0;
    return got;
}

uint32_t FILEseek(FileHandle* h, uint32_t position)
{
    if (!h) return 0;
    h->pos = position > h->size ? h->size : position;
    return h->pos;
}

uint32_t FILEtell(FileHandle* h) { return h ? h->pos : 0; }

void FILEclose(FileHandle* h)
{
    if (!h) return;
    if (h->ownsFd) close(h->fd);
    free(h);
}

int FILEexistsA(const char* path, int usePacks, int alternate)
{
    FileHandle* h = FILEopenA(path, usePacks, alternate, 0, 0, nullptr);
    if (!h) return 0;
    FILEclose(h);
    return 1;
}

int FILEexistsW(const char16_t* path, int usePacks, int alternate)
{
    FileHandle* h = FILEopenW(path, usePacks, alternate, 0, 0, nullptr);
    if (!h) return 0;
    FILEclose(h);
    return 1;
}

int FILEgetTime(FileTime* out, const char* path)
{
    FileError = FILE_ERR_NONE;
    FileHandle* h = FILEopenA(path, 1, 1, 0, 0, nullptr);
    if (!h) {
        FileError = FILE_ERR_OPEN;
        return 0;
    }
    struct stat st;
    int ok = fstat(h->fd, &st) == 0;
    FILEclose(h);
    if (!ok) {
        FileError = FILE_ERR_READ;
        return 0;
    }
    // File times count 100 ns units since 1601.
    uint64_t t = ((uint64_t)st.st_mtim.tv_sec + 11644473600ull) * 10000000ull + (uint64_t)st.st_mtim.tv_nsec / 100;
    if (out) *out = {(uint32_t)t, (uint32_t)(t >> 32)};
    return 1;
}

void* FILEreadAllocFbxA(const char* path, int usePacks, int alternate, int showError, uint32_t* outSize, uint32_t offset, uint32_t length)
{
    PathForms f;
    bool ok = takeA(path, f);
    return readFbx(f, ok, usePacks, alternate, showError, outSize, offset, length, false, nullptr, 0);
}

void* FILEreadAllocFbxW(const char16_t* path, int usePacks, int alternate, int showError, uint32_t* outSize, uint32_t offset, uint32_t length)
{
    PathForms f;
    bool ok = takeW(path, f);
    return readFbx(f, ok, usePacks, alternate, showError, outSize, offset, length, false, nullptr, 0);
}

void FILEreadIntoFbxA(const char* path, int usePacks, int alternate, int showError, void* buffer, uint32_t capacity, uint32_t* outSize, uint32_t offset, uint32_t length)
{
    PathForms f;
    bool ok = takeA(path, f);
    readFbx(f, ok, usePacks, alternate, showError, outSize, offset, length, true, (uint8_t*)buffer, buffer ? capacity : 0);
}

void FILEreadIntoFbxW(const char16_t* path, int usePacks, int alternate, int showError, void* buffer, uint32_t capacity, uint32_t* outSize, uint32_t offset, uint32_t length)
{
    PathForms f;
    bool ok = takeW(path, f);
    readFbx(f, ok, usePacks, alternate, showError, outSize, offset, length, true, (uint8_t*)buffer, buffer ? capacity : 0);
}

void* FILEreadAlloc(const char* path, int usePacks, int alternate, int showError, uint32_t* outSize, uint32_t offset, uint32_t length)
{
    return FILEreadAllocMax(path, usePacks, alternate, showError, outSize, offset, length, UINT32_MAX);
}

void* FILEreadAllocMax(const char* path, int usePacks, int alternate, int showError, uint32_t* outSize, uint32_t offset,
                       uint32_t length, uint32_t maxData)
{
    FileError = FILE_ERR_NONE;
    if (path && isFbxName(FILEextA(path))) {
        PathForms f;
        const bool ok = takeA(path, f);
        return readFbx(f, ok, usePacks, alternate, showError, outSize, offset, length, false, nullptr, 0, maxData);
    }
    return readPlain(path, usePacks, alternate, showError, outSize, offset, length, false, nullptr, 0);
}

void FILEreadInto(const char* path, int usePacks, int alternate, int showError, void* buffer, uint32_t capacity, uint32_t* outSize, uint32_t offset, uint32_t length)
{
    FileError = FILE_ERR_NONE;
    if (!buffer) capacity = 0;
    if (path && isFbxName(FILEextA(path))) {
        FILEreadIntoFbxA(path, usePacks, alternate, showError, buffer, capacity, outSize, offset, length);
        return;
    }
    readPlain(path, usePacks, alternate, showError, outSize, offset, length, true, (uint8_t*)buffer, capacity);
}

void FILEfree(void* block) { free(block); }

namespace {

// Replaces the host file real as a whole: the data goes to a temporary file
// beside it, which takes its place only once it is whole on disk.
int writeReplacing(const std::string& real, const void* data, uint32_t size)
{
    // Past the file-size limit the write fails here instead of ending the game.
    PLATignoreFileSizeSignal();
    size_t slash = real.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : real.substr(0, slash);
    std::string name = slash == std::string::npos ? real : real.substr(slash + 1);
    if (name.empty()) {
        FileError = FILE_ERR_CREATE;
        FileSysError = EISDIR;
        return 0;
    }
    int dirFd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        FileError = FILE_ERR_CREATE;
        FileSysError = errno;
        return 0;
    }
    removeStaleTemporaries(dirFd);
    // Made with 0666 the file takes the umask from the kernel, as any new
    // file does; setting the umask to read it would give other threads'
    // files the wrong mode meanwhile.
    std::string tmp;
    int fd = -1;
    for (int tries = 0; fd < 0 && tries < 100; tries++) {
        tmp = tmpPrefix + std::to_string(getpid()) + "-" + std::to_string(tmpCounter++);
        fd = openat(dirFd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd < 0 && errno != EEXIST) break;
    }
    if (fd < 0) {
        FileSysError = errno;
        close(dirFd);
        FSnoteChanged(dir.c_str());
        FileError = FILE_ERR_CREATE;
        return 0;
    }
    const uint8_t* p = (const uint8_t*)data;
    uint32_t done = 0;
    // The first failure is the one told.
    int err = 0;
    while (!err && done < size) {
        ssize_t w = write(fd, p + done, size - done);
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) err = errno;
        else if (w == 0) err = ENOSPC;
        else done += (uint32_t)w;
    }
    if (!err && fsync(fd) != 0) err = errno;
    if (close(fd) != 0 && !err) err = errno;
    if (!err && renameat(dirFd, tmp.c_str(), dirFd, name.c_str()) != 0) err = errno;
    // The rename outlasts a crash only once the folder is on disk too. The
    // new file is in place by then, so a failed folder sync is no failed write.
    if (!err) fsync(dirFd);
    else unlinkat(dirFd, tmp.c_str(), 0);
    close(dirFd);
    FSnoteChanged(dir.c_str());
    if (err) {
        FileError = FILE_ERR_WRITE;
        FileSysError = err;
        return 0;
    }
    return 1;
}

int toldWritten(const char* host, int ok)
{
    if (PlatTestBackend* b = PLATtestBackend())
        if (b->fileWritten) b->fileWritten(host, ok);
    return ok;
}

} // namespace

int FILEwrite(const char* path, const void* data, uint32_t size)
{
    FileError = FILE_ERR_NONE;
    FileSysError = 0;
    PathForms f;
    std::string real;
    if (!prepA(path, f) || !f.host || !FSlocateForWrite(hostPath(f.utf8, folderUtf8(programFolderW, programFolderA)).c_str(), real)) {
        FileError = FILE_ERR_CREATE;
        FileSysError = ENOENT;
        return toldWritten("", 0);
    }
    return toldWritten(real.c_str(), writeReplacing(real, data, size));
}

int FILEwriteHost(const char* path, const void* data, uint32_t size)
{
    FileError = FILE_ERR_NONE;
    FileSysError = 0;
    if (!path || !path[0]) {
        FileError = FILE_ERR_CREATE;
        FileSysError = ENOENT;
        return toldWritten("", 0);
    }
    return toldWritten(path, writeReplacing(path, data, size));
}

int FILEreadHostExact(const char* path, void* buffer, uint32_t size)
{
    FileError = FILE_ERR_NONE;
    // Not blocking on the open: a FIFO in the folder must not hold the game.
    int fd = path ? open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK) : -1;
    if (fd < 0) {
        FileError = path && (errno == ENOENT || errno == ENOTDIR) ? FILE_ERR_OPEN : FILE_ERR_READ;
        return 0;
    }
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (uint64_t)st.st_size != size) {
        close(fd);
        FileError = FILE_ERR_CAPACITY;
        return 0;
    }
    uint8_t* p = (uint8_t*)buffer;
    uint32_t done = 0;
    while (done < size) {
        ssize_t r = read(fd, p + done, size - done);
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0) break;
        done += (uint32_t)r;
    }
    close(fd);
    if (done != size) {
        FileError = FILE_ERR_READ;
        return 0;
    }
    return 1;
}

int FILErenameHost(const char* from, const char* to)
{
    if (!from || !to || rename(from, to) != 0) return 0;
    std::string f = from;
    size_t slash = f.rfind('/');
    FSnoteChanged(slash == std::string::npos ? "." : slash == 0 ? "/" : f.substr(0, slash).c_str());
    return 1;
}

int FILEremoveHost(const char* path)
{
    if (!path || unlink(path) != 0) return 0;
    std::string f = path;
    size_t slash = f.rfind('/');
    FSnoteChanged(slash == std::string::npos ? "." : slash == 0 ? "/" : f.substr(0, slash).c_str());
    return 1;
}

int FILEmakeDirs(const char* path)
{
    if (!path) return 0;
    std::string folder = folderUtf8(programFolderW, programFolderA);
    std::string s = path;
    for (size_t i = 0; i < s.size(); i++) {
        unsigned char c = (unsigned char)s[i];
        if (CPisLeadByte(c) && i + 1 < s.size()) {
            i++;
            continue;
        }
        if (!isSepA((char)c) || i == 0 || s[i - 1] == ':') continue;
        std::string prefix = s.substr(0, i);
        char buf[FILE_PATH_A * 4];
        if (!CPansiToUtf8(prefix.c_str(), buf, sizeof buf)) return 0;
        std::string host = hostPath(buf, folder);
        std::string real;
        if (FSlocate(host.c_str(), real)) continue;
        if (!FSmakeDir(host.c_str())) return 0;
    }
    return 1;
}

int FILEdriveTypeA(const char* path)
{
    if (!path) return 0;
    size_t i = 1;
    size_t n = strlen(path);
    while (i < n && !isSepA(path[i])) i += (CPisLeadByte((unsigned char)path[i]) && i + 1 < n) ? 2 : 1;
    std::string root(path, i < n ? i + 1 : n);
    char buf[FILE_PATH_A * 4];
    if (!CPansiToUtf8(root.c_str(), buf, sizeof buf) && root.size()) return 0;
    return driveTypeOfHost(hostPath(buf, folderUtf8(programFolderW, programFolderA)));
}

int FILEdriveTypeW(const char16_t* path)
{
    if (!path) return 0;
    size_t n = CPwideLen(path);
    size_t i = 1;
    while (i < n && !isSepW(path[i])) i++;
    std::u16string root(path, i < n ? i + 1 : n);
    char buf[FILE_PATH_W * 4];
    if (!CPwideToUtf8(root.c_str(), buf, sizeof buf) && root.size()) return 0;
    return driveTypeOfHost(hostPath(buf, folderUtf8(programFolderW, programFolderA)));
}

const char* FILElastSepA(const char* end, const char* start)
{
    if (!start || !(start < end)) return start;
    auto sep = [](char c) { return c == ':' || c == '\\' || c == '/' || c == '.'; };
    const char* found = start;
    const char* p = start;
    while (p < end) {
        if (sep(*p)) {
            const char* q = p;
            while (q < end && sep(*q)) q++;
            if (q < end) found = q - 1;
            p = q;
        } else {
            p += (CPisLeadByte((unsigned char)*p) && p + 1 < end) ? 2 : 1;
        }
    }
    return found;
}

const char16_t* FILElastSepW(const char16_t* end, const char16_t* start)
{
    if (!start || !(start < end)) return start;
    auto sep = [](char16_t c) { return c == u':' || c == u'\\' || c == u'/' || c == u'.'; };
    const char16_t* found = start;
    const char16_t* p = start;
    while (p < end) {
        if (sep(*p)) {
            const char16_t* q = p;
            while (q < end && sep(*q)) q++;
            if (q < end) found = q - 1;
            p = q;
        } else {
            p++;
        }
    }
    return found;
}

const char* FILEextA(const char* path)
{
    const char* end = path + strlen(path);
    const char* s = FILElastSepA(end, path);
    if (s > path && *s == '.') return s + 1;
    return end;
}

const char16_t* FILEextW(const char16_t* path)
{
    const char16_t* end = path + CPwideLen(path);
    const char16_t* s = FILElastSepW(end, path);
    if (s > path && *s == u'.') return s + 1;
    return end;
}

const char* FILEnamePartA(const char* path)
{
    const char* end = path + strlen(path);
    const char* last = lastCharA(path);
    if (!last) return end;
    if (last + 1 == end && (*last == ':' || isSepA(*last))) return end;
    const char* e = end;
    for (;;) {
        const char* s = FILElastSepA(e, path);
        if (*s == ':' || isSepA(*s)) return s + 1;
        if (s == path) return path;
        e = s;
    }
}

const char16_t* FILEnamePartW(const char16_t* path)
{
    const char16_t* end = path + CPwideLen(path);
    if (end == path) return end;
    if (end[-1] == u':' || isSepW(end[-1])) return end;
    const char16_t* e = end;
    for (;;) {
        const char16_t* s = FILElastSepW(e, path);
        if (*s == u':' || isSepW(*s)) return s + 1;
        if (s == path) return path;
        e = s;
    }
}

int FILEopenLooseFd(const char* path, int alternate, uint64_t* size)
{
    PathForms f;
    if (!prepA(path, f) || !f.host) return -1;
    int fd = FSopenRead(hostPath(f.utf8, folderUtf8(programFolderW, programFolderA)).c_str(), size);
    if (fd >= 0 || !alternate) return fd;
    std::string alt = folderUtf8(altFolderW, altFolderA);
    if (alt.empty()) return -1;
    return FSopenRead(hostPath(f.utf8, alt).c_str(), size);
}
