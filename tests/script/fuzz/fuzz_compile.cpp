// libFuzzer entry: the input is script source; whatever it holds, the
// compiler must write an image that the loader accepts.
#include <cstdint>
#include <cstddef>
#include <cstdlib>
#include "script/compiler.h"

#include "engine/install.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ENGinstall();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ScriptCompileResult r;
    SCRcompileSource(reinterpret_cast<const char*>(data), size, &r);
    ScriptImage img;
    if (!SCRparseImage(r.image.data(), r.image.size(), &img))
        std::abort();
    SCRfreeImage(&img);
    return 0;
}
