#include "testlib.h"
#include <cstdlib>
#include <string>

std::string TESTmakeTempDir(const char* tag)
{
    std::string tmpl = std::string("/tmp/sorano_") + tag + "_XXXXXX";
    char* p = mkdtemp(tmpl.data());
    return p ? std::string(p) : std::string();
}
