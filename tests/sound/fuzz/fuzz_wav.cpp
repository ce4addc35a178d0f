// libFuzzer entry of FUZZwavFile (built by run.sh with clang -fsanitize=fuzzer).
#include "targets.h"
#include "lib/fuzzhelp.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FUZZinstallEngine();
    FUZZsoundSetUp();
    FUZZwriteSeedsIfAsked(FUZZwavSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FUZZwavFile(data, size); }
