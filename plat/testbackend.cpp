#include "plat/testbackend.h"
#include <atomic>

namespace {
// Worker threads (the picture loader, sound) read it too.
std::atomic<PlatTestBackend*> installed{nullptr};
}

void PLATinstallTestBackend(PlatTestBackend* backend) { installed.store(backend); }

PlatTestBackend* PLATtestBackend() { return installed.load(); }
