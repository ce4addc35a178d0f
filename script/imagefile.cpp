// The loader's one road to the files: the "ScrBin" folder through the resolver.
#include "base/file.h"
#include "base/resolve.h"
#include "script/image.h"

void* SCRreadScriptFile(const char* name, uint32_t* size, int* tooLarge)
{
    char path[FILE_PATH_A];
    uint32_t info = 0;
    *size = 0;
    if (tooLarge)
        *tooLarge = 0;
    if (!FILEresolvePath(path, sizeof(path), &info, name, "ScrBin", RESOLVE_REQ_DEFAULT))
        return nullptr;
    uint32_t n = 0;
    void* data = FILEreadAllocCapped("script", FILE_CAP_SCRIPT, path, 1, 1, 1, &n);
    if (!data) {
        if (tooLarge)
            *tooLarge = FileError == FILE_ERR_CAPACITY;
        return nullptr;
    }
    // The time stamp is not compared; an image without one is not used.
    FileTime t;
    if (!FILEgetTime(&t, path)) {
        FILEfree(data);
        return nullptr;
    }
    *size = n;
    return data;
}

void SCRreleaseFileData(void* data)
{
    if (data)
        FILEfree(data);
}
