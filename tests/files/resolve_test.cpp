/*
 * Pins down which paths FILEresolvePath tries, in what order, and what it writes to out and info.
 * All but the last test put recorders in place of the backend's existence checks: each probe is
 * logged in probed, and only the path equal to hit is reported as found. The last test leaves the
 * recorders out and resolves real loose and packed files. The log is shared by the whole file, so
 * a test that compares it after another lookup clears it first.
 */
#include "base/resolve.h"
#include "lib/files_fixture.h"
#include "plat/codepage.h"
#include "lib/testlib.h"

namespace {

std::vector<std::string> probed;
std::string hit;
// Copied to the global FileOpenInfo on a hit, which is where the resolver takes its pack bits
// from: {1, 1} gives 0x300.
FileOpenInfoRec hitInfo;

int recordA(const char* path, int, int)
{
    probed.push_back(path);
    if (path == hit) {
        FileOpenInfo = hitInfo;
        return 1;
    }
    return 0;
}

// Converts and hands on to recordA, so a Unicode lookup fills the same log and can be held against
// the same expected list.
int recordW(const char16_t* path, int usePacks, int alternate)
{
    char a[FILE_PATH_A];
    CPwideToAnsi(path, a, sizeof a);
    return recordA(a, usePacks, alternate);
}

class Resolve : public FilesTest {
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        probed.clear();
        hit.clear();
        hitInfo = {0, 0};
    }
    // The hooks belong to the whole process. Left in place they would answer for
    // InfoBitsOfRealHits, which needs the real checks.
    void TearDown() override
    {
        TESTbackend().existsA = nullptr;
        TESTbackend().existsW = nullptr;
        FilesTest::TearDown();
    }
    void record()
    {
        TESTbackend().existsA = recordA;
        TESTbackend().existsW = recordW;
    }
};

// One probe of the bare name, six without a folder, six under the folder. The repeats are part of
// the expected order.
const std::vector<std::string> graphOrder = {
    "bg01",
    "bg01", "bg01", "bg01.FBX", "bg01.BMP", "bg01.PNG", "bg01.DDS",
    "bg01", "Graph\\bg01", "Graph\\bg01.FBX", "Graph\\bg01.BMP", "Graph\\bg01.PNG", "Graph\\bg01.DDS",
};

TEST_F(Resolve, CandidateOrderUnderAFolderKey)
{
    record();
    char out[FILE_PATH_A];
    // Starts nonzero so that the check for 0 below shows a miss writes it.
    uint32_t info = 99;
    EXPECT_EQ(0, FILEresolvePath(out, sizeof out, &info, "bg01", "Graph", RESOLVE_REQ_DEFAULT));
    EXPECT_EQ(graphOrder, probed);
    EXPECT_EQ(0u, info);
    EXPECT_EQ(dir + "\\Graph\\bg01.DDS", out) << "the last absolute candidate";

    // An own extension is kept by the rows without one and replaced by the others.
    probed.clear();
    // The key is matched without regard to case, and the folder is spelled as in the table:
    // "graph" gives "Graph\\". The name's own subfolder stays below it.
    FILEresolvePath(out, sizeof out, &info, "sub\\bg01.png", "graph", RESOLVE_REQ_DEFAULT);
    std::vector<std::string> expect = {
        "sub\\bg01.png",
        "sub\\bg01.png", "sub\\bg01.png", "sub\\bg01.FBX", "sub\\bg01.BMP", "sub\\bg01.PNG", "sub\\bg01.DDS",
        "sub\\bg01.png", "Graph\\sub\\bg01.png", "Graph\\sub\\bg01.FBX", "Graph\\sub\\bg01.BMP",
        "Graph\\sub\\bg01.PNG", "Graph\\sub\\bg01.DDS",
    };
    EXPECT_EQ(expect, probed);

    // Unicode mode walks the same candidates.
    probed.clear();
    sysUnicode = 1;
    FILEresolvePath(out, sizeof out, &info, "bg01", "GRAPH", RESOLVE_REQ_DEFAULT);
    sysUnicode = 0;
    EXPECT_EQ(graphOrder, probed);
}

TEST_F(Resolve, KeysAndTheirFolders)
{
    record();
    char out[FILE_PATH_A];
    uint32_t info;
    EXPECT_EQ(0, FILEresolvePath(out, sizeof out, &info, "x.dat", "NoSuchKey", RESOLVE_REQ_DEFAULT));
    EXPECT_EQ(std::vector<std::string>{"x.dat"}, probed);
    for (const char* key : {"BGM", "SE", "Voice", "Sound"}) {
        probed.clear();
        FILEresolvePath(out, sizeof out, &info, "v1", key, RESOLVE_REQ_DEFAULT);
        std::vector<std::string> expect = {"v1", "v1", "v1", "v1.WAV", "v1.OGG", "v1", "Sound\\v1", "Sound\\v1.WAV", "Sound\\v1.OGG"};
        EXPECT_EQ(expect, probed) << key;
    }
    probed.clear();
    FILEresolvePath(out, sizeof out, &info, "s", "ScrBin", RESOLVE_REQ_DEFAULT);
    // This key has no row without an extension, so after the first probe the bare name is not
    // tried again.
    std::vector<std::string> scr = {"s", "s.FBX", "s.GKX", "s.IPT", "ScrBin\\s.FBX", "ScrBin\\s.GKX", "ScrBin\\s.IPT"};
    EXPECT_EQ(scr, probed);
    // 45 keyed rows, then the empty row and the end.
    int rows = 0;
    while (ResourceFolderTable[rows].key && ResourceFolderTable[rows].key[0]) rows++;
    // The loop stops at the first null or empty key. A row added to the table has to be counted
    // here.
    EXPECT_EQ(45, rows);
    EXPECT_EQ(nullptr, ResourceFolderTable[rows + 1].key);
}

TEST_F(Resolve, WithoutThePackBitCandidatesAreAbsolute)
{
    record();
    char out[FILE_PATH_A];
    uint32_t info;
    hit = dir + "\\Graph\\bg01.PNG";
    // With no request bits the program folder is put before the name already when probing, so hit
    // must be absolute too.
    EXPECT_EQ(1, FILEresolvePath(out, sizeof out, &info, "bg01", "Graph", 0));
    EXPECT_EQ(dir + "\\bg01", probed[0]);
    EXPECT_EQ(hit, out);
    EXPECT_EQ((uint32_t)RESOLVE_BY_TABLE, info);
}

TEST_F(Resolve, AlternateFolderComesLast)
{
    record();
    strcpy(altFolderA, "/alt");
    char out[FILE_PATH_A];
    uint32_t info;
    hit = "/alt\\Graph\\bg01.PNG";
    EXPECT_EQ(1, FILEresolvePath(out, sizeof out, &info, "bg01", "Graph", RESOLVE_REQ_DEFAULT));
    std::vector<std::string> expect = graphOrder;
    expect.push_back("/alt\\bg01");
    // After the 13 usual probes the same walk starts again under the alternate folder. It ends at
    // the hit, so .DDS is not reached there.
    for (const char* e : {"", "", ".FBX", ".BMP", ".PNG", ".DDS"}) expect.push_back(std::string("/alt\\bg01") + e);
    for (const char* e : {"bg01", "Graph\\bg01", "Graph\\bg01.FBX", "Graph\\bg01.BMP", "Graph\\bg01.PNG"})
        expect.push_back(std::string("/alt\\") + e);
    EXPECT_EQ(expect, probed);
    // 0x1000000 marks the alternate folder and 0x10000 a hit through a table row. The next lookup
    // hits on the first alternate probe, before the table, and lacks the second bit.
    EXPECT_EQ(0x1010000u, info);
    probed.clear();
    hit = "/alt\\bg01";
    EXPECT_EQ(1, FILEresolvePath(out, sizeof out, &info, "bg01", "Graph", RESOLVE_REQ_DEFAULT));
    EXPECT_EQ(0x1000000u, info);
    // Not searched without the request bit.
    probed.clear();
    // hit still names a path in the alternate folder, so searching it would return 1.
    EXPECT_EQ(0, FILEresolvePath(out, sizeof out, &info, "bg01", "Graph", RESOLVE_REQ_PACKS));
    EXPECT_EQ(graphOrder, probed);
}

TEST_F(Resolve, DriveAndRootedNamesAreTestedAsTheyStand)
{
    record();
    char out[FILE_PATH_A];
    uint32_t info = 5;
    EXPECT_EQ(0, FILEresolvePath(out, sizeof out, &info, "C:\\x\\bg01", "Graph", RESOLVE_REQ_DEFAULT));
    EXPECT_EQ(std::vector<std::string>{"C:\\x\\bg01"}, probed);
    EXPECT_STREQ("C:\\x\\bg01", out);
    EXPECT_EQ(0u, info);
    probed.clear();
    hit = "\\x\\bg01.png";
    hitInfo = {1, 1};
    EXPECT_EQ(1, FILEresolvePath(out, sizeof out, &info, "\\x\\bg01.png", "Graph", RESOLVE_REQ_DEFAULT));
    // Only the two pack bits are set: a rooted name does not go through the table.
    EXPECT_EQ(0x300u, info);
    EXPECT_EQ(nullptr, (void*)0);
    EXPECT_EQ(0, FILEresolvePath(nullptr, 10, &info, "a", "Graph", RESOLVE_REQ_DEFAULT));
    EXPECT_EQ(0, FILEresolvePath(out, 0, &info, "a", "Graph", RESOLVE_REQ_DEFAULT));
    EXPECT_EQ(0, FILEresolvePath(out, sizeof out, &info, nullptr, "Graph", RESOLVE_REQ_DEFAULT));
}

// Through the real file layer: where the hit was found decides the bits.
TEST_F(Resolve, InfoBitsOfRealHits)
{
    put("src/bg02.png", "packed");
    pack("g.fpk --prefix 'Graph\\' --scramble '*' src");
    ASSERT_EQ(1, FPKopen("g.fpk", 0, 0));
    put("x.png", "loose");
    put("Graph/bg03.png", "loose in folder");
    char out[FILE_PATH_A];
    uint32_t info = 7;
    // "x" finds x.png, yet out says x.PNG: the path keeps the spelling of the probe, not of the
    // file. "bg02.bmp" finds a PNG because the rows replace the extension. 0x10300 is the table
    // bit plus both pack bits.
    struct Case { const char* name; int result; uint32_t info; const char* path; } cases[] = {
        {"x.png", 1, 0, "x.png"},
        {"x", 1, 0x10000, "x.PNG"},
        {"bg03", 1, 0x10000, "Graph\\bg03.PNG"},
        {"bg02", 1, 0x10300, "Graph\\bg02.PNG"},
        {"bg02.bmp", 1, 0x10300, "Graph\\bg02.PNG"},
        {"nothing", 0, 0, nullptr},
    };
    for (auto c : cases) {
        for (int mode : {0, 1}) {
            sysUnicode = mode;
            info = 7;
            EXPECT_EQ(c.result, FILEresolvePath(out, sizeof out, &info, c.name, "Graph", RESOLVE_REQ_DEFAULT)) << c.name;
            EXPECT_EQ(c.info, info) << c.name << " mode " << mode;
            if (c.path) {
                EXPECT_STREQ(c.path, out) << c.name;
            }
        }
    }
    sysUnicode = 0;
    // A short out buffer cuts the path and still reports the hit.
    char small[6];
    // Six bytes hold "Graph" and the terminator.
    EXPECT_EQ(1, FILEresolvePath(small, sizeof small, &info, "bg03", "Graph", RESOLVE_REQ_DEFAULT));
    EXPECT_STREQ("Graph", small);
    char16_t wout[FILE_PATH_W];
    // The size of the wide buffer is passed in bytes, not in characters.
    EXPECT_EQ(1, FILEresolvePathW(wout, sizeof wout, &info, u"bg02", "Graph", RESOLVE_REQ_DEFAULT));
    EXPECT_EQ(std::u16string(u"Graph\\bg02.PNG"), std::u16string(wout));
}

} // namespace
