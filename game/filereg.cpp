#include "game/filereg.h"
#include <cstring>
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

uint32_t PAGEregistryLookup(const char* path)
{
    if (!path) return 0;
    for (const FileRegEntry& e : FileRegistry.entry)
        if (e.id && SNDregistryNameMatches(e.name, path)) return e.id;
    return 0;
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
