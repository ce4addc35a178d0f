#include "plat/fs.h"
#include "plat/testbackend.h"
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>
#include <unordered_map>
#include <vector>

namespace {

std::string foldAscii(const std::string& s)
{
    std::string r = s;
    for (char& c : r)
        if (c >= 'A' && c <= 'Z') c = (char)(c - 'A' + 'a');
    return r;
}

int64_t nsOf(const timespec& t) { return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec; }

int64_t nowNs()
{
    timespec t;
    clock_gettime(CLOCK_REALTIME, &t);
    return nsOf(t);
}

// Every system call of the lookup goes through these, so a test can count them.
void told(const char* call, const char* path)
{
    if (PlatTestBackend* b = PLATtestBackend())
        if (b->fsCall) b->fsCall(call, path);
}
int statOf(const std::string& p, struct stat* st)
{
    told("stat", p.c_str());
    return stat(p.c_str(), st);
}
int lstatOf(const std::string& p, struct stat* st)
{
    told("lstat", p.c_str());
    return lstat(p.c_str(), st);
}

// Names of one folder by their folded form, each with its real names in
// the order read. A folder changed within a second of the scan may change
// again without a new time stamp, so such an index is scanned again before
// it reports a miss.
struct DirIndex {
    int64_t mtime = 0;
    int64_t built = 0;  // 0: not read yet
    dev_t dev = 0;
    ino_t ino = 0;
    bool readable = false;
    std::unordered_map<std::string, std::vector<std::string>> names;
};

// Both under indexLock. The folders found for the folder part of a request
// are kept too, so a lookup that hits walks no folder on the disk.
std::mutex indexLock;
std::unordered_map<std::string, DirIndex> indexes;
std::unordered_map<std::string, std::string> folders;

const std::string& dirKey(const std::string& dir)
{
    static const std::string dot = ".";
    return dir.empty() ? dot : dir;
}

void scan(const std::string& dir, DirIndex& e, const struct stat& st)
{
    e.names.clear();
    e.mtime = nsOf(st.st_mtim);
    e.dev = st.st_dev;
    e.ino = st.st_ino;
    e.built = nowNs();
    told("opendir", dir.c_str());
    DIR* d = opendir(dir.c_str());
    e.readable = d != nullptr;
    if (!d) return;
    while (dirent* ent = readdir(d)) {
        std::string n = ent->d_name;
        if (n == "." || n == "..") continue;
        e.names[foldAscii(n)].push_back(n);
    }
    closedir(d);
}

bool current(const DirIndex& e, const struct stat& st)
{
    return e.built != 0 && e.mtime == nsOf(st.st_mtim) && e.dev == st.st_dev && e.ino == st.st_ino;
}

// The name in the index: the same name when listed, else the first read
// that differs only in case.
bool pick(const DirIndex& e, const std::string& name, std::string& actual)
{
    auto it = e.names.find(foldAscii(name));
    if (it == e.names.end()) return false;
    for (const std::string& n : it->second)
        if (n == name) {
            actual = n;
            return true;
        }
    actual = it->second.front();
    return true;
}

// The real name in dir of a name that differs only in ASCII case.
using IndexMap = std::unordered_map<std::string, DirIndex>;

bool findFolded(IndexMap& idx, const std::string& dir, const std::string& name, std::string& actual)
{
    struct stat st;
    if (statOf(dir, &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    DirIndex& e = idx[dir];
    if (!current(e, st)) scan(dir, e, st);
    if (pick(e, name, actual)) return true;
    if (e.built - e.mtime < 1000000000) {
        scan(dir, e, st);
        return pick(e, name, actual);
    }
    return false;
}

// Splits a path at '\' and '/'; leading separators make it absolute.
void split(const char* path, bool& absolute, std::vector<std::string>& parts)
{
    absolute = path[0] == '/' || path[0] == '\\';
    parts.clear();
    std::string cur;
    for (const char* p = path;; p++) {
        if (*p == '/' || *p == '\\' || *p == 0) {
            if (!cur.empty() && cur != ".") parts.push_back(cur);
            cur.clear();
            if (*p == 0) break;
        } else {
            cur.push_back(*p);
        }
    }
}

std::string join(const std::string& dir, const std::string& name)
{
    if (dir.empty()) return name;
    if (dir == "/") return "/" + name;
    return dir + "/" + name;
}

// One name looked up afresh: its exact form first, then the folded one.
bool stepFresh(IndexMap& idx, const std::string& cur, const std::string& part, std::string& next)
{
    next = join(cur, part);
    struct stat st;
    if (statOf(next, &st) == 0) return true;
    std::string actual;
    if (!findFolded(idx, dirKey(cur), part, actual)) return false;
    next = join(cur, actual);
    return true;
}

// Walks parts[0..count) from the root, fixing the case of each name, with
// every folder on the way asked again.
bool walk(IndexMap& idx, bool absolute, const std::vector<std::string>& parts, size_t count, std::string& cur)
{
    cur.assign(absolute ? 1 : 0, '/');
    for (size_t i = 0; i < count; i++) {
        std::string next;
        if (!stepFresh(idx, cur, parts[i], next)) return false;
        cur = next;
    }
    return true;
}

enum Found { FOUND, MISSING, STALE };

// One name by the folder's index: a listed name costs no system call. A
// miss asks for the folder's time and reads it again when it changed, so
// a miss is as sure as a fresh one; a folder that is gone is STALE.
Found stepCached(const std::string& cur, const std::string& part, std::string& next, bool folderStep)
{
    if (part == "..") return stepFresh(indexes, cur, part, next) ? FOUND : STALE;
    const std::string& key = dirKey(cur);
    std::string actual;
    auto known = indexes.find(key);
    if (known != indexes.end() && known->second.built != 0 && pick(known->second, part, actual)) {
        next = join(cur, actual);
        return FOUND;
    }
    struct stat st;
    // A folder on the way (found once, then kept) is not worth reading its
    // parent for when its name is exact.
    if (folderStep && known == indexes.end() && statOf(join(cur, part), &st) == 0) {
        next = join(cur, part);
        return FOUND;
    }
    if (statOf(key, &st) != 0 || !S_ISDIR(st.st_mode)) return STALE;
    DirIndex& e = indexes[key];
    if (!current(e, st)) scan(key, e, st);
    bool hit = pick(e, part, actual);
    if (!hit && e.built - e.mtime < 1000000000) {
        scan(key, e, st);
        hit = pick(e, part, actual);
    }
    if (hit) {
        next = join(cur, actual);
        return FOUND;
    }
    if (e.readable) return MISSING;
    // A folder that may be entered but not read answers only exact names.
    next = join(cur, part);
    struct stat s;
    return statOf(next, &s) == 0 ? FOUND : MISSING;
}

std::string requestKey(bool absolute, const std::vector<std::string>& parts, size_t count)
{
    std::string k(absolute ? 1 : 0, '/');
    for (size_t i = 0; i < count; i++) {
        k += parts[i];
        k += '/';
    }
    return k;
}

// The folder of parts[0..count), from the folders already found.
Found folderCached(bool absolute, const std::vector<std::string>& parts, size_t count, std::string& dir)
{
    if (count == 0) {
        dir.assign(absolute ? 1 : 0, '/');
        return FOUND;
    }
    std::string key = requestKey(absolute, parts, count);
    auto it = folders.find(key);
    if (it != folders.end()) {
        dir = it->second;
        return FOUND;
    }
    std::string parent;
    Found r = folderCached(absolute, parts, count - 1, parent);
    if (r != FOUND) return r;
    r = stepCached(parent, parts[count - 1], dir, true);
    if (r == FOUND) folders[key] = dir;
    return r;
}

Found walkCached(bool absolute, const std::vector<std::string>& parts, std::string& real)
{
    std::string dir;
    Found r = folderCached(absolute, parts, parts.size() - 1, dir);
    if (r != FOUND) return r;
    return stepCached(dir, parts.back(), real, false);
}

void forgetAll()
{
    indexes.clear();
    folders.clear();
}

// A named entry that is gone means something changed behind the indexes.
bool goneError(int e) { return e == ENOENT || e == ENOTDIR; }

// Finds the path by the indexes; a folder found gone drops them all and
// the path is walked afresh. fresh tells which way answered.
bool locate(const char* path, std::string& real, bool& fresh)
{
    bool absolute;
    std::vector<std::string> parts;
    split(path, absolute, parts);
    fresh = false;
    if (parts.empty()) {
        if (!absolute) return false;
        real.assign(1, '/');
        return true;
    }
    std::lock_guard<std::mutex> guard(indexLock);
    Found r = walkCached(absolute, parts, real);
    if (r == FOUND) return true;
    if (r == MISSING) return false;
    forgetAll();
    fresh = true;
    return walk(indexes, absolute, parts, parts.size(), real);
}

// After a stale answer: the indexes are dropped and the path walked afresh.
bool locateAgain(const char* path, std::string& real)
{
    bool absolute;
    std::vector<std::string> parts;
    split(path, absolute, parts);
    if (parts.empty()) return false;
    std::lock_guard<std::mutex> guard(indexLock);
    forgetAll();
    return walk(indexes, absolute, parts, parts.size(), real);
}

// Opens real for reading; errno tells why not when -1.
int openRegular(const std::string& real, uint64_t* size)
{
    // Without O_NONBLOCK a FIFO named like a data file holds the open until
    // something writes to it. Only a regular file is read, with reads that
    // block as usual.
    told("open", real.c_str());
    int fd = open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    int flags;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (flags = fcntl(fd, F_GETFL)) < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        errno = EINVAL;
        return -1;
    }
    if (size) *size = (uint64_t)st.st_size;
    return fd;
}

} // namespace

int FSlocate(const char* path, std::string& real)
{
    bool fresh;
    if (!locate(path, real, fresh)) return 0;
    if (fresh) return 1;
    // A name from an index may have gone since; the entry itself (a link
    // that leads nowhere too) is what a fresh walk would find.
    struct stat st;
    if (lstatOf(real, &st) == 0 || !goneError(errno)) return 1;
    return locateAgain(path, real) ? 1 : 0;
}

int FSlocateFresh(const char* path, std::string& real)
{
    bool absolute;
    std::vector<std::string> parts;
    split(path, absolute, parts);
    if (parts.empty()) {
        if (!absolute) return 0;
        real.assign(1, '/');
        return 1;
    }
    IndexMap own;
    return walk(own, absolute, parts, parts.size(), real) ? 1 : 0;
}

int FSlocateForWrite(const char* path, std::string& real)
{
    bool absolute;
    std::vector<std::string> parts;
    split(path, absolute, parts);
    if (parts.empty()) return 0;
    const std::string& name = parts.back();
    if (name == "..") return 0;
    // Writes are rare: their folder is walked afresh.
    std::lock_guard<std::mutex> guard(indexLock);
    std::string dir;
    if (!walk(indexes, absolute, parts, parts.size() - 1, dir)) return 0;
    std::string target = join(dir, name);
    struct stat st;
    if (statOf(target, &st) != 0) {
        std::string actual;
        if (findFolded(indexes, dirKey(dir), name, actual)) target = join(dir, actual);
    }
    real = target;
    return 1;
}

int FSopenRead(const char* path, uint64_t* size)
{
    std::string real;
    bool fresh;
    if (!locate(path, real, fresh)) return -1;
    int fd = openRegular(real, size);
    if (fd >= 0 || fresh || !goneError(errno)) return fd;
    struct stat st;
    if (lstatOf(real, &st) == 0) return -1;
    if (!locateAgain(path, real)) return -1;
    return openRegular(real, size);
}

int FSisDir(const char* path)
{
    std::string real;
    struct stat st;
    return FSlocate(path, real) && statOf(real, &st) == 0 && S_ISDIR(st.st_mode);
}

int FSmakeDir(const char* path)
{
    std::string real;
    if (FSlocate(path, real)) {
        struct stat st;
        return statOf(real, &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (!FSlocateForWrite(path, real)) return 0;
    if (mkdir(real.c_str(), 0777) != 0) return 0;
    size_t slash = real.rfind('/');
    FSnoteChanged(slash == std::string::npos ? "." : slash == 0 ? "/" : real.substr(0, slash).c_str());
    return 1;
}

void FSnoteChanged(const char* hostDir)
{
    // The same folder however it was spelt: no doubled or trailing '/'.
    std::string d;
    for (const char* p = hostDir; *p; p++)
        if (*p != '/' || d.empty() || d.back() != '/') d.push_back(*p);
    while (d.size() > 1 && d.back() == '/') d.pop_back();
    std::lock_guard<std::mutex> guard(indexLock);
    indexes.erase(dirKey(d));
}

void FSreset()
{
    std::lock_guard<std::mutex> guard(indexLock);
    forgetAll();
}

namespace {

// Whether fd is what name in dirFd names now.
bool namesIt(int dirFd, const char* name, int fd)
{
    struct stat held, now;
    return fstat(fd, &held) == 0 && fstatat(dirFd, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == held.st_dev &&
           now.st_ino == held.st_ino;
}

}  // namespace

int FSlockIfFree(int dirFd, const char* name, int flags)
{
    const int fd = openat(dirFd, name, flags | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0 && namesIt(dirFd, name, fd)) return fd;
    close(fd);
    return -1;
}

int FSlockMade(int dirFd, const char* name, int fd)
{
    int locked;
    while ((locked = flock(fd, LOCK_EX)) != 0 && errno == EINTR) {
    }
    // A folder whose file system has no locks is written as before.
    if (locked != 0 && errno != ENOLCK && errno != EOPNOTSUPP && errno != ENOSYS) return -1;
    return namesIt(dirFd, name, fd) ? 1 : 0;
}
