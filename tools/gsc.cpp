// gsc: compiles script sources (.gks) into compiled images (.gkx).
//   gsc [-o output.gkx] source.gks ...
// Without -o each image is written beside its source. Exits 1 when a
// source cannot be read or has errors (listed on standard error), 2 on misuse.
// Warnings go to standard error too; they change neither image nor status.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>
#include "engine/install.h"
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

// Every line of a diagnostic starts with FILE:LINE:, the source line that
// the message quotes below its first line too; lead goes before the first.
static void printDiag(const std::string& src, int line, const char* lead, const std::string& text)
{
    for (size_t at = 0, first = 1; at < text.size(); first = 0) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        std::fprintf(stderr, "%s:%d: %s%.*s\n", src.c_str(), line, first ? lead : "  ", int(end - at), text.data() + at);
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

static void usage(FILE* to)
{
    std::fprintf(to,
        "usage: gsc [-o OUTPUT.gkx] SOURCE.gks ...\n"
        "Compiles script sources into compiled images. Without -o each image is\n"
        "written beside its source with the extension .gkx; -o names the image of\n"
        "a single source. Errors and warnings go to standard error as\n"
        "FILE:LINE: text. Exits 0 when every source compiled, 1 when a source\n"
        "could not be read or written or had errors, 2 on bad arguments.\n"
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
    int status = 0;
    for (const std::string& src : sources) {
        std::vector<char> text;
        if (!readFile(src.c_str(), &text)) {
            std::fprintf(stderr, "%s: cannot read\n", src.c_str());
            status = 1;
            continue;
        }
        ScriptCompileResult r;
        int ok = SCRcompileSource(text.data(), text.size(), &r);
        for (const CompileDiag& w : r.warnings)
            printDiag(src, w.line, "warning: ", w.text);
        if (!ok) {
            for (const CompileDiag& d : r.diags) {
                printDiag(src, d.line, "", d.text);
                if (!d.detail.empty())
                    printDiag(src, d.line, "  ", d.detail);
            }
            status = 1;
            continue;
        }
        std::string dst = output.empty() ? imagePath(src) : output;
        FILE* f = std::fopen(dst.c_str(), "wb");
        if (!f || std::fwrite(r.image.data(), 1, r.image.size(), f) != r.image.size() || std::fclose(f) != 0) {
            std::fprintf(stderr, "%s: cannot write\n", dst.c_str());
            status = 1;
        }
    }
    return status;
}
