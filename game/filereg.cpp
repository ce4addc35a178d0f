#include "game/filereg.h"
#include <cstring>
#include <strings.h>
#include "game/sound.h"

FileRegistryRec FileRegistry;

namespace {
bool passes(const FileRegEntry& e, uint32_t mask, const int32_t* v)
{
    for (int k = 0; k < 8; k++) {
        const int32_t x = e.values[k];
        if ((mask >> k & 1) && x != v[k]) return false;
        if ((mask >> (8 + k) & 1) && x == v[k]) return false;
        if ((mask >> (16 + k) & 1) && x < v[k]) return false;
        if ((mask >> (24 + k) & 1) && !(x & v[k])) return false;
    }
    return true;
}
}  // namespace

const char* PAGEfileName(uint32_t id)
{
    if (!id) return nullptr;
    for (const FileRegEntry& e : FileRegistry.entry)
        if (e.id == id) return e.name;
    return nullptr;
}

namespace {
inline char foldChar(char ch)
{
    if (ch == '/') return '\\';
    return (ch >= 'A' && ch <= 'Z') ? char(ch - 'A' + 'a') : ch;
}

// Bytes after the last folder separator; a trail byte that looks like '\\'
// is skipped with its lead.
const char* namePart(const char* p)
{
    const char* part = p;
    for (const char* q = p; *q; q++) {
        const unsigned char b = static_cast<unsigned char>(*q);
        if (((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC)) && q[1]) {
            q++;
            continue;
        }
        if (*q == '\\' || *q == '/') part = q + 1;
    }
    return part;
}

// Length of the path up to the '.' before its extension (the whole path
// when the file-name part has no '.').
size_t stemLength(const char* p)
{
    const char* part = namePart(p);
    const char* dot = std::strrchr(part, '.');
    return dot ? size_t(dot - p) : std::strlen(p);
}
}  // namespace

int PAGEregistryNameMatches(const char* registered, const char* path)
{
    if (!registered || !path || !*registered) return 0;
    // A bare registered name stands for that file in any folder.
    if (namePart(registered) == registered) path = namePart(path);
    const size_t n = stemLength(path);
    for (size_t i = 0; i < n; i++)
        if (!registered[i] || foldChar(registered[i]) != foldChar(path[i])) return 0;
    return registered[n] == 0 || registered[n] == '.';
}

uint32_t PAGEregistryLookup(const char* path)
{
    if (!path) return 0;
    for (const FileRegEntry& e : FileRegistry.entry)
        if (e.id && PAGEregistryNameMatches(e.name, path)) return e.id;
    return 0;
}

int PAGEcountFilesByAttr(uint32_t mask, const int32_t values[8])
{
    if (!values) return 0;
    int n = 0;
    for (const FileRegEntry& e : FileRegistry.entry)
        if (e.id && passes(e, mask, values)) n++;
    return n;
}

int PAGEfindFileByAttr(uint32_t mask, const int32_t values[8], int n)
{
    if (!values || n < 0) return -1;
    for (int i = 0; i < FILE_REG_COUNT; i++) {
        const FileRegEntry& e = FileRegistry.entry[i];
        if (e.id && passes(e, mask, values) && n-- == 0) return i;
    }
    return -1;
}

int32_t PAGEfileAttr(int i, int k)
{
    if (i < 0 || i >= FILE_REG_COUNT || k < 0 || k >= 8 || !FileRegistry.entry[i].id) return 0;
    return FileRegistry.entry[i].values[k];
}

void PAGEresetFileRegistry() { std::memset(&FileRegistry, 0, sizeof FileRegistry); }

void PAGEcmdIFileSet(ArgCursor* c)
{
    int32_t number = 0;
    // Longer names are cut to the field at a character boundary.
    char name[FILE_REG_NAME] = "";
    SCRgetIntArg(c, &number);
    SCRgetStringArg(c, name, sizeof name);
    FileRegEntry* e = nullptr;
    for (FileRegEntry& f : FileRegistry.entry)
        if (!f.id) {
            e = &f;
            break;
        }
    // A full table takes nothing, and number -1 would make an id of 0, a
    // free entry counted as used; the arguments are consumed either way.
    if (!e || uint32_t(number) + 1 == 0) {
        c->next = c->count;
        return;
    }
    std::memcpy(e->name, name, sizeof e->name);
    e->id = uint32_t(number) + 1;
    // Values and texts not given keep what the entry held.
    for (int k = 0; k < 8; k++) SCRgetIntArg(c, &e->values[k]);
    for (int k = 0; k < 4 && c->next < c->count; k++) SCRgetStringArg(c, e->texts[k], FILE_REG_TEXT);
    FileRegistry.count++;
}

void PAGEcmdIFileReset(ArgCursor* c)
{
    int32_t number = -1;
    SCRgetIntArg(c, &number);
    if (SCRreplayGuard()) return;
    for (FileRegEntry& e : FileRegistry.entry) {
        if (!e.id || (number != -1 && e.id != uint32_t(number) + 1)) continue;
        std::memset(e.name, 0, sizeof e.name);
        e.id = 0;
        if (FileRegistry.count > 0) FileRegistry.count--;
    }
}

uint32_t PAGEfindPicture(const char* layerName)
{
    if (!layerName || !*layerName) return 0;
    const size_t n = std::strlen(layerName);
    for (const FileRegEntry& e : FileRegistry.entry) {
        if (!e.id) continue;
        const char* dot = std::strrchr(e.name, '.');
        if (!dot || (strcasecmp(dot, ".bmp") != 0 && strcasecmp(dot, ".fbx") != 0)) continue;
        // The name up to and including its dot must start the layer's name.
        const size_t stem = size_t(dot - e.name) + 1;
        if (stem <= n && strncasecmp(e.name, layerName, stem) == 0) return e.id;
    }
    return 0;
}

namespace {
// mask and values 0-7 of the query commands; missing values are 0.
void readQuery(ArgCursor* c, uint32_t* mask, int32_t values[8])
{
    int32_t m = 0;
    SCRgetIntArg(c, &m);
    *mask = uint32_t(m);
    for (int k = 0; k < 8; k++) {
        values[k] = 0;
        SCRgetIntArg(c, &values[k]);
    }
}
}  // namespace

void PAGEcmdIFileNum(ArgCursor* c)
{
    int32_t reg = -1, values[8];
    uint32_t mask = 0;
    SCRgetIntArg(c, &reg);
    readQuery(c, &mask, values);
    if (SCRreplayGuard()) return;
    SCRsetReg(reg, PAGEcountFilesByAttr(mask, values));
}

void PAGEcmdIFileVal(ArgCursor* c)
{
    int32_t reg = -1, n = 0, values[8];
    uint32_t mask = 0;
    SCRgetIntArg(SCRgetIntArg(c, &reg), &n);
    readQuery(c, &mask, values);
    if (SCRreplayGuard() || reg < 0 || reg >= REG_COUNT) return;
    const int i = PAGEfindFileByAttr(mask, values, n);
    if (i < 0) return;
    // Registers past the file's end are left out.
    for (int k = 0; k < 8 && reg + k < REG_COUNT; k++) RegisterFile[reg + k] = FileRegistry.entry[i].values[k];
}

void PAGEcmdIFileStr(ArgCursor* c)
{
    int32_t reg = -1, n = 0, k = -1, values[8];
    uint32_t mask = 0;
    SCRgetIntArg(SCRgetIntArg(SCRgetIntArg(c, &reg), &n), &k);
    readQuery(c, &mask, values);
    if (SCRreplayGuard() || reg < 0 || reg >= REG_COUNT || k < 0 || k >= 4) return;
    const int i = PAGEfindFileByAttr(mask, values, n);
    if (i < 0) return;
    const char* text = FileRegistry.entry[i].texts[k];
    const size_t len = strnlen(text, FILE_REG_TEXT - 1);
    // The text and its terminator, in whole registers, must end before the last.
    const int64_t words = int64_t(len + 4) / 4;
    if (words + reg >= REG_COUNT) return;
    char buf[FILE_REG_TEXT + 4] = {};
    std::memcpy(buf, text, len);
    std::memcpy(&RegisterFile[reg], buf, size_t(words) * 4);
}

void PAGEcmdIMPlay(ArgCursor* c)
{
    int32_t ch = 0, ls = 0, le = 0, left = 0, right = 0;
    char name[260] = "";
    SCRgetIntArg(c, &ch);
    SCRgetStringArg(c, name, sizeof name);
    SCRgetIntArg(SCRgetIntArg(SCRgetIntArg(SCRgetIntArg(c, &ls), &le), &left), &right);
    if (SCRreplayGuard()) return;
    SNDplayPageBgm(name, ch, ls, le, left, right);
}

void PAGEcmdIMStop(ArgCursor* c)
{
    int32_t ch = 0;
    SCRgetIntArg(c, &ch);
    if (SCRreplayGuard()) return;
    SNDstopPageBgm();
}
