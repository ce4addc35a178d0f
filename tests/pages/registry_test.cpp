// The file registry: the attribute queries, the one name match of every
// lookup by path, and the page music that IMPlay and IMStop record.
#include <gtest/gtest.h>
#include <vector>
#include "base/picture.h"
#include "base/sound.h"
#include "base/dsl.h"
#include "base/stream.h"
#include "plat/audio.h"
#include "game/snapshot.h"
#include "game/sound.h"
#include "page_fixture.h"
#include "script/pagemode.h"

namespace {

class Registry : public PageScripts {};

// Four files: values 0-2 as listed, the rest 0.
const char kFiles[] =
    ":Start\n"
    "IFileSet(0, \"a.bmp\", 3, 1, 5, 0, 0, 0, 0, 0, \"first\", \"x\")\n"
    "IFileSet(1, \"b.bmp\", 3, 2, 6)\n"
    "IFileSet(2, \"c.bmp\", 4, 3, 7, 0, 0, 0, 0, 0, \"\", \"third text\")\n"
    "IFileSet(3, \"d.bmp\", 0, 4, 8)\n";

TEST_F(Registry, AttributeMaskCountsAndFindsAsItsBitsSay)
{
    run("main.gks", std::string(kFiles) + ":L\nWait 1\nJump \"L\"\n");
    ASSERT_EQ(FileRegistry.count, 4);
    const struct {
        uint32_t mask;
        std::vector<int32_t> values;
        int count, first;
    } cases[] = {
        {0, {}, 4, 0},
        {0x1, {3}, 2, 0},
        // Value 0 must both equal and differ from 3.
        {0x0101, {3}, 0, -1},
        {0x100, {3}, 2, 2},
        {0x10000, {3}, 3, 0},     // value 0 at least 3
        {0x20000, {0, 3}, 2, 2},  // value 1 at least 3
        {0x1000000, {1}, 2, 0},   // value 0 shares a bit with 1
        {0x2000000, {0, 4}, 1, 3},
        {0x1000000, {0}, 0, -1},  // no common bit with 0
        {0x10004, {3, 0, 6}, 1, 1},
    };
    for (const auto& k : cases) {
        int32_t v[8] = {};
        for (size_t i = 0; i < k.values.size(); i++) v[i] = k.values[i];
        EXPECT_EQ(PAGEcountFilesByAttr(k.mask, v), k.count) << std::hex << k.mask;
        EXPECT_EQ(PAGEfindFileByAttr(k.mask, v, 0), k.first) << std::hex << k.mask;
    }
}

TEST_F(Registry, QueryCommandsWriteOnlyInsideTheRegisterFile)
{
    for (int r = 4990; r < REG_COUNT; r++) RegisterFile[r] = -7;
    run("main.gks", std::string(kFiles) +
                        "IFileNum(100, 0x0101, 3)\n"
                        "IFileNum(101, 0x1, 3)\n"
                        "IFileNum(5000, 0)\n"
                        "IFileVal(4995, 1, 0)\n"
                        "IFileVal(110, 0, 0x1, 4)\n"
                        "IFileVal(120, 5, 0)\n"
                        ":L\nWait 1\nJump \"L\"\n");
    EXPECT_EQ(RegisterFile[100], 0);
    EXPECT_EQ(RegisterFile[101], 2);
    // The second file's eight values from 4,995 on: five fit.
    EXPECT_EQ(RegisterFile[4994], -7);
    const int32_t second[5] = {3, 2, 6, 0, 0};
    for (int i = 0; i < 5; i++) EXPECT_EQ(RegisterFile[4995 + i], second[i]) << i;
    EXPECT_EQ(RegisterFile[110], 4);
    EXPECT_EQ(RegisterFile[111], 3);
    EXPECT_EQ(RegisterFile[120], 0) << "no sixth file";

    for (int r = 4990; r < REG_COUNT; r++) RegisterFile[r] = -7;
    run("strings.gks", ":Start\n"
                       "IFileStr(200, 0, 1, 0x1, 4)\n"
                       "IFileStr(210, 0, 0, 0)\n"
                       "IFileStr(4997, 2, 1, 0)\n"
                       "IFileStr(4998, 0, 1, 0)\n"
                       "IFileStr(220, 0, 4, 0)\n"
                       ":L\nWait 1\nJump \"L\"\n");
    EXPECT_STREQ(reinterpret_cast<const char*>(&RegisterFile[200]), "third text");
    EXPECT_STREQ(reinterpret_cast<const char*>(&RegisterFile[210]), "first");
    // "third text" takes three registers, which would end past the last one.
    EXPECT_EQ(RegisterFile[4997], -7);
    // "x" and its end fit register 4,998, which still lies before the last.
    EXPECT_STREQ(reinterpret_cast<const char*>(&RegisterFile[4998]), "x");
    EXPECT_EQ(RegisterFile[4999], -7);
    EXPECT_EQ(RegisterFile[220], 0) << "text 4 does not exist";
}

TEST_F(Registry, FileSetCutsNamesAndTextsAndFreedEntriesKeepTheirValues)
{
    const std::string longName(40, 'n');
    // A double-byte character (0x82 0xA0) straddling byte 31 goes whole.
    std::string sjis(30, 'k');
    sjis += "\x82\xa0.gks";
    RegisterFile[1000] = 0;
    std::memcpy(&RegisterFile[1000], sjis.data(), sjis.size());
    run("main.gks", ":Start\n"
                    "IFileSet(7, \"" + longName + "\", 1, 2, 3, 4, 5, 6, 7, 8, \"t0\", \"t1\", \"t2\", \"t3\")\n"
                    "IFileSet(8, 1000)\n"
                    "IFileReset(7)\n"
                    "IFileSet(9, \"again.gks\", 11)\n"
                    ":L\nWait 1\nJump \"L\"\n");
    ASSERT_EQ(FileRegistry.count, 2);
    const FileRegEntry& again = FileRegistry.entry[0];
    EXPECT_STREQ(again.name, "again.gks");
    EXPECT_EQ(again.id, 10u);
    // The values and texts not given are those the freed entry kept.
    const int32_t values[8] = {11, 2, 3, 4, 5, 6, 7, 8};
    for (int k = 0; k < 8; k++) EXPECT_EQ(again.values[k], values[k]) << k;
    EXPECT_STREQ(again.texts[3], "t3");
    EXPECT_EQ(std::string(FileRegistry.entry[1].name), std::string(30, 'k'));
}

TEST_F(Registry, TheFirstOfTwoEqualNamesWins)
{
    run("main.gks", ":Start\nIFileSet(1, \"Sound\\\\m.ogg\")\nIFileSet(2, \"Sound\\\\m.ogg\")\n:L\nWait 1\nJump \"L\"\n");
    EXPECT_EQ(PAGEregistryLookup("Sound\\m.WAV"), 2u);
    EXPECT_STREQ(PAGEfileName(3), "Sound\\m.ogg");
}

TEST_F(Registry, NameMatchComparesTheWholeNameUpToTheDot)
{
    const struct {
        const char* registered;
        const char* path;
        int match;
    } cases[] = {
        {"bgm010.ogg", "bgm01.ogg", 0},
        {"bgm01.ogg", "bgm010.ogg", 0},
        {"bgm01.ogg", "BGM01.WAV", 1},
        {"bgm01", "bgm01.ogg", 1},
        {"bgm01.ogg", "bgm01", 1},
        // A bare name stands for the file in any folder, a folder name only for its own.
        {"bgm01.ogg", "Sound\\bgm01.ogg", 1},
        {"bgm01.ogg", "Sound\\bgm010.ogg", 0},
        {"Sound\\bgm01.ogg", "bgm01.ogg", 0},
        {"Sound\\bgm01.ogg", "Music\\bgm01.ogg", 0},
        {"Sound\\BGM01.ogg", "sound/bgm01.WAV", 1},
        {"Sound/bgm01.ogg", "Sound\\bgm01.WAV", 1},
        {"ev.v1.bmp", "ev.v1.png", 1},
        {"ev.bmp", "ev.v1.png", 0},
        {"", "bgm01.ogg", 0},
    };
    for (const auto& k : cases)
        EXPECT_EQ(PAGEregistryNameMatches(k.registered, k.path), k.match) << k.registered << " / " << k.path;

    // An earlier longer name no longer shadows the file asked for, through
    // every lookup: the registry's, the picture loaders' seam and the music's.
    registerFile("bgm010.ogg", 0);
    registerFile("bgm01.ogg", 1);
    ASSERT_NE(DXGLregistryLookup, nullptr);
    for (const char* path : {"bgm01.ogg", "Sound\\bgm01.WAV", "Sound/BGM01.ogg"}) {
        EXPECT_EQ(PAGEregistryLookup(path), 2u) << path;
        EXPECT_EQ(DXGLregistryLookup(path), 2u) << path;
        EXPECT_EQ(SNDregistryNameMatches("bgm01.ogg", path), 1) << path;
    }
    EXPECT_EQ(PAGEregistryLookup("Sound\\bgm010.ogg"), 1u);
}

// The page music on a channel layer mixed by hand.
class PageMusic : public Registry {
protected:
    void SetUp() override
    {
        Registry::SetUp();
        AUDsetManual(1);
        ASSERT_EQ(1, DSLcreate(reinterpret_cast<WinHandle>(0x10), 0x800));
        ASSERT_EQ(1, STRMinit());
    }
    void TearDown() override
    {
        STRMrelease();
        DSLrelease();
        AUDsetManual(0);
        Registry::TearDown();
    }
    void put(const std::string& rel, const std::string& data) { ASSERT_TRUE(TESTwriteFile(dir + "/" + rel, data)); }
    static std::string wav()
    {
        std::string b = "RIFF";
        auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; i++) b.push_back(char(v >> (8 * i))); };
        auto u16 = [&](uint32_t v) { for (int i = 0; i < 2; i++) b.push_back(char(v >> (8 * i))); };
        const int frames = 4000;
        u32(36 + frames * 4);
        b += "WAVEfmt ";
        u32(16), u16(1), u16(2), u32(44100), u32(44100 * 4), u16(4), u16(16);
        b += "data";
        u32(frames * 4);
        for (int i = 0; i < frames * 2; i++) u16(1000);
        return b;
    }
    static bool playing(int ch)
    {
        uint32_t f = 0;
        return DSLgetStatus(ch, &f) && (f & DSL_PLAYING);
    }
};

TEST_F(PageMusic, IMPlayRecordsWithoutPlayingAndIMStopLeavesTheMusicPlaying)
{
    put("Sound/bgm01.WAV", wav());
    put("Sound/bgm02.WAV", wav());
    run("main.gks", ":Start\n"
                    "IFileSet(4, \"bgm02.ogg\")\n"
                    "MPlay(6, \"bgm01\", -1, -1, 100, 100)\n"
                    "IMPlay(6, \"bgm02\", 10, 20, 30, 40)\n"
                    "Wait 1\n"
                    "IMStop(0)\n"
                    "Wait 1\n"
                    "IPageStart(3)\n"
                    ":L\nWait 1\nJump \"L\"\n");
    EXPECT_TRUE(playing(6));
    EXPECT_STREQ(BgmState.path, "Sound\\bgm02.WAV");
    EXPECT_EQ(BgmState.kind, SND_KIND_BUFFER);
    // The bare registered name finds the file the sound search resolved.
    EXPECT_EQ(pageBgm.registryId, 5u);
    EXPECT_EQ(pageBgm.param.loopEnd, 20);
    EXPECT_EQ(pageBgm.param.volumeRight, 40);
    SCRrunFrame();
    EXPECT_EQ(pageBgm.registryId, 0u);
    EXPECT_STREQ(BgmState.path, "Sound\\bgm02.WAV");
    SCRrunFrame();
    EXPECT_TRUE(playing(6));
    ASSERT_EQ(snapshotTaken, 1);
    for (int w = 0; w < 7; w++) EXPECT_EQ(curPageSnapshot[SNAP_BGM + w], 0u) << w;
}

TEST_F(PageMusic, RecordingFollowsTheLoadersStepsForMidiAndDa)
{
    put("Sound/m.MID", "MThd");
    put("Sound/d.DA", "x");
    registerFile("m.mid", 1);
    bgmFormatLevel = 2;
    // A MIDI file steps on to DA and then to none, as the loader records it.
    EXPECT_EQ(SNDplayPageBgm("m", 3, 0, 0, 50, 50), SND_KIND_NONE);
    EXPECT_STREQ(BgmState.path, "Sound\\m.");
    EXPECT_EQ(SNDstopPageBgm(), 0);
    const PcmChannelState viaPage = BgmState;
    SNDresetChannels();
    bgmFormatLevel = 2;
    SNDloadPlayBgm("m", 3, 0, 0, 50, 50);
    EXPECT_STREQ(BgmState.path, viaPage.path);
    EXPECT_EQ(BgmState.kind, viaPage.kind);

    // A DA path already recorded with its kind stays as it is.
    bgmFormatLevel = 1;
    std::strcpy(BgmState.path, "Sound\\d.DA");
    BgmState.kind = SND_KIND_DA;
    EXPECT_EQ(SNDplayPageBgm("d.DA", 3, 0, 0, 50, 50), SND_KIND_DA);
    EXPECT_STREQ(BgmState.path, "Sound\\d.DA");
    EXPECT_EQ(SNDstopPageBgm(), SND_KIND_DA);
    // Nothing found, or no name: nothing recorded.
    EXPECT_EQ(SNDplayPageBgm("absent", 3, 0, 0, 50, 50), 0);
    EXPECT_EQ(SNDplayPageBgm(nullptr, 3, 0, 0, 50, 50), 0);
    EXPECT_STREQ(BgmState.path, "Sound\\d.DA");
}

}  // namespace
