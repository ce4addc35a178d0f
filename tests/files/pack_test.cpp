#include "lib/files_fixture.h"
#include "base/resolve.h"
#include <dirent.h>
#include <fcntl.h>
#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class Packs : public FilesTest {
protected:
    // Opens packs in order as start-up does, passing the running slot count.
    int openAll(std::initializer_list<const char*> names)
    {
        int slots = 0;
        for (const char* n : names) slots += FPKopen(n, 0, slots);
        return slots;
    }
    void expectAllEmpty()
    {
        for (int s = 0; s < FPK_SLOTS; s++) {
            EXPECT_EQ(nullptr, PackSlotTable[s].entries) << "slot " << s;
            EXPECT_EQ(0u, PackSlotTable[s].count) << "slot " << s;
        }
    }
};

TEST_F(Packs, SlotsOverrideInOpeningOrderThenTheLooseFile)
{
    for (int i = 0; i < 7; i++) {
        std::string d = "p" + std::to_string(i);
        put(d + "/n" + std::to_string(i) + ".txt", "pack " + std::to_string(i));
        if (i == 3 || i == 5) put(d + "/same.txt", "same from " + std::to_string(i));
        if (i == 5) put(d + "/only5.txt", "five");
        pack("p" + std::to_string(i) + ".fpk " + d);
    }
    put("same.txt", "loose");
    put("only5.txt", "loose five");
    put("alone.txt", "loose alone");
    ASSERT_EQ(7, openAll({"p0.fpk", "p1.fpk", "p2.fpk", "p3.fpk", "p4.fpk", "p5.fpk", "p6.fpk"}));
    EXPECT_EQ("same from 3", read("same.txt"));
    EXPECT_EQ("five", read("only5.txt"));
    EXPECT_EQ("loose alone", read("alone.txt"));
    EXPECT_EQ("pack 6", read("n6.txt"));
    // Without packs the loose file is read.
    uint32_t size = 0;
    void* b = FILEreadAlloc("same.txt", 0, 0, 0, &size, 0, 0);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ("loose", std::string((char*)b, size));
    FILEfree(b);
    ASSERT_TRUE(FILEexistsA("same.txt", 1, 0));
    EXPECT_EQ(1u, FileOpenInfo.inPack);
    ASSERT_TRUE(FILEexistsA("alone.txt", 1, 0));
    EXPECT_EQ(0u, FileOpenInfo.inPack);
}

TEST_F(Packs, AMissingPackShiftsTheLaterSlots)
{
    put("a/x.txt", "from a");
    put("c/x.txt", "from c");
    put("c/y.txt", "only c");
    pack("a.fpk a");
    pack("c.fpk c");
    EXPECT_EQ(0, FPKopen("b.fpk", 0, 1));
    EXPECT_EQ(240u, FileError);
    ASSERT_EQ(2, openAll({"a.fpk", "b.fpk", "c.fpk"}));
    EXPECT_NE(nullptr, PackSlotTable[1].entries);
    EXPECT_STREQ("c.fpk", PackSlotTable[1].pathA);
    EXPECT_EQ(nullptr, PackSlotTable[2].entries);
    EXPECT_EQ("from a", read("x.txt"));
    EXPECT_EQ("only c", read("y.txt"));
}

// Three levels with two nested packs at the first level: the nested packs
// of a pack come right after it, those of the next level after all of them.
TEST_F(Packs, NestedPacksJoinPrefixesWithAbsoluteOffsets)
{
    put("in/c.txt", "innermost");
    pack("inner.fpk --prefix 'In\\' in/c.txt");
    put("m1/b.txt", "middle one");
    pack("m1.fpk --prefix 'Mid\\' m1/b.txt inner.fpk");
    put("m2/d.txt", "middle two");
    pack("m2.fpk --prefix 'Two\\' m2/d.txt");
    put("out/a.txt", "outer");
    mkdir(at("data").c_str(), 0777);
    pack("data/outer.fpk --prefix 'Out\\' out/a.txt m1.fpk m2.fpk");

    ASSERT_EQ(4, FPKopen("data\\outer.fpk", 0, 0));
    EXPECT_STREQ("data\\Out\\", PackSlotTable[0].prefix);
    EXPECT_STREQ("data\\Out\\Mid\\", PackSlotTable[1].prefix);
    EXPECT_STREQ("data\\Out\\Two\\", PackSlotTable[2].prefix);
    EXPECT_STREQ("data\\Out\\Mid\\In\\", PackSlotTable[3].prefix);
    for (int s = 0; s < 4; s++) EXPECT_STREQ("data\\outer.fpk", PackSlotTable[s].pathA) << s;

    EXPECT_EQ("outer", read("data\\Out\\a.txt"));
    EXPECT_EQ("middle one", read("data\\Out\\Mid\\b.txt"));
    EXPECT_EQ("middle two", read("data/Out/Two/d.txt"));
    EXPECT_EQ("innermost", read("data\\Out\\Mid\\In\\c.txt"));
    EXPECT_EQ("<fail>", read("data\\Out\\c.txt"));

    // The innermost entry's offset counts from the start of the outer file.
    int idx;
    ASSERT_TRUE(FPKfindA("data\\Out\\Mid\\In\\c.txt", &idx, 3));
    const PackEntryRec& e = PackSlotTable[3].entries[idx];
    Bytes whole = get("data/outer.fpk");
    ASSERT_LE((uint64_t)e.dataOffset + e.dataSize, whole.size());
    EXPECT_EQ("innermost", std::string(whole.begin() + e.dataOffset, whole.begin() + e.dataOffset + e.dataSize));
}

TEST_F(Packs, NamesCompareWithoutAsciiCaseOnly)
{
    put("g/ABC.txt", "abc");
    put("g/abcdefgh.txt", "twelve");  // exactly 12 bytes, no terminator in the directory
    pack("g.fpk --prefix 'Graph\\' g/ABC.txt g/abcdefgh.txt '\xef\xbc\xa1.txt=g/ABC.txt'");  // Ａ.txt
    ASSERT_EQ(1, FPKopen("g.fpk", 0, 0));
    struct Case { const char* path; bool found; } cases[] = {
        {"Graph\\ABC.txt", true}, {"graph\\abc.TXT", true}, {"GRAPH/abc.txt", true},
        {"Graph\\abcdefgh.txt", true}, {"Graph\\ABCDEFGH.TXT", true},
        {"Graph\\abcdefgh.txtx", false}, {"Graph\\abcdefgh.tx", false}, {"Graph\\ABC.txt ", false},
        {"Graph\\\x82\x60.txt", true},   // Ａ in Shift-JIS
        {"Graph\\\x82\x81.txt", false},  // ａ: full-width letters are not folded
        {"ABC.txt", false}, {"Graph\\", false}, {"", false},
    };
    for (auto c : cases) {
        int idx = -1;
        EXPECT_EQ(c.found ? 1 : 0, FPKfindA(c.path, &idx, 0)) << c.path;
    }
    int idx;
    EXPECT_EQ(1, FPKfindW(u"graph\\Ａ.txt", &idx, 0));
    EXPECT_EQ(0, FPKfindA("Graph\\ABC.txt", &idx, 1));   // an empty slot
    EXPECT_EQ(0, FPKfindA("Graph\\ABC.txt", &idx, 64));  // out of the table
    EXPECT_EQ(0, FPKfindA("Graph\\ABC.txt", &idx, -1));
}

TEST_F(Packs, DirectoriesOfEveryLengthAreSearched)
{
    for (int n : {1, 2, 3, 7, 8, 33}) {
        std::string d = "d" + std::to_string(n);
        for (int i = 0; i < n; i++) put(d + "/f" + std::to_string(i * 7 % 100) + ".dat", std::to_string(i));
        pack(d + ".fpk " + d);
        FPKfreeAll();
        ASSERT_EQ(1, FPKopen((d + ".fpk").c_str(), 0, 0));
        for (int i = 0; i < n; i++) {
            std::string name = "f" + std::to_string(i * 7 % 100) + ".dat";
            EXPECT_EQ(std::to_string(i), read(name.c_str())) << n << " " << name;
        }
        int idx;
        EXPECT_EQ(0, FPKfindA("f.dat", &idx, 0));
        EXPECT_EQ(0, FPKfindA("zzz", &idx, 0));
        EXPECT_EQ(0, FPKfindA("a", &idx, 0));
    }
    // A pack without entries fills its slot and never matches.
    pack("empty.fpk");
    FPKfreeAll();
    ASSERT_EQ(1, FPKopen("empty.fpk", 0, 0));
    int idx;
    EXPECT_EQ(0, FPKfindA("", &idx, 0));
    EXPECT_EQ(0, FPKfindA("x", &idx, 0));
}

// Offsets into the pack the tool writes, for damaging it.
enum { H_SIZE = 8, H_COUNT = 12, H_PREFIX = 20 };

void poke32(Bytes& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; i++) b[at + i] = (uint8_t)(v >> (8 * i));
}
uint32_t peek32(const Bytes& b, size_t at) { return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | (uint32_t)b[at + 3] << 24; }

TEST_F(Packs, BadPacksAreRefusedWhole)
{
    put("v/a.txt", "alpha");
    put("v/b.txt", "bravo");
    pack("good.fpk --prefix 'P\\' v");
    pack("nest.fpk --prefix 'N\\' v/a.txt good.fpk");
    const Bytes good = get("good.fpk");
    const Bytes nest = get("nest.fpk");
    const uint32_t h = peek32(good, H_SIZE);
    // Each with the reason its refusal gives.
    const std::string tag = "it does not start as a pack does (FPK and version 0100)";
    struct Case { const char* what; uint32_t error; Bytes data; std::string why; } cases[] = {
        {"wrong magic", 243, good, tag},
        {"wrong version", 243, good, tag},
        {"header size 20", 241, good, "its header size 20 is outside 21 to 280"},
        {"header size 281", 241, good, "its header size 281 is outside 21 to 280"},
        {"header size past the file", 241, good, "its header of 24 bytes runs past its 20 bytes"},
        {"prefix without terminator", 241, good, "its prefix does not end inside its header"},
        {"huge entry count", 241, good, "its directory of 268435456 entries runs past its 82 bytes"},
        {"entry offset past the file", 241, good, "its entry \"a.txt\" ends at byte 87, past its 82 bytes"},
        {"entry size past the file", 241, good, "its entry \"a.txt\" ends at byte 154, past its 82 bytes"},
        {"offset and size wrap in 32 bits", 241, good, "its entry \"a.txt\" ends at byte 4294967312, past its 82 bytes"},
        {"directory cut short", 241, good, "its directory of 2 entries runs past its 54 bytes"},
        {"five bytes", 241, Bytes(good.begin(), good.begin() + 5), "its 5 bytes are too few for a pack header"},
        {"empty file", 241, Bytes(), "its 0 bytes are too few for a pack header"},
        {"bad nested pack", 243, nest, "its nested pack \"N\\good.fpk\" is refused: " + tag},
        {"nested entry past its pack", 241, nest,
         "its nested pack \"N\\good.fpk\" is refused: its entry \"a.txt\" ends at byte 77, past its 75 bytes"},
    };
    cases[0].data[1] = 'Q';
    cases[1].data[7] = '1';
    poke32(cases[2].data, H_SIZE, 20);
    poke32(cases[3].data, H_SIZE, 281);
    cases[4].data.resize(h - 4);
    poke32(cases[4].data, H_SIZE, h);
    for (uint32_t i = H_PREFIX; i < h; i++) cases[5].data[i] = 'x';
    poke32(cases[6].data, H_COUNT, 0x10000000);
    poke32(cases[7].data, h + 4, (uint32_t)good.size());
    poke32(cases[8].data, h + 8, (uint32_t)good.size());
    poke32(cases[9].data, h + 4, 0xFFFFFFF0u);
    poke32(cases[9].data, h + 8, 0x20);
    cases[10].data.resize(h + 30);
    {
        // The nested pack is the entry whose name ends in .fpk: spoil its magic.
        Bytes& n = cases[13].data;
        uint32_t nh = peek32(n, H_SIZE);
        for (uint32_t i = 0; i < peek32(n, H_COUNT); i++) {
            size_t e = nh + i * 24;
            if (std::string((char*)&n[e + 12], 8) == "good.fpk") n[peek32(n, e + 4)] = 'X';
        }
        // Shrink the nested entry so that its own entries lie past it.
        Bytes& m = cases[14].data;
        for (uint32_t i = 0; i < peek32(m, H_COUNT); i++) {
            size_t e = nh + i * 24;
            if (std::string((char*)&m[e + 12], 8) == "good.fpk") poke32(m, e + 8, h + 2 * 24 + 3);
        }
    }
    for (auto& c : cases) {
        put("bad.fpk", c.data);
        FPKfreeAll();
        FileError = 0;
        EXPECT_EQ(0, FPKopen("bad.fpk", 0, 0)) << c.what;
        EXPECT_EQ(c.error, FileError) << c.what;
        EXPECT_EQ(c.why, std::string(FPKrefusal())) << c.what;
        expectAllEmpty();
        EXPECT_EQ("<fail>", read("P\\a.txt")) << c.what;
    }
    // The undamaged ones open.
    put("bad.fpk", nest);
    EXPECT_EQ(2, FPKopen("bad.fpk", 0, 0));
}

TEST_F(Packs, NestingPastTheSlotTableIsRefused)
{
    pack("leaf.fpk");
    std::string args = "many.fpk";
    for (int i = 0; i < 63; i++) args += " e" + std::to_string(i) + ".fpk=leaf.fpk";
    pack(args);
    ASSERT_EQ(64, FPKopen("many.fpk", 0, 0));
    FPKfreeAll();
    args += " e63.fpk=leaf.fpk";
    pack(args);
    EXPECT_EQ(0, FPKopen("many.fpk", 0, 0));
    EXPECT_STREQ("its nested pack \"e9.fpk\" needs more slots than the 64 left for this pack", FPKrefusal());
    expectAllEmpty();
    // Room for 64 slots is counted from the first free slot.
    pack("two.fpk e0.fpk=leaf.fpk");
    EXPECT_EQ(0, FPKopen("two.fpk", 0, 63));
    EXPECT_STREQ("its nested pack \"e0.fpk\" needs more slots than the 1 left for this pack", FPKrefusal());
    expectAllEmpty();
    // None left: the pack is refused as it is, one that is missing is not.
    EXPECT_EQ(0, FPKopen("two.fpk", 0, 64));
    EXPECT_STREQ("the 64 slots are taken by the packs opened before it", FPKrefusal());
    EXPECT_EQ(0, FPKopen("none.fpk", 0, 0));
    EXPECT_STREQ("", FPKrefusal());
    EXPECT_EQ(2, FPKopen("two.fpk", 0, 62));
}

// A nested entry that points back at its own pack must end, not loop.
TEST_F(Packs, SelfNestingEnds)
{
    put("v/a.txt", "alpha");
    pack("leaf.fpk");
    pack("self.fpk v/a.txt loop.fpk=leaf.fpk");
    Bytes b = get("self.fpk");
    uint32_t h = peek32(b, H_SIZE);
    for (uint32_t i = 0; i < peek32(b, H_COUNT); i++) {
        size_t e = h + i * 24;
        if (std::string((char*)&b[e + 12], 8) == "loop.fpk") {
            poke32(b, e + 4, 0);
            poke32(b, e + 8, (uint32_t)b.size());
        }
    }
    put("self.fpk", b);
    EXPECT_EQ(0, FPKopen("self.fpk", 0, 0));
    expectAllEmpty();
}

TEST_F(Packs, ReadsUseTheDescriptorKeptOpen)
{
    put("v/a.txt", "alpha");
    pack("keep.fpk v");
    ASSERT_EQ(1, FPKopen("keep.fpk", 0, 0));
    unlink(at("keep.fpk").c_str());
    EXPECT_EQ("alpha", read("a.txt"));
    FPKfreeAll();
    EXPECT_EQ("<fail>", read("a.txt"));
}

TEST_F(Packs, ToolListsAndExtracts)
{
    put("v/a.txt", "alpha");
    put("v/b.png", std::string(5000, 'b'));
    pack("t.fpk --prefix 'Graph\\' --fbx '*.png' --scramble 'a*' v");
    ASSERT_EQ(0, tool("list t.fpk > list.txt"));
    Bytes list = get("list.txt");
    std::string text(list.begin(), list.end());
    EXPECT_NE(std::string::npos, text.find("Graph\\b.FBX"));
    EXPECT_NE(std::string::npos, text.find(" s "));
    ASSERT_EQ(0, tool("extract t.fpk x --decode"));
    EXPECT_EQ(bytesOf("alpha"), get("x/Graph/a.txt"));
    EXPECT_EQ(bytesOf(std::string(5000, 'b')), get("x/Graph/b.FBX"));
    EXPECT_NE(0, tool("extract t.fpk y --key 5"));  // the wrong key is noticed
    EXPECT_NE(0, tool("create bad.fpk tooLongName1.txt=v/a.txt"));
    EXPECT_NE(0, tool("create bad.fpk A.txt=v/a.txt a.TXT=v/a.txt"));
}

// A pack laid out by hand: each entry's offset counts from the start of the
// data that follows the directory, so that entries may share or overlap it.
struct RawEntry {
    std::string name;
    uint32_t offset, size;
};
Bytes rawPack(const std::string& prefix, const std::vector<RawEntry>& entries, const Bytes& data)
{
    const uint32_t h = (uint32_t)((H_PREFIX + prefix.size() + 1 + 3) & ~size_t(3));
    Bytes b(h + entries.size() * 24, 0);
    memcpy(b.data(), "FPK\0" "0100", 8);
    poke32(b, H_SIZE, h);
    poke32(b, H_COUNT, (uint32_t)entries.size());
    memcpy(b.data() + H_PREFIX, prefix.data(), prefix.size());
    for (size_t i = 0; i < entries.size(); i++) {
        const size_t e = h + i * 24;
        poke32(b, e + 4, (uint32_t)b.size() + entries[i].offset);
        poke32(b, e + 8, entries[i].size);
        memcpy(&b[e + 12], entries[i].name.data(), std::min<size_t>(12, entries[i].name.size()));
    }
    b.insert(b.end(), data.begin(), data.end());
    return b;
}

// A pack built by hand, as a hostile one would be: the prefix and names
// are whatever its bytes say.
Bytes handPack(const std::string& prefix, const std::vector<std::pair<std::string, std::string>>& entries)
{
    std::vector<RawEntry> raw;
    Bytes data;
    for (const auto& [name, bytes] : entries) {
        raw.push_back({name, (uint32_t)data.size(), (uint32_t)bytes.size()});
        data.insert(data.end(), bytes.begin(), bytes.end());
    }
    return rawPack(prefix, raw, data);
}

// Every regular file below root, as paths relative to it.
void filesBelow(const std::string& root, const std::string& rel, std::vector<std::string>* out)
{
    DIR* d = opendir((root + rel).c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        struct stat st;
        const std::string r = rel + "/" + n;
        if (lstat((root + r).c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) filesBelow(root, r, out);
        else out->push_back(r);
    }
    closedir(d);
}

TEST_F(Packs, ExtractWritesNothingOutsideItsFolder)
{
    mkdir(at("a").c_str(), 0700);
    mkdir(at("a/b").c_str(), 0700);
    // Names that climb out, start at a root, or hide a climb in the prefix.
    put("a/b/names.fpk", handPack("", {{"..\\..\\x.txt", "two up"}, {"..\\y.txt", "one up"},
                                      {"\\abs.txt", "root"}, {"/abs2.txt", "root"}, {"ok.txt", "fine"},
                                      {"sub\\..\\..\\z", "hidden"}}));
    put("a/b/prefix.fpk", handPack("..\\..\\", {{"p.txt", "prefix"}}));
    put("a/b/plain.fpk", handPack("Graph\\", {{"in.txt", "inner"}}));
    std::vector<std::string> before;
    filesBelow(dir, "", &before);
    EXPECT_NE(0, TESTpackTool(at("a/b"), "extract names.fpk out"));
    EXPECT_NE(0, TESTpackTool(at("a/b"), "extract prefix.fpk out"));
    // A pack whose names stay below the folder extracts whole.
    EXPECT_EQ(0, TESTpackTool(at("a/b"), "extract plain.fpk out"));
    std::vector<std::string> after;
    filesBelow(dir, "", &after);
    std::vector<std::string> added;
    for (const std::string& f : after)
        if (std::find(before.begin(), before.end(), f) == before.end()) added.push_back(f);
    std::sort(added.begin(), added.end());
    // Only what stays below the folder was written; the rest was refused.
    EXPECT_EQ(added, (std::vector<std::string>{"/a/b/out/Graph/in.txt", "/a/b/out/ok.txt"}));
    EXPECT_EQ(bytesOf("fine"), get("a/b/out/ok.txt"));
    // The refusals are told.
    const std::string cmd = "cd '" + at("a/b") + "' && '" TEST_TOOLS_DIR "/fpk' extract names.fpk out2 2>&1";
    std::string said;
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (fgets(buf, sizeof buf, p)) said += buf;
        pclose(p);
    }
    EXPECT_NE(std::string::npos, said.find("entry ..\\..\\x.txt would be written outside out2; not extracted")) << said;
}

TEST_F(Packs, CreateRefusesNamesThatClimbOut)
{
    put("v/a.txt", "alpha");
    EXPECT_NE(0, tool("create bad.fpk '..\\x.txt=v/a.txt'"));
    EXPECT_NE(0, tool("create bad.fpk 'sub/../../x=v/a.txt'"));
    EXPECT_NE(0, tool("create bad.fpk --prefix '..\\' v/a.txt"));
    EXPECT_NE(0, tool("create bad.fpk --prefix '\\Graph\\' v/a.txt"));
    EXPECT_NE(0, tool("create bad.fpk --prefix '/Graph/' v/a.txt"));
    EXPECT_NE(0, tool("create bad.fpk --prefix 'Graph\\..\\..\\' v/a.txt"));
    EXPECT_TRUE(get("bad.fpk").empty());
    // Dots inside names are names.
    pack("good.fpk --prefix 'Graph\\' '..a.txt=v/a.txt' 'b..txt=v/a.txt'");
}

// Runs the pack tool in folder, with env's settings before it; its exit
// status, standard error into *said.
int toolSays(const std::string& folder, const std::string& args, std::string* said, const std::string& env = "")
{
    const std::string cmd = "cd '" + folder + "' && " + env + " '" TEST_TOOLS_DIR "/fpk' " + args + " 2>&1 >/dev/null";
    said->clear();
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return -1;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) said->append(buf, n);
    const int rc = pclose(p);
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Every path below root with what it is: a file's bytes, a link's target,
// or a folder.
std::map<std::string, std::string> treeOf(const std::string& root, const std::string& rel = "")
{
    std::map<std::string, std::string> out;
    DIR* d = opendir((root + rel).c_str());
    if (!d) return out;
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n == "." || n == "..") continue;
        const std::string r = rel + "/" + n;
        struct stat st;
        if (lstat((root + r).c_str(), &st) != 0) continue;
        if (S_ISLNK(st.st_mode)) {
            char target[512];
            const ssize_t k = readlink((root + r).c_str(), target, sizeof target);
            out[r] = "link " + std::string(target, k > 0 ? size_t(k) : 0);
        } else if (S_ISDIR(st.st_mode)) {
            out[r] = "folder";
            for (auto& [k, v] : treeOf(root, r)) out[k] = v;
        } else {
            out[r] = "file " + TESTreadFile(root + r);
        }
    }
    closedir(d);
    return out;
}

TEST_F(Packs, ExtractNeverWritesThroughALink)
{
    // Beside the target: a folder and files a link in it points at.
    mkdir(at("victimdir").c_str(), 0700);
    put("victimfile", "victim");
    put("victim2", "second name");
    put("p.fpk", handPack("", {{"Graph\\a.png", "picture"}, {"b.txt", "through a file link"},
                              {"c.txt", "through a dangling link"}, {"h.txt", "new data"}, {"ok.txt", "fine"},
                              {"sub\\deep\\x", "deeper"}}));
    mkdir(at("out").c_str(), 0700);
    ASSERT_EQ(0, symlink("../victimdir", at("out/Graph").c_str()));
    ASSERT_EQ(0, symlink("../victimfile", at("out/b.txt").c_str()));
    ASSERT_EQ(0, symlink("../dangling", at("out/c.txt").c_str()));
    ASSERT_EQ(0, symlink("../victimdir", at("out/sub").c_str()));
    // A second name of a file outside: replaced, never written into.
    ASSERT_EQ(0, link(at("victim2").c_str(), at("out/h.txt").c_str()));
    std::map<std::string, std::string> outside = treeOf(dir);
    for (auto it = outside.begin(); it != outside.end();) it = it->first.rfind("/out", 0) == 0 ? outside.erase(it) : std::next(it);

    std::string said;
    EXPECT_EQ(1, toolSays(dir, "extract p.fpk out", &said));

    std::map<std::string, std::string> after = treeOf(dir);
    for (auto it = after.begin(); it != after.end();) it = it->first.rfind("/out", 0) == 0 ? after.erase(it) : std::next(it);
    EXPECT_EQ(outside, after);  // nothing outside the target changed
    EXPECT_EQ(bytesOf("fine"), get("out/ok.txt"));
    EXPECT_EQ(bytesOf("new data"), get("out/h.txt"));
    EXPECT_EQ(bytesOf("second name"), get("victim2"));
    // Each refused entry is named once, with the link it would follow.
    for (const char* line : {"entry Graph\\a.png would be written through the link Graph; not extracted",
                             "entry b.txt would be written through the link b.txt; not extracted",
                             "entry c.txt would be written through the link c.txt; not extracted",
                             "entry sub\\deep\\x would be written through the link sub; not extracted"})
        EXPECT_NE(std::string::npos, said.find(line)) << line << "\n" << said;
    EXPECT_EQ(4, std::count(said.begin(), said.end(), '\n')) << said;
}

TEST_F(Packs, ExtractGoesOnPastEntriesItCannotWrite)
{
    // Sorted as a pack is: the last entry comes after every refused one.
    put("p.fpk", handPack("", {{".", "dot"}, {"a\\", "no file name"}, {"a\\\\b", "empty part"}, {"n\nx\x1b[31m", "control"},
                              {"z.txt", "last"}}));
    std::string said;
    EXPECT_EQ(1, toolSays(dir, "extract p.fpk out", &said));
    EXPECT_EQ(bytesOf("last"), get("out/z.txt"));
    std::map<std::string, std::string> written = treeOf(at("out"));
    EXPECT_EQ((std::map<std::string, std::string>{{"/z.txt", "file last"}}), written);
    for (const char* line : {"entry . has a part \".\" in its name; not extracted\n",
                             "entry a\\ has no file name after its last separator; not extracted\n",
                             "entry a\\\\b has an empty part in its name; not extracted\n",
                             "entry n\\x0Ax\\x1B[31m has a control byte in its name; not extracted\n"})
        EXPECT_NE(std::string::npos, said.find(line)) << line << "\n" << said;
    EXPECT_EQ(4, std::count(said.begin(), said.end(), '\n')) << said;
    EXPECT_EQ(std::string::npos, said.find('\x1b')) << said;
}

TEST_F(Packs, ListShowsControlBytesEscaped)
{
    put("p.fpk", handPack("P\t\\", {{"a\nb", "1"}, {"c\x1b[2J", "2"}}));
    std::string out;
    const std::string cmd = "cd '" + dir + "' && '" TEST_TOOLS_DIR "/fpk' list p.fpk";
    if (FILE* p = popen(cmd.c_str(), "r")) {
        char buf[256];
        size_t n;
        while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        pclose(p);
    }
    EXPECT_NE(std::string::npos, out.find("slot 0 prefix 'P\\x09\\' entries 2\n")) << out;
    EXPECT_NE(std::string::npos, out.find(" P\\x09\\a\\x0Ab\n")) << out;
    EXPECT_NE(std::string::npos, out.find(" P\\x09\\c\\x1B[2J\n")) << out;
    EXPECT_EQ(3, std::count(out.begin(), out.end(), '\n')) << out;
}

TEST_F(Packs, CreateRefusesWhatExtractWouldRefuse)
{
    put("v/a.txt", "alpha");
    // Nested packs built by hand, as create itself would not make them.
    put("climbs.fpk", handPack("..\\", {{"p.txt", "x"}}));
    put("dot.fpk", handPack("In\\", {{".", "x"}}));
    put("ctl.fpk", handPack("In\\", {{"a\x1b", "x"}}));
    const Bytes climbsTwo = handPack("..\\..\\", {{"q", "x"}});
    put("deep.fpk", handPack("Mid\\", {{"ok.txt", "x"}, {"zz.fpk", std::string(climbsTwo.begin(), climbsTwo.end())}}));
    put("notapack.fpk", "plain text");
    struct Case { const char* args; const char* said; } cases[] = {
        {"'.=v/a.txt'", "entry . has a part \".\" in its name"},
        {"'a\\=v/a.txt'", "entry a\\ has no file name after its last separator"},
        {"--prefix 'G\\' 'x\\\\y=v/a.txt'", "entry G\\x\\\\y has an empty part in its name"},
        {"\"$(printf 'a\\nb')=v/a.txt\"", "entry a\\x0Ab has a control byte in its name"},
        {"\"$(printf 'c\\033[31m')=v/a.txt\"", "entry c\\x1B[31m has a control byte in its name"},
        {"--prefix \"$(printf 'G\\r\\\\')\" v/a.txt", "prefix G\\x0D\\ has a control byte"},
        {"climbs.fpk", "nested pack climbs.fpk has a prefix that would climb out"},
        {"--prefix 'Graph\\' dot.fpk", "nested pack dot.fpk holds Graph\\In\\., which has a part \".\" in its name"},
        {"ctl.fpk", "nested pack ctl.fpk holds In\\a\\x1B, which has a control byte in its name"},
        {"deep.fpk", "nested pack deep.fpk has a prefix that would climb out"},
        {"notapack.fpk", "notapack.fpk is not a readable pack"},
    };
    for (const Case& c : cases) {
        std::string said;
        EXPECT_EQ(1, toolSays(dir, std::string("create bad.fpk ") + c.args, &said)) << c.args;
        EXPECT_NE(std::string::npos, said.find(c.said)) << c.args << "\n" << said;
        EXPECT_EQ(1, std::count(said.begin(), said.end(), '\n')) << said;
        EXPECT_TRUE(get("bad.fpk").empty()) << c.args;
    }
    // A nested pack whose names stay below the folder is stored, and extracts whole.
    put("fine.fpk", handPack("In\\", {{"c.txt", "inner"}}));
    pack("good.fpk --prefix 'Out\\' v/a.txt fine.fpk");
    EXPECT_EQ(0, tool("extract good.fpk x"));
    EXPECT_EQ(bytesOf("inner"), get("x/Out/In/c.txt"));
    EXPECT_EQ(bytesOf("alpha"), get("x/Out/a.txt"));
}


// A pack of n entries f00000.dat up, each four bytes of its own, or with
// shared set, four of 64 that the entries take in turn.
Bytes innerPack(int n, bool shared = false)
{
    std::vector<RawEntry> entries;
    Bytes data;
    for (int i = 0; i < n; i++) {
        char name[16];
        snprintf(name, sizeof name, "f%05d.dat", i);
        entries.push_back({name, 4u * (shared ? i % 64 : i), 4});
    }
    for (int i = 0; i < (shared ? std::min(n, 64) : n); i++)
        for (int k = 0; k < 4; k++) data.push_back((uint8_t)(i >> (8 * k)));
    return rawPack("", entries, data);
}

// An outer pack whose nested entries n00.fpk up all name the one inner
// pack stored after them.
Bytes nestedMany(int nested, const Bytes& inner)
{
    std::vector<RawEntry> entries;
    for (int i = 0; i < nested; i++) {
        char name[16];
        snprintf(name, sizeof name, "n%02d.fpk", i);
        entries.push_back({name, 0, (uint32_t)inner.size()});
    }
    return rawPack("", entries, inner);
}

std::string fourBytes(int i) { return std::string{(char)i, (char)(i >> 8), (char)(i >> 16), (char)(i >> 24)}; }

void resetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

// 62 nested entries naming one pack of 40,000 entries, under 1 MB: each
// slot once held a copy of its directory and the name index one place for
// every copy, near 190 MB.
TEST_F(Packs, NestedEntriesNamingOnePackShareItsDirectory)
{
    const Bytes big = nestedMany(62, innerPack(40000, true));
    ASSERT_LT(big.size(), 1000000u);
    put("big.fpk", big);
    resetPeak();
    const long before = TESTpeakKb();
    ASSERT_GT(before, 0);
    ASSERT_EQ(63, FPKopen("big.fpk", 0, 0));
    EXPECT_EQ(fourBytes(31234 % 64), read("f31234.dat"));
    EXPECT_EQ("<fail>", read("f40000.dat"));
    EXPECT_LT(TESTpeakKb() - before, 16 * 1024);
    // Every nested entry still takes its slot, all with the first one's records.
    int sharing = 0;
    for (int s = 1; s <= 62; s++) {
        EXPECT_EQ(40000u, PackSlotTable[s].count) << s;
        sharing += PackSlotTable[s].entries == PackSlotTable[1].entries;
    }
    EXPECT_EQ(62, sharing);
    // An emptied slot leaves the records to those that share them.
    FPKfreeSlot(1);
    int idx = -1;
    ASSERT_EQ(1, FPKfindA("f00007.dat", &idx, 2));
    EXPECT_EQ(7, idx);
    EXPECT_EQ(fourBytes(7), read("f00007.dat"));
    // A nested entry too short for the pack it shares is refused as a read would be.
    Bytes cut = nestedMany(3, innerPack(10));
    const uint32_t h = peek32(cut, H_SIZE);
    poke32(cut, h + 2 * 24 + 8, peek32(cut, h + 8) - 1);
    put("cut.fpk", cut);
    FPKfreeAll();
    EXPECT_EQ(0, FPKopen("cut.fpk", 0, 0));
    EXPECT_EQ(241u, FileError);
    expectAllEmpty();
    put("cut.fpk", nestedMany(3, innerPack(10)));
    EXPECT_EQ(4, FPKopen("cut.fpk", 0, 0));
}

// One directory shared under many prefixes names new paths each time: the
// directories a pack holds may list no more records than its bytes do. The
// pack ends in pad bytes of nothing.
Bytes sharedUnderPrefixes(int prefixes, const Bytes& inner, size_t pad = 0)
{
    std::vector<Bytes> middles;
    std::vector<RawEntry> entries;
    uint32_t at = 0;
    const uint32_t middleSize = (uint32_t)rawPack("p00\\", {{"x.fpk", 0, 0}}, {}).size();
    const uint32_t innerAt = middleSize * prefixes;
    for (int i = 0; i < prefixes; i++) {
        char prefix[16], name[16];
        snprintf(prefix, sizeof prefix, "p%02d\\", i);
        snprintf(name, sizeof name, "m%02d.fpk", i);
        // Each middle pack reaches to the end of the shared one it nests.
        middles.push_back(rawPack(prefix, {{"x.fpk", innerAt - at - middleSize, (uint32_t)inner.size()}}, {}));
        entries.push_back({name, at, innerAt - at + (uint32_t)inner.size()});
        at += middleSize;
    }
    Bytes data;
    for (const Bytes& m : middles) data.insert(data.end(), m.begin(), m.end());
    data.insert(data.end(), inner.begin(), inner.end());
    data.resize(data.size() + pad);
    return rawPack("", entries, data);
}

TEST_F(Packs, ANestedEntryShorterThanTheDirectoryItSharesIsNamed)
{
    const Bytes inner = innerPack(3);
    put("short.fpk", rawPack("G\\", {{"a.fpk", 0, (uint32_t)inner.size()}, {"b.fpk", 0, 30}}, inner));
    EXPECT_EQ(0, FPKopen("short.fpk", 0, 0));
    EXPECT_EQ("its nested pack \"G\\b.fpk\" is 30 bytes, too short for the directory it starts, which takes " +
                  std::to_string(inner.size()),
              std::string(FPKrefusal()));
    expectAllEmpty();
}

TEST_F(Packs, DirectoriesPastThePacksBytesAreRefused)
{
    // A few prefixes of a small directory fit, and each finds its entries;
    // short of the bytes for them, the same pack is refused.
    put("tight.fpk", sharedUnderPrefixes(3, innerPack(5)));
    EXPECT_EQ(0, FPKopen("tight.fpk", 0, 0));
    EXPECT_STREQ("", FPKrefusal());  // told by its own line already
    put("few.fpk", sharedUnderPrefixes(3, innerPack(5), 200));
    ASSERT_EQ(7, FPKopen("few.fpk", 0, 0));
    EXPECT_EQ(fourBytes(4), read("p02\\f00004.dat"));
    EXPECT_EQ(fourBytes(1), read("p00\\f00001.dat"));
    EXPECT_EQ(PackSlotTable[4].entries, PackSlotTable[6].entries);
    EXPECT_STREQ("p02\\", PackSlotTable[6].prefix);
    FPKfreeAll();

    put("wide.fpk", sharedUnderPrefixes(31, innerPack(40000)));
    resetPeak();
    const long before = TESTpeakKb();
    FileError = 0;
    EXPECT_EQ(0, FPKopen("wide.fpk", 0, 0));
    EXPECT_EQ(241u, FileError);
    EXPECT_LT(TESTpeakKb() - before, 16 * 1024);
    expectAllEmpty();
    // Said once, naming the pack.
    std::string said;
    EXPECT_EQ(1, toolSays(dir, "list wide.fpk", &said));
    const size_t bytes = get("wide.fpk").size();
    EXPECT_EQ("sorano: pack \"wide.fpk\" refused: its directories and those of the packs nested in it list more than the " +
                  std::to_string(bytes / 24) + " entries its " + std::to_string(bytes) + " bytes hold\n"
                  "fpk: wide.fpk is not a readable pack (error 241)\n",
              said);
}

// Watches a folder for files made in it; the count of them made so far.
class MadeFiles {
public:
    explicit MadeFiles(const std::string& folder)
    {
        fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (fd >= 0) inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_Q_OVERFLOW);
    }
    ~MadeFiles()
    {
        if (fd >= 0) close(fd);
    }
    long count()
    {
        alignas(inotify_event) char buf[65536];
        ssize_t n;
        while ((n = ::read(fd, buf, sizeof buf)) > 0) {
            for (char* p = buf; p < buf + n;) {
                const inotify_event* ev = (const inotify_event*)p;
                made += (ev->mask & IN_Q_OVERFLOW) ? 1000000 : 1;
                p += sizeof(inotify_event) + ev->len;
            }
        }
        return made;
    }
    int fd = -1;
    long made = 0;
};

TEST_F(Packs, ExtractWritesANestedPackNamedAgainOnce)
{
    put("big.fpk", nestedMany(62, innerPack(150)));
    mkdir(at("out").c_str(), 0700);
    MadeFiles made(at("out"));
    ASSERT_GE(made.fd, 0);
    ASSERT_EQ(0, tool("extract big.fpk out"));
    EXPECT_EQ(150, made.count());  // each name made once, not once for every nested entry
    std::map<std::string, std::string> tree = treeOf(at("out"));
    ASSERT_EQ(150u, tree.size());
    EXPECT_EQ("file " + fourBytes(149), tree["/f00149.dat"]);
}

// Every regular file below root by its inode: the bytes on disk and the
// names of each.
std::map<ino_t, std::pair<off_t, int>> inodesBelow(const std::string& root)
{
    std::vector<std::string> files;
    filesBelow(root, "", &files);
    std::map<ino_t, std::pair<off_t, int>> out;
    for (const std::string& f : files) {
        struct stat st;
        if (lstat((root + f).c_str(), &st) != 0) continue;
        out[st.st_ino].first = st.st_blocks * 512;
        out[st.st_ino].second++;
    }
    return out;
}

TEST_F(Packs, ExtractLinksNamesOfTheSameBytesAndRefusesOverlaps)
{
    // One MiB listed under 100 names: written once, 99 names linked to it.
    std::vector<RawEntry> same;
    for (int i = 0; i < 100; i++) {
        char name[16];
        snprintf(name, sizeof name, "c%03d.bin", 100 + i);
        same.push_back({name, 0, 1u << 20});
    }
    Bytes mib(1u << 20);
    for (size_t i = 0; i < mib.size(); i++) mib[i] = (uint8_t)(i * 7 + (i >> 12));
    put("same.fpk", rawPack("Snd\\", same, mib));
    ASSERT_EQ(0, tool("extract same.fpk out"));
    auto inodes = inodesBelow(at("out"));
    ASSERT_EQ(1u, inodes.size());
    EXPECT_EQ(100, inodes.begin()->second.second);
    EXPECT_LE(inodes.begin()->second.first, (off_t)(1u << 20) + 64 * 1024);
    EXPECT_EQ(mib, get("out/Snd/c100.bin"));
    EXPECT_EQ(mib, get("out/Snd/c199.bin"));

    // Bytes that overlap without being the same are refused by name, the
    // others written; a scrambled name of the same bytes is a file of its own.
    Bytes data(64);
    for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)('a' + i % 26);
    put("over.fpk", rawPack("", {{"a", 0, 10}, {"b", 5, 10}, {"c", 20, 10}, {"d", 0, 10}, {"e", 40, 10},
                                 {"f", 42, 3}, {"g", 5, 0}, {"h", 20, 10}, {"i", 50, 14}},
                            data));
    std::string said;
    EXPECT_EQ(1, toolSays(dir, "extract over.fpk o2", &said));
    EXPECT_EQ((std::map<std::string, std::string>{{"/c", "file uvwxyzabcd"}, {"/g", "file "}, {"/h", "file uvwxyzabcd"},
                                                  {"/i", "file yzabcdefghijkl"}}),
              treeOf(at("o2")));
    struct stat c, h;
    ASSERT_EQ(0, stat(at("o2/c").c_str(), &c));
    ASSERT_EQ(0, stat(at("o2/h").c_str(), &h));
    EXPECT_EQ(c.st_ino, h.st_ino);
    for (const char* line : {"fpk: entry a overlaps the bytes of entry b; not extracted\n",
                             "fpk: entry b overlaps the bytes of entry a; not extracted\n",
                             "fpk: entry d overlaps the bytes of entry b; not extracted\n",
                             "fpk: entry e overlaps the bytes of entry f; not extracted\n",
                             "fpk: entry f overlaps the bytes of entry e; not extracted\n"})
        EXPECT_NE(std::string::npos, said.find(line)) << line << "\n" << said;
    EXPECT_EQ(5, std::count(said.begin(), said.end(), '\n')) << said;

    // Nested packs that share one under several prefixes: linked across them.
    put("few.fpk", sharedUnderPrefixes(3, innerPack(5), 200));
    ASSERT_EQ(0, tool("extract few.fpk o3"));
    inodes = inodesBelow(at("o3"));
    EXPECT_EQ(5u, inodes.size());
    for (auto& [ino, use] : inodes) EXPECT_EQ(3, use.second) << ino;
    EXPECT_EQ(bytesOf(fourBytes(3)), get("o3/p01/f00003.dat"));
}

TEST_F(Packs, ListShowsTheStoredNamesWhateverPathNamesThePack)
{
    put("v/sky.png", "sky");
    mkdir(at("packed").c_str(), 0700);
    pack("packed/ZEV_Grp.fpk --prefix 'Graph\\' v/sky.png");
    std::string byRelative, byAbsolute, fromFolder;
    ASSERT_EQ(0, tool("list packed/ZEV_Grp.fpk > rel.txt"));
    ASSERT_EQ(0, tool("list '" + at("packed/ZEV_Grp.fpk") + "' > abs.txt"));
    ASSERT_EQ(0, TESTpackTool(at("packed"), "list ZEV_Grp.fpk > ../here.txt"));
    const Bytes here = get("here.txt");
    const std::string text(here.begin(), here.end());
    EXPECT_NE(std::string::npos, text.find("slot 0 prefix 'Graph\\' entries 1\n")) << text;
    EXPECT_NE(std::string::npos, text.find(" Graph\\sky.png\n")) << text;
    EXPECT_EQ(here, get("rel.txt"));
    EXPECT_EQ(here, get("abs.txt"));
    // Extract and create's check of nested packs read the names so too.
    ASSERT_EQ(0, tool("extract packed/ZEV_Grp.fpk x"));
    EXPECT_EQ(bytesOf("sky"), get("x/Graph/sky.png"));
    pack("outer.fpk '" + at("packed/ZEV_Grp.fpk") + "'");
    ASSERT_EQ(0, tool("extract outer.fpk y"));
    EXPECT_EQ(bytesOf("sky"), get("y/Graph/sky.png"));
}


TEST_F(Packs, NamesThatShareTheirHashBitsFindTheFirstPackThatHoldsThem)
{
    // Names whose folded paths share the low 12 bits of a 64-bit FNV-1a
    // hash, spread over four packs, some in two or three of them (in
    // another case), one pack holding one name twice: each is read from
    // the first pack that holds it, and the one a pack holds twice as its
    // bisection finds it.
    auto lowBits = [](const std::string& path) {
        uint64_t h = 0xCBF29CE484222325ull;
        for (unsigned char c : path) h = (h ^ (c >= 'A' && c <= 'Z' ? c + 32 : c)) * 0x100000001B3ull;
        return h & 0xFFF;
    };
    std::vector<std::string> names;
    for (int i = 0; names.size() < 60; i++) {
        const std::string n = "n" + std::to_string(i) + ".png";
        if (lowBits("Graph\\" + n) == 0x5A5) names.push_back(n);
    }
    auto upper = [](std::string n) {
        for (char& c : n) c = (char)toupper((unsigned char)c);
        return n;
    };
    std::map<std::string, std::string> want;  // by name, what is read
    std::vector<std::pair<std::string, std::string>> second;  // the second pack's entries, in order
    for (int p = 0; p < 4; p++) {
        std::vector<std::pair<std::string, std::string>> entries;
        for (size_t k = 0; k < names.size(); k++) {
            if ((k + p) % 3 == 0 || k % 7 == (size_t)p) continue;
            const std::string body = "p" + std::to_string(p) + " " + names[k];
            entries.push_back({p % 2 ? upper(names[k]) : names[k], body});
            want.emplace(names[k], body);
        }
        // names[3] is first held here, twice.
        if (p == 1) entries.push_back({names[3], "twice"});
        std::stable_sort(entries.begin(), entries.end(),
                         [](auto& a, auto& b) { return FPKcompareNames(a.first.c_str(), b.first.c_str()) < 0; });
        if (p == 1) second = entries;
        put("q" + std::to_string(p) + ".fpk", handPack("Graph\\", entries));
    }
    ASSERT_EQ(4, openAll({"q0.fpk", "q1.fpk", "q2.fpk", "q3.fpk"}));
    ASSERT_EQ("p1 " + names[3], want[names[3]]);
    int twice = -1;
    ASSERT_TRUE(FPKfindA(("Graph\\" + names[3]).c_str(), &twice, 1));
    want[names[3]] = second[twice].second;
    for (const std::string& n : names)
        EXPECT_EQ(want.count(n) ? want[n] : "<fail>", read(("Graph\\" + upper(n)).c_str())) << n;
}

TEST_F(Packs, ExtractCopiesWhereTheFileSystemMakesNoMoreLinks)
{
    // Ten names of one range, on a file system whose files take four names
    // each: every name is written, four to a file, and nothing is refused.
    std::vector<RawEntry> same;
    for (int i = 0; i < 10; i++) same.push_back({(i % 2 ? "a\\n" : "b\\n") + std::to_string(i), 0, 1000});
    Bytes data(1000);
    for (size_t i = 0; i < data.size(); i++) data[i] = (uint8_t)(i * 13 + 1);
    put("same.fpk", rawPack("Snd\\", same, data));
    const std::string env = std::string("LD_PRELOAD='") + TEST_LINKMAX_LIB + "' TEST_LINK_MAX=4 ASAN_OPTIONS=" +
                            (getenv("ASAN_OPTIONS") ? getenv("ASAN_OPTIONS") + std::string(":") : "") +
                            "verify_asan_link_order=0";
    std::string said;
    EXPECT_EQ(0, toolSays(dir, "extract same.fpk out", &said, env));
    EXPECT_EQ("", said);
    for (int i = 0; i < 10; i++) {
        const std::string name = std::string("out/Snd/") + (i % 2 ? "a/n" : "b/n") + std::to_string(i);
        EXPECT_EQ(data, get(name)) << name;
    }
    std::multiset<int> names;
    for (auto& [ino, use] : inodesBelow(at("out"))) names.insert(use.second);
    EXPECT_EQ((std::multiset<int>{2, 4, 4}), names);
}

// Entries whose names hold bytes that name no character (0x80, 0xA0,
// 0xFD-0xFF) are found as the directory stores them, by every way the file
// layer is asked, in either mode, with ASCII letters folded and '/' for
// '\\'; a byte that differs is another name.
TEST_F(Packs, EntriesNamedByBytesOfNoCharacterAreFound)
{
    put("src.txt", "packed whole");
    ASSERT_EQ(0, tool("fbx src.txt src.fbx"));
    const Bytes fbx = get("src.fbx");
    // Sorted as the directory must be.
    put("names.fpk", handPack("Dat\\", {{"ab\x80\xFF.dat", "ab"}, {"\x80.dat", "80"}, {"\x82\xA0\xFD.dat", "kana"},
                                        {"\xA0.dat", "a0"}, {"\xED\x40x.dat", "ed40"}, {"\xFA\x5Cy.dat", "fa5c"},
                                        {"\xFD.dat", "fd"}, {"\xFE\xFF.dat", "feff"},
                                        {"\xFF.fbx", std::string(fbx.begin(), fbx.end())}}));
    ASSERT_EQ(1, FPKopen("names.fpk", 0, 0));
    const struct {
        const char* asked;
        const char* holds;
    } cases[] = {
        {"Dat\\\x80.dat", "80"},
        {"DAT/\xA0.DAT", "a0"},
        {"dat\\\xFD.dat", "fd"},
        {"Dat\\\xFE\xFF.dat", "feff"},
        {"Dat\\AB\x80\xFF.Dat", "ab"},
        {"Dat\\\x82\xA0\xFD.dat", "kana"},  // a kana, then a byte of none
        {"Dat\\\xFF.fbx", "packed whole"},   // unpacked as an FBX container
        {"Dat\\\xED\x40x.dat", "ed40"},       // a character with a second code, 0xFA5C
    };
    for (int mode : {0, 1}) {
        sysUnicode = mode;
        for (const auto& c : cases) {
            SCOPED_TRACE(std::to_string(mode) + " " + c.holds);
            EXPECT_EQ(c.holds, read(c.asked));
            EXPECT_EQ(1, FILEexistsA(c.asked, 1, 0));
            EXPECT_EQ(1u, FileOpenInfo.inPack);
            // The resolver finds it under the folder of its kind.
            char path[FILE_PATH_A] = "";
            uint32_t info = 0;
            EXPECT_EQ(1, FILEresolvePath(path, sizeof path, &info, c.asked + 4, "Dat", RESOLVE_REQ_DEFAULT));
            EXPECT_TRUE(info & RESOLVE_IN_PACK) << info;
            EXPECT_EQ(std::string("Dat\\") + (c.asked + 4), path);
        }
        EXPECT_EQ("<fail>", read("Dat\\\x80x.dat"));
        EXPECT_EQ("<fail>", read("Dat\\\xFE\xFE.dat"));
        // The Unicode mode still finds a name by the code its wide form gives back.
        EXPECT_EQ(mode ? "fa5c" : "<fail>", read("Dat\\\xED\x40y.dat")) << mode;
    }
    sysUnicode = 0;
}

} // namespace
