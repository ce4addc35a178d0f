// libFuzzer entry of FUZZcursorFile (built by run.sh with clang -fsanitize=fuzzer).
#include "targets.h"
#include "lib/fuzzhelp.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FUZZwriteSeedsIfAsked(FUZZcursorSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FUZZcursorFile(data, size); }
