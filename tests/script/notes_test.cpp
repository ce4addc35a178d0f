// What a game tells its author on standard error beside the player's boxes:
// the label or script a lookup missed, the data files that are nowhere
// (once per name), and why a script ended the game.
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>
#include "saves/runner_run.h"

namespace {

// The engine's own lines of a run, in order.
std::vector<std::string> notesOf(const std::string& out)
{
    std::vector<std::string> notes;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("sorano: ", 0) == 0)
            notes.push_back(line.substr(8));
    return notes;
}

class AuthorNotes : public RunnerGame {
protected:
    // Runs source as the system script for a few frames.
    std::vector<std::string> run(const char* source, int* status = nullptr, std::string* out = nullptr)
    {
        EXPECT_TRUE(writeScript(game, source));
        TestRunResult r = TESTrunRunner(TESTquote(game) + " --frames 4", here);
        if (status)
            *status = r.exitCode;
        if (out)
            *out = r.out;
        return notesOf(r.out);
    }
};

TEST_F(AuthorNotes, AQuietGameSaysNothing)
{
    // No cursor picture and no system sounds: the engine's own optional files.
    int status = 0;
    std::string out;
    EXPECT_EQ(run(":Start\nWait 1\nJump \"Start\"\n", &status, &out), std::vector<std::string>{}) << out;
    EXPECT_EQ(status, 0x20) << out;
}

TEST_F(AuthorNotes, AMissingLabelIsNamedAndEndsTheGameSayingSo)
{
    int status = 0;
    std::string out;
    const std::vector<std::string> notes = run(":Start\nWait 1\nJump \"Nowhere\"\n", &status, &out);
    EXPECT_EQ(notes, (std::vector<std::string>{
        "label \"Nowhere\" not found in script _system.gks",
        "the game ends: the main script (_system.gks) jumped nowhere: label \"Nowhere\" not found in script _system.gks",
    })) << out;
    // The box the player sees is the system's own; the end status is the normal one.
    EXPECT_NE(out.find("Label label not found."), std::string::npos) << out;
    EXPECT_EQ(status, 0x20) << out;
}

TEST_F(AuthorNotes, AScriptThatCannotBeLoadedIsNamed)
{
    std::string out;
    // ExtCall shows its box; the script is named beside it, with the label.
    std::vector<std::string> notes = run(":Start\nExtCall \"gone\", \"There\"\n", nullptr, &out);
    ASSERT_EQ(notes.size(), 2u) << out;
    EXPECT_EQ(notes[0].rfind("script gone.gks not found (no compiled image of it under ScrBin\\", 0), 0u) << notes[0];
    EXPECT_NE(notes[0].find("so its label \"There\" was not reached"), std::string::npos) << notes[0];
    EXPECT_NE(out.find("ExtLabel file not found."), std::string::npos) << out;
    EXPECT_EQ(notes[1], "the game ends: the main script (_system.gks) jumped nowhere: " + notes[0]) << out;
}

// Every jump into a script file that is not there shows the box a call
// into it shows, and names the script and label in the author's line and
// in the game's end.
TEST_F(AuthorNotes, AJumpToAScriptThatCannotBeLoadedShowsTheBoxAndEndsTheGame)
{
    const struct {
        const char* what;
        const char* source;
    } jumps[] = {
        {"ExtJump", ":Start\nExtJump \"gone\", \"There\"\n"},
        {"a forced jump", ":Start\nForceJump 1, 0, 0, \"gone\", \"There\", 1\nForceJump 0, 0\n:L\nWait 1\nJump \"L\"\n"},
        {"a reserved jump at WaitR", ":Start\nReserveJump 1, -1, \"gone\", \"There\"\nWaitR 5\n:L\nWait 1\nJump \"L\"\n"},
    };
    for (const auto& j : jumps) {
        SCOPED_TRACE(j.what);
        int status = 0;
        std::string out;
        const std::vector<std::string> notes = run(j.source, &status, &out);
        EXPECT_NE(out.find("runner: message box"), std::string::npos) << out;
        EXPECT_NE(out.find("ExtLabel file not found. (answered 1)"), std::string::npos) << out;
        ASSERT_EQ(notes.size(), 2u) << out;
        EXPECT_EQ(notes[0].rfind("script gone not found (no compiled image of it under ScrBin\\", 0), 0u) << notes[0];
        EXPECT_NE(notes[0].find("so its label \"There\" was not reached"), std::string::npos) << notes[0];
        EXPECT_EQ(notes[1].rfind("the game ends: the main script", 0), 0u) << out;
        EXPECT_NE(notes[1].find(" jumped nowhere: " + notes[0]), std::string::npos) << out;
        EXPECT_EQ(status, 0x20) << out;
    }
}

TEST_F(AuthorNotes, AScriptThatRunsOffItsEndSaysSo)
{
    int status = 0;
    std::string out;
    EXPECT_EQ(run(":Start\n@1 = 1\n", &status, &out), std::vector<std::string>{
        "the game ends: the main script (_system.gks) ran past its last statement; end a script with a Jump, "
        "a waiting loop or GameEnd 0"}) << out;
    EXPECT_EQ(status, 0x20) << out;
    // Ended on purpose, a game says nothing.
    EXPECT_EQ(run(":Start\nGameEnd 0\n", &status, &out), std::vector<std::string>{}) << out;
    EXPECT_EQ(status, 0x20) << out;
}

TEST_F(AuthorNotes, AMissingDataFileIsNamedOncePerName)
{
    std::string out;
    const std::vector<std::string> notes = run(
        ":Start\nLoadPic 1, \"nopic\"\nLoadPic 2, \"nopic\"\nLoadPic 3, \"other\"\n"
        "PcmLoad 5, \"nosound\"\nPcmLoad 6, \"nosound\"\n"
        "MovieS 0, 0, \"nomovie\", 0, 0, 320, 240, 0, 0\n"
        ":L\nLoadPic 1, \"nopic\"\nWait 1\nJump \"L\"\n",
        nullptr, &out);
    ASSERT_EQ(notes.size(), 4u) << out;
    EXPECT_EQ(notes[0].rfind("picture \"nopic\" not found (looked for in the packs and the game folder, as it is and "
                             "under Graph\\, with its own extension or .FBX, .BMP, .PNG or .DDS)", 0), 0u) << notes[0];
    EXPECT_EQ(notes[1].rfind("picture \"other\" not found", 0), 0u) << notes[1];
    EXPECT_EQ(notes[2].rfind("sound \"nosound\" not found", 0), 0u) << notes[2];
    EXPECT_EQ(notes[3].rfind("movie \"nomovie\" not found", 0), 0u) << notes[3];
}

}  // namespace
