// libFuzzer entry of FUZZpageInfo (built by run.sh with clang -fsanitize=fuzzer).
#include "targets.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FUZZinstallEngine();
    FUZZwriteSeedsIfAsked(FUZZpageSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FUZZpageInfo(data, size); }
