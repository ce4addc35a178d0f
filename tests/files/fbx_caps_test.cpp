// A small FBX container may declare almost a thousand times its size. Each
// reader holds the declared size against its own cap before it decodes:
// the bomb costs no memory and is told, an honest file within the cap reads.
#include "lib/files_fixture.h"
#include "lib/process.h"
#include "base/fbx.h"
#include "script/compiler.h"
#include <sys/wait.h>
#include <unistd.h>
#include <fstream>

namespace {

// An honest stream that makes `declared` bytes 'A': one literal, then long
// copies of 2083 bytes from one back, four to a control byte (13 stream
// bytes for 8332 made), and one copy of what is left.
Bytes bombFbx(uint32_t declared)
{
    Bytes b = {'F', 'B', 'X', 0x01, 'd', 'a', 't', 0, 0, 0, 0, 0};
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(declared >> (8 * i)));
    std::vector<std::pair<int, Bytes>> ops = {{0, {'A'}}};
    auto copy = [&](uint32_t len) {
        const uint32_t x = len - 36;  // distance 1: the distance bits are 0
        ops.push_back({3, {uint8_t(0x40 | (x >> 5)), 0, uint8_t(x & 31)}});
    };
    uint32_t left = declared - 1;
    for (; left >= 2083 + 36 || left == 2083; left -= 2083) copy(2083);
    if (left >= 36) copy(left);
    else for (; left; left--) ops.push_back({0, {'A'}});
    for (size_t i = 0; i < ops.size(); i += 4) {
        uint8_t ctl = 0;
        Bytes args;
        for (size_t k = 0; k < 4; k++) {
            // Past the last operation: code 3 with 0x80, which does nothing.
            const auto& op = i + k < ops.size() ? ops[i + k] : std::pair<int, Bytes>{3, {0x80}};
            ctl |= uint8_t(op.first << (2 * k));
            args.insert(args.end(), op.second.begin(), op.second.end());
        }
        b.push_back(ctl);
        b.insert(b.end(), args.begin(), args.end());
    }
    return b;
}

class FbxCaps : public FilesTest {};

TEST_F(FbxCaps, TheBombIsHonestAndSmall)
{
    const Bytes b = bombFbx(600000001);
    EXPECT_LT(b.size(), 1u << 20);
    EXPECT_EQ(600000001u, FBXheaderSize(b.data(), uint32_t(b.size())));
    const Bytes small = bombFbx(10000);
    ASSERT_EQ(10000u, FBXprobe(small.data(), uint32_t(small.size())));
    Bytes out(10000);
    ASSERT_EQ(1, FBXdecode(out.data(), 10000, small.data(), uint32_t(small.size())));
    EXPECT_EQ(Bytes(10000, 'A'), out);
}

// The reader refuses from the header, before anything is decoded, and says
// how much was declared; at the cap itself a big honest file reads whole.
TEST_F(FbxCaps, ReaderRefusesPastTheCallersCapOnly)
{
    const uint32_t declared = 48u << 20;
    put("big.FBX", bombFbx(declared));
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    const long before = TESTpeakKb();
    uint32_t size = 0;
    EXPECT_EQ(nullptr, FILEreadAllocMax("big.FBX", 1, 0, 0, &size, 0, 0, declared - 1));
    EXPECT_EQ(FILE_ERR_CAPACITY, FileError);
    EXPECT_EQ(declared, size);
    EXPECT_LT(TESTpeakKb() - before, 8 * 1024);

    size = 0;
    void* data = FILEreadAllocMax("big.FBX", 1, 0, 0, &size, 0, 0, declared);
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(declared, size);
    const uint8_t* p = static_cast<const uint8_t*>(data);
    EXPECT_EQ(size_t(declared), size_t(std::count(p, p + size, 'A')));
    FILEfree(data);
    // A plain file is read at its own size whatever the cap.
    put("plain.dat", std::string(100, 'p'));
    data = FILEreadAllocMax("plain.dat", 1, 0, 0, &size, 0, 0, 10);
    ASSERT_NE(nullptr, data);
    EXPECT_EQ(100u, size);
    FILEfree(data);
}

// What a run of the runner cost and said.
struct BoundedRun {
    int status = -1;
    long peakKb = -1;
    std::string said;
};

// Runs the runner on game, with TMPDIR at tmp; the peak resident memory is
// the kernel's count for the runner itself (through the peak helper).
BoundedRun runGame(const std::string& game, const std::string& tmp, int frames)
{
    BoundedRun r;
    const std::string errFile = tmp + "/stderr.txt", peakFile = tmp + "/peak.txt";
    std::remove(peakFile.c_str());
    const pid_t pid = TESTspawn({TEST_PEAK_PROGRAM, peakFile, TEST_TOOLS_DIR "/runner", game, "--frames",
                                 std::to_string(frames), "--timeout", "120", "--msgbox", "1"},
                                {"TMPDIR=" + tmp}, "", errFile);
    if (pid < 0) return r;
    int st = 0;
    if (waitpid(pid, &st, 0) != pid) return r;
    r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    r.peakKb = TESTpeakKbOf(peakFile);
    r.said = TESTreadFile(errFile);
    return r;
}

void compileTo(const std::string& path, const std::string& src)
{
    ScriptCompileResult out;
    ASSERT_TRUE(SCRcompileSource(src.data(), src.size(), &out)) << src;
    ASSERT_TRUE(TESTwriteFile(path, std::string(reinterpret_cast<const char*>(out.image.data()), out.image.size())));
}

// Each reader of the game, met as a game meets it: the bomb (600 MB
// declared in under 1 MB) lies in a pack under the name the reader looks
// for. The run costs no more than a run without it, the game goes on, and
// one line names the file.
TEST_F(FbxCaps, EveryReaderRefusesTheBombBeforeDecodingIt)
{
    ASSERT_TRUE(TESTtoolsBuilt());
    const uint32_t declared = 600000001;
    put("bomb.bin", bombFbx(declared));
    const std::string loop = ":L\nWait 1\nJump \"L\"\n";
    struct Case {
        const char* what;
        const char* prefix;  // pack prefix of the entry
        const char* entry;
        const char* script;  // the system script's start
        const char* line;    // the refusal, after "sorano: "
    } cases[] = {
        {"cursor picture at start-up", "Graph\\", "cur.fbx", "", "picture \"Graph\\cur.fbx\" refused"},
        {"picture", "Graph\\", "bg.FBX", "LoadPic 3, \"bg\"\n", "picture \"Graph\\bg.FBX\" refused"},
        {"palette", "Graph\\", "warm.FBX", "PalLoad 4, \"warm.FBX\", 50\n", "palette \"Graph\\warm.FBX\" refused"},
        {"script", "ScrBin\\", "story.FBX", "ExtCall(\"story\", \"Story\")\n", "script \"ScrBin\\story.FBX\" refused"},
        {"page table", "ScrBin\\", "PageInfo.FBX", "IPageInit()\n", "page table \"ScrBin\\PageInfo.FBX\" refused"},
        {"register data", "Dat\\", "table.FBX", "RegLoad 100, 0, \"table\"\n", "data file \"Dat\\table.FBX\" refused"},
        {"text table", "Dat\\", "ten.FBX", "FreeDBCtrl 100, 4, 1, \"ten\", 77, \"%d%d\", 2, 4, 0\n",
         "text table \"Dat\\ten.FBX\" refused"},
        {"calendar plan", "Dat\\", "AS_PlanS.FBX", "EvtCtrl 0\n", "calendar plan \"Dat\\AS_PlanS.FBX\" refused"},
        {"movie in memory mode", "Movie\\", "clip.fbx", "MovieS 0, 0, \"clip.fbx\", -1, 0, 0, 64, 64, 65537, 0\n",
         "movie \"Movie\\clip.fbx\" refused"},
        {"movie in temporary-file mode", "Movie\\", "clip.fbx",
         "MovieS 0, 0, \"clip.fbx\", -1, 0, 0, 64, 64, 131073, 0\n", "movie \"Movie\\clip.fbx\" refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string game = at("game"), tmp = at("tmp");
        TESTremoveDir(game);
        TESTremoveDir(tmp);
        ASSERT_EQ(0, mkdir(tmp.c_str(), 0700));
        compileTo(game + "/ScrBin/_system.gkx", std::string(":Start\n") + c.script + loop);
        // The same game without the bomb: what the run costs anyway.
        const BoundedRun plain = runGame(game, tmp, 8);
        ASSERT_EQ(0x20, plain.status) << plain.said;
        // The count a child starts from is this process's peak: it must stay
        // well below what the bomb would cost for the bound to see it.
        ASSERT_LT(plain.peakKb, 400 * 1024);
        ASSERT_EQ(0, TESTpackTool(dir, std::string("create game/ZEV_AD1.fpk --prefix '") + c.prefix + "' '" + c.entry +
                                           "=bomb.bin'"));
        const BoundedRun r = runGame(game, tmp, 8);
        EXPECT_EQ(0x20, r.status) << r.said;
        EXPECT_LT(r.peakKb, plain.peakKb + 48 * 1024) << r.said;
        const std::string line = std::string("sorano: ") + c.line + ": it unpacks to 600000001 bytes, more than the ";
        EXPECT_NE(std::string::npos, r.said.find(line)) << r.said;
        // Told once, however often the game asks.
        EXPECT_EQ(r.said.find(line), r.said.rfind(line)) << r.said;
    }
}

} // namespace
