// Names from packs and scripts in the lines the game, the runner and the
// tools print, and pack entries whose names are bytes of no character: the
// real binaries on games made here.
#include <gtest/gtest.h>
#include <signal.h>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>
#include "plat/instance.h"
#include "script/compiler.h"
#include "lib/testlib.h"

namespace {

// A crafted name in Shift-JIS, and how a line shows it on a UTF-8 terminal
// and on any other.
struct Crafted {
    std::string raw, utf8, plain;
};

const std::vector<Crafted>& crafted()
{
    static const std::vector<Crafted> names = {
        {"a\x1b[2Jb", "a\\x1B[2Jb", "a\\x1B[2Jb"},          // clears the screen
        {"b\x07\x08x", "b\\x07\\x08x", "b\\x07\\x08x"},     // BEL, BS
        {"c\x0b\x0cx", "c\\x0B\\x0Cx", "c\\x0B\\x0Cx"},     // VT, FF: a new line to the eye
        {"d\x1b[Eforged", "d\\x1B[Eforged", "d\\x1B[Eforged"},  // ESC[E: the next line
        {"e\nforged", "e\\x0Aforged", "e\\x0Aforged"},
        {"f\x80\xA0\xFD\xFE\xFF", "f\\x80\\xA0\\xFD\\xFE\\xFF", "f\\x80\\xA0\\xFD\\xFE\\xFF"},
        {"g\x7f\x81\x0ax", "g\\x7F\\x81\\x0Ax", "g\\x7F\\x81\\x0Ax"},  // DEL; a lead byte before a line feed
        {"h\xC2\x9B" "2J", "h\xEF\xBE\x82\\x9B2J", "h\\xC2\\x9B2J"},  // half-width kana, then CSI's byte
        {"\x83\x5c\x83\x89\x8a\xbf", "\xE3\x82\xBD\xE3\x83\xA9\xE6\xBC\xA2", "\\x83\\x5C\\x83\\x89\\x8A\\xBF"},
    };
    return names;
}

// A label of 1 + 1,200 bytes: "a" and 600 kanji, longer than any line cut.
std::string longLabel()
{
    std::string s = "a";
    for (int i = 0; i < 600; i++) s += "\x8a\xbf";
    return s;
}
std::string longLabelUtf8()
{
    std::string s = "a";
    for (int i = 0; i < 600; i++) s += "\xE6\xBC\xA2";
    return s;
}

// Where a test names a crafted name: a placeholder of its length, unique
// in the image, replaced there once the source is compiled.
std::string placeholder(size_t i, size_t len)
{
    std::string p = "Q" + std::to_string(10 + i) + "Z";
    p.resize(std::max<size_t>(len, p.size()), 'q');
    return p;
}

bool compileWith(const std::string& path, const std::string& source,
                 const std::vector<std::pair<std::string, std::string>>& swaps)
{
    ScriptCompileResult out;
    if (!SCRcompileSource(source.data(), source.size(), &out)) return false;
    std::string image(reinterpret_cast<const char*>(out.image.data()), out.image.size());
    for (const auto& [from, to] : swaps) {
        if (from.size() != to.size()) return false;
        size_t at = image.find(from);
        if (at == std::string::npos) return false;
        for (; at != std::string::npos; at = image.find(from, at + 1)) image.replace(at, from.size(), to);
    }
    return TESTwriteFile(path, image);
}

void put32(std::string& b, uint32_t v)
{
    for (int k = 0; k < 4; k++) b += char((v >> (8 * k)) & 0xFF);
}

// A pack as the format lays it out, its entries sorted as the lookup
// compares them (ASCII letters folded): names are whatever bytes are given.
std::string packOf(const std::string& prefix, std::vector<std::pair<std::string, std::string>> entries)
{
    auto folded = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        return s;
    };
    std::sort(entries.begin(), entries.end(), [&](const auto& a, const auto& b) {
        const std::string x = folded(a.first), y = folded(b.first);
        return std::lexicographical_compare(x.begin(), x.end(), y.begin(), y.end(),
                                            [](char p, char q) { return (unsigned char)p < (unsigned char)q; });
    });
    const uint32_t h = uint32_t((20 + prefix.size() + 1 + 3) & ~size_t(3));
    std::string b("FPK\0" "0100", 8);
    put32(b, h);
    put32(b, uint32_t(entries.size()));
    put32(b, 0);
    b += prefix;
    b.resize(h, '\0');
    uint32_t offset = h + uint32_t(entries.size()) * 24;
    for (const auto& [name, data] : entries) {
        put32(b, 0);
        put32(b, offset);
        put32(b, uint32_t(data.size()));
        std::string n = name;
        n.resize(12, '\0');
        b += n;
        offset += uint32_t(data.size());
    }
    for (const auto& e : entries) b += e.second;
    return b;
}

// A BMP header of a depth that is not read: the game names it when it loads.
std::string bmpOfDepth4()
{
    std::string b(54, '\0');
    b[0] = 'B';
    b[1] = 'M';
    b[18] = 2;  // width
    b[22] = 2;  // height
    b[26] = 1;  // planes
    b[28] = 4;  // bit count
    return b;
}

// What a terminal would be handed: no control byte but the lines' ends,
// well-formed UTF-8 with no C1 character, or no byte above 0x7F at all.
void expectSafe(const std::string& said, bool utf8)
{
    for (size_t i = 0; i < said.size();) {
        const unsigned char c = (unsigned char)said[i];
        ASSERT_FALSE((c < 0x20 && c != '\n') || c == 0x7F) << "raw byte " << int(c) << " at " << i << ":\n" << said;
        if (c < 0x80) {
            i++;
            continue;
        }
        ASSERT_TRUE(utf8) << "byte " << int(c) << " at " << i << " on a terminal that is not UTF-8:\n" << said;
        const size_t n = c >= 0xC2 && c < 0xE0 ? 2 : c >= 0xE0 && c < 0xF0 ? 3 : c >= 0xF0 && c < 0xF5 ? 4 : 0;
        ASSERT_NE(n, 0u) << "not UTF-8 at " << i << ":\n" << said;
        ASSERT_LE(i + n, said.size()) << "UTF-8 cut at the end";
        uint32_t cp = c & (0x7F >> n);
        for (size_t k = 1; k < n; k++) {
            ASSERT_EQ((unsigned char)said[i + k] & 0xC0, 0x80) << "not UTF-8 at " << i + k << ":\n" << said;
            cp = cp << 6 | ((unsigned char)said[i + k] & 0x3F);
        }
        ASSERT_FALSE(cp >= 0x80 && cp <= 0x9F) << "C1 character at " << i;
        ASSERT_FALSE((n == 3 && cp < 0x800) || (n == 4 && cp < 0x10000) || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            << "malformed UTF-8 at " << i;
        i += n;
    }
}

// Every line that holds text, as its own string.
std::vector<std::string> linesOf(const std::string& said)
{
    std::vector<std::string> lines;
    for (size_t at = 0; at < said.size();) {
        size_t end = said.find('\n', at);
        if (end == std::string::npos) end = said.size();
        lines.push_back(said.substr(at, end - at));
        at = end + 1;
    }
    return lines;
}

size_t countStarting(const std::string& said, const std::string& head)
{
    size_t n = 0;
    for (const std::string& l : linesOf(said)) n += l.compare(0, head.size(), head) == 0;
    return n;
}

class Names : public ::testing::Test {
protected:
    std::string runtimeDir, game;
    void SetUp() override
    {
        runtimeDir = TESTprivateRuntimeDir();
        game = TESTmakeTempDir("names");
    }
    void TearDown() override
    {
        PLATreleaseInstanceLock();
        TESTremoveDir(game);
        TESTremoveDir(runtimeDir);
    }
    std::string tools(const std::string& tool) const { return std::string(TEST_TOOLS_DIR) + "/" + tool; }
};

// A pack prefix, a picture that is not there and a label that is not there,
// each named by crafted bytes: every line the game prints shows them
// escaped on one line, in UTF-8 where the locale is, and names them so
// that an author finds them.
TEST_F(Names, TheGameShowsNamesFromFilesEscapedOnOneLine)
{
    const auto& names = crafted();
    std::string source = ":Start\n";
    std::vector<std::pair<std::string, std::string>> swaps;
    for (size_t i = 0; i < names.size(); i++) {
        const std::string& n = names[i].raw;
        // Each name is the prefix of a pack of its own, holding a picture
        // the game names as it loads it.
        const std::string pack = "ZEV_AD" + std::to_string(i + 1) + ".fpk";
        ASSERT_TRUE(TESTwriteFile(game + "/" + pack, packOf(n + "\\", {{"p.bmp", bmpOfDepth4()}})));
        const std::string p = placeholder(i, n.size() + 1);
        source += "LoadPic 1, \"" + p + "p.bmp\"\nLoadPic 2, \"" + p + "miss\"\n";
        swaps.push_back({p, n + "\\"});
    }
    const std::string label = placeholder(names.size(), longLabel().size());
    source += "Jump \"" + label + "\"\n";
    swaps.push_back({label, longLabel()});
    ASSERT_TRUE(compileWith(game + "/ScrBin/_system.gkx", source, swaps));

    for (bool utf8 : {true, false}) {
        SCOPED_TRACE(utf8 ? "UTF-8" : "C");
        const TestRunResult r = TESTrunRunner(game + " --frames 20", "", utf8 ? "LC_ALL=C.UTF-8 " : "LC_ALL=C ");
        expectSafe(r.out, utf8);
        for (const Crafted& c : names) {
            const std::string& shown = utf8 ? c.utf8 : c.plain;
            EXPECT_EQ(countStarting(r.out, "sorano: picture \"" + shown + "\\p.bmp\" is a BMP with bit count 4"), 1u)
                << shown << "\n" << r.out;
            EXPECT_EQ(countStarting(r.out, "sorano: picture \"" + shown + "\\miss\" not found (looked for"), 1u)
                << shown << "\n" << r.out;
        }
        EXPECT_EQ(countStarting(r.out, "forged"), 0u) << r.out;
        // The long label on the line that names it and on the line that
        // ends the game: whole in UTF-8; where each byte takes four, cut
        // between characters.
        const std::vector<std::string> heads = {"sorano: label \"a",
            "sorano: the game ends: the main script (_system.gks) jumped nowhere: label \"a"};
        for (const std::string& head : heads) {
            if (utf8) {
                EXPECT_EQ(countStarting(r.out, head + longLabelUtf8().substr(1) + "\" not found in script _system.gks"), 1u)
                    << head << "\n" << r.out;
                continue;
            }
            size_t told = 0;
            for (const std::string& l : linesOf(r.out)) {
                if (l.compare(0, head.size(), head) != 0) continue;
                told++;
                std::string rest = l.substr(head.size());
                size_t kanji = 0;
                while (rest.compare(0, 8, "\\x8A\\xBF") == 0) rest.erase(0, 8), kanji++;
                EXPECT_GE(kanji, 400u) << l;
                EXPECT_TRUE(rest.empty() || rest[0] == '"') << rest;
            }
            EXPECT_EQ(told, 1u) << head << "\n" << r.out;
        }
    }
}

// The runner's line for a frame step the limit ended, written from its
// signal handler, shows the label it ran after as every line does: a line
// feed in the label forges no line of its own.
TEST_F(Names, TheStepLimitLineShowsTheLabelOnOneLine)
{
    if (TESTthreadSanitized()) GTEST_SKIP() << "the sanitizer holds the alarm back while the script spins";
    const std::string label = "L\nrunner: forged \x1b[2J\x83\x5c";
    const std::string p = placeholder(0, label.size());
    ASSERT_TRUE(compileWith(game + "/ScrBin/_system.gkx",
                            ":Start\n:" + p + "\n@1 = @1 + 1\nJump \"" + p + "\"\n", {{p, label}}));
    for (bool utf8 : {true, false}) {
        SCOPED_TRACE(utf8 ? "UTF-8" : "C");
        const TestRunResult r = TESTrunRunner(game + " --step-timeout 1", "", utf8 ? "LC_ALL=C.UTF-8 " : "LC_ALL=C ");
        EXPECT_EQ(r.exitCode, 4) << r.out;
        expectSafe(r.out, utf8);
        EXPECT_NE(r.out.find("runner: the --step-timeout limit ended the run inside a frame step (the main script, in "
                             "_system.gks after label \"L\\x0Arunner: forged \\x1B[2J" +
                             std::string(utf8 ? "\xE3\x82\xBD" : "\\x83\\x5C") + "\")\n"),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(countStarting(r.out, "runner: forged"), 0u) << r.out;
    }
}

// gsc quotes a label and the line it stands on; fpk lists a pack's prefix
// and names and names a pack it cannot read: the same crafted names, shown
// as the game shows them.
TEST_F(Names, TheToolsShowNamesFromFilesEscapedOnOneLine)
{
    const auto& names = crafted();
    std::string source = ":Start\n";
    std::vector<std::pair<std::string, std::string>> entries;
    for (size_t i = 0; i < names.size(); i++) {
        // A line feed ends a source line: that name is for the packs only.
        if (names[i].raw.find('\n') == std::string::npos) source += "Jump \"" + names[i].raw + "\"\n";
        entries.push_back({std::to_string(i) + names[i].raw.substr(0, 11), "x"});
    }
    source += "Jump \"" + longLabel() + "\"\n";
    ASSERT_TRUE(TESTwriteFile(game + "/s.gks", source));
    ASSERT_TRUE(TESTwriteFile(game + "/p.fpk", packOf(names[0].raw + names[5].raw + "\\", entries)));
    // A pack named by crafted bytes that is no pack.
    const std::string badName = "n\x1b[2J\xC2\x9B" "31m\xFF\n.fpk";
    ASSERT_TRUE(TESTwriteFile(game + "/" + badName, "not a pack"));
    for (bool utf8 : {true, false}) {
        SCOPED_TRACE(utf8 ? "UTF-8" : "C");
        const std::string env = "cd " + TESTquote(game) + " && LC_ALL=" + (utf8 ? "C.UTF-8 " : "C ");
        auto run = [&](const std::string& cmd) {
            TestRunResult out{-1, ""};
            FILE* p = popen((env + cmd + " 2>&1").c_str(), "r");
            if (!p) return out;
            char buf[4096];
            size_t n;
            while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.out.append(buf, n);
            out.exitCode = pclose(p);
            return out;
        };
        TestRunResult r = run(tools("gsc") + " s.gks");
        expectSafe(r.out, utf8);
        for (const Crafted& c : names) {
            if (c.raw.find('\n') != std::string::npos) continue;
            const std::string& shown = utf8 ? c.utf8 : c.plain;
            EXPECT_NE(r.out.find(" in this file [Jump \"" + shown + "\"]\n"),
                      std::string::npos)
                << shown << "\n" << r.out;
        }
        if (utf8) {
            EXPECT_NE(r.out.find("no label \"" + longLabelUtf8() + "\""), std::string::npos) << r.out;
        }
        // Every line is one of gsc's: none was started by a name.
        EXPECT_EQ(countStarting(r.out, "s.gks:"), linesOf(r.out).size()) << r.out;

        r = run(tools("fpk") + " list p.fpk");
        expectSafe(r.out, utf8);
        const std::string prefix = (utf8 ? names[0].utf8 + names[5].utf8 : names[0].plain + names[5].plain) + "\\";
        EXPECT_NE(r.out.find("slot 0 prefix '" + prefix + "' entries " + std::to_string(names.size()) + "\n"),
                  std::string::npos)
            << r.out;
        EXPECT_NE(r.out.find(" " + prefix + "8" + (utf8 ? names[8].utf8 : names[8].plain) + "\n"), std::string::npos)
            << r.out;
        EXPECT_EQ(linesOf(r.out).size(), names.size() + 1) << r.out;

        // A source named by the same bytes that is not there.
        r = run(tools("gsc") + " " + TESTquote(badName + ".gks"));
        expectSafe(r.out, utf8);
        EXPECT_EQ(r.out, "n\\x1B[2J\\xC2\\x9B31m\\xFF\\x0A.fpk.gks: cannot read\n");

        r = run(tools("fpk") + " list " + TESTquote(badName));
        EXPECT_NE(r.exitCode, 0);
        expectSafe(r.out, utf8);
        EXPECT_NE(r.out.find(std::string("fpk: n\\x1B[2J\\xC2\\x9B31m\\xFF\\x0A.fpk is not a readable pack")),
                  std::string::npos)
            << r.out;
        EXPECT_EQ(linesOf(r.out).size(), 1u) << r.out;
    }
}

// Entries whose names hold bytes that name no character (0x80, 0xA0,
// 0xFD-0xFF) are found as their directory stores them, by a script's
// register load, with the case of ASCII letters and '/' for '\' as ever.
TEST_F(Names, EntriesNamedByBytesOfNoCharacterLoad)
{
    const struct {
        const char* stored;  // in the pack, below the prefix "Dat\"
        const char* asked;   // as the script names it
        uint32_t value;
    } cases[] = {
        {"\x80.dat", "Dat\\\x80.dat", 0x11111111},
        {"\xA0.dat", "Dat\\\xA0.dat", 0x22222222},
        {"\xFD.dat", "Dat\\\xFD.dat", 0x33333333},
        {"\xFE\xFF.dat", "Dat\\\xFE\xFF.dat", 0x44444444},
        {"AB\x80\xFF.DAT", "dat/ab\x80\xFF.dat", 0x55555555},
        {"\x82\xA0\xFD.dat", "Dat\\\x82\xA0\xFD.dat", 0x66666666},  // a kana, then a byte of none
    };
    std::vector<std::pair<std::string, std::string>> entries;
    std::string source = ":Start\n";
    std::vector<std::pair<std::string, std::string>> swaps;
    int k = 0;
    for (const auto& c : cases) {
        std::string data;
        put32(data, c.value);
        entries.push_back({c.stored, data});
        const std::string p = placeholder(k, strlen(c.asked));
        source += "RegLoad " + std::to_string(100 + k) + ", 1, \"" + p + "\"\n";
        swaps.push_back({p, c.asked});
        k++;
    }
    source += "Wait 1000000\n";
    ASSERT_TRUE(TESTwriteFile(game + "/ZEV_Sys.fpk", packOf("Dat\\", entries)));
    ASSERT_TRUE(compileWith(game + "/ScrBin/_system.gkx", source, swaps));
    const std::string regs = game + "/regs.bin";
    const TestRunResult r = TESTrunRunner(game + " --frames 3 --regs " + regs);
    EXPECT_EQ(r.exitCode, 0x20) << r.out;
    const std::string bytes = TESTreadFile(regs);
    ASSERT_EQ(bytes.size(), 20000u);
    k = 0;
    for (const auto& c : cases) {
        uint32_t v = 0;
        std::memcpy(&v, bytes.data() + (100 + k) * 4, 4);
        EXPECT_EQ(v, c.value) << "entry " << k << "\n" << r.out;
        k++;
    }
}

}  // namespace
