#include "lib/testlib.h"
#include <png.h>
#include <cstdlib>
#include <string>

std::string TESTmakeTempDir(const char* tag)
{
    std::string tmpl = std::string("/tmp/sorano_") + tag + "_XXXXXX";
    char* p = mkdtemp(tmpl.data());
    return p ? std::string(p) : std::string();
}

#include <filesystem>
#include <fstream>
#include "script/compiler.h"

void TESTremoveDir(const std::string& dir)
{
    std::error_code ec;
    if (!dir.empty()) std::filesystem::remove_all(dir, ec);
}

bool TESTwriteFile(const std::string& path, const std::string& bytes)
{
    std::error_code ec;
    std::filesystem::path p(path);
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
    std::ofstream f(path, std::ios::binary);
    f.write(bytes.data(), std::streamsize(bytes.size()));
    return bool(f);
}

std::string TESTprivateRuntimeDir()
{
    std::string dir = TESTmakeTempDir("run");
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    return dir;
}

bool TESTmakeMinimalGame(const std::string& dir)
{
    // A system script that waits a million frames: the game runs until the
    // test ends it.
    static const char source[] = "Wait(1000000);\n";
    ScriptCompileResult out;
    if (!SCRcompileSource(source, sizeof source - 1, &out)) return false;
    return TESTwriteFile(dir + "/ScrBin/_system.gkx",
                         std::string(reinterpret_cast<const char*>(out.image.data()), out.image.size()));
}

namespace {
// Every test process starts with a runtime folder of its own: the engine's
// single-instance lock (and the runner's, which inherits the folder) then
// never meets another test's when tests run in parallel.
struct PrivateRuntimeFolder {
    std::string dir;
    PrivateRuntimeFolder()
    {
        dir = TESTmakeTempDir("xdg");
        if (!dir.empty()) setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    }
    ~PrivateRuntimeFolder() { TESTremoveDir(dir); }
} privateRuntimeFolder;
}

std::vector<uint32_t> TESTreadPng(const std::string& path, int* w, int* h)
{
    png_image img = {};
    img.version = PNG_IMAGE_VERSION;
    std::vector<uint32_t> out;
    if (!png_image_begin_read_from_file(&img, path.c_str()))
        return out;
    img.format = PNG_FORMAT_BGRA;
    out.resize(size_t(img.width) * img.height);
    *w = int(img.width);
    *h = int(img.height);
    if (!png_image_finish_read(&img, nullptr, out.data(), 0, nullptr))
        out.clear();
    return out;
}

PlatTestBackend& TESTbackend()
{
    static PlatTestBackend backend{};
    return backend;
}
