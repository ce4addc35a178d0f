// Fuzz targets of the data readers: the pack directory reader, the FBX
// decoder and the scrambler's check. Each takes one outside input and must
// neither crash nor touch memory outside what it was given.
#pragma once
#include "base/fbx.h"
#include "base/file.h"
#include "base/pack.h"
#include "base/scramble.h"
#include "base/app.h"
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

// The input is a pack file: opened, searched and released.
inline int FUZZpackDir(const uint8_t* data, size_t size)
{
    int fd = memfd_create("fuzzpack", 0);
    if (fd < 0) return 0;
    if (size && write(fd, data, size) != (ssize_t)size) {
        close(fd);
        return 0;
    }
    char path[64];
    snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
    programFolderA[0] = 0;
    programFolderW[0] = 0;
    int filled = FPKopen(path, 0, 0);
    for (int s = 0; s < filled; s++) {
        const PackSlotRec& slot = PackSlotTable[s];
        for (uint32_t i = 0; i < slot.count && i < 64; i++) {
            char name[(int)FILE_PATH_A + (int)FPK_NAME + 1];
            snprintf(name, sizeof name, "%s%.*s", slot.prefix, (int)strnlen(slot.entries[i].name, FPK_NAME), slot.entries[i].name);
            uint32_t n = 0;
            if (void* b = FILEreadAlloc(name, 1, 0, 0, &n, 0, 0)) FILEfree(b);
        }
    }
    FILEexistsA("x", 1, 0);
    FPKfreeAll();
    close(fd);
    return 0;
}

// The input is an FBX container.
inline int FUZZfbx(const uint8_t* data, size_t size)
{
    uint32_t len = size > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)size;
    uint32_t d = FBXprobe(data, len);
    if (d == 0 || d > (1u << 26)) return 0;
    std::vector<uint8_t> out(d);
    FBXdecode(out.data(), d, data, len);
    return 0;
}

// The input is a scrambled block under the default key.
inline int FUZZscramble(const uint8_t* data, size_t size)
{
    std::vector<uint8_t> b(data, data + size);
    uint32_t n = (uint32_t)size;
    FILEunscrambleWithKey(b.empty() ? nullptr : b.data(), &n, ScrambleConstants.defaultKey);
    return 0;
}
