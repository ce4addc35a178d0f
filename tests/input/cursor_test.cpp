// Cursor files made here: parsing, animation, the search order and the
// commands' cursor state.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>
#include "base/cursor.h"
#include "game/globalstore.h"
#include "input_fixture.h"
#include "cursorfile.h"
#include "plat/cursor.h"
#include "lib/testlib.h"

namespace {

using namespace curfile;

// The caller owns the result and frees it with PLATcursorFree; null means the bytes were refused.
// Callers pass temporaries that die before the cursor is used, so a parsed cursor must not point
// back into s.
PlatCursor* parse(const std::string& s)
{
    return PLATcursorFromMemory(reinterpret_cast<const uint8_t*>(s.data()), s.size());
}

}  // namespace

TEST(CursorFile, StaticCursorPixelsAndHotSpot)
{
    // The two marked pixels are opposite corners, so a picture read upside down or mirrored fails.
    // The half-transparent one must come back with its colour unscaled by its alpha.
    std::string cur = makeCur(16, 12, 5, 7, [](int x, int y) -> uint32_t {
        if (x == 0 && y == 0) return 0xFFFF0000;
        if (x == 15 && y == 11) return 0x80123456;
        return 0;
    });
    PlatCursor* c = parse(cur);
    ASSERT_NE(c, nullptr);
    int w, h, hx, hy;
    ASSERT_TRUE(PLATcursorFrameInfo(c, 0, &w, &h, &hx, &hy));
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 12);
    EXPECT_EQ(hx, 5);
    EXPECT_EQ(hy, 7);
    EXPECT_EQ(PLATcursorPixel(c, 0, 0, 0), 0xFFFF0000u);
    EXPECT_EQ(PLATcursorPixel(c, 0, 15, 11), 0x80123456u);
    EXPECT_EQ(PLATcursorPixel(c, 0, 3, 3), 0u);
    EXPECT_EQ(PLATcursorFrameCount(c), 1);
    PLATcursorFree(c);
}

TEST(CursorFile, PngImageInsideACursor)
{
    std::vector<uint32_t> px(4 * 3, 0);
    // Pixels go row by row, so px[11] is row 2, column 3 (2 * 4 + 3) and is read back below as
    // pixel (3, 2).
    px[0] = 0xFF102030;
    px[11] = 0x7F405060;
    const std::string png = TESTmakePngFile(px, 4, 3);
    ASSERT_FALSE(png.empty());
    std::string f;
    // The six-byte directory header: a reserved zero, type 2 for a cursor, and one entry. A
    // 16-byte entry follows, so the image begins at 6 + 16 = 22, the offset written last.
    put16(f, 0);
    put16(f, 2);
    put16(f, 1);
    f += std::string("\x04\x03\x00\x00", 4);
    put16(f, 2);
    put16(f, 9);  // a hot spot outside the image is brought inside
    put32(f, uint32_t(png.size()));
    put32(f, 22);
    f += png;
    PlatCursor* c = parse(f);
    ASSERT_NE(c, nullptr);
    int w, h, hx, hy;
    ASSERT_TRUE(PLATcursorFrameInfo(c, 0, &w, &h, &hx, &hy));
    EXPECT_EQ(w, 4);
    EXPECT_EQ(h, 3);
    EXPECT_EQ(hx, 2);
    // The hot spot's y of 9 is cut to the last row, 3 - 1 = 2, while x, already inside, stays 2.
    EXPECT_EQ(hy, 2);
    EXPECT_EQ(PLATcursorPixel(c, 0, 0, 0), 0xFF102030u);
    EXPECT_EQ(PLATcursorPixel(c, 0, 3, 2) >> 24, 0x7Fu);
    PLATcursorFree(c);
    // The same cut short is refused.
    EXPECT_EQ(parse(f.substr(0, f.size() - 10)), nullptr);
}

namespace {

using namespace curfile;

// The bitwise CRC-32 that PNG uses, lowest bit first. 0u - (c & 1) is all ones when the low bit is
// set and zero otherwise, so the polynomial is applied without a branch. PNG counts the chunk type
// and data but not the length, which is why the string passed in starts at "IHDR".
uint32_t crc32of(const std::string& s)
{
    uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : s) {
        c ^= b;
        for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
    }
    return ~c;
}

}  // namespace

// A cursor whose PNG image has a tEXt chunk claiming 2 GB in a 44-byte file:
// libpng would size a buffer by the claim. The cursor is refused without
// the memory being taken.
TEST(CursorFile, PngChunkClaimingMoreThanTheFileIsRefused)
{
    // One pixel by one, 8 bits a channel, colour type 6 (RGBA). The explicit length of 13 keeps
    // the zero bytes, which would otherwise end the string.
    std::string ihdr = std::string("IHDR") + std::string("\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0", 13);
    std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + std::string("\0\0\0\x0d", 4) + ihdr;
    uint32_t crc = crc32of(ihdr);
    for (int b = 3; b >= 0; b--) png += char((crc >> (8 * b)) & 0xFF);
    // The length field claims 0x7FFFFFFF bytes, but only three bytes of chunk data follow it. The
    // header chunk before it has a correct CRC, so the refusal cannot come from a damaged header.
    // The sizes add up to 8 + 4 + 17 + 4 + 11 = 44.
    png += std::string("\x7f\xff\xff\xfftEXtk\0v", 11);
    ASSERT_EQ(png.size(), 44u);
    std::string f;
    put16(f, 0);
    put16(f, 2);
    put16(f, 1);
    f += std::string("\x01\x01\x00\x00", 4);
    put16(f, 0);
    put16(f, 0);
    put32(f, uint32_t(png.size()));
    put32(f, 22);
    f += png;
    { std::ofstream("/proc/self/clear_refs") << "5"; }
    // Writing 5 to clear_refs makes Linux reset the process's peak resident size. Without that, a
    // higher peak from an earlier test could hide a large allocation here.
    long before = TESTpeakKb();
    ASSERT_GT(before, 0);
    EXPECT_EQ(parse(f), nullptr);
    // The limit is 64 MB in kilobytes, far below the 2 GB claimed yet wide enough for ordinary
    // noise.
    EXPECT_LT(TESTpeakKb() - before, 64 * 1024);
}

TEST(CursorFile, MonochromeCursorUsesItsMask)
{
    // White on the left, opaque black at the top right, transparent at the bottom right. Black and
    // transparent have the same zero colour, so only the mask can tell the last two apart.
    std::string cur = makeCur(
        8, 8, 0, 0, [](int x, int y) -> uint32_t { return x < 4 ? 0xFFFFFFFF : (y < 4 ? 0xFF000000 : 0); }, 1);
    PlatCursor* c = parse(cur);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(PLATcursorPixel(c, 0, 1, 1), 0xFFFFFFFFu);
    EXPECT_EQ(PLATcursorPixel(c, 0, 6, 1), 0xFF000000u);
    EXPECT_EQ(PLATcursorPixel(c, 0, 6, 6), 0u);
    PLATcursorFree(c);
}

TEST(CursorFile, AnimatedCursorStepsBySequenceAndRates)
{
    // Rates belong to steps, not frames: step 1 shows frame 2 and lasts 12 jiffies, although frame
    // 2 is the third in the list.
    std::string ani = makeAni({solidCur(0xFF0000FF), solidCur(0xFF00FF00), solidCur(0xFFFF0000)}, {6, 12, 6},
                              {0, 2, 1});
    PlatCursor* c = parse(ani);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(PLATcursorFrameCount(c), 3);
    EXPECT_EQ(PLATcursorStepCount(c), 3);
    // The index here is a frame in file order, not a step: frame 2 is the red one, while step 2
    // would show the green frame 1.
    EXPECT_EQ(PLATcursorPixel(c, 2, 0, 0), 0xFFFF0000u);
    PLATsetCursor(c);
    // 6 jiffies are 100 ms, 12 are 200 ms.
    struct Step {
        uint32_t t;
        int frame;
    } steps[] = {{1000, 0}, {1099, 0}, {1100, 2}, {1299, 2}, {1300, 1}, {1399, 1}, {1400, 0}, {1500, 2}};
    // The first call starts step 0 at 1000. The steps then change at 1100 and 1300, and the round
    // of 400 ms begins again at 1400, so 1500 is step 1 once more.
    for (const Step& s : steps) {
        PLATcursorAnimate(s.t);
        EXPECT_EQ(PLATcursorCurrentFrame(c), s.frame) << s.t;
    }
    // The cursor is taken off before it is freed, so the layer is not left showing freed memory.
    PLATsetCursor(nullptr);
    PLATcursorFree(c);
}

TEST(CursorFile, AnimatedCursorWithoutSequenceOrRates)
{
    // With no sequence the steps follow the frames in order, and with no rate list the default
    // rate applies, the last argument, here 0.
    PlatCursor* c = parse(makeAni({solidCur(0xFF111111), solidCur(0xFF222222)}, {}, {}, 0));
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(PLATcursorStepCount(c), 2);
    PLATsetCursor(c);
    PLATcursorAnimate(0);
    // One jiffy is 1000 / 60 = 16.7 ms, so 17 is the first whole millisecond at which step 1 is
    // due.
    PLATcursorAnimate(17);  // a zero rate counts as one jiffy
    EXPECT_EQ(PLATcursorCurrentFrame(c), 1);
    PLATsetCursor(nullptr);
    PLATcursorFree(c);
}

TEST(CursorFile, BadFilesAreRefused)
{
    std::string cur = solidCur(0xFFFFFFFF);
    std::string ani = makeAni({cur, cur}, {5, 5}, {0, 1});
    // Every truncation of a good file is refused or read within its bytes.
    for (size_t n = 0; n < cur.size(); n++) EXPECT_EQ(parse(cur.substr(0, n)), nullptr) << n;
    // A shortened animation may still parse, so no result is demanded here. PLATcursorFree has to
    // accept null, as it also does in the loops below.
    for (size_t n = 0; n < ani.size(); n++) {
        PlatCursor* c = parse(ani.substr(0, n));
        PLATcursorFree(c);
    }
    // Each patch overwrites one little-endian field of a good file. In the cursor, the entry's
    // size and offset are at 14 and 18 and the bitmap header starts at 22. In the animation, the
    // anih size is at 16.
    struct Patch {
        const char* name;
        std::string file;
        size_t at;
        uint32_t value;
    } patches[] = {
        {"image offset beyond the end", cur, 18, 0xFFFFFFF0u},
        {"image size beyond the end", cur, 14, 0x7FFFFFFFu},
        {"huge width", cur, 22 + 4, 100000},
        {"zero height", cur, 22 + 8, 0},
        {"odd bit depth", cur, 22 + 14, 7},
        {"compressed", cur, 22 + 16, 1},
        {"no entries", cur, 4, 0},
        {"many entries", cur, 4, 0xFFFF},
        {"riff size beyond the end", ani, 4, 0x7FFFFFF0u},
        {"anih size beyond the end", ani, 16, 0x7FFFFFF0u},
        {"anih shorter than its fields", ani, 16, 20},
        {"icon chunk size beyond its list", ani, 104, 0xFFFFFFF0u},  // after anih, rate, seq, "LIST", "fram", "icon"
    };
    for (const Patch& p : patches) {
        std::string f = p.file;
        // The entry count at offset 4 of a cursor has two bytes; writing four would also change
        // the first entry's width and height. The animation has its four-byte RIFF size at the
        // same offset, hence the comparison of the files.
        for (int b = 0; b < (p.at == 4 && p.file == cur ? 2 : 4); b++) f[p.at + size_t(b)] = char((p.value >> (8 * b)) & 0xFF);
        PlatCursor* c = parse(f);
        if (std::string(p.name) == "riff size beyond the end") {
            EXPECT_NE(c, nullptr) << p.name;  // the size is cut to the file
        } else {
            EXPECT_EQ(c, nullptr) << p.name;
        }
        PLATcursorFree(c);
    }
    EXPECT_EQ(parse(makeAni({cur}, {}, {0, 3})), nullptr);  // a step names a missing frame
    // Scrambled bytes: whatever comes out, nothing is read outside.
    uint32_t seed = 12345;
    // The fixed seed gives the same 400 files on each run, animations in odd rounds and cursors in
    // even ones, with up to four bytes changed in each. Nothing is expected of the result beyond
    // getting through the parse and the free.
    for (int round = 0; round < 400; round++) {
        std::string f = round & 1 ? ani : cur;
        for (int k = 0; k < 4; k++) {
            seed = seed * 1103515245u + 12345u;
            f[(seed >> 8) % f.size()] = char(seed >> 24);
        }
        PLATcursorFree(parse(f));
    }
}

// The search for cursor files under the program folder.
class CursorSearch : public InputTest {
protected:
    std::string dir;
    // Each test starts with its own empty program folder, no alternate folder, no cursor loaded
    // and global flag 11 set. The flag lets .ANI and .CUR files load; tests that need it off clear
    // it themselves.
    void Start() override
    {
        InputTest::Start();
        dir = TESTmakeTempDir("cursor");
        std::snprintf(programFolderA, sizeof programFolderA, "%s", dir.c_str());
        altFolderA[0] = 0;
        SAVEclearGlobalStore();
        SAVEsetGlobalFlag(11);
        INPmouseReset();
    }
    // The reset lets go of the cursor first, then the folder is removed, and the base fixture is
    // taken down last.
    void TearDown() override
    {
        INPmouseReset();
        std::filesystem::remove_all(dir);
        InputTest::TearDown();
    }
    // The folders in rel are made as needed. The stream is a temporary, closed at the end of its
    // statement, so the file is complete before a test loads it.
    void file(const std::string& rel, const std::string& bytes)
    {
        std::filesystem::path p = std::filesystem::path(dir) / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
};

// The extension outranks the folder: .ANI in Cursor beats .CUR beside the program, and for the
// same extension the program folder wins. An extension in the requested name is replaced. With
// flag 11 off, or with no .ANI or .CUR found, the name becomes .OVL and there is no handle. The
// built-in _arrow_ needs neither file nor flag, and its case is ignored.
TEST_F(CursorSearch, OrderOfExtensionsAndFolders)
{
    struct Case {
        const char* name;
        std::vector<std::string> files;
        bool flag11;
        const char* loadedName;
        bool handle;
    } cases[] = {
        {"hand", {"Cursor/hand.CUR"}, true, "Cursor\\hand.CUR", true},
        {"hand", {"hand.CUR", "Cursor/hand.ANI"}, true, "Cursor\\hand.ANI", true},
        {"hand", {"hand.ANI", "Cursor/hand.ANI"}, true, "hand.ANI", true},
        {"hand.bmp", {"Cursor/hand.CUR"}, true, "Cursor\\hand.CUR", true},
        {"hand", {"Cursor/hand.CUR"}, false, "hand.OVL", false},
        {"hand", {"Cursor/hand.ANI", "Cursor/hand.OVL"}, false, "hand.OVL", false},
        {"soft", {"Cursor/soft.OVL"}, true, "soft.OVL", false},
        {"_arrow_", {}, true, "_arrow_", true},
        {"_ARROW_", {}, false, "_arrow_", true},
    };
    for (const Case& c : cases) {
        // Files of the previous case would otherwise take part in this search.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        for (const std::string& f : c.files) {
            bool ani = f.size() > 3 && f.compare(f.size() - 3, 3, "ANI") == 0;
            bool ovl = f.size() > 3 && f.compare(f.size() - 3, 3, "OVL") == 0;
            file(f, ovl ? std::string("not a cursor") : ani ? makeAni({solidCur(0xFF00FF00)}, {}, {}) : solidCur(0xFFFFFFFF));
        }
        if (c.flag11) SAVEsetGlobalFlag(11);
        else SAVEclearGlobalFlag(11);
        // Several cases in a row ask for "hand"; without the reset the next could pass for the
        // same cursor asked for again and keep the old one.
        INPmouseReset();
        INPloadCursor(c.name);
        EXPECT_STREQ(INPcursorName(), c.loadedName) << c.name << " " << c.files.size();
        EXPECT_EQ(cursorHandle != nullptr, c.handle) << c.name;
        if (std::string(c.loadedName) == "_arrow_") {
            EXPECT_TRUE(PLATcursorIsArrow(static_cast<PlatCursor*>(cursorHandle)));
        }
    }
}

TEST_F(CursorSearch, SameCursorAgainLoadsNothing)
{
    file("Cursor/hand.CUR", solidCur(0xFFFFFFFF));
    INPmouseCommand(1, "hand");
    void* first = cursorHandle;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(PLATcurrentCursor(), first);
    // The name is compared without regard to case, so the handle stays the same.
    INPmouseCommand(1, "HAND");
    EXPECT_EQ(cursorHandle, first);
    // A different cursor replaces it and is shown.
    file("Cursor/wait.ANI", makeAni({solidCur(0xFF0000FF), solidCur(0xFF00FF00)}, {2, 2}, {}));
    INPmouseCommand(1, "wait");
    EXPECT_NE(cursorHandle, first);
    EXPECT_EQ(PLATcurrentCursor(), cursorHandle);
    EXPECT_EQ(PLATcursorFrameCount(static_cast<PlatCursor*>(cursorHandle)), 2);
    // Animated in the layer by the frame update.
    PlatCursor* c = static_cast<PlatCursor*>(cursorHandle);
    PLATcursorAnimate(5000);
    // Two jiffies are 33.3 ms, so 34 ms after the first call the second frame is due.
    PLATcursorAnimate(5034);
    EXPECT_EQ(PLATcursorCurrentFrame(c), 1);
}

TEST_F(CursorSearch, AlternateFolderComesAfterTheProgramFolder)
{
    std::string alt = TESTmakeTempDir("cursoralt");
    std::snprintf(altFolderA, sizeof altFolderA, "%s", alt.c_str());
    std::filesystem::create_directories(alt + "/Cursor");
    std::ofstream(alt + "/Cursor/far.CUR", std::ios::binary) << solidCur(0xFFFFFFFF);
    INPloadCursor("far");
    // A cursor from the alternate folder keeps that folder's full path in its name, while one from
    // the program folder has a name relative to it.
    EXPECT_EQ(std::string(INPcursorName()), alt + "\\Cursor\\far.CUR");
    EXPECT_NE(cursorHandle, nullptr);
    // The folder name is global, so it is emptied before the folder goes and no later load
    // searches there.
    altFolderA[0] = 0;
    std::filesystem::remove_all(alt);
}

TEST_F(CursorSearch, LongNamesAreCutNotOverrun)
{
    std::string longName(2000, 'x');
    INPloadCursor(longName.c_str());
    // The length must stay strictly below the size, which leaves room for the closing zero.
    EXPECT_LT(std::strlen(INPcursorName()), size_t(CURSOR_NAME_SIZE));
    EXPECT_EQ(cursorHandle, nullptr);
    std::string dotted = std::string(300, 'y') + ".cur";
    INPloadCursor(dotted.c_str());
    EXPECT_LT(std::strlen(INPcursorName()), size_t(CURSOR_NAME_SIZE));
}

TEST_F(CursorSearch, ShowSwitchesAndReset)
{
    file("Cursor/hand.CUR", solidCur(0xFFFFFFFF));
    INPloadCursor("hand");
    PlatCursor* hand = static_cast<PlatCursor*>(cursorHandle);
    struct Case {
        int32_t on, force;
        uint32_t hide;
        int32_t hidden;
        bool shown;
    } cases[] = {
        {1, 0, 0, 0, true}, {0, 0, 0, 0, false}, {1, 0, 0x01, 0, false}, {1, 0, 0x100, 0, true},
        {1, 0, 0, 0x100, false}, {0, 1, 0xFF, 1, true}, {1, 1, 0, 0, true},
    };
    // Force wins over everything else. Without it the cursor needs mouseOn, a zero low byte in the
    // hide word (0x01 hides, 0x100 does not) and msgHidden wholly zero. Here 0x100 in msgHidden
    // does hide, unlike for the skip and auto keys, which look only at its low byte.
    for (const Case& c : cases) {
        mouseOn = c.on;
        mouseForce = c.force;
        cursorHideWord = c.hide;
        msgHidden = c.hidden;
        INPapplyCursor(0);
        EXPECT_EQ(PLATcurrentCursor() == hand, c.shown) << c.on << c.force << c.hide << c.hidden;
    }
    cursorHideWord = 0;
    msgHidden = 0;
    // 255 and -255 switch the force on and off and leave the cursor alone. Another number, such as
    // 7 below, is stored in mouseOn, and an empty name keeps the loaded cursor.
    INPmouseCommand(255, nullptr);
    EXPECT_EQ(mouseForce, 1);
    INPmouseCommand(-255, nullptr);
    EXPECT_EQ(mouseForce, 0);
    INPmouseCommand(7, "");
    EXPECT_EQ(mouseOn, 7);
    EXPECT_EQ(cursorHandle, hand);
    INPmouseReset();
    EXPECT_EQ(cursorHandle, nullptr);
    EXPECT_STREQ(INPcursorName(), "");
    EXPECT_EQ(mouseOn | mouseForce, 0);
    EXPECT_EQ(PLATcurrentCursor(), nullptr);
    // Without a cursor nothing shows even when forced.
    mouseForce = 1;
    INPapplyCursor(1);
    EXPECT_EQ(PLATcurrentCursor(), nullptr);
}

TEST_F(CursorSearch, SoftwareCursorTablesIgnoreOutOfRange)
{
    INPcursorFrame(2, 3, 10, 20, 30, 40, 5, 6, 7, -1);
    // Sixteen frames to a kind, so kind 2, frame 3 is record 35.
    const CursorFrameRec& f = CursorAnimTable[2 * 16 + 3];
    EXPECT_EQ(f.duration, 7);
    EXPECT_EQ(f.skip, -1);
    EXPECT_EQ(f.srcX, 10);
    EXPECT_EQ(f.height, 40);
    EXPECT_EQ(f.hotY, 6);
    CursorFrameRec before[CURSOR_KINDS * CURSOR_FRAMES];
    std::memcpy(before, CursorAnimTable, sizeof before);
    INPcursorFrame(8, 0, 1, 1, 1, 1, 1, 1, 1, 1);
    INPcursorFrame(-1, 0, 1, 1, 1, 1, 1, 1, 1, 1);
    // Frame 16 of kind 0 would land on record 16, which is frame 0 of kind 1 and still inside the
    // table. The frame needs its own range check, and comparing the whole table shows a stray
    // write of that sort.
    INPcursorFrame(0, 16, 1, 1, 1, 1, 1, 1, 1, 1);
    EXPECT_EQ(std::memcmp(before, CursorAnimTable, sizeof before), 0);
    INPcursorKind(3, 5);
    EXPECT_EQ(CursorKindTable[3], 5);
    INPcursorKind(8, 1);
    // Here the kind is valid and the value is not, so the entry must stay 0; the calls on either
    // side have a kind outside the table.
    INPcursorKind(1, 9);
    INPcursorKind(-1, 1);
    EXPECT_EQ(CursorKindTable[1], 0);
}

