#include "game/saveset.h"
#include <cerrno>
#include <cstdio>
#include <cstring>
#include "plat/codepage.h"
#include "plat/savedir.h"

SaveFileSetRec SaveFileSets[3];

namespace {

// Room for a folder and a name of 259 bytes each in UTF-8.
constexpr size_t HOST_PATH_UTF8_MAX = 2048;

void fill(SaveFileSetRec& s, const char* folder, const char* name, const char* ext, const char* magic)
{
    std::memset(&s, 0, sizeof s);
    std::snprintf(s.folder, sizeof s.folder, "%s", folder);
    std::snprintf(s.name, sizeof s.name, "%s", name);
    std::snprintf(s.extension, sizeof s.extension, "%s", ext);
    std::memcpy(s.magic, magic, std::strlen(magic) < 8 ? std::strlen(magic) : 8);
}

// Set up at load time too, so code run before the first reset finds them.
struct StartValues {
    StartValues() { SAVEresetFileSets(); }
} startValues;

// A field as a string even when a write filled it to the last byte.
std::string field(const char* f, size_t size) { return std::string(f, strnlen(f, size)); }

// 1 when the Shift-JIS text ends in a '\' of its own (not a trail byte).
bool endsInSeparator(const std::string& s)
{
    bool sep = false;
    for (size_t i = 0; i < s.size(); i++) {
        unsigned char c = (unsigned char)s[i];
        sep = c == '\\';
        if (CPisLeadByte(c) && i + 1 < s.size()) i++;
    }
    return sep;
}

std::string gamePath(int32_t slot)
{
    int set = SAVEsetOfSlot(slot);
    const SaveFileSetRec& s = SaveFileSets[set];
    std::string path = field(s.folder, sizeof s.folder);
    if (!path.empty() && !endsInSeparator(path)) path += '\\';
    path += field(s.name, sizeof s.name);
    if (set != 0) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", unsigned(slot & 0xFF));
        path += hex;
    }
    path += '.';
    path += field(s.extension, sizeof s.extension);
    return path;
}

} // namespace

void SAVEresetFileSets()
{
    fill(SaveFileSets[0], "", "ZEV_gbl", "dat", "ZEV1G100");
    fill(SaveFileSets[1], "Save", "ZEV_s", "dat", "ZEV1S100");
    fill(SaveFileSets[2], "", "", "", "");
}

int SAVEsetOfSlot(int32_t slot)
{
    if (slot == -1) return 0;
    return slot < 0x10000 ? 1 : 2;
}

int SAVEhostPath(std::string& out, uint8_t* magic, int32_t slot, int createFolders)
{
    if (magic) std::memcpy(magic, SaveFileSets[SAVEsetOfSlot(slot)].magic, 8);
    // A set without a name names no file.
    if (SaveFileSets[SAVEsetOfSlot(slot)].name[0] == 0) return 0;
    std::string dir;
    if (!(createFolders ? PLATmakeSaveDir(dir) : PLATsaveDir(dir))) return 0;
    char utf8[HOST_PATH_UTF8_MAX];
    std::string game = gamePath(slot);
    if (!CPansiToUtf8(game.c_str(), utf8, sizeof utf8)) return 0;
    // Name by name: nothing may climb out of the save folder or start at a root.
    std::string host = dir;
    std::string part;
    for (const char* p = utf8;; p++) {
        if (*p == '\\' || *p == '/' || *p == 0) {
            if (part.empty() || part == "." || part == "..") return 0;
            host += '/';
            host += part;
            if (*p == 0) break;
            if (createFolders && !PLATmakePrivateDir(host)) return 0;
            part.clear();
        } else {
            part += *p;
        }
    }
    out = host;
    return 1;
}

int SAVEbuildPath(char* path, size_t pathSize, uint8_t* magic, int32_t slot, int createFolders)
{
    if (createFolders) {
        std::string host;
        SAVEhostPath(host, nullptr, slot, 1);
    }
    if (path && pathSize) std::snprintf(path, pathSize, "%s", gamePath(slot).c_str());
    if (magic) std::memcpy(magic, SaveFileSets[SAVEsetOfSlot(slot)].magic, 8);
    return 1;
}

int SAVEwritePath(std::string& path, uint8_t* magic, int32_t slot, std::string& why)
{
    path.clear();
    why.clear();
    // Named first, so that a folder that cannot be made is told with the file.
    if (!SAVEhostPath(path, magic, slot, 0)) {
        std::string dir;
        if (!PLATsaveDir(dir)) why = "no save folder can be named (set " + std::string(SAVE_DIR_SETTING) + ")";
        return 0;
    }
    if (!SAVEhostPath(path, magic, slot, 1)) {
        why = std::strerror(errno);
        return 0;
    }
    return 1;
}

void SAVEtellNotSaved(const char* what, const std::string& path, const std::string& why)
{
    if (path.empty()) std::fprintf(stderr, "sorano: %s was not saved: %s\n", what, why.c_str());
    else std::fprintf(stderr, "sorano: %s was not saved to %s: %s\n", what, CPshownUtf8(path).c_str(), why.c_str());
}

void SAVEtellFailure(SaveFailNote* note, const char* what, const std::string& path, const std::string& why)
{
    const std::string told = path + '\n' + why;
    if (told != note->told) SAVEtellNotSaved(what, path, why);
    note->told = told;
}

void SAVEclearFailure(SaveFailNote* note) { note->told.clear(); }
