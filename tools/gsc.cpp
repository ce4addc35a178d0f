// gsc: compiles script sources (.gks) into compiled images (.gkx).
//   gsc [-o output.gkx] source.gks ...
// Without -o each image is written beside its source. Exits 1 when a
// source cannot be read or has errors (listed on standard error), 2 on misuse.
// Warnings go to standard error too; they change neither image nor status.
// A source with errors leaves no image of its name, also none written before
// (through a link, the file it reaches); a file there that holds no compiled
// image, and an old image that cannot be removed, are left as they were,
// with a line that says so. A rewritten image keeps the old one's mode.
// gsc never writes or removes a file it reads: an output that is a source,
// an image given as a source, and an output that is no plain file are refused.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>
#include <climits>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "base/fbx.h"
#include "engine/install.h"
#include "plat/codepage.h"
#include "plat/fs.h"
#include "script/compiler.h"
#include "script/keyword.h"

static bool readFile(const char* path, std::vector<char>* out)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        out->insert(out->end(), buf, buf + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Diagnostics quote the source; a UTF-8 terminal is shown Shift-JIS as
// UTF-8, any other the bytes above 0x7F as \xNN, and control bytes are
// \xNN on every one (CPshowAnsi). A source written in UTF-8 is quoted as
// UTF-8.
static bool terminalUtf8 = false;
static bool sourceUtf8 = false;

// Every line of a diagnostic starts with FILE:LINE:, the source line that
// the message quotes below its first line too; lead goes before the first.
static void printDiag(const std::string& src, int line, const char* lead, const std::string& text)
{
    const std::string file = CPshownUtf8(src);
    for (size_t at = 0, first = 1; at < text.size(); first = 0) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string part(text.data() + at, end - at);
        std::string shown(part.size() * 4 + 1, '\0');
        shown.resize(sourceUtf8 ? CPshowUtf8(part.data(), part.size(), terminalUtf8, shown.data(), shown.size())
                                : CPshowAnsi(part.data(), part.size(), terminalUtf8, shown.data(), shown.size()));
        std::fprintf(stderr, "%s:%d: %s%s\n", file.c_str(), line, first ? lead : "  ", shown.c_str());
        at = end + 1;
    }
}

static std::string imagePath(const std::string& src)
{
    size_t slash = src.find_last_of('/');
    size_t dot = src.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return src + ".gkx";
    return src.substr(0, dot) + ".gkx";
}

// Every source named on the command line, by device and inode: gsc never
// writes, replaces or removes one of them.
struct FileId {
    dev_t dev;
    ino_t ino;
};
static std::vector<FileId> sourceIds;

static bool isSource(const struct stat& st)
{
    for (const FileId& id : sourceIds)
        if (id.dev == st.st_dev && id.ino == st.st_ino)
            return true;
    return false;
}

// A compiled image given where a source goes (gsc *.gkx), packed or not.
static bool looksLikeImage(const std::vector<char>& text)
{
    const uint32_t sig = SCR_IMAGE_SIGNATURE;
    const unsigned char s[4] = {uint8_t(sig), uint8_t(sig >> 8), uint8_t(sig >> 16), uint8_t(sig >> 24)};
    if (text.size() >= 8 && std::memcmp(text.data(), "GSX1", 4) == 0 && std::memcmp(text.data() + 4, s, 4) == 0)
        return true;
    return FBXheaderSize(text.data(), uint32_t(std::min<size_t>(text.size(), FBX_HEADER_SIZE))) != 0;
}

// The file an output path names: its symbolic links followed to the path
// they end at, which need not exist yet. "" with errno set when they loop
// or a path grows too long.
static std::string resolveOutput(const std::string& dst)
{
    std::string p = dst;
    for (int hops = 0; hops <= 40; hops++) {
        struct stat st;
        if (lstat(p.c_str(), &st) != 0)
            return errno == ENOENT ? p : std::string();
        if (!S_ISLNK(st.st_mode))
            return p;
        std::vector<char> to(size_t(st.st_size > 0 ? st.st_size : PATH_MAX) + 1);
        const ssize_t n = readlink(p.c_str(), to.data(), to.size());
        if (n < 0)
            return std::string();
        if (size_t(n) >= to.size()) {
            errno = ENAMETOOLONG;
            return std::string();
        }
        const std::string target(to.data(), size_t(n));
        const size_t slash = p.find_last_of('/');
        p = target[0] == '/' || slash == std::string::npos ? target : p.substr(0, slash + 1) + target;
    }
    errno = ELOOP;
    return std::string();
}

// Temporaries are named .NAME.gsc-tmp-PID beside the file they replace,
// and their writer holds a lock on one while it writes. One whose writer
// no longer runs was left by a kill and goes. A process id alone cannot
// tell: a gsc in another PID namespace may run under an id that is dead
// here, so only a temporary whose lock can be taken is removed.
static const char TMP_MARK[] = ".gsc-tmp-";

static long tmpOwner(const char* name)
{
    const char* mark = name[0] == '.' ? std::strstr(name, TMP_MARK) : nullptr;
    if (!mark)
        return -1;
    const char* digits = mark + sizeof(TMP_MARK) - 1;
    if (std::strstr(digits, TMP_MARK))
        return tmpOwner(digits);
    long pid = 0;
    for (const char* d = digits; *d; d++) {
        if (*d < '0' || *d > '9' || pid > 99999999)
            return -1;
        pid = pid * 10 + (*d - '0');
    }
    return *digits ? pid : -1;
}

// Removes the plain file name in the folder when no one holds its lock;
// the name is checked to be the file locked, under the lock, so a writer
// that has just made it (and waits for its lock) sees it gone and starts
// again.
static bool removeUnlocked(int dirFd, const char* name)
{
    const int fd = FSlockIfFree(dirFd, name, O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat held;
    const bool gone = fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && unlinkat(dirFd, name, 0) == 0;
    close(fd);
    return gone;
}

// Needs the folder readable; one that may only be written keeps its leftovers.
static void removeDeadTemporaries(int dirFd)
{
    const int fd = openat(dirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = fd >= 0 ? fdopendir(fd) : nullptr;
    if (!d) {
        if (fd >= 0)
            close(fd);
        return;
    }
    while (const dirent* e = readdir(d)) {
        const long pid = tmpOwner(e->d_name);
        if (pid <= 0 || pid == long(getpid()) || kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        removeUnlocked(dirFd, e->d_name);
    }
    closedir(d);
}

// Makes the temporary and takes its lock: -1 with errno set when it cannot.
static int openTemporary(int dirFd, const std::string& tmp, mode_t mode)
{
    for (int tries = 0; tries < 3; tries++) {
        const int fd = openat(dirFd, tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd < 0) {
            // One of this process id's, left by a kill here or written by a
            // gsc of the same id in another namespace: only the first goes.
            if (errno == EEXIST && removeUnlocked(dirFd, tmp.c_str()))
                continue;
            return -1;
        }
        const int locked = FSlockMade(dirFd, tmp.c_str(), fd);
        if (locked < 0) {
            const int err = errno;
            unlinkat(dirFd, tmp.c_str(), 0);
            close(fd);
            errno = err;
            return -1;
        }
        // Removed before the lock was ours: made again.
        if (locked > 0)
            return fd;
        close(fd);
    }
    errno = EEXIST;
    return -1;
}

// The image goes to a temporary beside the file and is renamed over it,
// so the file (a link's target too) is replaced whole or not at all; 0 with
// errno set when it could not be. The folder need only be writable and
// searchable, as for a plain create.
static bool writeImage(const std::string& path, const std::vector<uint8_t>& image)
{
    const size_t slash = path.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : path.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? path : path.substr(slash + 1);
    if (base.empty()) {
        errno = EISDIR;
        return false;
    }
    const int dirFd = open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0)
        return false;
    removeDeadTemporaries(dirFd);
    // Within a name's 255 bytes, however long the file's own name is.
    const std::string tmp = "." + base.substr(0, 200) + TMP_MARK + std::to_string(long(getpid()));
    // A rewritten image keeps the old one's permission bits, a new one
    // takes the umask as a plain create does. The temporary starts no wider
    // than the owner's, so a change of mode that fails leaves it narrow.
    struct stat old;
    const bool replaces = fstatat(dirFd, base.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(old.st_mode);
    const int fd = openTemporary(dirFd, tmp, replaces ? 0600 : 0666);
    if (fd < 0) {
        const int err = errno;
        close(dirFd);
        errno = err;
        return false;
    }
    if (replaces)
        (void)fchmod(fd, old.st_mode & 0777);
    bool ok = true;
    for (size_t done = 0; ok && done < image.size();) {
        const ssize_t n = write(fd, image.data() + done, image.size() - done);
        ok = n > 0 || (n < 0 && errno == EINTR);
        done += n > 0 ? size_t(n) : 0;
    }
    int err = ok ? 0 : errno;
    // The lock is held through the rename by a second descriptor, while
    // the close tells of a write that failed late.
    const int held = dup(fd);
    if (held < 0 && ok)
        ok = false, err = errno;
    if (close(fd) != 0 && ok)
        ok = false, err = errno;
    if (ok && renameat(dirFd, tmp.c_str(), dirFd, base.c_str()) != 0)
        ok = false, err = errno;
    if (!ok)
        unlinkat(dirFd, tmp.c_str(), 0);
    if (held >= 0)
        close(held);
    close(dirFd);
    errno = err;
    return ok;
}

// An image left from an earlier compile would run as if this one had
// worked: it goes, as a compiler removes its output on an error, the file
// a link reaches too. Only a plain file that is none of the sources and
// holds a compiled image: any other file -o named (notes.txt) stays, and
// why is returned, also when an image cannot be removed; "" when nothing
// that could be run was left.
static std::string removeStaleImage(const std::string& dst)
{
    struct stat st;
    if (lstat(dst.c_str(), &st) != 0)
        return "";
    const std::string target = resolveOutput(dst);
    if (target.empty())
        return std::string("its link cannot be followed (") + std::strerror(errno) + ")";
    // Through a link the line names the file that is left.
    const std::string it = target == dst ? "it" : "it links to " + CPshownUtf8(target) + ", which";
    if (lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || isSource(st))
        return "";
    std::vector<char> head(std::max<size_t>(FBX_HEADER_SIZE, 8));
    const int fd = open(target.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    ssize_t n = -1;
    if (fd >= 0) {
        while ((n = pread(fd, head.data(), head.size(), 0)) < 0 && errno == EINTR) {
        }
        close(fd);
    }
    if (n < 0)
        return it + " cannot be read (" + std::strerror(errno) + ") to tell whether it is a compiled image";
    head.resize(size_t(n));
    if (!looksLikeImage(head))
        return it + " is no compiled image";
    if (unlink(target.c_str()) != 0 && errno != ENOENT)
        return it + " is the image of an earlier compile and cannot be removed (" + std::strerror(errno) + ")";
    return "";
}

// Why the output path cannot take the image, "" when it can: it is one of
// the sources, or no plain file (a FIFO or device would block or take the
// image in part). Looked at without opening it.
static std::string outputRefused(const std::string& path)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return errno == ENOENT ? "" : std::strerror(errno);
    if (isSource(st))
        return "is a source named on the command line; its image would overwrite it";
    if (!S_ISREG(st.st_mode))
        return "is not a plain file; an image is written only to a plain file";
    return "";
}

// After a failed compile: an old image of the output goes, any other file stays, said.
static void keepOutput(const std::string& dst)
{
    const std::string why = removeStaleImage(dst);
    if (!why.empty())
        std::fprintf(stderr, "%s: left as it was: %s\n", CPshownUtf8(dst).c_str(), why.c_str());
}

static void usage(FILE* to)
{
    std::fprintf(to,
        "usage: gsc [-o OUTPUT.gkx] SOURCE.gks ...\n"
        "Compiles script sources into compiled images. Without -o each image is\n"
        "written beside its source with the extension .gkx; -o names the image of\n"
        "a single source. Errors and warnings go to standard error as\n"
        "FILE:LINE: text, in UTF-8 where the locale is UTF-8. A source with\n"
        "errors leaves no image: one from an earlier compile is removed (through\n"
        "a link, the file it reaches), and any other file the output names is\n"
        "left as it was; an old image that cannot be removed (in a folder gsc\n"
        "may not write) is left too, with a line that names it and says why.\n"
        "A rewritten image keeps the old one's permissions. An output that is one\n"
        "of the sources or no plain file (a FIFO, a device), and a compiled image\n"
        "given as a source, are refused.\n"
        "Exits 0 when every source compiled, 1 when a source could not be read\n"
        "or written or had errors, 2 on bad arguments.\n"
        "Sources are Shift-JIS (CP932); convert a UTF-8 one first, as in\n"
        "  iconv -f UTF-8 -t CP932 -o OUT.gks SOURCE.gks\n");
}

int main(int argc, char** argv)
{
    ENGinstall();
    std::string output;
    bool haveOutput = false;
    std::vector<std::string> sources;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage(stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "-o") == 0) {
            if (i + 1 >= argc || !argv[i + 1][0]) {
                std::fprintf(stderr, "gsc: -o needs an output file name\n");
                usage(stderr);
                return 2;
            }
            if (haveOutput) {
                std::fprintf(stderr, "gsc: -o given twice\n");
                return 2;
            }
            output = argv[++i];
            haveOutput = true;
        } else if (argv[i][0] == '-' && argv[i][1]) {
            std::fprintf(stderr, "gsc: unknown option %s\n", CPshownUtf8(argv[i]).c_str());
            usage(stderr);
            return 2;
        } else {
            sources.push_back(argv[i]);
        }
    }
    if (sources.empty()) {
        std::fprintf(stderr, "gsc: no source given\n");
        usage(stderr);
        return 2;
    }
    if (haveOutput && sources.size() != 1) {
        std::fprintf(stderr, "gsc: -o names one image, but %zu sources were given; drop -o to write each image beside its source\n",
                     sources.size());
        return 2;
    }
    terminalUtf8 = CPshowLocaleUtf8();
    for (const std::string& src : sources) {
        struct stat st;
        if (stat(src.c_str(), &st) == 0)
            sourceIds.push_back(FileId{st.st_dev, st.st_ino});
    }
    int status = 0;
    for (const std::string& src : sources) {
        const std::string dst = output.empty() ? imagePath(src) : output;
        std::vector<char> text;
        if (!readFile(src.c_str(), &text)) {
            std::fprintf(stderr, "%s: cannot read\n", CPshownUtf8(src).c_str());
            keepOutput(dst);
            status = 1;
            continue;
        }
        if (looksLikeImage(text)) {
            std::fprintf(stderr, "%s: is a compiled image, not a source; nothing written\n", CPshownUtf8(src).c_str());
            status = 1;
            continue;
        }
        const std::string target = resolveOutput(dst);
        const std::string refused = target.empty() ? std::strerror(errno) : outputRefused(target);
        if (!refused.empty()) {
            std::fprintf(stderr, "%s: %s; nothing written\n", CPshownUtf8(dst).c_str(), refused.c_str());
            status = 1;
            continue;
        }
        ScriptCompileResult r;
        int ok = SCRcompileSource(text.data(), text.size(), &r);
        sourceUtf8 = r.utf8Source;
        // Errors and warnings in the order of their lines, a warning before
        // an error of the same line.
        struct Shown {
            const CompileDiag* diag;
            bool warning;
        };
        std::vector<Shown> all;
        for (const CompileDiag& w : r.warnings)
            all.push_back({&w, true});
        for (const CompileDiag& d : r.diags)
            all.push_back({&d, false});
        std::stable_sort(all.begin(), all.end(), [](const Shown& a, const Shown& b) { return a.diag->line < b.diag->line; });
        for (const Shown& d : all) {
            printDiag(src, d.diag->line, d.warning ? "warning: " : "", d.diag->text);
            if (!d.warning && !d.diag->detail.empty())
                printDiag(src, d.diag->line, "  ", d.diag->detail);
        }
        if (!ok) {
            keepOutput(dst);
            status = 1;
            continue;
        }
        // A write that fails leaves the file as it was.
        if (!writeImage(target, r.image)) {
            std::fprintf(stderr, "%s: cannot write (%s); the file is left as it was\n", CPshownUtf8(dst).c_str(), std::strerror(errno));
            status = 1;
        }
    }
    return status;
}
