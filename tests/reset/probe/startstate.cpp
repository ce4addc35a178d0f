// The engine's state as the program starts against its state after a reset.
// The game never resets its modules before it runs, while most tests start
// from a reset: a reset that gives a variable another value than its
// initialiser leaves players and tests with different engines. This program
// copies the writable image (every namespace-scope and function-local static)
// before anything but the initialisers has run, resets every module and
// names each variable the reset changed. Exit status 0 when none changed.
//
// --plant zeroes the name-plate presets before the copy, as their initialiser
// once did, so a caller can see that a change is caught and named.
#include <cxxabi.h>
#include <elf.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>
#include "engine/reset.h"
#include "text/escface.h"

// The writable image's bounds: initialised data up to the end of the zeroed part.
extern "C" char __data_start[], _end[];

namespace {

struct Variable {
    uint64_t at, size;  // as the file's symbol table gives them
    std::string name;
};

std::vector<char> readSelf()
{
    std::vector<char> bytes;
    FILE* f = std::fopen("/proc/self/exe", "rb");
    if (!f) return bytes;
    char buf[65536];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) bytes.insert(bytes.end(), buf, buf + n);
    std::fclose(f);
    return bytes;
}

std::string demangled(const char* name)
{
    int status = 0;
    char* d = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    std::string out = status == 0 && d ? d : name;
    std::free(d);
    return out;
}

// The data objects of the program's own symbol table and the start of the
// image as the table places it; empty when the table cannot be read.
std::vector<Variable> variables(uint64_t* imageStart)
{
    std::vector<Variable> out;
    const std::vector<char> f = readSelf();
    auto fits = [&](uint64_t off, uint64_t len) { return off <= f.size() && len <= f.size() - off; };
    if (!fits(0, sizeof(Elf64_Ehdr)) || std::memcmp(f.data(), ELFMAG, SELFMAG) != 0 || f[EI_CLASS] != ELFCLASS64) return out;
    Elf64_Ehdr eh;
    std::memcpy(&eh, f.data(), sizeof eh);
    if (eh.e_shentsize != sizeof(Elf64_Shdr) || !fits(eh.e_shoff, uint64_t(eh.e_shnum) * sizeof(Elf64_Shdr))) return out;
    auto section = [&](uint32_t i) {
        Elf64_Shdr s;
        std::memcpy(&s, f.data() + eh.e_shoff + uint64_t(i) * sizeof s, sizeof s);
        return s;
    };
    for (uint32_t i = 0; i < eh.e_shnum; i++) {
        const Elf64_Shdr sym = section(i);
        if (sym.sh_type != SHT_SYMTAB || sym.sh_link >= eh.e_shnum || !fits(sym.sh_offset, sym.sh_size)) continue;
        const Elf64_Shdr str = section(sym.sh_link);
        if (!fits(str.sh_offset, str.sh_size)) continue;
        for (uint64_t k = 0; k + sizeof(Elf64_Sym) <= sym.sh_size; k += sizeof(Elf64_Sym)) {
            Elf64_Sym s;
            std::memcpy(&s, f.data() + sym.sh_offset + k, sizeof s);
            if (s.st_name >= str.sh_size) continue;
            const char* name = f.data() + str.sh_offset + s.st_name;
            if (!memchr(name, 0, str.sh_size - s.st_name)) continue;
            if (std::strcmp(name, "__data_start") == 0) *imageStart = s.st_value;
            if (ELF64_ST_TYPE(s.st_info) == STT_OBJECT && s.st_size > 0) out.push_back({s.st_value, s.st_size, name});
        }
    }
    return out;
}

std::string hex(const unsigned char* p, size_t n)
{
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; i++) {
        std::snprintf(b, sizeof b, "%02x", p[i]);
        s += b;
    }
    return s;
}

// The whole image byte by byte, the sanitizer's guard zones between its
// variables included: it must not check these reads.
__attribute__((no_sanitize("address"))) std::vector<unsigned char> image(size_t size)
{
    std::vector<unsigned char> out(size);
    const volatile char* p = __data_start;
    for (size_t i = 0; i < size; i++)
        out[i] = static_cast<unsigned char>(p[i]);
    return out;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc > 1 && std::strcmp(argv[1], "--plant") == 0) std::memset(NamePlatePresets, 0, sizeof NamePlatePresets);
    const size_t size = size_t(_end - __data_start);
    const std::vector<unsigned char> before = image(size);
    ENGreset();
    const std::vector<unsigned char> after = image(size);

    uint64_t imageStart = 0;
    std::vector<Variable> vars = variables(&imageStart);
    std::vector<char> named(size, 0);
    int changed = 0;
    for (const Variable& v : vars) {
        if (v.at < imageStart || v.at - imageStart >= size) continue;
        const size_t off = size_t(v.at - imageStart), n = size_t(std::min<uint64_t>(v.size, size - off));
        size_t first = n, count = 0;
        for (size_t i = off; i < off + n; i++) {
            named[i] = 1;
            if (before[i] != after[i]) {
                first = std::min(first, i - off);
                count++;
            }
        }
        if (!count) continue;
        const size_t show = std::min<size_t>(16, n - first);
        std::printf("%s: %zu of %zu bytes changed, from byte %zu: %s at start, %s after the reset\n", demangled(v.name.c_str()).c_str(), count, n,
            first, hex(&before[off + first], show).c_str(), hex(&after[off + first], show).c_str());
        changed++;
    }
    for (size_t i = 0; i < size; i++) {
        if (named[i] || before[i] == after[i]) continue;
        size_t end = i + 1;
        while (end < size && !named[end] && before[end] != after[end]) end++;
        std::printf("bytes %zu to %zu of the image, in no named variable, changed\n", i, end - 1);
        changed++;
        i = end;
    }
    if (vars.empty()) std::printf("(the program's symbol table could not be read: variables are not named)\n");
    std::printf("%d changed\n", changed);
    return changed ? 1 : 0;
}
