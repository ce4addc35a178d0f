// libFuzzer entry of FUZZglobalFile (built by run.sh with clang -fsanitize=fuzzer).
#include "store_targets.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FUZZinstallEngine();
    FUZZwriteSeedsIfAsked(FUZZglobalSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FUZZglobalFile(data, size); }
