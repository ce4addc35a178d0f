/*
 * Checks reading, opening, writing and timing of files, both loose on disk and stored in packs,
 * against real files that each test makes for itself. A test usually puts files in the fixture's
 * folder, packs some of them, opens the pack with FPKopen and then compares the data, the reported
 * size and FileError. Packed names can be found only after FPKopen, and a scrambled entry also
 * needs the matching key at the time of the read. The key, the message box answer, altFolderA and
 * sysUnicode are shared settings, so a test that changes one affects whatever runs after it until
 * it is set again.
 */
#include "base/fbx.h"
#include "base/scramble.h"
#include "lib/files_fixture.h"
#include "plat/msgbox.h"
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>

namespace {

class Files : public FilesTest {
protected:
    // Mode, key and box answer are set afresh for each test, since tests below change the key to
    // 99 and the answer to Cancel or Retry. The base SetUp runs first.
    void SetUp() override
    {
        FilesTest::SetUp();
        FILEsetScrambleMode(SCRAMBLE_MODE_VALUE);
        FILEsetScrambleKey(FILEscrambleKeySetting());
        PLATsetMessageBoxHeadless(1);
        PLATsetMessageBoxAnswer(0);
    }
};

// The part rule: from offset, length bytes, 0 meaning the rest, kept within the data.
struct PartCase { uint32_t offset, length; const char* expect; };
// A part is clipped, not refused: offset 8 with length 5 leaves two of the ten bytes, "89". An
// offset at or past the end gives an empty success. In the last row offset plus length does not
// fit in 32 bits, and the result must still be empty.
const PartCase partCases[] = {
    {0, 0, "0123456789"}, {2, 3, "234"}, {8, 5, "89"}, {0, 20, "0123456789"}, {0, 10, "0123456789"},
    {3, 0, "3456789"}, {9, 1, "9"}, {10, 0, ""}, {12, 0, ""}, {10, 4, ""}, {0xFFFFFFFFu, 0xFFFFFFFFu, ""},
};

TEST_F(Files, PartRulesOnEveryRoute)
{
    // The loose copy sits in its own folder, so its path cannot be confused with the packed
    // part.txt. The four paths cover a loose file, a plain entry, a scrambled entry and an FBX
    // entry.
    put("loose/part.txt", "0123456789");
    put("src/part.txt", "0123456789");
    put("src/scr.txt", "0123456789");
    put("src/fbx.txt", "0123456789");
    pack("p.fpk --scramble 'scr*' --fbx 'fbx*' src");
    ASSERT_EQ(1, FPKopen("p.fpk", 0, 0));
    // An entry packed with --fbx is looked up with the extension FBX, so src/fbx.txt is read as
    // fbx.FBX.
    const char* paths[] = {"loose\\part.txt", "part.txt", "scr.txt", "fbx.FBX"};
    for (const char* p : paths) {
        for (auto c : partCases) {
            EXPECT_EQ(c.expect, read(p, c.offset, c.length)) << p << " " << c.offset << "+" << c.length;
            EXPECT_EQ(0u, FileError) << p;
        }
    }
}

TEST_F(Files, ScrambledFbxEntryIsReadWholeAndByPart)
{
    std::string pic;
    // i * i % 7 runs 0, 1, 4, 2, 2, 4, 1, so the text repeats "ABECCEB". The largest square, 19999
    // * 19999, still fits in an int.
    for (int i = 0; i < 20000; i++) pic += (char)('A' + (i * i) % 7);
    put("src/A.png", pic);
    pack("g.fpk --prefix 'Graph\\' --fbx '*' --scramble '*' src/A.png");
    ASSERT_EQ(1, FPKopen("g.fpk", 0, 0));
    ASSERT_TRUE(FILEexistsA("graph\\a.fbx", 1, 0));
    EXPECT_EQ(1u, FileOpenInfo.inPack);
    EXPECT_EQ(1u, FileOpenInfo.scrambled);
    uint32_t size = 0;
    void* b = FILEreadAlloc("Graph\\A.FBX", 1, 0, 0, &size, 0, 0);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(pic.size(), size);
    EXPECT_EQ(pic, std::string((char*)b, size));
    FILEfree(b);
    EXPECT_EQ(pic.substr(1000, 333), read("Graph\\A.FBX", 1000, 333));
    // Only 10 of the 100 bytes asked for exist after offset 19990, so the part is clipped after
    // decoding too.
    EXPECT_EQ(pic.substr(19990), read("Graph\\A.FBX", 19990, 100));

    std::vector<char> buf(pic.size(), 0);
    size = 0;
    // The last two arguments are the part's offset and length. The size that comes back is the
    // part's 10 bytes, not the 20000 decoded ones.
    FILEreadInto("Graph\\A.FBX", 1, 0, 0, buf.data(), (uint32_t)buf.size(), &size, 5, 10);
    EXPECT_EQ(0u, FileError);
    EXPECT_EQ(10u, size);
    EXPECT_EQ(pic.substr(5, 10), std::string(buf.data(), 10));
    // The FBX route needs room for the whole decoded data.
    size = 0;
    // 19999 bytes of room are refused for 20000 decoded bytes, although the part itself is only 10
    // bytes long. The size word stays as it was.
    FILEreadInto("Graph\\A.FBX", 1, 0, 0, buf.data(), (uint32_t)buf.size() - 1, &size, 5, 10);
    EXPECT_EQ((uint32_t)FILE_ERR_CAPACITY, FileError);
    EXPECT_EQ(0u, size);
}

TEST_F(Files, ReadIntoNeverPassesTheCallersCapacity)
{
    put("ten.txt", "0123456789");
    char buf[16];
    // The '#' fill makes a stray write visible: a refused read must leave buf[0] alone, and a
    // 4-byte part must leave buf[4] alone.
    memset(buf, '#', sizeof buf);
    uint32_t size = 0;
    FILEreadInto("ten.txt", 0, 0, 0, buf, 9, &size, 0, 0);
    EXPECT_EQ((uint32_t)FILE_ERR_CAPACITY, FileError);
    EXPECT_EQ(0u, size);
    EXPECT_EQ('#', buf[0]);
    // For a plain file the capacity is held against the part, not the file: 4 bytes of room are
    // enough for 4 bytes out of 10.
    FILEreadInto("ten.txt", 0, 0, 0, buf, 4, &size, 3, 4);
    EXPECT_EQ(0u, FileError);
    EXPECT_EQ(4u, size);
    EXPECT_EQ("3456", std::string(buf, 4));
    EXPECT_EQ('#', buf[4]);
    FILEreadInto("ten.txt", 0, 0, 0, buf, 10, &size, 0, 0);
    EXPECT_EQ(10u, size);
    FILEreadInto("missing.txt", 0, 0, 0, buf, 10, &size, 0, 0);
    EXPECT_EQ((uint32_t)FILE_ERR_OPEN, FileError);
}

// Builds the 16-byte header and appends the stream. The decoded size goes in bytes 12 to 15,
// lowest byte first, so 3 becomes 03 00 00 00.
Bytes fbxHeader(uint32_t decoded, Bytes stream)
{
    Bytes c = {'F', 'B', 'X', 0x01, 't', 'x', 't', 0, 0, 0, 0, 0};
    for (int i = 0; i < 4; i++) c.push_back((uint8_t)(decoded >> (8 * i)));
    c.insert(c.end(), stream.begin(), stream.end());
    return c;
}

TEST_F(Files, BadContainersFailWithTheFbxCode)
{
    // FBXdecode accepts a container of decoded size 0, but FBXprobe answers 0 for it, and the
    // readers must report that as a failure.
    put("zero.fbx", fbxHeader(0, {}));
    // Only the third magic byte differs; the size and stream are the same as in good.fbx, so the
    // magic alone must cause the refusal.
    put("magic.fbx", Bytes{'F', 'B', 'Y', 1, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 1, 1, 'a', 'b', 'c'});
    put("short.fbx", Bytes{'F', 'B', 'X'});
    put("damaged.fbx", fbxHeader(3, {0x02, 0x00, 0x00}));  // a reference before the start
    // Control byte 0x01 selects op 1, whose count byte n stands for n + 2 literals: 1 gives the
    // three bytes "xyz".
    put("good.fbx", fbxHeader(3, {0x01, 0x01, 'x', 'y', 'z'}));
    for (const char* p : {"zero.fbx", "magic.fbx", "short.fbx", "damaged.fbx"}) {
        uint32_t size = 77;
        EXPECT_EQ(nullptr, FILEreadAlloc(p, 1, 0, 0, &size, 0, 0)) << p;
        EXPECT_EQ((uint32_t)FILE_ERR_FBX, FileError) << p;
        EXPECT_EQ(77u, size) << p;
        char buf[8] = "#######";
        FILEreadInto(p, 1, 0, 0, buf, sizeof buf, &size, 0, 0);
        EXPECT_EQ((uint32_t)FILE_ERR_FBX, FileError) << p;
        // The header of damaged.fbx is well formed and its fault lies in the stream, so the
        // buffer's content is not checked for it. The other three must fail before anything is
        // written.
        if (strcmp(p, "damaged.fbx") != 0) {
            EXPECT_EQ('#', buf[0]) << p;
        }
    }
    EXPECT_EQ("xyz", read("GOOD.FBX"));
    EXPECT_EQ("<fail>", read("none.fbx"));
    EXPECT_EQ((uint32_t)FILE_ERR_OPEN, FileError);
}

TEST_F(Files, ScrambledEntryUnderAnotherKeyIsAReadFailure)
{
    put("src/s.txt", "secret words");
    pack("s.fpk --key 99 --scramble '*' src");
    // The pack opens even though its scrambled entry was made with another key; the mismatch shows
    // only when the entry is read.
    ASSERT_EQ(1, FPKopen("s.fpk", 0, 0));
    EXPECT_EQ("<fail>", read("s.txt"));
    EXPECT_EQ((uint32_t)FILE_ERR_READ, FileError);
    // Setting the right key is enough, with no need to open the pack again.
    FILEsetScrambleKey(99);
    EXPECT_EQ("secret words", read("s.txt"));
}

TEST_F(Files, LooseFilesAreFoundWithoutRegardToCase)
{
    put("Graph/Sub/File.PNG", "picture");
    EXPECT_EQ("picture", read("graph\\sub\\file.png"));
    EXPECT_EQ("picture", read("GRAPH/SUB/FILE.png"));
    // A name that is only the beginning of a real one must not match. This is also the failed
    // lookup in Graph/Sub that the next step relies on.
    EXPECT_EQ("<fail>", read("graph\\sub\\file.pn"));
    // A file made after a failed lookup is found at once.
    put("Graph/Sub/New.txt", "new");
    EXPECT_EQ("new", read("graph\\sub\\NEW.TXT"));
    put("Later/x.txt", "x");
    EXPECT_EQ("x", read("later\\X.TXT"));
    // Rooted paths stand alone.
    std::string abs = dir + "\\graph\\SUB\\file.png";
    EXPECT_EQ("picture", read(abs.c_str()));
}

TEST_F(Files, AlternateFolderIsSearchedLastAndOnlyWhenAsked)
{
    std::string alt = TESTmakeTempDir("alt");
    snprintf(altFolderA, sizeof altFolderA, "%s", alt.c_str());
    std::ofstream(alt + "/only_alt.txt") << "alt";
    std::ofstream(alt + "/both.txt") << "alt both";
    put("both.txt", "main both");
    EXPECT_EQ("alt", read("only_alt.txt"));
    EXPECT_EQ("main both", read("both.txt"));
    // With 1 as the second argument the alternate folder is left out, so the file that was just
    // read is not found.
    EXPECT_EQ(nullptr, FILEreadAlloc("only_alt.txt", 1, 0, 0, nullptr, 0, 0));
    // An empty altFolderA turns the search off. It is cleared before the folder is removed, so
    // later lookups do not point at a missing folder.
    altFolderA[0] = 0;
    EXPECT_EQ("<fail>", read("only_alt.txt"));
    (void)system(("rm -rf '" + alt + "'").c_str());
}

TEST_F(Files, TheBoxAnswersCancelAndRetry)
{
    // The box counter is compared relative to this value, because earlier tests may have shown
    // boxes too.
    int before = PLATmessageBoxCount();
    PLATsetMessageBoxAnswer(IDCANCEL);
    FileError = 0;
    uint32_t size = 5;
    EXPECT_EQ(nullptr, FILEopenA("nothing.dat", 1, 1, 0, 1, &size));
    EXPECT_EQ((uint32_t)FILE_ERR_CANCELLED, FileError);
    EXPECT_EQ(before + 1, PLATmessageBoxCount());
    EXPECT_STREQ("Cannot open file 'nothing.dat'", PLATlastMessageBoxText());

    PLATsetMessageBoxAnswer(IDRETRY);
    // 1234 is a marker: Cancel overwrites the error word, Retry must not.
    FileError = 1234;
    EXPECT_EQ(nullptr, FILEopenA("nothing.dat", 1, 1, 0, 1, &size));
    EXPECT_EQ(1234u, FileError) << "Retry leaves the word as it was";
    EXPECT_EQ(before + 2, PLATmessageBoxCount());

    // A reader whose open fails records 32, also after Cancel.
    PLATsetMessageBoxAnswer(IDCANCEL);
    EXPECT_EQ(nullptr, FILEreadAlloc("nothing.dat", 1, 1, 1, &size, 0, 0));
    EXPECT_EQ((uint32_t)FILE_ERR_OPEN, FileError);
    EXPECT_EQ(5u, size);
    // No box without the flag.
    EXPECT_EQ(nullptr, FILEopenA("nothing.dat", 1, 1, 0, 0, &size));
    // Three boxes so far: one for Cancel, one for Retry and one for the reader. The open with its
    // fifth argument 0 added none.
    EXPECT_EQ(before + 3, PLATmessageBoxCount());
    // Several attempts still show one box.
    EXPECT_EQ(nullptr, FILEopenA("nothing.dat", 1, 1, 3, 1, &size));
    EXPECT_EQ(before + 4, PLATmessageBoxCount());
}

// Lists the real directory without going through the file layer, so leftover temporary files show
// up. A folder that cannot be opened gives an empty list, and the order of names is not fixed.
std::vector<std::string> listDir(const std::string& d)
{
    std::vector<std::string> names;
    if (DIR* p = opendir(d.c_str())) {
        while (dirent* e = readdir(p))
            if (strcmp(e->d_name, ".") && strcmp(e->d_name, "..")) names.push_back(e->d_name);
        closedir(p);
    }
    return names;
}

TEST_F(Files, WriteReplacesTheFileWhole)
{
    EXPECT_EQ(1, FILEwrite("save.dat", "first", 5));
    EXPECT_EQ(bytesOf("first"), get("save.dat"));
    // Another case names the same file.
    EXPECT_EQ(1, FILEwrite("SAVE.DAT", "second!", 7));
    EXPECT_EQ(bytesOf("second!"), get("save.dat"));
    // One name in the folder proves both that SAVE.DAT replaced save.dat instead of joining it and
    // that no temporary file remains.
    EXPECT_EQ(1u, listDir(dir).size());
    EXPECT_EQ("second!", read("save.dat"));
    EXPECT_EQ(1, FILEwrite("empty.dat", nullptr, 0));
    EXPECT_EQ(Bytes(), get("empty.dat"));
    // A missing folder cannot take the file.
    EXPECT_EQ(0, FILEwrite("Nowhere\\x.dat", "x", 1));
    EXPECT_EQ((uint32_t)FILE_ERR_CREATE, FileError);
    // Takes the path of the file to come and makes its folder, after which the same kind of write
    // succeeds.
    FILEmakeDirs("Save\\x.dat");
    EXPECT_EQ(1, FILEwrite("save\\x.dat", "x", 1));
    EXPECT_EQ(bytesOf("x"), get("Save/x.dat"));
}

// A write that the system stops part way (the file-size limit) keeps the old file.
TEST_F(Files, InterruptedWriteKeepsTheOldFile)
{
    ASSERT_EQ(1, FILEwrite("save.dat", "old contents", 12));
    // By default SIGXFSZ ends the process. Ignored, it lets the write past the limit fail with an
    // error that FILEwrite can report.
    signal(SIGXFSZ, SIG_IGN);
    // 4096 bytes is less than the 100000 to be written, so the write breaks off part way. Only the
    // soft limit is lowered, which allows it to be raised again below.
    rlimit lim = {4096, RLIM_INFINITY};
    ASSERT_EQ(0, setrlimit(RLIMIT_FSIZE, &lim));
    std::string big(100000, 'n');
    EXPECT_EQ(0, FILEwrite("save.dat", big.data(), (uint32_t)big.size()));
    EXPECT_EQ((uint32_t)FILE_ERR_WRITE, FileError);
    // The limit holds for the whole process, so it is lifted before anything else has to write.
    lim.rlim_cur = RLIM_INFINITY;
    setrlimit(RLIMIT_FSIZE, &lim);
    EXPECT_EQ(bytesOf("old contents"), get("save.dat"));
    EXPECT_EQ(std::vector<std::string>{"save.dat"}, listDir(dir)) << "the temporary file is left behind";
}

TEST_F(Files, UnicodeModeFindsTheSameFiles)
{
    put("src/\xe3\x83\x87.txt", "de");  // デ.txt
    put("src/plain.txt", "plain");
    pack("u.fpk --prefix 'Dat\\' --scramble 'plain*' src");
    put("\xe3\x82\xbd\xe3\x83\xa9/x.txt", "sora");  // ソラ\x.txt, loose, in UTF-8 on disk
    ASSERT_EQ(1, FPKopen("u.fpk", 0, 0));
    for (int mode : {0, 1}) {
        // Each lookup must give the same answer in both modes, whether the name comes in as
        // Shift_JIS bytes or as UTF-16.
        sysUnicode = mode;
        EXPECT_EQ("de", read("Dat\\\x83\x66.txt")) << mode;
        EXPECT_EQ("plain", read("dat\\PLAIN.txt")) << mode;
        // In Shift_JIS the second byte of ソ is 0x5C, the same as a backslash. Splitting the path
        // byte by byte would break this name in two.
        EXPECT_EQ("sora", read("\x83\x5c\x83\x89\\x.txt")) << mode;
        EXPECT_EQ(1, FILEexistsW(u"Dat\\デ.txt", 1, 0)) << mode;
        EXPECT_EQ(1, FILEexistsW(u"ソラ\\X.TXT", 1, 0)) << mode;
        uint32_t size = 0;
        FileHandle* h = FILEopenW(u"dat\\plain.txt", 1, 0, 0, 0, &size);
        ASSERT_NE(nullptr, h);
        EXPECT_EQ(1u, FileOpenInfo.scrambled);
        // Opening a scrambled entry reports its stored size, not the 5 bytes of text that a reader
        // returns.
        EXPECT_EQ(FILEscrambledSize(5), size);
        FILEclose(h);
        void* b = FILEreadAllocFbxW(u"missing.fbx", 1, 0, 0, &size, 0, 0);
        EXPECT_EQ(nullptr, b);
    }
    sysUnicode = 0;
    // A path longer than its form holds is refused, never cut to another name.
    std::string longName(300, 'a');
    put("aaaa", "short");
    EXPECT_EQ(0, FILEexistsA(longName.c_str(), 1, 0));
}

TEST_F(Files, HandlesReadWithinTheirData)
{
    put("v/a.txt", "alpha");
    put("v/b.txt", "bravo");
    pack("h.fpk v");
    ASSERT_EQ(1, FPKopen("h.fpk", 0, 0));
    uint32_t size = 0;
    FileHandle* h = FILEopenA("b.txt", 1, 0, 0, 0, &size);
    ASSERT_NE(nullptr, h);
    EXPECT_EQ(5u, size);
    char buf[16] = {};
    EXPECT_EQ(3u, FILEread(h, buf, 3));
    EXPECT_EQ("bra", std::string(buf, 3));
    EXPECT_EQ(2u, FILEread(h, buf, 16));  // never into the next entry
    EXPECT_EQ("vo", std::string(buf, 2));
    EXPECT_EQ(0u, FILEread(h, buf, 16));
    // A seek past the end stops at the end and returns the position reached, 5 here.
    EXPECT_EQ(5u, FILEseek(h, 99));
    EXPECT_EQ(1u, FILEseek(h, 1));
    EXPECT_EQ(1u, FILEtell(h));
    FILEclose(h);
    FILEclose(nullptr);
}

TEST_F(Files, TimesOfLooseFilesAndPackEntries)
{
    put("v/a.txt", "alpha");
    pack("t.fpk v");
    put("loose.txt", "x");
    ASSERT_EQ(1, FPKopen("t.fpk", 0, 0));
    FileTime t = {};
    ASSERT_EQ(1, FILEgetTime(&t, "loose.txt"));
    uint64_t v = (uint64_t)t.high << 32 | t.low;
    // A FileTime counts 100 ns steps from 1601; 11644473600 is the number of seconds from there to
    // 1970.
    uint64_t now = ((uint64_t)time(nullptr) + 11644473600ull) * 10000000ull;
    // The smaller value is taken from the larger because the unsigned difference would wrap
    // otherwise. Up to ten minutes either way is accepted.
    EXPECT_LT(now > v ? now - v : v - now, 600ull * 10000000ull);
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    // The pack's own time is changed after FPKopen. The entry must report this new time, so a time
    // remembered from opening would fail here.
    utimensat(AT_FDCWD, at("t.fpk").c_str(), old, 0);
    ASSERT_EQ(1, FILEgetTime(&t, "a.txt"));
    EXPECT_EQ((1000000000ull + 11644473600ull) * 10000000ull, (uint64_t)t.high << 32 | t.low);
    EXPECT_EQ(0, FILEgetTime(&t, "none.txt"));
    EXPECT_EQ((uint32_t)FILE_ERR_OPEN, FileError);
}

TEST_F(Files, ErrorWordsArePerThread)
{
    put("ok.txt", "fine");
    FileError = 0;
    uint32_t other = 0;
    std::thread t([&] {
        FILEreadAlloc("missing.txt", 1, 0, 0, nullptr, 0, 0);
        // The word is copied inside the thread, as the main thread sees only its own FileError.
        other = FileError;
    });
    t.join();
    EXPECT_EQ(32u, other);
    EXPECT_EQ(0u, FileError);
    // Two threads reading packed FBX data at once get their own bytes.
    std::string a(50000, 'a'), b(70000, 'b');
    // The two texts differ in length and content, and only b is scrambled, so a buffer shared
    // between the threads would show up as a mismatch.
    for (int i = 0; i < 50000; i += 7) a[i] = 'x';
    put("src/a.gks", a);
    put("src/b.gks", b);
    pack("two.fpk --fbx '*' --scramble 'b*' src");
    ASSERT_EQ(1, FPKopen("two.fpk", 0, 0));
    bool okA = true, okB = true;
    // Each flag is written by one thread and read after join, so no lock is needed. After the
    // first mismatch && skips the remaining reads.
    std::thread ta([&] { for (int i = 0; i < 50; i++) okA = okA && read("a.FBX") == a; });
    std::thread tb([&] { for (int i = 0; i < 50; i++) okB = okB && read("b.FBX") == b; });
    ta.join();
    tb.join();
    EXPECT_TRUE(okA);
    EXPECT_TRUE(okB);
}

} // namespace

namespace {

TEST_F(Files, EmptyFilesGiveABlockOfSizeZero)
{
    put("empty.txt", "");
    put("src/e.txt", "");
    pack("e.fpk --scramble '*' src");
    ASSERT_EQ(1, FPKopen("e.fpk", 0, 0));
    for (const char* p : {"empty.txt", "e.txt"}) {
        uint32_t size = 9;
        void* b = FILEreadAlloc(p, 1, 0, 0, &size, 0, 0);
        // An empty file gives a real block that must be freed, which keeps a null result for
        // failures alone.
        ASSERT_NE(nullptr, b) << p;
        EXPECT_EQ(0u, size) << p;
        EXPECT_EQ(0u, FileError);
        FILEfree(b);
    }
    FILEfree(nullptr);
}

// A FIFO or a folder named like a data file or a pack is not a file to
// read: it fails at once, as a missing name does. The reads run in a child
// under an alarm, so an open that waits for a FIFO's writer fails the test
// rather than stopping the run.
TEST_F(Files, NonRegularFilesFailAsMissingOnes)
{
    ASSERT_EQ(0, mkfifo(at("fifo.txt").c_str(), 0600));
    ASSERT_EQ(0, mkfifo(at("ZEV_Fifo.fpk").c_str(), 0600));
    ASSERT_EQ(0, mkdir(at("dir.txt").c_str(), 0700));
    ASSERT_EQ(0, mkdir(at("Dir.fpk").c_str(), 0700));
    pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        // If an open blocks, SIGALRM ends the child, and WIFEXITED below is then false.
        alarm(120);
        int bad = 0;
        // The missing name comes first as the yardstick: the FIFO and the folder must give the
        // same results as it does.
        for (const char* p : {"missing.txt", "FIFO.TXT", "dir.txt"}) {
            // Cleared for each name, so a code left by the previous one cannot pass for a fresh
            // failure.
            FileError = 0;
            if (read(p) != "<fail>" || FileError != FILE_ERR_OPEN) bad |= 1;
            if (FILEexistsA(p, 1, 1)) bad |= 2;
            if (FILEgetTime(nullptr, p) || FileError != FILE_ERR_OPEN) bad |= 4;
        }
        for (const char* p : {"missing.fpk", "zev_fifo.fpk", "dir.fpk"}) {
            FileError = 0;
            if (FPKopen(p, 0, 0) != 0 || FileError != FILE_ERR_NOPACK) bad |= 8;
        }
        // The bits travel in the exit status: a failed read check and a failed time check give 1 +
        // 4 = 5. _exit skips the exit handlers and buffered output that the child inherited from
        // the test program.
        _exit(bad);
    }
    int st = 0;
    ASSERT_EQ(pid, waitpid(pid, &st, 0));
    ASSERT_TRUE(WIFEXITED(st)) << "the child was stopped by signal " << WTERMSIG(st) << ": an open waited";
    EXPECT_EQ(0, WEXITSTATUS(st)) << "bits: 1 read, 2 exists, 4 time, 8 pack";
}

} // namespace
