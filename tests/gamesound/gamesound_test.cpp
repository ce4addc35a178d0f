// The sound and voice commands over the channel layer: the file search,
// loaders and stops, the music, volumes and masters, format levels, the
// voice table and the character name table.
#include <gtest/gtest.h>
#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>
#include "base/app.h"
#include "base/picture.h"
#include "base/sound.h"
#include "game/charname.h"
#include "game/filereg.h"
#include "game/sound.h"
#include "game/voice.h"
#include "lib/handler_call.h"
#include "lib/sounddata.h"
#include "lib/testlib.h"
#include "script/math.h"
#include "script/pagemode.h"
#include "text/msgcfg.h"
#include "text/msgwin.h"
#include "text/reset.h"

namespace {

using Bytes = std::vector<uint8_t>;

void put16(Bytes& b, uint16_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
void put32(Bytes& b, uint32_t v)
{
    for (int i = 0; i < 4; i++) b.push_back(uint8_t(v >> (8 * i)));
}

// A 16-bit stereo 44.1 kHz WAV of frames frames of a constant level.
Bytes wav(int frames = 4000)
{
    Bytes b;
    for (char ch : std::string("RIFF")) b.push_back(uint8_t(ch));
    put32(b, uint32_t(36 + frames * 4));
    for (char ch : std::string("WAVEfmt ")) b.push_back(uint8_t(ch));
    put32(b, 16);
    put16(b, 1);
    put16(b, 2);
    put32(b, 44100);
    put32(b, 44100 * 4);
    put16(b, 4);
    put16(b, 16);
    for (char ch : std::string("data")) b.push_back(uint8_t(ch));
    put32(b, uint32_t(frames * 4));
    for (int i = 0; i < frames * 2; i++) put16(b, 1000);
    return b;
}

Bytes ogg()
{
    std::vector<int16_t> s(2000 * 2);
    for (size_t i = 0; i < s.size(); i++) s[i] = int16_t((i % 50) * 100);
    return TESTencodeOgg(s, 2, 44100);
}

// Channel layer in manual mixing, a program folder of its own, and every
// sound record, master and register at its start.
class GameSoundTest : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override
    {
        dir = TESTmakeTempDir("gamesound");
        ASSERT_FALSE(dir.empty());
        TESTuseProgramFolder(dir);
        AUDsetManual(1);
        ASSERT_EQ(1, DSLcreate(reinterpret_cast<WinHandle>(0x10), 0x800));
        ASSERT_EQ(1, STRMinit());
        clearState();
    }
    void TearDown() override
    {
        STRMrelease();
        DSLrelease();
        AUDsetManual(0);
        clearState();
        TESTremoveDir(dir);
    }
    static void clearState()
    {
        SNDresetChannels();
        SNDresetVoices();
        GAMEresetCharNames();
        TEXTreset();
        SNDseMaster[0] = SNDseMaster[1] = 100;
        SNDbgmMaster[0] = SNDbgmMaster[1] = 100;
        DXGLregistryLookup = nullptr;
        PageModeWord = 0;
        std::memset(RegisterFile, 0, sizeof RegisterFile);
    }

    void put(const std::string& rel, const Bytes& data)
    {
        ASSERT_TRUE(TESTwriteFile(dir + "/" + rel, std::string(data.begin(), data.end())));
    }
    // A text argument: the text in the registers from reg on.
    static int32_t text(int32_t reg, const std::string& s)
    {
        std::memset(&RegisterFile[reg], 0, (s.size() / 4 + 1) * 4);
        std::memcpy(&RegisterFile[reg], s.data(), s.size());
        return reg;
    }
    static bool playing(int ch)
    {
        uint32_t f = 0;
        return DSLgetStatus(ch, &f) && (f & DSL_PLAYING);
    }
    static int volume(int ch) { return AUDgetVolume(DSLChannels[ch].buffer); }
    static void mix(int frames)
    {
        std::vector<int16_t> out(size_t(frames) * 2);
        AUDmix(out.data(), frames);
    }
    // A WAV sound effect played on channel ch at its own volume v.
    void playWav(const char* name, int ch, int v = 100)
    {
        put(std::string("Sound/") + name + ".WAV", wav());
        ASSERT_EQ(SND_KIND_BUFFER, SNDloadPlayPcm(name, ch, -1, -1, v, v)) << name;
        ASSERT_TRUE(playing(ch));
    }
};

// The search: folder first, explicit extensions, the level's extensions,
// and a name's class deciding the level.
TEST_F(GameSoundTest, SearchFindsByFolderExtensionAndLevel)
{
    struct Case {
        const char* what;
        std::vector<const char*> files;
        const char* name;
        int32_t voiceLevel, seLevel;
        int kind;
        const char* path;  // null: nothing recorded
    };
    const Case cases[] = {
        {"folder before own name", {"Sound/SEa.WAV", "SEa.WAV"}, "SEa", 4, 4, 3, "Sound\\SEa.WAV"},
        {"own name when the folder lacks it", {"SEb.WAV"}, "SEb", 4, 4, 3, "SEb.WAV"},
        {"explicit extension", {"Sound/c.WAV", "Sound/c.ogg"}, "c.WAV", 4, 4, 3, "Sound\\c.WAV"},
        {"missing explicit extension searched", {"Sound/d.WAV"}, "d.ogg", 4, 4, 3, "Sound\\d.WAV"},
        {"ogg first, decoded whole", {"Sound/e.ogg", "Sound/e.WAV"}, "e", 4, 4, 3, "Sound\\e.ogg"},
        {"level 3 skips ogg", {"Sound/f.ogg", "Sound/f.WAV"}, "f", 3, 4, 3, "Sound\\f.WAV"},
        {"level 3 records an explicit ogg unplayed", {"Sound/g.ogg"}, "g.ogg", 3, 4, 4, "Sound\\g.ogg"},
        {"level 0 allows every extension, plays none", {"Sound/h.ogg"}, "h", 0, 4, 4, "Sound\\h.ogg"},
        {"level 1 finds none of ogg, WAV, MID", {"Sound/i.WAV"}, "i", 1, 4, 0, nullptr},
        {"MID never plays", {"Sound/j.MID"}, "j", 4, 4, 0, "Sound\\j."},
        {"DA only when named", {"Sound/k.DA"}, "k.DA", 4, 4, 0, "Sound\\k."},
        {"other extensions refused", {"Sound/l.txt"}, "l.txt", 4, 4, 0, nullptr},
        {"a folder's SE name is SE class", {"voice/SEbell.ogg", "voice/SEbell.WAV"}, "voice\\SEbell", 4, 3, 3,
            "voice\\SEbell.WAV"},
        {"a voice at the voice level", {"voice/bell.ogg", "voice/bell.WAV"}, "voice\\bell", 3, 4, 3,
            "voice\\bell.WAV"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        SNDresetChannels();
        for (const char* f : k.files) put(f, std::string(f).find(".ogg") != std::string::npos ? ogg() : wav());
        voiceFormatLevel = k.voiceLevel;
        seFormatLevel = k.seLevel;
        EXPECT_EQ(k.kind, SNDloadPlayPcm(k.name, 4, -1, -1, 100, 100));
        EXPECT_STREQ(k.path ? k.path : "", SNDchannelPath(4));
        EXPECT_EQ(k.kind == 3, playing(4));
        SNDstopPcm(4);
        TESTremoveDir(dir);
        dir = TESTmakeTempDir("gamesound");
        TESTuseProgramFolder(dir);
    }
}

TEST_F(GameSoundTest, SoundClassIsTheFileNamePart)
{
    const std::pair<const char*, int> cases[] = {
        {"SEbell", 1}, {"sebell", 1}, {"voice\\SEbell", 1}, {"a:SEx", 1}, {"bell", 0}, {"SE\\bell", 0}, {"", 0},
    };
    for (auto& [name, se] : cases) EXPECT_EQ(se, SNDisSeName(name)) << name;
}

// A path that does not fit is not found: cut, it would name another file.
TEST_F(GameSoundTest, OverlongFolderPathIsNotFound)
{
    const std::string x250(250, 'x');
    put("Sound/" + x250 + ".WAV", wav());
    EXPECT_EQ(0, SNDloadPcm((x250 + ".WAVE").c_str(), 2));
    EXPECT_STREQ("", SNDchannelPath(2));
    const std::string x248(248, 'y');
    put("Sound/" + x248 + ".WAV", wav());
    EXPECT_EQ(SND_KIND_BUFFER, SNDloadPcm(x248.c_str(), 2));
    EXPECT_EQ("Sound\\" + x248 + ".WAV", std::string(SNDchannelPath(2)));
}

TEST_F(GameSoundTest, MissingFileLeavesTheChannelPlaying)
{
    playWav("SEon", 3);
    TESTcallHandler(SNDcmdPcmPlay, {3, text(1000, "SEgone"), -1, -1, 100, 100});
    EXPECT_TRUE(playing(3));
    EXPECT_STREQ("Sound\\SEon.WAV", SNDchannelPath(3));
    TESTcallHandler(SNDcmdPcmLoad, {3, text(1000, "nothing")});
    EXPECT_TRUE(playing(3));
}

// -1 stops every channel, -3 every one but channel 1; the music's channel
// stops through the music.
TEST_F(GameSoundTest, PcmStopAllAndAllButOne)
{
    for (int32_t n : {-1, -3}) {
        SCOPED_TRACE(n);
        playWav("SE0", 0);
        playWav("SE1", 1);
        playWav("SE2", 2);
        put("Sound/bgm.WAV", wav());
        ASSERT_EQ(SND_KIND_BUFFER, SNDloadPlayBgm("bgm", 5, -1, -1, 100, 100));
        TESTcallHandler(SNDcmdPcmStop, {n});
        EXPECT_FALSE(playing(0));
        EXPECT_EQ(n == -3, playing(1));
        EXPECT_FALSE(playing(2));
        EXPECT_FALSE(playing(5));
        EXPECT_STREQ("", BgmState.path);
        EXPECT_EQ(0, BgmState.kind);
        EXPECT_STREQ(n == -3 ? "Sound\\SE1.WAV" : "", SNDchannelPath(1));
        EXPECT_EQ(0, SNDchannelKind(0));
    }
    playWav("SE6", 6);
    TESTcallHandler(SNDcmdPcmStop, {6});
    EXPECT_FALSE(playing(6));
}

TEST_F(GameSoundTest, MPlayOfThePlayingMusicDoesNotRestartIt)
{
    put("Sound/bgm01.WAV", wav(8000));
    put("Sound/bgm02.WAV", wav(8000));
    TESTcallHandler(SNDcmdMPlay, {10, text(1000, "bgm01"), -1, -1, 100, 100});
    ASSERT_TRUE(playing(10));
    mix(1000);
    const int32_t pos = DSLgetPlayPos(10);
    ASSERT_GT(pos, 0);
    TESTcallHandler(SNDcmdMPlay, {10, text(1000, "BGM01"), -1, -1, 100, 100});
    EXPECT_EQ(pos, DSLgetPlayPos(10));
    TESTcallHandler(SNDcmdMPlay, {10, text(1000, "bgm02"), -1, -1, 100, 100});
    EXPECT_EQ(0, DSLgetPlayPos(10));
    EXPECT_STREQ("Sound\\bgm02.WAV", BgmState.path);
    // MStop's channel is not used: the music stops on its own channel.
    TESTcallHandler(SNDcmdMStop, {3});
    EXPECT_FALSE(playing(10));
    EXPECT_EQ(0, BgmState.kind);
}

TEST_F(GameSoundTest, VolumeLevelsAndMasterArithmetic)
{
    const std::pair<int32_t, int32_t> levels[] = {{0, 0}, {1, 33}, {10, 66}, {25, 80}, {50, 90}, {75, 95},
        {100, 100}};
    for (auto [level, master] : levels) {
        int32_t m = -1;
        EXPECT_EQ(1, SNDmasterFromLevel(level, &m));
        EXPECT_EQ(master, m) << level;
    }
    EXPECT_EQ(-1000, VolumeTable[50]);
    int32_t m = 7;
    EXPECT_EQ(0, SNDmasterFromLevel(101, &m));
    EXPECT_EQ(0, SNDmasterFromLevel(-1, &m));
    EXPECT_EQ(7, m);

    TESTcallHandler(SNDcmdSeMVol, {90, 90});
    playWav("SEx", 2, 50);
    EXPECT_EQ(45 * 100 - 10000, volume(2));
    // Uneven pair: the louder side's volume, the pan toward it.
    TESTcallHandler(SNDcmdPcmVol, {2, 20, 60, 0});
    EXPECT_EQ(54 * 100 - 10000, volume(2));
    EXPECT_EQ((54 - 18) * 100, AUDgetPan(DSLChannels[2].buffer));
    // Flags 1: percentages of the stored pair; bit 31 stores the result.
    TESTcallHandler(SNDcmdPcmVol, {2, 100, 100, int32_t(0x80000001u)});
    EXPECT_EQ(45 * 100 - 10000, volume(2));
    TESTcallHandler(SNDcmdPcmVol, {2, 40, 60, int32_t(0x80000000u)});
    TESTcallHandler(SNDcmdPcmVol, {2, 50, 50, 1});
    EXPECT_EQ(27 * 100 - 10000, volume(2));
}

// SE masters reach the playing SE-class channels only.
TEST_F(GameSoundTest, SeMasterLeavesVoicesAndMusicAlone)
{
    playWav("SEa", 2);
    playWav("bell", 3);
    put("Sound/SEbgm.WAV", wav());
    ASSERT_EQ(SND_KIND_BUFFER, SNDloadPlayBgm("SEbgm", 4, -1, -1, 100, 100));
    // The music shares the channel table only by number: record it there too.
    ASSERT_EQ(SND_KIND_BUFFER, SNDloadPcm("SEbgm", 4));
    ASSERT_EQ(SND_KIND_BUFFER, SNDloadPlayBgm("SEbgm", 4, -1, -1, 100, 100));
    TESTcallHandler(SNDcmdSeMVol, {50, 50});
    EXPECT_EQ(50 * 100 - 10000, volume(2));
    EXPECT_EQ(0, volume(3));
    TESTcallHandler(SNDcmdVoiceMVol, {80, 80});
    EXPECT_EQ(50 * 100 - 10000, volume(2));
    EXPECT_EQ(80 * 100 - 10000, volume(3));
    TESTcallHandler(SNDcmdBgmMVol, {30, 30});
    EXPECT_EQ(30 * 100 - 10000, volume(4));
    EXPECT_EQ(30, SNDbgmMaster[0]);
}

// Config 0 reads the levels; 2 restarts both the looping SE and the music;
// 3 changes the music level without a restart.
TEST_F(GameSoundTest, ConfigReadsAndRestarts)
{
    TESTcallHandler(SNDcmdConfig, {0, 0, 300, 301, 302});
    EXPECT_EQ(4, RegisterFile[300]);
    EXPECT_EQ(4, RegisterFile[301]);
    EXPECT_EQ(4, RegisterFile[302]);

    put("Sound/bgm.WAV", wav(8000));
    put("Sound/SEloop.WAV", wav(8000));
    ASSERT_EQ(SND_KIND_BUFFER, SNDloadPlayBgm("bgm", 10, -1, -1, 100, 100));
    text(40, "SEloop");
    RegisterFile[45] = 12;
    RegisterFile[46] = RegisterFile[47] = -1;
    RegisterFile[48] = RegisterFile[49] = 100;
    mix(1000);
    ASSERT_GT(DSLgetPlayPos(10), 0);

    // Unchanged levels: what 1 restarts nothing, what 2 both.
    TESTcallHandler(SNDcmdConfig, {1, 0, 300, 301, 302});
    EXPECT_GT(DSLgetPlayPos(10), 0);
    EXPECT_FALSE(playing(12));
    TESTcallHandler(SNDcmdConfig, {2, 0, 300, 301, 302});
    EXPECT_EQ(0, DSLgetPlayPos(10));
    EXPECT_TRUE(playing(10));
    EXPECT_TRUE(playing(12));
    EXPECT_STREQ("Sound\\SEloop.WAV", SNDchannelPath(12));

    mix(1000);
    RegisterFile[302] = 3;
    TESTcallHandler(SNDcmdConfig, {3, 0, 300, 301, 302});
    EXPECT_EQ(3, bgmFormatLevel);
    EXPECT_GT(DSLgetPlayPos(10), 0);
    // A changed music level otherwise restarts it at the new level.
    RegisterFile[302] = 4;
    TESTcallHandler(SNDcmdConfig, {1, 0, 300, 301, 302});
    EXPECT_EQ(0, DSLgetPlayPos(10));
    EXPECT_TRUE(playing(10));
    EXPECT_EQ(SND_KIND_BUFFER, BgmState.kind);
}

// The SE name in registers 40-44 keeps at most 19 bytes.
TEST_F(GameSoundTest, LoopSeNameIsCutAt19Bytes)
{
    RegisterFile[300] = RegisterFile[301] = RegisterFile[302] = 4;
    std::memset(&RegisterFile[40], 'A', 20);
    std::memset(&RegisterFile[45], 0xFF, 4);  // a bad channel must not be used
    put("Sound/" + std::string(19, 'A') + ".WAV", wav());
    TESTcallHandler(SNDcmdConfig, {2, 0, 300, 301, 302});
    for (int ch = 0; ch < DSL_CHANNELS; ch++) EXPECT_STREQ("", SNDchannelPath(ch));
    RegisterFile[45] = 9;
    std::memset(&RegisterFile[46], 0xFF, 8);
    RegisterFile[48] = RegisterFile[49] = 100;
    TESTcallHandler(SNDcmdConfig, {2, 0, 300, 301, 302});
    EXPECT_EQ("Sound\\" + std::string(19, 'A') + ".WAV", std::string(SNDchannelPath(9)));
}

// A restart at a kind never filled takes channel 0 and volume 0.
TEST_F(GameSoundTest, MusicRestartAtAnEmptyKindUsesChannelZero)
{
    put("Sound/m.ogg", ogg());
    put("Sound/m.WAV", wav());
    bgmFormatLevel = 2;
    // Recorded at kind 4 without playing: the level does not allow it.
    ASSERT_EQ(SND_KIND_STREAM, SNDloadPlayBgm("m.ogg", 10, -1, -1, 100, 100));
    EXPECT_STREQ("Sound\\m.ogg", BgmState.path);
    RegisterFile[300] = RegisterFile[301] = 4;
    RegisterFile[302] = 3;
    TESTcallHandler(SNDcmdConfig, {1, 0, 300, 301, 302});
    EXPECT_TRUE(playing(0));
    EXPECT_FALSE(playing(10));
    EXPECT_EQ(0, volume(0) + 10000);
    EXPECT_STREQ("Sound\\m.WAV", BgmState.path);
    EXPECT_EQ(SND_KIND_STREAM, BgmState.kind);
}

TEST_F(GameSoundTest, MusicRegistryMatchesWholeNamesOnly)
{
    const std::tuple<const char*, const char*, int> names[] = {
        {"bgm01.ogg", "bgm01.ogg", 1},
        {"BGM01.WAV", "bgm01.ogg", 1},
        {"bgm01", "bgm01.ogg", 1},
        {"bgm010.ogg", "bgm01.ogg", 0},
        {"bgm0", "bgm01.ogg", 0},
        {"", "bgm01.ogg", 0},
        {"Sound\\bgm01.WAV", "Sound\\bgm01.WAV", 1},
    };
    for (auto& [reg, path, m] : names) EXPECT_EQ(m, SNDregistryNameMatches(reg, path)) << reg << " " << path;

    put("Sound/bgm01.WAV", wav());
    ASSERT_EQ(SND_KIND_BUFFER, SNDloadPlayBgm("bgm01", 6, -1, -1, 70, 80));
    EXPECT_EQ(0u, pageBgm.registryId);  // no registry yet
    DXGLregistryLookup = [](const char* path) -> uint32_t {
        static const std::pair<const char*, uint32_t> registry[] = {{"Sound\\bgm010.WAV", 7}, {"Sound\\bgm01.WAV", 9}};
        for (auto& [name, id] : registry)
            if (SNDregistryNameMatches(name, path)) return id;
        return 0;
    };
    SNDstopBgm(0);
    ASSERT_EQ(SND_KIND_BUFFER, SNDloadPlayBgm("bgm01", 6, -1, -1, 70, 80));
    EXPECT_EQ(9u, pageBgm.registryId);
    EXPECT_EQ(SND_KIND_BUFFER, pageBgm.kind);
    EXPECT_EQ(6, pageBgm.param.channel);
    EXPECT_EQ(70, pageBgm.param.volumeLeft);
    EXPECT_EQ(80, pageBgm.param.volumeRight);
    TESTcallHandler(SNDcmdMVol, {6, 40, 50, int32_t(0x80000000u)});
    EXPECT_EQ(40, pageBgm.param.volumeLeft);
    TESTcallHandler(SNDcmdMStop, {0});
    const PageBgmRec zero{};
    EXPECT_EQ(0, std::memcmp(&zero, &pageBgm, sizeof zero));
}

// Music loaded once and played again, after MStop or straight over itself:
// the stream starts again from the music's start, and its position never
// runs past the music's length (the spent stream's ring is no music).
TEST_F(GameSoundTest, LoadedMusicPlayedAgainStreamsFromItsStart)
{
    const int frames = 22050;
    std::vector<int16_t> s(size_t(frames) * 2);
    for (size_t i = 0; i < s.size(); i++) s[i] = int16_t(((i / 2) % 100) * 200 - 10000);
    const Bytes music = TESTencodeOgg(s, 2, 44100);
    std::vector<int16_t> plain;
    ASSERT_GT(TESTdecodeOgg(music, &plain), 0);
    ASSERT_EQ(size_t(frames) * 2, plain.size());
    put("Sound/m.ogg", music);
    for (bool stopFirst : {true, false}) {
        SCOPED_TRACE(stopFirst ? "after MStop" : "over itself");
        TESTcallHandler(SNDcmdMLoad, {10, text(1000, "m")});
        TESTcallHandler(SNDcmdMLPlay, {10, text(1000, "m"), -1, -1, 100, 100});
        ASSERT_EQ(SND_KIND_STREAM, BgmState.kind);
        mix(20000);
        if (stopFirst) {
            TESTcallHandler(SNDcmdMStop, {10});
            EXPECT_EQ(SND_KIND_NONE, BgmState.kind);
        }
        TESTcallHandler(SNDcmdMLPlay, {10, text(1000, "m"), 0, -1, 100, 100});
        EXPECT_EQ(SND_KIND_STREAM, BgmState.kind);
        EXPECT_STREQ("Sound\\m.ogg", BgmState.path);
        // The first segment is in the ring once the play returns.
        std::vector<int16_t> out(16384 * 2);
        AUDmix(out.data(), 16384);
        EXPECT_TRUE(std::equal(out.begin(), out.end(), plain.begin()));
        for (int step = 0; step < 8; step++) {
            RegisterFile[200] = -7;
            TESTcallHandler(SNDcmdMGetPos, {10, 200});
            EXPECT_GE(RegisterFile[200], 0) << step;
            EXPECT_LT(RegisterFile[200], frames) << step;
            mix(5000);
        }
        TESTcallHandler(SNDcmdMStop, {10});
    }
}

// Waits until pred holds; the bound only keeps a broken run from hanging.
bool waitUntil(const std::function<bool()>& pred)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// Channel 10's MGetPos comes to want once the poller has seen the mix (left
// in register 200).
bool musicPositionReaches(int32_t want)
{
    return waitUntil([&] {
        RegisterFile[200] = -7;
        TESTcallHandler(SNDcmdMGetPos, {10, 200});
        return RegisterFile[200] == want;
    });
}

// Music of every channel count from 1 to 8 through MPlay with loop points
// (a 5.1 track among them, whose 12-byte frame does not divide 64 KB): what
// the mixer plays is what the same file gives played whole as a sound, up
// to the loop end and then round the loop, and MGetPos follows it round.
TEST_F(GameSoundTest, MusicOfEveryChannelCountPlaysAndLoops)
{
    const int frames = 30000, ls = 5000, le = 25000;
    for (int channels = 1; channels <= 8; channels++) {
        SCOPED_TRACE(channels);
        char name[8];
        std::snprintf(name, sizeof name, "m%d", channels);
        put(std::string("Sound/") + name + ".ogg", TESTencodeOgg(TESTchannelTones(frames, channels), channels, 44100));
        // The file played whole on channel 5: the output each frame should give.
        ASSERT_EQ(SND_KIND_BUFFER, SNDloadPlayPcm(name, 5, -1, -1, 100, 100));
        std::vector<int16_t> whole(size_t(frames) * 2);
        AUDmix(whole.data(), frames);
        SNDstopPcm(5);
        int peak = 0;
        for (int16_t v : whole) peak = std::max(peak, std::abs(int(v)));
        ASSERT_GT(peak, 2000);

        TESTcallHandler(SNDcmdMPlay, {10, text(1000, name), ls, le, 100, 100});
        ASSERT_EQ(SND_KIND_STREAM, BgmState.kind);
        const StreamBuffer* ring = StreamChannels[10].buffer;
        ASSERT_NE(nullptr, ring);
        const DSLChannelRec& c = DSLChannels[10];
        ASSERT_EQ(2u * channels, c.format.blockAlign);
        const int segFrames = int(c.dataBytes / STRM_SEGMENTS / c.format.blockAlign);
        ASSERT_EQ(65536 / (2 * channels), segFrames);
        auto source = [&](int64_t f) { return f < le ? f : ls + (f - le) % (le - ls); };
        // Past the loop end and twice round the loop, in steps shorter than
        // a segment, the loop and what follows it (the position counts one
        // step at a time), each once the producer has the ring full from
        // the segment the step starts in.
        const int step = 4096;
        int64_t played = 0;
        while (played < le + 2 * (le - ls)) {
            const uint32_t first = uint32_t(played / segFrames);
            ASSERT_TRUE(waitUntil([&] { return ring->writes.load() >= first + STRM_SEGMENTS; })) << played;
            std::vector<int16_t> out(size_t(step) * 2);
            AUDmix(out.data(), step);
            for (int i = 0; i < step; i++) {
                const int64_t src = source(played + i);
                ASSERT_EQ(whole[src * 2], out[i * 2]) << "frame " << played + i;
                ASSERT_EQ(whole[src * 2 + 1], out[i * 2 + 1]) << "frame " << played + i;
            }
            played += step;
            const int32_t want = int32_t(source(played));
            ASSERT_TRUE(musicPositionReaches(want)) << "MGetPos " << RegisterFile[200] << " after " << played
                                                    << " frames, not " << want;
        }
        TESTcallHandler(SNDcmdMStop, {10});
        EXPECT_EQ(SND_KIND_NONE, BgmState.kind);
    }
}

// Music a or b of 40,000 stereo frames, each a ramp of its own period.
Bytes rampMusic(int period, std::vector<int16_t>* plain)
{
    std::vector<int16_t> s(40000 * 2);
    for (size_t i = 0; i < s.size(); i++) s[i] = int16_t(((i / 2) % period) * (20000 / period) - 10000);
    const Bytes music = TESTencodeOgg(s, 2, 44100);
    TESTdecodeOgg(music, plain);
    return music;
}

// MPlay of the recorded music plays it from its start whenever it no longer
// plays on its channel: it was played once and ended, a sound restart freed
// every channel, or the page music was recorded while other music played.
// Each time the player hears it: the first segment is the file's start and
// the position grows past that segment.
TEST_F(GameSoundTest, MPlayOfMusicThatNoLongerPlaysPlaysItFromItsStart)
{
    std::vector<int16_t> plainA, plainB;
    put("Sound/a.ogg", rampMusic(100, &plainA));
    put("Sound/b.ogg", rampMusic(37, &plainB));
    ASSERT_EQ(size_t(40000) * 2, plainA.size());
    ASSERT_EQ(size_t(40000) * 2, plainB.size());
    const int segFrames = 65536 / 4;
    auto position = [] {
        RegisterFile[200] = -7;
        TESTcallHandler(SNDcmdMGetPos, {10, 200});
        return RegisterFile[200];
    };
    // Mixes a segment at a time, each once the producer has the ring full
    // (a ring run dry starts again from its start), until the run reads as ended.
    auto playToTheEnd = [&] {
        const StreamBuffer* ring = StreamChannels[10].buffer;
        ASSERT_NE(nullptr, ring);
        for (uint32_t step = 0; position() >= 0; step++) {
            ASSERT_LT(step, 100u) << "the music never ended";
            ASSERT_TRUE(waitUntil([&] { return ring->writes.load() >= step + STRM_SEGMENTS || position() < 0; }));
            mix(segFrames);
        }
    };
    const WinHandle window = AppState.window;
    AppState.window = reinterpret_cast<WinHandle>(0x10);  // what SndInit opens the device for
    const struct {
        const char* what;
        std::function<void()> before;
        const char* played;
        const std::vector<int16_t>* plain;
    } cases[] = {
        {"played once and ended",
            [&] {
                TESTcallHandler(SNDcmdMPlay, {10, text(1000, "a"), -1, -1, 100, 100});
                playToTheEnd();
            },
            "a", &plainA},
        {"after SndInit",
            [&] {
                TESTcallHandler(SNDcmdMPlay, {10, text(1000, "a"), 0, -1, 100, 100});
                mix(4096);
                TESTcallHandler(SNDcmdSndInit, {});
            },
            "a", &plainA},
        {"recorded by IMPlay while other music plays",
            [&] {
                TESTcallHandler(SNDcmdMPlay, {10, text(1000, "a"), 0, -1, 100, 100});
                mix(4096);
                TESTcallHandler(PAGEcmdIMPlay, {10, text(1000, "b"), 0, -1, 100, 100});
                ASSERT_STREQ("Sound\\b.ogg", BgmState.path);
            },
            "b", &plainB},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        k.before();
        TESTcallHandler(SNDcmdMPlay, {10, text(1000, k.played), 0, -1, 100, 100});
        ASSERT_EQ(SND_KIND_STREAM, BgmState.kind);
        const StreamBuffer* ring = StreamChannels[10].buffer;
        ASSERT_NE(nullptr, ring) << "nothing streams on the channel";
        ASSERT_TRUE(waitUntil([&] { return ring->writes.load() >= STRM_SEGMENTS; }));
        std::vector<int16_t> out(size_t(segFrames) * 2);
        AUDmix(out.data(), segFrames);
        ASSERT_TRUE(std::equal(out.begin(), out.end(), k.plain->begin())) << "the music is not heard from its start";
        ASSERT_TRUE(waitUntil([&] { return ring->writes.load() >= STRM_SEGMENTS + 1; }));
        mix(4096);
        EXPECT_TRUE(waitUntil([&] { return position() > segFrames; })) << position();
        // Played again while it plays, it goes on undisturbed.
        const StreamDecoderBase* decoder = StreamChannels[10].decoder;
        TESTcallHandler(SNDcmdMPlay, {10, text(1000, k.played), 0, -1, 100, 100});
        EXPECT_EQ(decoder, StreamChannels[10].decoder) << "restarted";
        EXPECT_GT(position(), segFrames);
        TESTcallHandler(SNDcmdMStop, {10});
    }
    AppState.window = window;

    // A WAV music played once and ended plays again the same way.
    put("Sound/w.WAV", wav(4000));
    TESTcallHandler(SNDcmdMPlay, {10, text(1000, "w"), -1, -1, 100, 100});
    mix(5000);
    ASSERT_FALSE(playing(10));
    TESTcallHandler(SNDcmdMPlay, {10, text(1000, "w"), -1, -1, 100, 100});
    EXPECT_TRUE(playing(10));
    std::vector<int16_t> out(2000 * 2);
    AUDmix(out.data(), 2000);
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](int16_t v) { return v != 0; }));
    EXPECT_TRUE(waitUntil([&] { return position() >= 2000; })) << position();
}

// Music with a loop of a frame or two: MPlay returns with the first
// segment in the ring, the mixer plays the loop's frames over and over, and
// MGetPos lands inside the loop however many times one poll spans it.
TEST_F(GameSoundTest, MusicWithALoopOfAFrameOrTwoPlaysAndFollowsIt)
{
    std::vector<int16_t> plain;
    put("Sound/short.ogg", rampMusic(100, &plain));
    ASSERT_EQ(size_t(40000) * 2, plain.size());
    const int segFrames = 65536 / 4, ringFrames = STRM_SEGMENTS * segFrames, step = 4000;
    const struct {
        int32_t ls, le;
    } loops[] = {{0, 1}, {1000, 1001}, {1, 3}};
    for (const auto& k : loops) {
        SCOPED_TRACE(testing::Message() << k.ls << ", " << k.le);
        TESTcallHandler(SNDcmdMPlay, {10, text(1000, "short"), k.ls, k.le, 100, 100});
        ASSERT_EQ(SND_KIND_STREAM, BgmState.kind);
        const StreamBuffer* ring = StreamChannels[10].buffer;
        ASSERT_NE(nullptr, ring);
        ASSERT_GE(ring->writes.load(), 1u);
        auto source = [&](int64_t f) { return f < k.le ? f : k.ls + (f - k.le) % (k.le - k.ls); };
        ASSERT_NE(0, plain[size_t(k.ls) * 2]);
        // Round the ring and on, a step at a time, each once the producer
        // has the ring full from the segment the step starts in.
        int64_t played = 0;
        for (int n = 0; n < 40; n++) {
            const uint32_t first = uint32_t(played / segFrames);
            ASSERT_TRUE(waitUntil([&] { return ring->writes.load() >= first + STRM_SEGMENTS; })) << played;
            std::vector<int16_t> out(size_t(step) * 2);
            AUDmix(out.data(), step);
            for (int i = 0; i < step; i++) {
                const size_t src = size_t(source(played + i));
                ASSERT_EQ(plain[src * 2], out[i * 2]) << "frame " << played + i;
                ASSERT_EQ(plain[src * 2 + 1], out[i * 2 + 1]) << "frame " << played + i;
            }
            played += step;
            // Once the poller has seen the step, the position is in the loop
            // (or still the last step's, which was, after the first step).
            const int32_t cursor = int32_t(played % ringFrames);
            ASSERT_TRUE(waitUntil([&] { return DSLChannels[10].lastPos.load() == cursor; }));
            RegisterFile[200] = -7;
            TESTcallHandler(SNDcmdMGetPos, {10, 200});
            if (n > 0) {
                ASSERT_GE(RegisterFile[200], k.ls) << "after " << played << " frames";
                ASSERT_LT(RegisterFile[200], k.le) << "after " << played << " frames";
            }
            const int32_t want = int32_t(source(played));
            ASSERT_TRUE(musicPositionReaches(want)) << "MGetPos " << RegisterFile[200] << " after " << played
                                                    << " frames, not " << want;
        }
        TESTcallHandler(SNDcmdMStop, {10});
    }
}

// Out-of-range channels and slot numbers do nothing and give 0.
TEST_F(GameSoundTest, ChannelBoundsDoNothing)
{
    put("Sound/SEa.WAV", wav());
    for (int ch : {-1, 32, 1000}) {
        EXPECT_EQ(0, SNDloadPlayPcm("SEa", ch, -1, -1, 100, 100));
        EXPECT_EQ(0, SNDloadPcm("SEa", ch));
        EXPECT_EQ(0, SNDplayPcm("SEa", ch, -1, -1, 100, 100));
        EXPECT_EQ(0, SNDstopPcm(ch));
        EXPECT_EQ(0, SNDsetPcmVolume(ch, 100, 100, 0));
        TESTcallHandler(SNDcmdPcmStop, {ch});
        RegisterFile[200] = 5;
        TESTcallHandler(SNDcmdPcmGetPos, {ch, 200});
        EXPECT_EQ(5, RegisterFile[200]);
    }
    // A music channel out of range (a save's, say) leaves the music alone.
    put("Sound/bgm.WAV", wav());
    ASSERT_EQ(SND_KIND_BUFFER, SNDloadPlayBgm("bgm", 6, -1, -1, 100, 100));
    for (int ch : {-1, 32}) {
        EXPECT_EQ(0, SNDloadPlayBgm("bgm", ch, -1, -1, 100, 100));
        EXPECT_EQ(0, SNDloadBgm("bgm", ch));
        EXPECT_EQ(0, SNDplayLoadedBgm("bgm", ch, -1, -1, 100, 100));
        EXPECT_EQ(0, SNDsetBgmVolume(ch, 0, 0, 0x80000000u));
        RegisterFile[200] = 5;
        TESTcallHandler(SNDcmdMGetPos, {ch, 200});
        EXPECT_EQ(5, RegisterFile[200]);
    }
    EXPECT_TRUE(playing(6));
    EXPECT_EQ(6, SNDbgmChannel());
    EXPECT_EQ(100, BgmState.param[SND_KIND_BUFFER].volumeLeft);
    playWav("SEv", 3);
    const int32_t slots[4] = {-1, 3, 40, 5};
    EXPECT_EQ(0, SNDvoiceSlotsPlaying(0, slots));
    EXPECT_EQ(1, SNDvoiceSlotsPlaying(1, slots));
    EXPECT_EQ(0, SNDvoiceSlotsPlaying(2, slots));
    EXPECT_EQ(1, SNDvoiceSlotsPlaying(-1, slots));
    EXPECT_EQ(0, SNDvoiceSlotsPlaying(4, slots));
    EXPECT_EQ(0, SNDvoiceSlotsPlaying(1000, slots));
    // The page end's wait takes the message settings: the switch of the
    // page's kind, then the voice-slot channels.
    std::memcpy(voiceSlotChannels, slots, sizeof slots);
    const struct {
        int32_t wait, read, n, playing;
    } waits[] = {{0, 0, 1, 0}, {1, 0, 1, 1}, {1, 1, 1, 0}, {2, 1, 1, 1}, {2, 0, -1, 0}, {3, 0, 0, 0},
        {3, 1, -1, 1}, {3, 0, 4, 0}};
    for (const auto& w : waits) {
        msgVoiceWait = w.wait;
        curPageRead = w.read;
        EXPECT_EQ(w.playing, SNDisWaitVoicePlaying(w.n)) << w.wait << " " << w.read << " " << w.n;
    }
    RegisterFile[200] = 0;
    TESTcallHandler(SNDcmdPcmGetPos, {3, 200});
    EXPECT_EQ(0, RegisterFile[200]);
    TESTcallHandler(SNDcmdPcmGetPos, {4, 200});
    EXPECT_EQ(-1, RegisterFile[200]);
}

// A uint32 seed of the generator whose next draw below 100 is r.
uint32_t stateDrawing(uint32_t r)
{
    for (uint32_t s = 0;; s++) {
        mathRandomState = s;
        if (MATHrandom(100) == r) return s;
    }
}

TEST_F(GameSoundTest, WeightedPickReplaysAndSkipsZeroWeights)
{
    for (const char* v : {"v1", "v2", "v3"}) put(std::string("Sound/") + v + ".WAV", wav());
    TESTcallHandler(SNDcmdSysVoice, {1, 5, 1, 30, 1, text(1000, "v1")});
    TESTcallHandler(SNDcmdSysVoice, {1, 5, 2, 0, 1, text(1000, "v2")});
    TESTcallHandler(SNDcmdSysVoice, {1, 5, 3, 70, 1, text(1000, "v3")});
    const std::pair<uint32_t, int32_t> draws[] = {{0, 1}, {29, 1}, {30, 3}, {99, 3}};
    for (auto [r, index] : draws) {
        SCOPED_TRACE(r);
        mathRandomState = stateDrawing(r);
        TESTcallHandler(SNDcmdSysVoice, {16, 7, 5, -1, 200});
        EXPECT_EQ(index, RegisterFile[200]);
        EXPECT_EQ(std::string("Sound\\v") + char('0' + index) + ".WAV", SNDchannelPath(7));
        SNDstopPcm(7);
        TESTcallHandler(SNDcmdSysVoice, {16, 7, 5, -2, 201});
        EXPECT_EQ(index, RegisterFile[201]);
        EXPECT_EQ(std::string("Sound\\v") + char('0' + index) + ".WAV", SNDchannelPath(7));
        TESTcallHandler(SNDcmdSysVoice, {16, 8, 9, -3, 202});
        EXPECT_EQ(0, RegisterFile[202]);  // character 9 has no voice at that index
    }
    RegisterFile[203] = 0;
    TESTcallHandler(SNDcmdSysVoice, {17, 203, 0});
    EXPECT_EQ(1, RegisterFile[203]);
    // A missing file plays nothing and keeps the last picks.
    TESTcallHandler(SNDcmdSysVoice, {1, 5, 4, 10, 1, text(1000, "gone")});
    TESTcallHandler(SNDcmdSysVoice, {16, 7, 5, 4, 204});
    EXPECT_EQ(0, RegisterFile[204]);
    EXPECT_EQ(3, VoiceTable[5][0].lastPick);
    // Channels outside the table play nothing.
    RegisterFile[205] = 9;
    TESTcallHandler(SNDcmdSysVoice, {16, 32, 5, 1, 205});
    EXPECT_EQ(0, RegisterFile[205]);
    TESTcallHandler(SNDcmdSysVoice, {0});
    EXPECT_EQ(0, SNDplayCharVoice(7, 5, -1));
}

// Weights that overflow 32 bits still pick an eligible entry.
TEST_F(GameSoundTest, HugeWeightsStillPick)
{
    put("Sound/w.WAV", wav());
    for (int i = 1; i < VOICE_ENTRIES; i++) SNDsetVoiceEntry(6, i, INT32_MAX, 1, "w");
    for (uint32_t s : {1u, 77u, 12345u}) {
        mathRandomState = s;
        int r = SNDplayCharVoice(7, 6, -1);
        EXPECT_GE(r, 1);
        EXPECT_LT(r, VOICE_ENTRIES);
    }
    SNDsetVoiceEntry(0, 1, 10, 1, "w");
    SNDsetVoiceEntry(256, 1, 10, 1, "w");
    SNDsetVoiceEntry(6, 16, 10, 1, "w");
    EXPECT_EQ(0, VoiceTable[0][1].weight);
}

TEST_F(GameSoundTest, CharacterNamesKeepBoundsAndCharacterBoundaries)
{
    std::vector<int32_t> args = {3, 11, 12, 13, 14, 15, 16};
    const std::string cut30 = std::string(30, 'a') + "\x82\xa0" "bb";
    const std::string cut31 = std::string(31, 'b') + "c";
    args.push_back(text(1000, cut30));
    args.push_back(text(1100, cut31));
    for (int k = 2; k < 8; k++) args.push_back(text(1200 + 20 * k, "n" + std::to_string(k)));
    TESTcallHandler(SNDcmdVoiceChrSet, args);
    const CharNameRec& r = CharNameTable[3];
    EXPECT_EQ(11, r.voiceFlagNo);
    EXPECT_EQ(16, r.plateOutlineColour);
    EXPECT_EQ(std::string(30, 'a'), r.names[0].name);
    EXPECT_EQ(std::string(31, 'b'), r.names[0].reading);
    EXPECT_STREQ("n7", r.names[3].reading);

    // Outside 0..127: nothing is set, nothing is read.
    const CharNameRec before = CharNameTable[127];
    for (int32_t c : {-1, 128, 100000}) {
        args[0] = c;
        TESTcallHandler(SNDcmdVoiceChrSet, args);
        RegisterFile[300] = 77;
        TESTcallHandler(SNDcmdVoiceChrGet, {300, c, 0});
        EXPECT_EQ(77, RegisterFile[300]);
    }
    EXPECT_EQ(0, std::memcmp(&before, &CharNameTable[127], sizeof before));

    TESTcallHandler(SNDcmdVoiceChrGet, {300, 3, 4});
    EXPECT_EQ(15, RegisterFile[300]);
    TESTcallHandler(SNDcmdVoiceChrGet, {400, 3, 17});
    EXPECT_EQ(std::string(31, 'b'), reinterpret_cast<const char*>(&RegisterFile[400]));
    for (int32_t what : {6, 15, 24, -1}) {
        RegisterFile[500] = 55;
        TESTcallHandler(SNDcmdVoiceChrGet, {500, 3, what});
        EXPECT_EQ(55, RegisterFile[500]) << what;
    }
    // A text needs 8 registers inside the file, an int one.
    RegisterFile[4993] = 1;
    TESTcallHandler(SNDcmdVoiceChrGet, {4993, 3, 16});
    EXPECT_EQ(1, RegisterFile[4993]);
    TESTcallHandler(SNDcmdVoiceChrGet, {4992, 3, 16});
    EXPECT_EQ(0, std::memcmp(&RegisterFile[4992], r.names[0].name, 32));
    TESTcallHandler(SNDcmdVoiceChrGet, {4999, 3, 0});
    EXPECT_EQ(11, RegisterFile[4999]);

    TESTcallHandler(SNDcmdVoiceInit, {text(1000, "x"), text(1000, "y"), 4, 5, 6, 7});
    EXPECT_EQ(7, voiceLipCells[3]);
}

// A replayed page's task only reads the arguments.
TEST_F(GameSoundTest, ReplayedPageChangesNothing)
{
    put("Sound/SEa.WAV", wav());
    PageModeWord = PageModeReplay;
    replayTask = curTaskId;
    TESTcallHandler(SNDcmdPcmPlay, {3, text(1000, "SEa"), -1, -1, 100, 100});
    TESTcallHandler(SNDcmdSeMVol, {10, 10});
    PageModeWord = 0;
    replayTask = -1;
    EXPECT_FALSE(playing(3));
    EXPECT_EQ(100, SNDseMaster[0]);
}

}  // namespace
