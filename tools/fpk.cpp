// fpk: builds, lists and extracts the game's pack files, and packs single
// files into FBX containers.
//
//   fpk create OUT.fpk [--prefix P] [--key N] [--fbx GLOB]... [--scramble GLOB]... INPUT...
//       INPUT is a file (the entry takes its name), a folder (its files), or
//       NAME=FILE. Entries whose names match an --fbx pattern are packed as
//       FBX containers (the name takes the extension FBX); those matching a
//       --scramble pattern are scrambled. A .fpk input is stored as a nested pack.
//   fpk list PACK               every slot the pack fills, with its entries
//   fpk extract PACK DIR [--key N] [--decode]
//       Entries whose names would climb out of DIR, or be written through
//       a link already in it, are refused; the others are extracted.
//   fpk fbx IN OUT              packs one file into an FBX container
//   fpk unfbx IN OUT
#include "base/fbx.h"
#include "base/file.h"
#include "base/pack.h"
#include "base/scramble.h"
#include "base/app.h"
#include "plat/codepage.h"
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <map>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <vector>

namespace fpktool {

using Bytes = std::vector<uint8_t>;

// LZ77 over a 2048-byte window with hash chains, greedy with one step of lazy matching.
class FbxEncoder {
public:
    Bytes encode(const uint8_t* data, size_t n, const char* ext)
    {
        out.clear();
        out.insert(out.end(), {'F', 'B', 'X', 0x01});
        for (int i = 0; i < 3; i++) out.push_back(ext && i < (int)strlen(ext) ? (uint8_t)ext[i] : 0);
        for (int i = 0; i < 5; i++) out.push_back(0);
        for (int i = 0; i < 4; i++) out.push_back((uint8_t)(n >> (8 * i)));
        ctlUsed = 4;
        head.assign(HASH_SIZE, -1);
        prev.assign(WINDOW, -1);
        size_t lit = 0;       // start of the pending literal run
        size_t blockStart = 0;
        size_t i = 0;
        size_t inserted = 0;  // positions below this are in the chains
        auto insertUpTo = [&](size_t upto) {
            for (; inserted < upto; inserted++) {
                if (inserted + 4 > n) continue;
                uint32_t h = hash(data + inserted);
                prev[inserted & (WINDOW - 1)] = head[h];
                head[h] = (int32_t)inserted;
            }
        };
        auto find = [&](size_t at, size_t& dist) {
            size_t best = 0;
            if (at + MIN_MATCH > n) return best;
            insertUpTo(at);
            int32_t cand = head[hash(data + at)];
            int depth = 0;
            size_t maxLen = std::min(n - at, (size_t)MAX_MATCH);
            while (cand >= 0 && at - (size_t)cand <= WINDOW && depth++ < MAX_CHAIN) {
                const uint8_t* x = data + cand;
                const uint8_t* y = data + at;
                size_t l = 0;
                while (l < maxLen && x[l] == y[l]) l++;
                if (l > best) {
                    best = l;
                    dist = at - (size_t)cand;
                    if (l == maxLen) break;
                }
                int32_t nx = prev[cand & (WINDOW - 1)];
                if (nx >= cand) break;
                cand = nx;
            }
            return best;
        };
        while (i < n) {
            size_t dist = 0;
            size_t len = find(i, dist);
            // One step of lazy matching: a clearly longer match one byte on
            // is worth a literal.
            bool later = false;
            if (len >= MIN_MATCH && len < LAZY_LIMIT) {
                size_t d2 = 0;
                later = find(i + 1, d2) > len + 1;
            }
            if (len >= MIN_MATCH && !later) {
                literals(data + lit, i - lit);
                match(len, dist);
                i += len;
                lit = i;
            } else {
                i++;
                if (i - lit == MAX_LITERAL) {
                    literals(data + lit, i - lit);
                    lit = i;
                }
            }
            if (lit == i && i < n && i - blockStart >= BLOCK) {
                endBlock();
                blockStart = i;
            }
        }
        literals(data + lit, n - lit);
        endBlock();
        return out;
    }

private:
    static constexpr size_t WINDOW = 2048, MIN_MATCH = 4, MAX_MATCH = 2083, MAX_LITERAL = 16641, BLOCK = 65536;
    static constexpr int MAX_CHAIN = 48;
    static constexpr size_t LAZY_LIMIT = 64;
    static constexpr uint32_t HASH_SIZE = 1 << 15;
    Bytes out;
    std::vector<int32_t> head, prev;
    size_t ctlPos = 0;
    int ctlUsed = 4;

    static uint32_t hash(const uint8_t* p)
    {
        uint32_t v = (uint32_t)p[0] | (uint32_t)p[1] << 8 | (uint32_t)p[2] << 16 | (uint32_t)p[3] << 24;
        return (v * 2654435761u) >> 17;
    }
    void op(uint32_t code)
    {
        if (ctlUsed == 4) {
            ctlPos = out.size();
            out.push_back(0);
            ctlUsed = 0;
        }
        out[ctlPos] |= (uint8_t)(code << (2 * ctlUsed));
        ctlUsed++;
    }
    void literals(const uint8_t* p, size_t n)
    {
        while (n > 0) {
            size_t k;
            if (n == 1) {
                op(0);
                k = 1;
            } else if (n <= 257) {
                op(1);
                k = n;
                out.push_back((uint8_t)(k - 2));
            } else {
                k = std::min(n, MAX_LITERAL);
                if (n - k == 1) k--;  // no run of one left behind a long run
                op(3);
                out.push_back((uint8_t)((k - 258) >> 8));
                out.push_back((uint8_t)((k - 258) & 255));
            }
            out.insert(out.end(), p, p + k);
            p += k;
            n -= k;
        }
    }
    void match(size_t len, size_t dist)
    {
        uint32_t d = (uint32_t)(dist - 1);
        if (len <= 35) {
            op(2);
            uint32_t v = d << 5 | (uint32_t)(len - 4);
            out.push_back((uint8_t)(v >> 8));
            out.push_back((uint8_t)v);
        } else {
            uint32_t x = (uint32_t)(len - 36);
            op(3);
            out.push_back((uint8_t)(0x40 | (x >> 5)));
            uint32_t v = d << 5 | (x & 31);
            out.push_back((uint8_t)(v >> 8));
            out.push_back((uint8_t)v);
        }
    }
    // Two end codes close a block; each drops the rest of its control byte.
    void endBlock()
    {
        for (int k = 0; k < 2; k++) {
            op(3);
            out.push_back(0xC0);
            ctlUsed = 4;
        }
    }
};

inline Bytes fbxEncode(const uint8_t* data, size_t n, const char* ext)
{
    FbxEncoder e;
    return e.encode(data, n, ext);
}

} // namespace fpktool

#ifndef FPK_NO_MAIN

namespace {

using fpktool::Bytes;

std::string escaped(const std::string& s);

// Names in messages come from packs and folders: shown escaped.
[[noreturn]] void die(const char* fmt, const char* arg = "")
{
    fprintf(stderr, "fpk: ");
    fprintf(stderr, fmt, escaped(arg).c_str());
    fprintf(stderr, "\n");
    exit(1);
}

bool readFile(const std::string& path, Bytes& data)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    data.clear();
    uint8_t buf[65536];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) data.insert(data.end(), buf, buf + n);
    bool ok = !ferror(f);
    fclose(f);
    return ok;
}

bool writeFile(const std::string& path, const Bytes& data)
{
    FILE* f = fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = data.empty() || fwrite(data.data(), 1, data.size(), f) == data.size();
    return fclose(f) == 0 && ok;
}

std::string toAnsi(const std::string& utf8)
{
    char buf[1024];
    if (!CPutf8ToAnsi(utf8.c_str(), buf, sizeof buf) && !utf8.empty()) die("name has no Shift-JIS form: %s", utf8.c_str());
    return buf;
}

std::string extOf(const std::string& name)
{
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

bool ieq(const std::string& a, const char* b) { return FPKcompareNames(a.c_str(), b) == 0; }

bool isSep(char c) { return c == '\\' || c == '/'; }
bool isControl(unsigned char c) { return c < 0x20 || c == 0x7F; }

// A name as it may be shown on a terminal (CPshowUtf8): control bytes as
// \xNN, so that no name can split or colour a line.
std::string escaped(const std::string& s) { return CPshownUtf8(s); }

// A Shift-JIS name from a pack, shown in UTF-8 and escaped; bytes that are
// not Shift-JIS are shown as \xNN too.
std::string shownAnsi(const std::string& ansi) { return CPshownAnsi(ansi); }

// Why a pack path (UTF-8, '\\' or '/' between its parts) cannot be written
// below the folder it is extracted to, or "" when it can: it starts at a
// root, climbs with "..", has a part "." or an empty part (no file name
// after a separator), or holds control bytes.
// A path that would leave the folder it is put below: it starts at a root
// or climbs with "..".
bool leavesFolder(const std::string& rel)
{
    if (!rel.empty() && isSep(rel[0])) return true;
    size_t start = 0;
    for (size_t i = 0; i <= rel.size(); i++) {
        if (i < rel.size() && !isSep(rel[i])) continue;
        if (rel.compare(start, i - start, "..") == 0) return true;
        start = i + 1;
    }
    return false;
}

bool hasControl(const std::string& s)
{
    for (unsigned char c : s)
        if (isControl(c)) return true;
    return false;
}

// Why a path that stays below the folder still cannot be written as a file
// there, or "" when it can: a part "." or an empty part (a doubled separator,
// or no file name after the last one), or control bytes.
std::string nameProblem(const std::string& rel)
{
    if (hasControl(rel)) return "has a control byte in its name";
    size_t start = 0;
    for (size_t i = 0; i <= rel.size(); i++) {
        if (i < rel.size() && !isSep(rel[i])) continue;
        const size_t n = i - start;
        if (n == 1 && rel[start] == '.') return "has a part \".\" in its name";
        if (n == 0) return i == rel.size() ? "has no file name after its last separator" : "has an empty part in its name";
        start = i + 1;
    }
    return "";
}

uint32_t parseKey(const char* s)
{
    char* end = nullptr;
    unsigned long long v = strtoull(s, &end, 0);
    if (!end || *end || v > 0xFFFFFFFFull) die("bad key: %s", s);
    return (uint32_t)v;
}

struct Input {
    std::string name;  // UTF-8
    std::string path;
};

std::string entryName(const PackEntryRec& e) { return std::string(e.name, strnlen(e.name, FPK_NAME)); }

// Opens a pack from its own folder, so that the slots' prefixes hold only
// what the pack stores, whatever path names it; the number of slots, 0
// when it cannot be read.
// Why the last pack opened was refused, as ": why", or "".
std::string refusalShown()
{
    const char* why = FPKrefusal();
    if (!why[0]) return "";
    char utf8[2048];
    return std::string(": ") + (CPansiToUtf8(why, utf8, sizeof utf8) ? utf8 : why);
}

int openPackFrom(const char* path)
{
    programFolderA[0] = 0;
    programFolderW[0] = 0;
    const char* slash = strrchr(path, '/');
    if (!slash) return FPKopen(path, 0, 0);
    const std::string folder = slash == path ? std::string("/") : std::string(path, slash);
    const int here = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (here < 0) die("cannot open the current folder");
    int n = 0;
    if (chdir(folder.c_str()) == 0) n = FPKopen(slash + 1, 0, 0);
    else FileError = FILE_ERR_NOPACK;
    if (fchdir(here) != 0) die("cannot go back to the current folder");
    close(here);
    return n;
}

// A pack to be stored nested under prefix (Shift-JIS): every name it and
// its own nested packs give, joined as extract joins them, must be one that
// extract writes.
void checkNested(const std::string& path, const std::string& prefix)
{
    const int n = openPackFrom(path.c_str());
    if (n == 0)
        die("%s", (path + " is not a readable pack" + refusalShown() + ", so it cannot be stored nested").c_str());
    for (int s = 0; s < n; s++) {
        const PackSlotRec& slot = PackSlotTable[s];
        const std::string slotPrefix = prefix + slot.prefix;
        std::string why;
        char utf8[2048];
        if (!CPansiToUtf8(slotPrefix.c_str(), utf8, sizeof utf8) && !slotPrefix.empty()) why = "has a prefix that is not Shift-JIS";
        else if (leavesFolder(utf8)) why = "has a prefix that would climb out of the folder it is extracted to";
        else if (hasControl(utf8)) why = "has a prefix with a control byte";
        for (uint32_t i = 0; why.empty() && i < slot.count; i++) {
            const std::string name = entryName(slot.entries[i]);
            if (ieq(extOf(name), "fpk")) continue;
            const std::string rel = slotPrefix + name;
            if (!CPansiToUtf8(rel.c_str(), utf8, sizeof utf8)) why = "holds a name that is not Shift-JIS: " + shownAnsi(rel);
            else if (leavesFolder(utf8)) why = "holds " + shownAnsi(rel) + ", which would climb out of the folder it is extracted to";
            else if (std::string p = nameProblem(utf8); !p.empty()) why = "holds " + shownAnsi(rel) + ", which " + p;
        }
        if (!why.empty()) {
            FPKfreeAll();
            die("%s", ("nested pack " + escaped(path) + " " + why + "; extract could not write it").c_str());
        }
    }
    FPKfreeAll();
}

int cmdCreate(int argc, char** argv)
{
    if (argc < 1) die("create needs an output file");
    std::string outPath = argv[0];
    std::string prefix;
    uint32_t key = FILEscrambleKeySetting();
    std::vector<std::string> fbxPats, scrPats;
    std::vector<Input> inputs;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) die("%s needs a value", a.c_str());
            return argv[++i];
        };
        if (a == "--prefix") prefix = next();
        else if (a == "--key") key = parseKey(next().c_str());
        else if (a == "--fbx") fbxPats.push_back(next());
        else if (a == "--scramble") scrPats.push_back(next());
        else if (a.size() > 2 && a.compare(0, 2, "--") == 0) die("unknown option %s", a.c_str());
        else if (a.find('=') != std::string::npos) inputs.push_back({a.substr(0, a.find('=')), a.substr(a.find('=') + 1)});
        else {
            struct stat st;
            if (stat(a.c_str(), &st) != 0) die("cannot read %s", a.c_str());
            if (S_ISDIR(st.st_mode)) {
                DIR* d = opendir(a.c_str());
                if (!d) die("cannot read %s", a.c_str());
                std::vector<std::string> names;
                while (dirent* e = readdir(d)) {
                    std::string n = e->d_name;
                    std::string full = a + "/" + n;
                    struct stat fs;
                    if (n[0] != '.' && stat(full.c_str(), &fs) == 0 && S_ISREG(fs.st_mode)) names.push_back(n);
                }
                closedir(d);
                std::sort(names.begin(), names.end());
                for (auto& n : names) inputs.push_back({n, a + "/" + n});
            } else {
                size_t slash = a.rfind('/');
                inputs.push_back({slash == std::string::npos ? a : a.substr(slash + 1), a});
            }
        }
    }
    if (leavesFolder(prefix)) die("prefix %s would climb out of the folder the pack is extracted to", escaped(prefix).c_str());
    if (hasControl(prefix)) die("prefix %s has a control byte", escaped(prefix).c_str());
    auto matches = [](const std::vector<std::string>& pats, const std::string& name) {
        for (auto& p : pats)
            if (fnmatch(p.c_str(), name.c_str(), FNM_CASEFOLD) == 0) return true;
        return false;
    };

    struct Entry {
        std::string name;  // Shift-JIS
        uint32_t flags;
        Bytes data;
    };
    std::vector<Entry> entries;
    for (auto& in : inputs) {
        Entry e;
        if (!readFile(in.path, e.data)) die("cannot read %s", in.path.c_str());
        std::string name = in.name;
        std::string ext = extOf(name);
        bool nested = ieq(ext, "fpk");
        e.flags = 0;
        if (!nested && !ieq(ext, "fbx") && matches(fbxPats, name)) {
            if (e.data.empty()) {
                fprintf(stderr, "fpk: %s is empty, stored as it is\n", escaped(name).c_str());
            } else {
                e.data = fpktool::fbxEncode(e.data.data(), e.data.size(), ext.c_str());
                size_t dot = name.rfind('.');
                name = (dot == std::string::npos ? name : name.substr(0, dot)) + ".FBX";
            }
        }
        if (!nested && matches(scrPats, in.name)) {
            uint64_t s = FILEscrambledSize(e.data.size());
            if (s > 0xFFFFFFFFull) die("%s is too large to scramble", in.name.c_str());
            uint32_t size = (uint32_t)e.data.size();
            e.data.resize((size_t)s, 0);
            FILEscrambleWithKey(e.data.data(), size, key, 0);
            e.flags |= 1;
        }
        const std::string full = escaped(prefix + name);
        if (leavesFolder(prefix + name)) die("entry %s would climb out of the folder it is extracted to; give names below the prefix", full.c_str());
        if (!nested)
            if (std::string why = nameProblem(prefix + name); !why.empty())
                die("%s", ("entry " + full + " " + why + "; extract could not write it").c_str());
        if (hasControl(name)) die("entry %s has a control byte in its name", full.c_str());
        e.name = toAnsi(name);
        if (e.name.empty() || e.name.size() > FPK_NAME) die("entry name must have 1 to 12 bytes: %s", full.c_str());
        // What extract would refuse in a nested pack is refused here too.
        if (nested) checkNested(in.path, toAnsi(prefix));
        entries.push_back(std::move(e));
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return FPKcompareNames(a.name.c_str(), b.name.c_str()) < 0; });
    for (size_t i = 1; i < entries.size(); i++)
        if (FPKcompareNames(entries[i - 1].name.c_str(), entries[i].name.c_str()) == 0) die("two entries named %s", entries[i].name.c_str());

    std::string pfx = toAnsi(prefix);
    for (char& c : pfx)
        if (c == '/') c = '\\';
    uint64_t h = (FPK_FIXED_HEADER + pfx.size() + 1 + 3) & ~(uint64_t)3;
    if (h > FPK_HEADER_MAX) die("prefix too long: %s", prefix.c_str());
    uint64_t offset = h + (uint64_t)entries.size() * FPK_ENTRY_SIZE;
    Bytes out(offset, 0);
    auto put32 = [&](size_t at, uint64_t v) {
        for (int k = 0; k < 4; k++) out[at + k] = (uint8_t)(v >> (8 * k));
    };
    memcpy(out.data(), "FPK\0" "0100", 8);
    put32(8, h);
    put32(12, entries.size());
    memcpy(out.data() + FPK_FIXED_HEADER, pfx.data(), pfx.size());
    for (size_t i = 0; i < entries.size(); i++) {
        size_t at = h + i * FPK_ENTRY_SIZE;
        if (offset + entries[i].data.size() > 0xFFFFFFFFull) die("pack would pass 4 GB");
        put32(at, entries[i].flags);
        put32(at + 4, offset);
        put32(at + 8, entries[i].data.size());
        memcpy(out.data() + at + 12, entries[i].name.data(), entries[i].name.size());
        offset += entries[i].data.size();
    }
    for (auto& e : entries) out.insert(out.end(), e.data.begin(), e.data.end());
    if (!writeFile(outPath, out)) die("cannot write %s", outPath.c_str());
    return 0;
}

int openPack(const char* path)
{
    int n = openPackFrom(path);
    if (n == 0) {
        fprintf(stderr, "fpk: %s is not a readable pack (error %u)%s\n", escaped(path).c_str(), FileError,
                escaped(refusalShown()).c_str());
        exit(1);
    }
    return n;
}

int cmdList(int argc, char** argv)
{
    if (argc < 1) die("list needs a pack");
    int n = openPack(argv[0]);
    for (int s = 0; s < n; s++) {
        const PackSlotRec& slot = PackSlotTable[s];
        const std::string prefix = shownAnsi(slot.prefix);
        printf("slot %d prefix '%s' entries %u\n", s, prefix.c_str(), slot.count);
        for (uint32_t i = 0; i < slot.count; i++) {
            const PackEntryRec& e = slot.entries[i];
            printf("  %c %10u %10u %s%s\n", (e.flags & 1) ? 's' : '-', e.dataOffset, e.dataSize, prefix.c_str(),
                   shownAnsi(entryName(e)).c_str());
        }
    }
    FPKfreeAll();
    return 0;
}

// The parts of a path from a pack, split at '\\' and '/'.
std::vector<std::string> partsOf(const std::string& rel)
{
    std::vector<std::string> parts;
    std::string part;
    for (size_t i = 0; i <= rel.size(); i++) {
        if (i == rel.size() || isSep(rel[i])) {
            if (!part.empty()) parts.push_back(part);
            part.clear();
        } else {
            part.push_back(rel[i]);
        }
    }
    return parts;
}

std::string throughLink(const std::string& shown) { return "would be written through the link " + escaped(shown); }

// Opens the folder below root that holds the last of parts, each folder
// opened without following a link (O_NOFOLLOW | O_DIRECTORY) and made first
// when make is set; *at is the whole path as shown. -1 and *why when it
// cannot.
int openFolderOf(int root, const std::vector<std::string>& parts, bool make, std::string* at, std::string* why)
{
    at->clear();
    int dirFd = dup(root);
    if (dirFd < 0) {
        *why = strerror(errno);
        return -1;
    }
    for (size_t k = 0; k + 1 < parts.size(); k++) {
        *at += (at->empty() ? "" : "/") + parts[k];
        if (make && mkdirat(dirFd, parts[k].c_str(), 0777) != 0 && errno != EEXIST) {
            *why = std::string("cannot make the folder ") + escaped(*at) + ": " + strerror(errno);
            close(dirFd);
            return -1;
        }
        int next = openat(dirFd, parts[k].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (next < 0) {
            const int err = errno;
            struct stat st;
            const bool link = fstatat(dirFd, parts[k].c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode);
            close(dirFd);
            *why = link || err == ELOOP ? throughLink(*at)
                                        : std::string("cannot open the folder ") + escaped(*at) + ": " + strerror(err);
            return -1;
        }
        close(dirFd);
        dirFd = next;
    }
    *at += (at->empty() ? "" : "/") + parts.back();
    return dirFd;
}

// Makes name new in dirFd through make, which fails with EEXIST while the
// name is taken: an old plain file of that name is removed first, so that
// a second name of its data elsewhere keeps it; a link or anything else
// there is refused. make's result, or -1 and *why ("cannot be " + doing).
template <class Make>
int makeNew(int dirFd, const std::string& name, const std::string& at, const std::string& doing, Make make, std::string* why)
{
    int r = make();
    if (r < 0 && errno == EEXIST) {
        struct stat st;
        if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode)) {
            *why = throughLink(at);
            return -1;
        }
        if (fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISREG(st.st_mode)) {
            *why = "cannot be written: " + escaped(at) + " is there and is not a plain file";
            return -1;
        }
        if (unlinkat(dirFd, name.c_str(), 0) == 0 || errno == ENOENT) r = make();
        else errno = EEXIST;
    }
    if (r < 0) {
        const int err = errno;
        *why = err == ELOOP ? throughLink(at) : "cannot be " + doing + " " + escaped(at) + ": " + strerror(err);
    }
    return r;
}

// Writes data as the file rel (UTF-8, parts split by '\\' or '/') below
// the open folder root, never through a link: each folder is opened
// without following one, and the file is made new with O_EXCL | O_NOFOLLOW.
// "" when written, else why not.
std::string writeBelow(int root, const std::string& rel, const Bytes& data)
{
    const std::vector<std::string> parts = partsOf(rel);
    if (parts.empty()) return "has no file name";
    std::string at, why;
    const int dirFd = openFolderOf(root, parts, true, &at, &why);
    if (dirFd < 0) return why;
    const char* name = parts.back().c_str();
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    const int fd = makeNew(dirFd, name, at, "written to", [&] { return openat(dirFd, name, flags, 0666); }, &why);
    close(dirFd);
    if (fd < 0) return why;
    size_t done = 0;
    while (done < data.size()) {
        ssize_t w = write(fd, data.data() + done, data.size() - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) {
            const int err = w < 0 ? errno : EIO;
            close(fd);
            return "cannot be written to " + escaped(at) + ": " + strerror(err);
        }
        done += (size_t)w;
    }
    if (close(fd) != 0) return "cannot be written to " + escaped(at) + ": " + strerror(errno);
    return "";
}

// Makes rel below root a second name of the file from, which this run
// wrote there, by the rules of writeBelow. "" when linked, else why not;
// *linkErr is the error of the link itself when that is what failed.
std::string linkBelow(int root, const std::string& from, const std::string& rel, int* linkErr)
{
    *linkErr = 0;
    const std::vector<std::string> src = partsOf(from), parts = partsOf(rel);
    if (src.empty() || parts.empty()) return "has no file name";
    std::string srcAt, at, why;
    const int srcDir = openFolderOf(root, src, false, &srcAt, &why);
    if (srcDir < 0) return why;
    struct stat from_st, st;
    if (fstatat(srcDir, src.back().c_str(), &from_st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(from_st.st_mode)) {
        close(srcDir);
        return "cannot be linked to " + escaped(srcAt) + ": it is no longer a plain file";
    }
    const int dirFd = openFolderOf(root, parts, true, &at, &why);
    if (dirFd < 0) {
        close(srcDir);
        return why;
    }
    const char* name = parts.back().c_str();
    int r = 0;
    // Already that file under this name (a folder that ignores case).
    if (fstatat(dirFd, name, &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_dev != from_st.st_dev || st.st_ino != from_st.st_ino)
        r = makeNew(dirFd, name, at, "linked to " + escaped(srcAt) + " as",
                    [&] {
                        const int made = linkat(srcDir, src.back().c_str(), dirFd, name, 0);
                        *linkErr = made < 0 ? errno : 0;
                        return made;
                    },
                    &why);
    close(dirFd);
    close(srcDir);
    return r < 0 ? why : "";
}

int cmdExtract(int argc, char** argv)
{
    if (argc < 2) die("extract needs a pack and a folder");
    std::string dir = argv[1];
    uint32_t key = FILEscrambleKeySetting();
    bool decode = false;
    for (int i = 2; i < argc; i++) {
        if (!strcmp(argv[i], "--key") && i + 1 < argc) key = parseKey(argv[++i]);
        else if (!strcmp(argv[i], "--decode")) decode = true;
        else die("unknown option %s", argv[i]);
    }
    int n = openPack(argv[0]);
    // The folder itself is the caller's to name; only what lies below it is
    // the pack's.
    mkdir(dir.c_str(), 0777);
    int root = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (root < 0) die("cannot open the folder %s", escaped(dir).c_str());
    // The entries to write, in slot and directory order. A slot that holds
    // the directory of an earlier one under its prefix names nothing new: a
    // nested pack named again is extracted once.
    struct Item {
        const PackEntryRec* e;
        int fd;
        std::string name, rel;
    };
    std::vector<Item> items;
    for (int s = 0; s < n; s++) {
        const PackSlotRec& slot = PackSlotTable[s];
        if (FPKsameAs(s) != s) continue;
        for (uint32_t i = 0; i < slot.count; i++) {
            std::string name = entryName(slot.entries[i]);
            if (!ieq(extOf(name), "fpk")) items.push_back({&slot.entries[i], slot.fd, name, slot.prefix + name});
        }
    }
    // Entries whose bytes overlap another's are refused, as archivers do,
    // unless both are the same bytes: those are written once and linked.
    // Swept by start: a range that starts before the furthest end so far
    // overlaps the range that reached it.
    std::vector<size_t> order;
    for (size_t i = 0; i < items.size(); i++)
        if (items[i].e->dataSize) order.push_back(i);
    auto rangeLess = [&](size_t a, size_t b) {
        const PackEntryRec& x = *items[a].e;
        const PackEntryRec& y = *items[b].e;
        return x.dataOffset != y.dataOffset ? x.dataOffset < y.dataOffset : x.dataSize != y.dataSize ? x.dataSize < y.dataSize : a < b;
    };
    std::sort(order.begin(), order.end(), rangeLess);
    std::vector<long> clash(items.size(), -1);  // an entry whose bytes this one's overlap
    uint64_t furthest = 0;
    size_t holder = 0, holderEnd = 0;  // the run of equal ranges that reached it, in order
    for (size_t g = 0; g < order.size();) {
        const PackEntryRec& e = *items[order[g]].e;
        size_t end = g + 1;
        while (end < order.size() && items[order[end]].e->dataOffset == e.dataOffset && items[order[end]].e->dataSize == e.dataSize)
            end++;
        if (g > 0 && e.dataOffset < furthest) {
            for (size_t k = g; k < end; k++) clash[order[k]] = (long)order[holder];
            if (clash[order[holder]] < 0)
                for (size_t k = holder; k < holderEnd; k++) clash[order[k]] = (long)order[g];
        }
        if ((uint64_t)e.dataOffset + e.dataSize > furthest) {
            furthest = (uint64_t)e.dataOffset + e.dataSize;
            holder = g;
            holderEnd = end;
        }
        g = end;
    }
    // The file written first for each form of some bytes (raw or unscrambled,
    // decoded or not), and what each path written holds.
    using Form = std::tuple<uint32_t, uint32_t, int>;
    std::map<Form, std::string> firstFile;
    std::map<std::string, Form> holds;
    int status = 0;
    for (size_t it = 0; it < items.size(); it++) {
        const PackEntryRec& e = *items[it].e;
        const std::string& rel = items[it].rel;
        const std::string shown = shownAnsi(rel);
        // One entry that cannot be extracted is named; the others go on.
        auto refuse = [&](const std::string& why) {
            fprintf(stderr, "fpk: entry %s %s; not extracted\n", shown.c_str(), why.c_str());
            status = 1;
        };
        char utf8[2048];
        if (!CPansiToUtf8(rel.c_str(), utf8, sizeof utf8) && !rel.empty()) {
            refuse("has a name that is not Shift-JIS");
            continue;
        }
        // A pack is outside data: its names never choose where on the disk it writes.
        if (leavesFolder(utf8)) {
            refuse("would be written outside " + escaped(dir));
            continue;
        }
        if (std::string why = nameProblem(utf8); !why.empty()) {
            refuse(why);
            continue;
        }
        if (clash[it] >= 0) {
            refuse("overlaps the bytes of entry " + shownAnsi(items[clash[it]].rel));
            continue;
        }
        const bool unfbx = decode && ieq(extOf(items[it].name), "fbx");
        const Form form{e.dataOffset, e.dataSize, (int)(e.flags & 1) | (unfbx ? 2 : 0)};
        std::string path;
        for (const std::string& p : partsOf(utf8)) path += (path.empty() ? "" : "/") + p;
        if (auto h = holds.find(path); h != holds.end()) {
            if (h->second == form) continue;  // named twice: it is there
            if (auto f = firstFile.find(h->second); f != firstFile.end() && f->second == path) firstFile.erase(f);
            holds.erase(h);
        }
        std::string why;
        bool copy = true;
        if (auto f = firstFile.find(form); f != firstFile.end()) {
            int linkErr = 0;
            why = linkBelow(root, f->second, path, &linkErr);
            // Where the link itself cannot be made (the file system's cap
            // on one file's names, or none at all), the name gets a copy,
            // which the names after it link to; a link in the way stays refused.
            copy = !why.empty() && linkErr && linkErr != EEXIST && linkErr != ELOOP;
            if (copy) why.clear();
        }
        if (copy) {
            Bytes data(e.dataSize);
            if (e.dataSize && pread(items[it].fd, data.data(), e.dataSize, e.dataOffset) != (ssize_t)e.dataSize) {
                refuse("cannot be read from the pack");
                continue;
            }
            if (e.flags & 1) {
                uint32_t size = e.dataSize;
                if (!FILEunscrambleWithKey(data.data(), &size, key)) {
                    refuse("does not unscramble under this key");
                    continue;
                }
                data.resize(size);
            }
            if (unfbx) {
                uint32_t d = FBXprobe(data.data(), (uint32_t)data.size());
                Bytes plain(d);
                if (!d || !FBXdecode(plain.data(), d, data.data(), (uint32_t)data.size())) {
                    refuse("is a bad FBX container");
                    continue;
                }
                data.swap(plain);
            }
            why = writeBelow(root, path, data);
            if (why.empty()) firstFile[form] = path;
        }
        if (!why.empty()) {
            refuse(why);
            continue;
        }
        holds[path] = form;
    }
    close(root);
    FPKfreeAll();
    return status;
}

int cmdFbx(int argc, char** argv, bool encode)
{
    if (argc < 2) die("needs an input and an output file");
    Bytes in;
    if (!readFile(argv[0], in)) die("cannot read %s", argv[0]);
    Bytes out;
    if (encode) {
        out = fpktool::fbxEncode(in.data(), in.size(), extOf(argv[0]).c_str());
    } else {
        uint32_t d = FBXprobe(in.data(), (uint32_t)in.size());
        out.resize(d);
        if (!d || !FBXdecode(out.data(), d, in.data(), (uint32_t)in.size())) die("%s is a bad FBX container", argv[0]);
    }
    if (!writeFile(argv[1], out)) die("cannot write %s", argv[1]);
    return 0;
}

} // namespace

namespace {
void usage(FILE* to)
{
    fprintf(to,
        "usage: fpk COMMAND ...\n"
        "  fpk create OUT.fpk [--prefix P] [--key N] [--fbx GLOB]... [--scramble GLOB]... INPUT...\n"
        "      INPUT is a file (the entry takes its name), a folder (its files), or\n"
        "      NAME=FILE. Entry names are P followed by the name (the game looks\n"
        "      scripts up under the prefix ScrBin\\ and pictures under Graph\\).\n"
        "      Entries matching an --fbx pattern are packed as FBX containers,\n"
        "      those matching a --scramble pattern are scrambled with key N; a\n"
        "      .fpk input is stored as a nested pack.\n"
        "      Names that extract would refuse are refused, also in nested packs.\n"
        "  fpk list PACK                      every slot the pack fills, with its entries\n"
        "  fpk extract PACK DIR [--key N] [--decode]\n"
        "      writes every entry below DIR; one whose name would climb out of DIR\n"
        "      (a \"..\" part, or a leading \\ or /), that it cannot write as a file\n"
        "      (a part \".\", an empty part) or that would be written through a\n"
        "      link already in DIR is refused and named, and the others are written\n"
        "  fpk fbx IN OUT                     packs one file into an FBX container\n"
        "  fpk unfbx IN OUT                   unpacks an FBX container\n"
        "Control bytes in names are shown as \\xNN, and create refuses them.\n"
        "Exits 0 on success, 1 when something failed (the reason goes to standard\n"
        "error), 2 for a missing or unknown command.\n");
}
}

int main(int argc, char** argv)
{
    if (argc < 2) {
        usage(stderr);
        return 2;
    }
    std::string cmd = argv[1];
    if (cmd == "--help" || cmd == "-h" || cmd == "help") {
        usage(stdout);
        return 0;
    }
    if (cmd == "create") return cmdCreate(argc - 2, argv + 2);
    if (cmd == "list") return cmdList(argc - 2, argv + 2);
    if (cmd == "extract") return cmdExtract(argc - 2, argv + 2);
    if (cmd == "fbx") return cmdFbx(argc - 2, argv + 2, true);
    if (cmd == "unfbx") return cmdFbx(argc - 2, argv + 2, false);
    fprintf(stderr, "fpk: unknown command %s\n", escaped(cmd).c_str());
    usage(stderr);
    return 2;
}

#endif
