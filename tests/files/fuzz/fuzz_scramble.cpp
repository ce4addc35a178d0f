// libFuzzer entry of FUZZscramble (built with clang -fsanitize=fuzzer).
#include "targets.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return FUZZscramble(data, size); }
