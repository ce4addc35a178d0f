// libFuzzer entry: the input is a compiled script image, loaded into the
// cache, its labels looked up, its statement records made, then released.
#include <cstdint>
#include <cstddef>
#include "script/image.h"
#include "script/translate.h"

#include "engine/install.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ENGinstall();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    int32_t s = SCRloadScriptFromMemory("fuzz.gks", data, size);
    if (s) {
        SCRfindLabel(s, nullptr, 0);
        SCRfindLabel(s, "Start", 0);
        SCRtranslation(SCRslot(s), s);
        SCRfreeSlot(s);
    }
    return 0;
}
