#include "plat/fs.h"
#include <dirent.h>
#include <fcntl.h>
#include <mutex>
#include <string>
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

// Names of one folder by their folded form. A folder changed within a
// second of the scan may change again without a new time stamp, so such
// an index is scanned again before it reports a miss.
struct DirIndex {
    int64_t mtime = 0;
    int64_t built = 0;
    std::unordered_map<std::string, std::string> names;
};

std::mutex indexLock;
std::unordered_map<std::string, DirIndex> indexes;

void scan(const std::string& dir, DirIndex& e, int64_t mtime)
{
    e.names.clear();
    e.mtime = mtime;
    e.built = nowNs();
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* ent = readdir(d)) {
        std::string n = ent->d_name;
        if (n == "." || n == "..") continue;
        e.names.emplace(foldAscii(n), n);
    }
    closedir(d);
}

// The real name in dir of a name that differs only in ASCII case.
bool findFolded(const std::string& dir, const std::string& name, std::string& actual)
{
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    int64_t mtime = nsOf(st.st_mtim);
    std::string key = foldAscii(name);
    std::lock_guard<std::mutex> guard(indexLock);
    DirIndex& e = indexes[dir];
    if (e.built == 0 || e.mtime != mtime) scan(dir, e, mtime);
    auto it = e.names.find(key);
    if (it == e.names.end() && e.built - e.mtime < 1000000000) {
        scan(dir, e, mtime);
        it = e.names.find(key);
    }
    if (it == e.names.end()) return false;
    actual = it->second;
    return true;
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

// Walks parts[0..count) from the root, fixing the case of each name.
bool walk(bool absolute, const std::vector<std::string>& parts, size_t count, std::string& cur)
{
    cur = absolute ? "/" : "";
    for (size_t i = 0; i < count; i++) {
        std::string next = join(cur, parts[i]);
        struct stat st;
        if (stat(next.c_str(), &st) != 0) {
            std::string actual;
            if (!findFolded(cur.empty() ? "." : cur, parts[i], actual)) return false;
            next = join(cur, actual);
        }
        cur = next;
    }
    return true;
}

} // namespace

int FSlocate(const char* path, std::string& real)
{
    bool absolute;
    std::vector<std::string> parts;
    split(path, absolute, parts);
    if (parts.empty()) {
        if (!absolute) return 0;
        real = "/";
        return 1;
    }
    std::string cur;
    if (!walk(absolute, parts, parts.size(), cur)) return 0;
    real = cur;
    return 1;
}

int FSlocateForWrite(const char* path, std::string& real)
{
    bool absolute;
    std::vector<std::string> parts;
    split(path, absolute, parts);
    if (parts.empty()) return 0;
    std::string dir;
    if (!walk(absolute, parts, parts.size() - 1, dir)) return 0;
    const std::string& name = parts.back();
    if (name == "..") return 0;
    std::string target = join(dir, name);
    struct stat st;
    if (stat(target.c_str(), &st) != 0) {
        std::string actual;
        if (findFolded(dir.empty() ? "." : dir, name, actual)) target = join(dir, actual);
    }
    real = target;
    return 1;
}

int FSopenRead(const char* path, uint64_t* size)
{
    std::string real;
    if (!FSlocate(path, real)) return -1;
    // Without O_NONBLOCK a FIFO named like a data file holds the open until
    // something writes to it. Only a regular file is read, with reads that
    // block as usual.
    int fd = open(real.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return -1;
    struct stat st;
    int flags;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || (flags = fcntl(fd, F_GETFL)) < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        close(fd);
        return -1;
    }
    if (size) *size = (uint64_t)st.st_size;
    return fd;
}

int FSisDir(const char* path)
{
    std::string real;
    struct stat st;
    return FSlocate(path, real) && stat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

int FSmakeDir(const char* path)
{
    std::string real;
    if (FSlocate(path, real)) {
        struct stat st;
        return stat(real.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    if (!FSlocateForWrite(path, real)) return 0;
    if (mkdir(real.c_str(), 0777) != 0) return 0;
    size_t slash = real.rfind('/');
    FSnoteChanged(slash == std::string::npos ? "." : slash == 0 ? "/" : real.substr(0, slash).c_str());
    return 1;
}

void FSnoteChanged(const char* hostDir)
{
    std::lock_guard<std::mutex> guard(indexLock);
    indexes.erase(hostDir[0] ? hostDir : ".");
}
