// gsc: compiles script sources (.gks) into compiled images (.gkx).
//   gsc [-o output.gkx] source.gks ...
// Without -o each image is written beside its source. Exits 1 when a
// source cannot be read or has errors (listed on standard error), 2 on misuse.
// Warnings go to standard error too; they change neither image nor status.
// A source with errors leaves no image of its name, also none written before.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "engine/install.h"
#include "plat/codepage.h"
#include "script/compiler.h"

static bool readFile(const char* path, std::vector<char>* out)
{
    FILE* f = std::fopen(path, "rb");
    if (!f)
        return false;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof(buf), f)) > 0)
        out->insert(out->end(), buf, buf + n);
    bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

// Diagnostics quote the source; a UTF-8 terminal is shown Shift-JIS as
// UTF-8, any other the bytes above 0x7F as \xNN, and control bytes are
// \xNN on every one (CPshowAnsi). A source written in UTF-8 is quoted as
// UTF-8.
static bool terminalUtf8 = false;
static bool sourceUtf8 = false;

// Every line of a diagnostic starts with FILE:LINE:, the source line that
// the message quotes below its first line too; lead goes before the first.
static void printDiag(const std::string& src, int line, const char* lead, const std::string& text)
{
    const std::string file = CPshownUtf8(src);
    for (size_t at = 0, first = 1; at < text.size(); first = 0) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::string part(text.data() + at, end - at);
        std::string shown(part.size() * 4 + 1, '\0');
        shown.resize(sourceUtf8 ? CPshowUtf8(part.data(), part.size(), terminalUtf8, shown.data(), shown.size())
                                : CPshowAnsi(part.data(), part.size(), terminalUtf8, shown.data(), shown.size()));
        std::fprintf(stderr, "%s:%d: %s%s\n", file.c_str(), line, first ? lead : "  ", shown.c_str());
        at = end + 1;
    }
}

static std::string imagePath(const std::string& src)
{
    size_t slash = src.find_last_of('/');
    size_t dot = src.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return src + ".gkx";
    return src.substr(0, dot) + ".gkx";
}

// A regular file (or none yet) is replaced whole through a temporary beside
// it, so a failed write leaves no part of an image; anything else (a device
// such as /dev/null, a link) is written in place.
static bool replaceable(const std::string& path)
{
    struct stat st;
    return lstat(path.c_str(), &st) != 0 ? errno == ENOENT : S_ISREG(st.st_mode);
}

static bool writeImage(const std::string& dst, const std::vector<uint8_t>& image)
{
    if (!replaceable(dst)) {
        FILE* f = std::fopen(dst.c_str(), "wb");
        const bool wrote = f && std::fwrite(image.data(), 1, image.size(), f) == image.size();
        return f && std::fclose(f) == 0 && wrote;
    }
    std::string tmp = dst + ".XXXXXX";
    const int fd = mkstemp(tmp.data());
    if (fd < 0)
        return false;
    // The mode a plain create would give.
    const mode_t mask = umask(0);
    umask(mask);
    bool ok = fchmod(fd, 0666 & ~mask) == 0;
    for (size_t done = 0; ok && done < image.size();) {
        const ssize_t n = write(fd, image.data() + done, image.size() - done);
        ok = n > 0;
        done += ok ? size_t(n) : 0;
    }
    ok = close(fd) == 0 && ok;
    ok = ok && std::rename(tmp.c_str(), dst.c_str()) == 0;
    if (!ok)
        unlink(tmp.c_str());
    return ok;
}

// An image left from an earlier compile would run as if this one had
// worked: it goes, as a compiler removes its output on an error.
static void removeStaleImage(const std::string& dst)
{
    struct stat st;
    if (lstat(dst.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        unlink(dst.c_str());
}

static void usage(FILE* to)
{
    std::fprintf(to,
        "usage: gsc [-o OUTPUT.gkx] SOURCE.gks ...\n"
        "Compiles script sources into compiled images. Without -o each image is\n"
        "written beside its source with the extension .gkx; -o names the image of\n"
        "a single source. Errors and warnings go to standard error as\n"
        "FILE:LINE: text, in UTF-8 where the locale is UTF-8. A source with\n"
        "errors leaves no image: one from an earlier compile is removed.\n"
        "Exits 0 when every source compiled, 1 when a source could not be read\n"
        "or written or had errors, 2 on bad arguments.\n"
        "Sources are Shift-JIS (CP932); convert a UTF-8 one first, as in\n"
        "  iconv -f UTF-8 -t CP932 -o OUT.gks SOURCE.gks\n");
}

int main(int argc, char** argv)
{
    ENGinstall();
    std::string output;
    bool haveOutput = false;
    std::vector<std::string> sources;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            usage(stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "-o") == 0) {
            if (i + 1 >= argc || !argv[i + 1][0]) {
                std::fprintf(stderr, "gsc: -o needs an output file name\n");
                usage(stderr);
                return 2;
            }
            if (haveOutput) {
                std::fprintf(stderr, "gsc: -o given twice\n");
                return 2;
            }
            output = argv[++i];
            haveOutput = true;
        } else if (argv[i][0] == '-' && argv[i][1]) {
            std::fprintf(stderr, "gsc: unknown option %s\n", argv[i]);
            usage(stderr);
            return 2;
        } else {
            sources.push_back(argv[i]);
        }
    }
    if (sources.empty()) {
        std::fprintf(stderr, "gsc: no source given\n");
        usage(stderr);
        return 2;
    }
    if (haveOutput && sources.size() != 1) {
        std::fprintf(stderr, "gsc: -o names one image, but %zu sources were given; drop -o to write each image beside its source\n",
                     sources.size());
        return 2;
    }
    terminalUtf8 = CPshowLocaleUtf8();
    int status = 0;
    for (const std::string& src : sources) {
        const std::string dst = output.empty() ? imagePath(src) : output;
        std::vector<char> text;
        if (!readFile(src.c_str(), &text)) {
            std::fprintf(stderr, "%s: cannot read\n", CPshownUtf8(src).c_str());
            removeStaleImage(dst);
            status = 1;
            continue;
        }
        ScriptCompileResult r;
        int ok = SCRcompileSource(text.data(), text.size(), &r);
        sourceUtf8 = r.utf8Source;
        // Errors and warnings in the order of their lines, a warning before
        // an error of the same line.
        struct Shown {
            const CompileDiag* diag;
            bool warning;
        };
        std::vector<Shown> all;
        for (const CompileDiag& w : r.warnings)
            all.push_back({&w, true});
        for (const CompileDiag& d : r.diags)
            all.push_back({&d, false});
        std::stable_sort(all.begin(), all.end(), [](const Shown& a, const Shown& b) { return a.diag->line < b.diag->line; });
        for (const Shown& d : all) {
            printDiag(src, d.diag->line, d.warning ? "warning: " : "", d.diag->text);
            if (!d.warning && !d.diag->detail.empty())
                printDiag(src, d.diag->line, "  ", d.diag->detail);
        }
        if (!ok) {
            removeStaleImage(dst);
            status = 1;
            continue;
        }
        if (!writeImage(dst, r.image)) {
            std::fprintf(stderr, "%s: cannot write\n", CPshownUtf8(dst).c_str());
            removeStaleImage(dst);
            status = 1;
        }
    }
    return status;
}
