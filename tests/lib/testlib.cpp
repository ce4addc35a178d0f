/*
 * Gives the test programs their scratch folders, whole-file and PNG access, and ways to run the
 * built tools and read back what they did. The larger helpers build on the small ones:
 * TESTrunScriptGame makes a folder, writes a compiled script into it, runs the runner through the
 * shell, reads the page and registers back and removes the folder. Failures come back as empty
 * values, false or -1, which the calling test has to check.
 */
#include "lib/testlib.h"
#include <png.h>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

std::string TESTmakeTempDir(const char* tag)
{
    std::string tmpl = std::string("/tmp/sorano_") + tag + "_XXXXXX";
    // mkdtemp replaces the six X in place, so it is given the string's own writable buffer.
    char* p = mkdtemp(tmpl.data());
    return p ? std::string(p) : std::string();
}

#include <sys/stat.h>
#include <sys/wait.h>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include "base/pack.h"
#include "base/app.h"
#include "script/compiler.h"

void TESTremoveDir(const std::string& dir)
{
    // With an error code passed, remove_all reports a failed removal there instead of throwing
    // into the test.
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
    // The size leaves out the array's closing null, which is not script text.
    if (!SCRcompileSource(source, sizeof source - 1, &out)) return false;
    return TESTwriteFile(dir + "/ScrBin/_system.gkx",
                         std::string(reinterpret_cast<const char*>(out.image.data()), out.image.size()));
}

std::string TESTreadFile(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

void TESTuseProgramFolder(const std::string& dir)
{
    sysUnicode = 0;
    std::snprintf(programFolderA, sizeof programFolderA, "%s", dir.c_str());
    // Capped so that the closing null always fits in the wide buffer. Each byte goes through
    // unsigned char, so 0xE9 becomes 0x00E9 and is not sign-extended.
    const size_t n = std::min(dir.size(), std::size(programFolderW) - 1);
    for (size_t i = 0; i < n; i++)
        programFolderW[i] = char16_t(static_cast<unsigned char>(dir[i]));
    programFolderW[n] = 0;
    altFolderA[0] = 0;
    altFolderW[0] = 0;
    FPKfreeAll();
}

int TESTpackTool(const std::string& folder, const std::string& args)
{
    // args stays unquoted so that the shell splits it and obeys a redirection in it.
    const std::string cmd = "cd '" + folder + "' && '" TEST_TOOLS_DIR "/fpk' " + args + " 2>/dev/null";
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

std::vector<uint32_t> TESTreadPng(const std::string& path, int* w, int* h)
{
    png_image img = {};
    img.version = PNG_IMAGE_VERSION;
    std::vector<uint32_t> out;
    if (!png_image_begin_read_from_file(&img, path.c_str()))
        return out;
    // Set after the header is read, because that call fills in the file's own format; the
    // finishing call converts to this one. B, G, R, A in memory is 0xAARRGGBB in a little-endian
    // word.
    img.format = PNG_FORMAT_BGRA;
    out.resize(size_t(img.width) * img.height);
    *w = int(img.width);
    *h = int(img.height);
    if (!png_image_finish_read(&img, nullptr, out.data(), 0, nullptr))
        out.clear();
    return out;
}

std::string TESTmakePngFile(const std::vector<uint32_t>& px, int w, int h)
{
    png_image img = {};
    img.version = PNG_IMAGE_VERSION;
    img.width = uint32_t(w);
    img.height = uint32_t(h);
    img.format = PNG_FORMAT_BGRA;
    png_alloc_size_t n = 0;
    // The first write has no buffer and only puts the needed size into n. The pixel count is
    // checked before it, since libpng would read w x h pixels whatever the vector holds.
    if (px.size() != size_t(w) * size_t(h) || !png_image_write_to_memory(&img, nullptr, &n, 0, px.data(), 0, nullptr))
        return "";
    std::string out(n, '\0');
    if (!png_image_write_to_memory(&img, out.data(), &n, 0, px.data(), 0, nullptr))
        return "";
    // The second write sets n to the bytes really written, so the string is trimmed to that.
    out.resize(n);
    return out;
}

PlatTestBackend& TESTbackend()
{
    static PlatTestBackend backend{};
    return backend;
}

std::string TESTquote(const std::string& s) { return "'" + s + "'"; }

TestRunResult TESTrunRunner(const std::string& args, const std::string& cwd, const std::string& prefix)
{
    // prefix is joined directly to the program's path, so it must end with its own space, as in
    // "NAME=1 ".
    std::string cmd = prefix + TEST_TOOLS_DIR + "/runner " + args + " 2>&1";
    if (!cwd.empty()) cmd = "cd " + TESTquote(cwd) + " && " + cmd;
    TestRunResult r{-1, ""};
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[256];
    while (fgets(buf, sizeof buf, p)) r.out += buf;
    // The output is read to its end first, so the runner cannot block on a full pipe while pclose
    // waits for it.
    int st = pclose(p);
    r.exitCode = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return r;
}

bool TESTtoolsBuilt()
{
    struct stat st;
    return stat((std::string(TEST_TOOLS_DIR) + "/runner").c_str(), &st) == 0;
}

long TESTpeakKb()
{
    std::ifstream f("/proc/self/status");
    std::string line;
    // The line holds a label, blanks, a number and a unit; stol skips the blanks and stops at the
    // unit.
    while (std::getline(f, line))
        if (line.compare(0, 6, "VmHWM:") == 0) return std::stol(line.substr(6));
    return -1;
}

long TESTpeakKbOf(const std::string& file)
{
    const std::string s = TESTreadFile(file);
    char* end = nullptr;
    const long kb = std::strtol(s.c_str(), &end, 10);
    // The newline must directly follow the digits: "5120\n" gives 5120, while an empty file or
    // "5120" without its newline gives -1.
    return !s.empty() && end != s.c_str() && *end == '\n' ? kb : -1;
}

bool TESTthreadSanitized()
{
#if defined(__SANITIZE_THREAD__)
    // GCC defines this macro, while Clang answers through __has_feature. That test is nested
    // because a preprocessor without __has_feature could not parse it in the same condition.
    return true;
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
    return true;
#endif
#endif
    return false;
}

TestPage TESTrunScriptGame(const std::string& src, int frames, const char* tag, const std::string& extra,
    const std::vector<TestGameFile>& files)
{
    TestPage p;
    const std::string dir = TESTmakeTempDir(tag);
    if (dir.empty())
        return p;
    bool written = true;
    // After one failed write the rest are skipped, and the script is neither compiled nor run,
    // which leaves status at -1.
    for (const TestGameFile& f : files)
        written = written && TESTwriteFile(dir + "/game/" + f.path, f.bytes);
    ScriptCompileResult img;
    if (written && SCRcompileSource(src.data(), src.size(), &img) &&
        TESTwriteFile(dir + "/game/ScrBin/_system.gkx",
            std::string(reinterpret_cast<const char*>(img.image.data()), img.image.size()))) {
        // The page and the registers are written beside the game folder, not into it. extra comes
        // after the fixed options and is split by the shell, so paths in it need TESTquote.
        const std::string cmd = "'" + std::string(TEST_TOOLS_DIR) + "/runner' '" + dir + "/game' --frames " +
                                std::to_string(frames) + " --page '" + dir + "/page.png' --regs '" + dir +
                                "/regs.bin' " + extra + " > /dev/null 2>&1";
        const int rc = std::system(cmd.c_str());
        p.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
        p.px = TESTreadPng(dir + "/page.png", &p.w, &p.h);
        const std::string regs = TESTreadFile(dir + "/regs.bin");
        // Only whole 4-byte registers are kept: a file of 10 bytes gives 2.
        p.regs.resize(regs.size() / 4);
        if (!p.regs.empty())
            std::memcpy(p.regs.data(), regs.data(), p.regs.size() * 4);
    }
    TESTremoveDir(dir);
    return p;
}
