// The game program in a folder of its own.
#pragma once
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>
#include "lib/process.h"
#include "lib/testlib.h"
#include "script/compiler.h"

namespace smoke {

// The game folder holds the program and its system script, compiled here.
inline bool makeGame(const std::string& dir, const char* systemScript)
{
    std::error_code ec;
    std::filesystem::copy_file(TEST_GAME_PROGRAM, dir + "/sorano", ec);
    if (ec)
        return false;
    if (!systemScript)
        return true;
    ScriptCompileResult out;
    if (!SCRcompileSource(systemScript, std::strlen(systemScript), &out))
        return false;
    return TESTwriteFile(dir + "/ScrBin/_system.gkx",
        std::string(reinterpret_cast<const char*>(out.image.data()), out.image.size()));
}

}  // namespace smoke
