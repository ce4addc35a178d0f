// libFuzzer entry of FUZZoggFile (built by run.sh with clang -fsanitize=fuzzer).
#include "targets.h"
#include "lib/fuzzhelp.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FUZZinstallEngine();
    FUZZsoundSetUp();
    FUZZwriteSeedsIfAsked(FUZZoggSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FUZZoggFile(data, size); }
