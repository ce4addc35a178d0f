// gsc: compiles script sources (.gks) into compiled images (.gkx).
//   gsc [-o output.gkx] source.gks ...
// Without -o each image is written beside its source. Exits 1 when a
// source cannot be read or has errors (listed on standard error), 2 on misuse.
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

static std::string imagePath(const std::string& src)
{
    size_t slash = src.find_last_of('/');
    size_t dot = src.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash))
        return src + ".gkx";
    return src.substr(0, dot) + ".gkx";
}

int main(int argc, char** argv)
{
    ENGinstall();
    std::string output;
    std::vector<std::string> sources;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "-o") == 0 && i + 1 < argc)
            output = argv[++i];
        else
            sources.push_back(argv[i]);
    }
    if (sources.empty() || (!output.empty() && sources.size() != 1)) {
        std::fprintf(stderr, "usage: gsc [-o output.gkx] source.gks ...\n");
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
        if (!SCRcompileSource(text.data(), text.size(), &r)) {
            for (const CompileDiag& d : r.diags)
                std::fprintf(stderr, "%s:%d: %s", src.c_str(), d.line, d.text.c_str());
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
