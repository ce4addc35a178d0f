// libFuzzer entry of FUZZringFile (built by run.sh with clang -fsanitize=fuzzer).
#include "store_targets.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FUZZinstallEngine();
    FUZZwriteSeedsIfAsked(FUZZringSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FUZZringFile(data, size); }
