/*
 * Finds the path to read for a short resource name by building candidates in a fixed order and
 * returning the first that exists. A name is split into drive, folder, stem and extension, then
 * rejoined with the program folder, the table rows of its key and the alternate folder. One
 * template serves byte and wide names; the general entry picks the form from sysUnicode and goes
 * back to bytes when a name does not survive conversion. The rest tells the author once about
 * missing or oversized files, with a shared set of names under a mutex, and resizes heap blocks.
 */
#include "base/resolve.h"
#include "plat/testbackend.h"
#include "base/file.h"
#include "base/app.h"
#include "plat/codepage.h"
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <mutex>
#include <set>
#include <string>
#include <vector>
#include <strings.h>
#include "plat/debug.h"

// Row order is search order: under Graph an .FBX is found before a .BMP of the same stem. The row
// with the empty key is a real one and serves lookups without a key; only the null key ends the
// loops.
const ResourceFolderRec ResourceFolderTable[] = {
    {"Script", "", nullptr}, {"Script", "Script\\", nullptr},
    {"Script", "Script\\", ".FBX"}, {"Script", "Script\\", ".GKS"}, {"Script", "Script\\", ".GKH"}, {"Script", "Script\\", ".GKI"},
    {"ScrBin", "ScrBin\\", ".FBX"}, {"ScrBin", "ScrBin\\", ".GKX"}, {"ScrBin", "ScrBin\\", ".IPT"},
    {"Graph", "", nullptr}, {"Graph", "Graph\\", nullptr},
    {"Graph", "Graph\\", ".FBX"}, {"Graph", "Graph\\", ".BMP"}, {"Graph", "Graph\\", ".PNG"}, {"Graph", "Graph\\", ".DDS"},
    {"Sound", "", nullptr}, {"Sound", "Sound\\", nullptr}, {"Sound", "Sound\\", ".WAV"}, {"Sound", "Sound\\", ".OGG"},
    {"BGM", "", nullptr}, {"BGM", "Sound\\", nullptr}, {"BGM", "Sound\\", ".WAV"}, {"BGM", "Sound\\", ".OGG"},
    {"SE", "", nullptr}, {"SE", "Sound\\", nullptr}, {"SE", "Sound\\", ".WAV"}, {"SE", "Sound\\", ".OGG"},
    {"Voice", "", nullptr}, {"Voice", "Sound\\", nullptr}, {"Voice", "Sound\\", ".WAV"}, {"Voice", "Sound\\", ".OGG"},
    {"Movie", "", nullptr}, {"Movie", "Movie\\", nullptr},
    {"Movie", "Movie\\", ".MPG"}, {"Movie", "Movie\\", ".MPE"}, {"Movie", "Movie\\", ".MPA"},
    {"Movie", "Movie\\", ".MPEG"}, {"Movie", "Movie\\", ".AVI"}, {"Movie", "Movie\\", ".WMV"},
    {"Dat", "", nullptr}, {"Dat", "Dat\\", nullptr},
    {"Dat", "Dat\\", ".FBX"}, {"Dat", "Dat\\", ".DAT"}, {"Dat", "Dat\\", ".TXT"}, {"Dat", "Dat\\", ".CPD"},
    {"", "", nullptr},
    {nullptr, nullptr, nullptr},
};


namespace {

template <class Ch> using Str = std::basic_string<Ch>;

// Copies each byte into one unit, which fits the ASCII folders and extensions of the table but not
// arbitrary names.
template <class Ch> Str<Ch> widen(const char* s) { return Str<Ch>(s, s + strlen(s)); }

// Only ASCII letters fold, so "graph" matches "Graph" while other bytes must be equal. A shorter
// string ends the loop when its terminator mismatches, so neither is read past its end.
bool keyEquals(const char* a, const char* b)
{
    for (;; a++, b++) {
        unsigned x = (unsigned char)*a, y = (unsigned char)*b;
        if (x >= 'A' && x <= 'Z') x += 32;
        if (y >= 'A' && y <= 'Z') y += 32;
        if (x != y) return false;
        if (x == 0) return true;
    }
}

template <class Ch> bool lead(Ch c) { return sizeof(Ch) == 1 && CPisLeadByte((unsigned char)c); }
template <class Ch> bool pathSep(Ch c) { return c == Ch('\\') || c == Ch('/'); }


// Drive, folder (with its last separator), stem and extension (with its dot).
template <class Ch> void splitPath(const Str<Ch>& n, Str<Ch>& drive, Str<Ch>& dir, Str<Ch>& stem, Str<Ch>& ext)
{
    size_t i = 0;
    if (n.size() >= 2 && n[1] == Ch(':') && !lead(n[0])) i = 2;
    drive = n.substr(0, i);
    size_t nameStart = i;
    // The trail byte of a double-byte character can equal '\', so a lead byte skips its partner;
    // otherwise a name could be split inside a character.
    for (size_t p = i; p < n.size(); p++) {
        if (lead(n[p]) && p + 1 < n.size()) { p++; continue; }
        if (pathSep(n[p])) nameStart = p + 1;
    }
    dir = n.substr(i, nameStart - i);
    // The last dot after the last separator counts: "Graph\a.b.png" gives folder "Graph\", stem
    // "a.b" and extension ".png".
    size_t dot = Str<Ch>::npos;
    for (size_t p = nameStart; p < n.size(); p++) {
        if (lead(n[p]) && p + 1 < n.size()) { p++; continue; }
        if (n[p] == Ch('.')) dot = p;
    }
    if (dot == Str<Ch>::npos) {
        stem = n.substr(nameStart);
        ext.clear();
    } else {
        stem = n.substr(nameStart, dot - nameStart);
        ext = n.substr(dot);
    }
}

template <class Ch> int existsT(const Str<Ch>& p, int usePacks);
// The hook is looked up at each call; without a test backend, or when it leaves this check null,
// the file layer answers.
template <> int existsT<char>(const Str<char>& p, int usePacks)
{
    PlatTestBackend* t = PLATtestBackend();
    return (t && t->existsA ? t->existsA : FILEexistsA)(p.c_str(), usePacks, 0);
}
template <> int existsT<char16_t>(const Str<char16_t>& p, int usePacks)
{
    PlatTestBackend* t = PLATtestBackend();
    return (t && t->existsW ? t->existsW : FILEexistsW)(p.c_str(), usePacks, 0);
}

// Longest path in units, one short of the buffer so that the terminator fits.
template <class Ch> size_t limitOf() { return sizeof(Ch) == 1 ? FILE_PATH_A - 1 : FILE_PATH_W - 1; }

// Tests one candidate; candidates that do not fit a path buffer are never found.
template <class Ch> bool test(const Str<Ch>& p, int usePacks, uint32_t* bits)
{
    if (p.size() > limitOf<Ch>()) return false;
    // The result bits come from FileOpenInfo as this check left it, so no other file call may come
    // in between. A miss leaves bits untouched.
    if (!existsT<Ch>(p, usePacks)) return false;
    *bits = (FileOpenInfo.inPack ? (uint32_t)RESOLVE_IN_PACK : 0u) | (FileOpenInfo.scrambled ? (uint32_t)RESOLVE_SCRAMBLED : 0u);
    return true;
}

template <class Ch> void copyOut(Ch* out, uint32_t units, const Str<Ch>& p)
{
    // Needs units of at least 1, which resolveT checks: with 0 the subtraction would wrap to a
    // huge limit.
    size_t n;
    if constexpr (sizeof(Ch) == 1) n = CPcutAnsi(p.c_str(), units - 1);
    else n = CPcutWide(p.c_str(), units - 1);
    memcpy(out, p.data(), n * sizeof(Ch));
    out[n] = 0;
}

// A hit returns 1 with its path and bits; a miss returns 0 with info 0 and the last path tried.
// Two early returns write nothing at all: bad arguments, and a program folder longer than a path
// buffer.
template <class Ch>
int resolveT(Ch* out, uint32_t units, uint32_t* info, const Ch* name, const char* key, uint32_t request, const Ch* progFolder, const Ch* altFolder)
{
    if (!name || !out || units < 1) return 0;
    uint32_t bits = 0;
    Str<Ch> drive, dir, stem, ext, last;
    splitPath<Ch>(Str<Ch>(name), drive, dir, stem, ext);
    const int usePacks = (request & RESOLVE_REQ_PACKS) ? 1 : 0;
    const Str<Ch> alt(altFolder);
    // An empty alternate folder turns its search off even when requested, since its candidates
    // would otherwise start with a bare '\'.
    const bool useAlt = (request & RESOLVE_REQ_ALT) && !alt.empty();
    const Str<Ch> bs(1, Ch('\\'));
    auto finish = [&](const Str<Ch>& p, uint32_t v, int r) {
        copyOut<Ch>(out, units, p);
        if (info) *info = v;
        return r;
    };
    if (!key) key = "";

    // A name with a drive is taken literally: neither the table nor the alternate folder is tried.
    if (!drive.empty()) {
        Str<Ch> c = drive + dir + stem + ext;
        if (test<Ch>(c, usePacks, &bits)) return finish(c, bits, 1);
        return finish(c, 0, 0);
    }
    if (!dir.empty() && pathSep(dir[0])) {
        // The program's drive is empty here: a rooted name stands alone.
        Str<Ch> c = dir + stem + ext;
        if (test<Ch>(c, usePacks, &bits)) return finish(c, bits, 1);
        // The alternate try drops the name's own folder: "\data\a.png" becomes the alternate
        // folder plus "\a.png".
        if (useAlt) {
            c = alt + bs + stem + ext;
            if (test<Ch>(c, usePacks, &bits)) return finish(c, RESOLVE_ALT_FOLDER | bits, 1);
        }
        return finish(c, 0, 0);
    }

    Str<Ch> prog(progFolder);
    if (prog.size() > limitOf<Ch>()) return 0;
    if (!prog.empty() && !pathSep(prog.back())) prog += bs;
    // With packs the relative form is tested and returned, else the absolute one.
    auto tryRel = [&](const Str<Ch>& r, uint32_t extra) {
        // Keeps the program folder in front even when the relative form is the one tested, so a
        // miss reports the longer path.
        last = prog + r;
        const Str<Ch>& c = usePacks ? r : last;
        if (!test<Ch>(c, usePacks, &bits)) return false;
        finish(c, extra | bits, 1);
        return true;
    };
    // A row's extension replaces the name's own: "bg.bmp" with the .PNG row becomes "bg.PNG".
    auto rowExt = [&](const ResourceFolderRec& row) { return row.ext ? widen<Ch>(row.ext) : ext; };

    // Three passes: the name as given, the key's extensions beside it, then the key's folder.
    // Leaving out repeats, "bg" under Graph is tried as bg, bg.FBX, bg.BMP, bg.PNG, bg.DDS,
    // Graph\bg, Graph\bg.FBX and so on.
    if (tryRel(dir + stem + ext, 0)) return 1;
    for (const ResourceFolderRec* row = ResourceFolderTable; row->key; row++)
        if (keyEquals(row->key, key) && tryRel(dir + stem + rowExt(*row), RESOLVE_BY_TABLE)) return 1;
    for (const ResourceFolderRec* row = ResourceFolderTable; row->key; row++)
        if (keyEquals(row->key, key) && tryRel(widen<Ch>(row->folder) + dir + stem + rowExt(*row), RESOLVE_BY_TABLE)) return 1;

    if (useAlt) {
        // Unlike tryRel, this tests and returns the path with its folder in front even when packs
        // are searched.
        auto tryAlt = [&](const Str<Ch>& c, uint32_t extra) {
            last = c;
            if (!test<Ch>(c, usePacks, &bits)) return false;
            finish(c, extra | bits, 1);
            return true;
        };
        // This pass and the next leave out the name's own folder; the last one puts it back after
        // the row's folder.
        if (tryAlt(alt + bs + stem + ext, RESOLVE_ALT_FOLDER)) return 1;
        for (const ResourceFolderRec* row = ResourceFolderTable; row->key; row++)
            if (keyEquals(row->key, key) && tryAlt(alt + bs + stem + rowExt(*row), RESOLVE_ALT_FOLDER | RESOLVE_BY_TABLE)) return 1;
        for (const ResourceFolderRec* row = ResourceFolderTable; row->key; row++)
            if (keyEquals(row->key, key) &&
                tryAlt(alt + bs + widen<Ch>(row->folder) + dir + stem + rowExt(*row), RESOLVE_ALT_FOLDER | RESOLVE_BY_TABLE))
                return 1;
    }
    return finish(last, 0, 0);
}

} // namespace

namespace {
// Both the main thread and the picture loader's thread tell.
std::mutex notesLock;
// An entry is kind, newline, name, so one name can be told once for each kind. Exact bytes count
// here, while quiet names match without regard to case.
std::set<std::string> notesTold;
std::vector<std::string> notesQuiet;

// "under Graph\ with .FBX, .BMP, .PNG or .DDS": the key's folders and extensions.
std::string searchPlaces(const char* key)
{
    std::string folders, exts;
    int extCount = 0;
    for (const ResourceFolderRec* row = ResourceFolderTable; row->key; row++) {
        if (!keyEquals(row->key, key))
            continue;
        // A key's rows repeat its folder, so one already in the text is skipped.
        if (row->folder[0] && folders.find(row->folder) == std::string::npos)
            folders += std::string(folders.empty() ? "" : " and ") + row->folder;
        if (row->ext)
            exts += std::string(extCount++ ? ", " : "") + row->ext;
    }
    std::string s = "in the packs and the game folder";
    if (!folders.empty())
        s += ", as it is and under " + folders;
    if (!exts.empty()) {
        // Only the last comma turns into "or": ".WAV, .OGG" becomes ".WAV or .OGG". A single
        // extension has no comma and stays as it is.
        const size_t last = exts.rfind(", ");
        if (last != std::string::npos)
            exts.replace(last, 2, " or ");
        s += ", with its own extension or " + exts;
    }
    return s;
}
}  // namespace

int FILEnoteFirst(const char* kind, const char* name)
{
    if (!name || !name[0])
        return 0;
    std::lock_guard<std::mutex> g(notesLock);
    return notesTold.insert(std::string(kind) + '\n' + name).second ? 1 : 0;
}

void FILEnoteMissing(const char* kind, const char* name, const char* key, const char* where)
{
    if (!name || !name[0])
        return;
    {
        // The block ends before FILEnoteFirst is called, because that takes the same mutex, which
        // is not recursive. A quiet name returns here without being recorded as told.
        std::lock_guard<std::mutex> g(notesLock);
        for (const std::string& q : notesQuiet)
            if (strcasecmp(q.c_str(), name) == 0)
                return;
    }
    if (!FILEnoteFirst(kind, name))
        return;
    const std::string places = where ? std::string(where) : searchPlaces(key ? key : "");
    PLATauthorNote("%s \"%s\" not found (looked for %s)", kind, name, places.c_str());
}

void FILEnoteTooLarge(const char* kind, const char* name, uint64_t size, uint64_t cap)
{
    // The suffix makes this a kind of its own, so an earlier "not found" note for the same name
    // does not silence it.
    if (!FILEnoteFirst((std::string(kind) + "\ntoo large").c_str(), name))
        return;
    PLATauthorNote("%s \"%s\" refused: it unpacks to %llu bytes, more than the %llu a %s may take", kind, name,
                   (unsigned long long)size, (unsigned long long)cap, kind);
}

void* FILEreadAllocCapped(const char* kind, uint32_t cap, const char* path, int usePacks, int alternate, int showError,
                          uint32_t* outSize)
{
    uint32_t size = 0;
    void* data = FILEreadAllocMax(path, usePacks, alternate, showError, &size, 0, 0, cap);
    // Only a refusal for size is told here; other failures reach the caller just as null with a
    // size of 0.
    if (!data && FileError == FILE_ERR_CAPACITY)
        FILEnoteTooLarge(kind, path, size, cap);
    if (outSize)
        *outSize = data ? size : 0;
    return data;
}

void FILEquietMissing(const char* name)
{
    std::lock_guard<std::mutex> g(notesLock);
    // A null name is stored as an empty one, which matches nothing, since FILEnoteMissing returns
    // early on empty names.
    notesQuiet.push_back(name ? name : "");
}

void FILEresetNotes()
{
    std::lock_guard<std::mutex> g(notesLock);
    notesTold.clear();
    notesQuiet.clear();
}

int FILEresolvePathA(char* out, uint32_t outSize, uint32_t* info, const char* name, const char* key, uint32_t request)
{
    return resolveT<char>(out, outSize, info, name, key, request, programFolderA, altFolderA);
}

int FILEresolvePathW(char16_t* out, uint32_t outSize, uint32_t* info, const char16_t* name, const char* key, uint32_t request)
{
    // The template counts units, so the byte size is halved; a size of 1 gives 0 units and the
    // result 0.
    return resolveT<char16_t>(out, outSize / 2, info, name, key, request, programFolderW, altFolderW);
}

int FILEresolvePath(char* out, uint32_t outSize, uint32_t* info, const char* name, const char* key, uint32_t request)
{
    if (!sysUnicode) return FILEresolvePathA(out, outSize, info, name, key, request);
    if (!name || !out || outSize < 1) return 0;
    char16_t wname[FILE_PATH_W], wout[FILE_PATH_W];
    // A name whose bytes have no wide form of their own (bytes that name no
    // character, or one of two codes of the same character) is resolved by
    // its bytes, as the packs store them.
    char back[FILE_PATH_A];
    if (name[0] && (!CPansiToWide(name, wname, FILE_PATH_W) || !CPwideToAnsi(wname, back, sizeof back) ||
                    strcmp(back, name) != 0))
        return FILEresolvePathA(out, outSize, info, name, key, request);
    // The wide resolver can return without writing, and the conversion below runs on a miss too,
    // so the buffer must already hold a terminated string.
    wout[0] = 0;
    int r = FILEresolvePathW(wout, sizeof wout, info, wname, key, request);
    CPwideToAnsi(wout, out, outSize);
    return r;
}

void* FILEheapRealloc(void*, uint32_t flags, void* old, uint32_t oldSize, uint32_t newSize)
{
    if (flags & FILE_HEAP_IN_PLACE) {
        // Grows only within the block the allocator already gave.
        if (!old || malloc_usable_size(old) < newSize) return nullptr;
        // Only the added tail is cleared: growing from 16 to 24 bytes zeroes bytes 16 to 23.
        if ((flags & FILE_HEAP_ZERO) && newSize > oldSize) memset((char*)old + oldSize, 0, newSize - oldSize);
        return old;
    }
    // A size of 0 still asks for one byte, so null means that the allocation failed.
    void* block = (flags & FILE_HEAP_ZERO) ? calloc(newSize ? newSize : 1, 1) : malloc(newSize ? newSize : 1);
    // Copies the smaller of the two sizes. From 16 to 64 bytes, 16 are copied and the other 48 are
    // zero only if FILE_HEAP_ZERO was given.
    if (block && old) memcpy(block, old, oldSize < newSize ? oldSize : newSize);
    free(old);
    return block;
}
