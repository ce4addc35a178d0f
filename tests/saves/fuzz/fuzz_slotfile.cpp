// libFuzzer entry of FUZZslotFile (built with clang -fsanitize=fuzzer).
#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FUZZslotFile(data, size); }
