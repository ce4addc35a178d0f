#include "lib/files_fixture.h"
#include <sys/stat.h>

namespace {

TEST(FilePaths, Extension)
{
    struct Case { const char* path; const char* ext; } cases[] = {
        {"Graph\\a.png", "png"}, {"a.b.c", "c"}, {".png", ""}, {"name.", ""}, {"dir.x\\name", ""},
        {"x.y\\z", ""}, {"Graph/a.FBX", "FBX"}, {"", ""}, {"a..b", "b"},
        {"\x83\x5c.png", "png"},  // a backslash trail byte is not a separator
        {"\x83\x5c", ""},
    };
    for (auto c : cases) EXPECT_STREQ(c.ext, FILEextA(c.path)) << c.path;
}

TEST(FilePaths, NamePart)
{
    struct Case { const char* path; const char* name; } cases[] = {
        {"Cursor\\", ""}, {"a:b", "b"}, {"Graph\\a.png", "a.png"}, {"a.png", "a.png"}, {"x", "x"},
        {"C:\\a\\b\\f.dat", "f.dat"}, {"dir/sub/name.x", "name.x"}, {"\\root", "root"}, {"", ""},
        {"d\\\x83\x5c", "\x83\x5c"},  // ソ ends in 0x5C and is still a name
        {"a.b\\c.d.e", "c.d.e"},
    };
    for (auto c : cases) EXPECT_STREQ(c.name, FILEnamePartA(c.path)) << c.path;
}

TEST(FilePaths, LastSeparator)
{
    const char* p = "ab\\..cd";
    EXPECT_EQ(p + 4, FILElastSepA(p + strlen(p), p));  // the last of the run before "cd"
    EXPECT_EQ(p, FILElastSepA(p + 2, p));              // none before end
    EXPECT_EQ(p, FILElastSepA(p, p));                  // start not before end
    const char* q = "abc\\";
    EXPECT_EQ(q, FILElastSepA(q + 4, q));              // a run at the end is followed by nothing
}

TEST(FilePaths, WideFormsAgree)
{
    const char16_t* p = u"Graph\\bg01.png";
    EXPECT_EQ(std::u16string(u"png"), FILEextW(p));
    EXPECT_EQ(std::u16string(u"bg01.png"), FILEnamePartW(p));
    EXPECT_EQ(std::u16string(u""), FILEnamePartW(u"Cursor\\"));
    EXPECT_EQ(std::u16string(u"b"), FILEnamePartW(u"a:b"));
    EXPECT_EQ(std::u16string(u""), FILEextW(u"x.y\\z"));
    EXPECT_EQ(std::u16string(u""), FILEextW(u".png"));
}

TEST_F(FilesTest, MakeDirsCreatesFoldersButNotTheFile)
{
    EXPECT_EQ(1, FILEmakeDirs("Save\\slot.dat"));
    struct stat st;
    EXPECT_EQ(0, stat(at("Save").c_str(), &st));
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_NE(0, stat(at("Save/slot.dat").c_str(), &st));

    std::string abs = dir + "\\a\\b\\f";
    EXPECT_EQ(1, FILEmakeDirs(abs.c_str()));
    EXPECT_EQ(0, stat(at("a/b").c_str(), &st));
    EXPECT_NE(0, stat(at("a/b/f").c_str(), &st));
    EXPECT_EQ(1, FILEmakeDirs(""));
    // An existing folder in another case is used, not doubled.
    EXPECT_EQ(1, FILEmakeDirs("SAVE\\x\\y.dat"));
    EXPECT_EQ(0, stat(at("Save/x").c_str(), &st));
    // A file in the way cannot become a folder.
    put("plain", "x");
    EXPECT_EQ(0, FILEmakeDirs("plain\\sub\\f"));
}

TEST_F(FilesTest, DriveTypeOfTheProgramFolder)
{
    EXPECT_NE(0, FILEdriveTypeA(dir.c_str()));
    EXPECT_NE(0, FILEdriveTypeW(programFolderW));
    EXPECT_EQ(0, FILEdriveTypeA("/no_such_root_here/x"));
}

} // namespace
