/*
 * Checks the platform layer against the real system: the instance lock, the runtime and program
 * folders, message boxes answered without a screen, text conversion and stop signals. Where a
 * second process matters, a test forks one and reads its verdict from the exit status or a pipe.
 * Much of what is set here, such as the lock, the box answer and the program folder, belongs to
 * the whole process, so the tests that set these put them back before they end.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include "engine/shell.h"
#include "plat/instance.h"
#include "plat/msgbox.h"
#include "plat/signals.h"
#include "plat/sysinfo.h"
#include "lib/testlib.h"

TEST(InstanceLock, HeldForTheProcessAndSeenByAnother)
{
    std::string dir = TESTprivateRuntimeDir();
    EXPECT_STREQ(PLATruntimeFolder(), dir.c_str());
    ASSERT_EQ(PLATacquireInstanceLock("TALVORN_GAMES_CLASS"), 1);
    // A second call fails even in the process that holds the lock: it is not counted, and one
    // release frees it.
    EXPECT_EQ(PLATacquireInstanceLock("TALVORN_GAMES_CLASS"), 0);
    // Another process sees the lock.
    pid_t pid = fork();
    // The child reports by its exit status, 0 when it was refused. It leaves by _exit so that it
    // does not run the test program's exit handlers or flush output buffers copied from the
    // parent.
    if (pid == 0) _exit(PLATacquireInstanceLock("TALVORN_GAMES_CLASS") == 0 ? 0 : 1);
    int st = -1;
    waitpid(pid, &st, 0);
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0);
    // A process that held it and died leaves the file but not the lock.
    PLATreleaseInstanceLock();
    // The release above has to come before this fork, or the child could not take the lock it is
    // meant to die with.
    pid = fork();
    if (pid == 0) {
        PLATacquireInstanceLock("TALVORN_GAMES_CLASS");
        _exit(0);
    }
    waitpid(pid, &st, 0);
    // The file stays behind, yet the lock can be taken again below, so the file's mere presence
    // must not be read as a running game.
    EXPECT_EQ(access((dir + "/TALVORN_GAMES_CLASS").c_str(), F_OK), 0);
    EXPECT_EQ(PLATacquireInstanceLock("TALVORN_GAMES_CLASS"), 1);
    PLATreleaseInstanceLock();
    TESTremoveDir(dir);
}

TEST(InstanceLock, WithoutARuntimeFolderUsesAPrivateTmpFolder)
{
    unsetenv("XDG_RUNTIME_DIR");
    std::string want = "/tmp/" + std::to_string(unsigned(getuid()));
    EXPECT_EQ(std::string(PLATruntimeFolder()), want);
    // The folder must exist and be writable once its name has been given out.
    EXPECT_EQ(access(want.c_str(), W_OK), 0);
}

TEST(MessageBox, HeadlessAnswersAtOnce)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    PLATsetMessageBoxHeadless(1);
    PLATsetMessageBoxAnswer(0);
    // An answer of 0 means none was chosen. The box then gives its cautious button: Cancel where
    // there is one, else No or Abort, and OK for a box with nothing else. A chosen answer counts
    // only if the box has that button.
    struct Case {
        uint32_t type;
        int answer;
        int want;
    };
    const Case cases[] = {
        {MB_OK, 0, IDOK},
        {MB_OKCANCEL, 0, IDCANCEL},
        {MB_OKCANCEL, IDOK, IDOK},
        {MB_OKCANCEL | MB_ICONQUESTION, IDYES, IDCANCEL}, // not a button of the box
        {MB_RETRYCANCEL, 0, IDCANCEL},
        {MB_RETRYCANCEL, IDRETRY, IDRETRY},
        {MB_YESNO, 0, IDNO},
        {MB_YESNO, IDYES, IDYES},
        {MB_YESNOCANCEL, 0, IDCANCEL},
        {MB_ABORTRETRYIGNORE, 0, IDABORT},
        {MB_ABORTRETRYIGNORE, IDIGNORE, IDIGNORE},
        {0xF, 0, IDOK}, // an unknown type is an OK box
    };
    // The count runs for the whole process, so only the difference is compared.
    int before = PLATmessageBoxCount();
    for (const Case& c : cases) {
        PLATsetMessageBoxAnswer(c.answer);
        EXPECT_EQ(SYSmessageBox(nullptr, "Label x not found.\n", SYS_GAME_TITLE, c.type), c.want)
            << std::hex << c.type << " " << c.answer;
    }
    EXPECT_EQ(PLATmessageBoxCount(), before + int(sizeof cases / sizeof cases[0]));
    PLATsetMessageBoxAnswer(0);
}

TEST(MessageBox, TextIsShownAsUtf8)
{
    PLATsetMessageBoxHeadless(1);
    // "ゲームを終了します" in Shift-JIS, and a stray lead byte at the end.
    SYSmessageBox(nullptr, "\x83\x51\x81\x5b\x83\x80\x82\xf0\x8f\x49\x97\xb9\x82\xb5\x82\xdc\x82\xb7\x83", "", MB_OKCANCEL);
    // The lone lead byte 0x83 has no second byte to pair with and becomes a question mark, while
    // the text before it stays whole.
    EXPECT_STREQ(PLATlastMessageBoxText(), "ゲームを終了します?");
    EXPECT_EQ(PLATsjisToUtf8(SYS_GAME_TITLE), "ソラノワ　体験版");
    EXPECT_EQ(PLATutf8ToSjis("ソラノワ　体験版"), std::string(SYS_GAME_TITLE));
    // A character above U+FFFF takes four bytes in UTF-8 and a surrogate pair in UTF-16, so the
    // result has three units.
    EXPECT_EQ(PLATutf8ToUtf16("a\xf0\x9f\x98\x80"), std::u16string(u"a\U0001F600"));
}

TEST(ProgramFolder, FromTheExecutableUnlessSet)
{
    char buf[4096];
    ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    // This has to stop the test on failure: readlink gives -1 then, which would turn into a huge
    // length in the next line. On success it writes no terminating zero, so the string is built
    // from n.
    ASSERT_GT(n, 0);
    std::string exe(buf, size_t(n));
    EXPECT_EQ(std::string(PLATprogramFolder()), exe.substr(0, exe.rfind('/')));
    std::string dir = TESTmakeTempDir("prog");
    PLATsetProgramFolder(dir.c_str());
    EXPECT_EQ(std::string(PLATprogramFolder()), dir);
    // Null drops the folder set above and brings back the one found from the executable.
    PLATsetProgramFolder(nullptr);
    EXPECT_EQ(std::string(PLATprogramFolder()), exe.substr(0, exe.rfind('/')));
    TESTremoveDir(dir);
}

TEST(Environment, ProgramFolderBecomesCurrentInBothForms)
{
    std::string dir = TESTmakeTempDir("env");
    // In Shift-JIS the character ソ ends in the byte 0x5C, the same as a backslash, so code that
    // walks the ANSI path byte by byte can mistake it for a separator.
    std::string sub = dir + "/ソラ";
    // The folder has to be there before it can become the current one; writing an empty file into
    // it sees to that.
    ASSERT_TRUE(TESTwriteFile(sub + "/x", ""));
    PLATsetProgramFolder(sub.c_str());
    EXPECT_EQ(SYSinitEnvironment(), 1);
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    EXPECT_EQ(std::string(cwd), sub);
    EXPECT_EQ(sysUnicode, 1);
    EXPECT_EQ(std::u16string(programFolderW), PLATutf8ToUtf16(sub.c_str()));
    EXPECT_EQ(std::string(programFolderA), PLATutf8ToSjis(sub.c_str()));
    EXPECT_EQ(altFolderW[0], 0);
    EXPECT_EQ(altFolderA[0], 0);
    EXPECT_GT(AppState.desktopWidth, 0);
    EXPECT_EQ(AppState.winVersion, 0x30501u);
    PLATsetProgramFolder(nullptr);
    TESTremoveDir(dir);
}

TEST(Environment, LongFolderIsCutWithoutSplittingACharacter)
{
    // 130 two-byte characters: the ANSI form keeps 129 of them (258 bytes).
    std::string longName;
    for (int i = 0; i < 130; i++) longName += "ソ";
    std::string path = "/" + longName;
    PLATsetProgramFolder(path.c_str()); // does not exist: used as given
    SYSinitEnvironment();
    // One byte for the slash and 258 for the characters make 259. The wide form below counts units
    // instead, 1 + 130 = 131, and is not cut.
    EXPECT_EQ(std::strlen(programFolderA), 1u + 129 * 2);
    EXPECT_EQ(std::u16string(programFolderW).size(), 131u);
    PLATsetProgramFolder(nullptr);
}

// A burst of stop signals, SIGINT and SIGTERM mixed, to a process with
// threads that take them too: the first is noted, one later ends the
// process, and the line says so once.
TEST(StopSignals, ABurstEndsTheProcessWithOneLine)
{
    // The thread sanitizer makes each fork slow: fewer runs there.
    const int runs = TESTthreadSanitized() ? 10 : 40;
    for (int run = 0; run < runs; run++) {
        SCOPED_TRACE(run);
        int ready[2], err[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(err), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            dup2(err[1], 2);
            close(err[0]);
            close(ready[0]);
            // Only a true hang ends it so.
            alarm(120);
            // The signals must be caught before the byte is written to the ready pipe: the parent
            // starts its burst on that byte, and an uncaught signal would kill the child outright.
            PLATcatchStopSignals();
            // A signal sent to a process may be handled on any thread that does not block it, so
            // these idle threads let two handlers run at the same time.
            for (int i = 0; i < 3; i++) std::thread([] { for (;;) pause(); }).detach();
            const ssize_t n = write(ready[1], "r", 1);
            (void)n;
            // pause returns after each handled signal, so it needs the loop to keep the child
            // alive after the first one.
            for (;;) pause();
        }
        close(ready[1]);
        // While the parent holds this write end, the read loop below would never see the end of
        // the output.
        close(err[1]);
        char c = 0;
        ASSERT_EQ(read(ready[0], &c, 1), 1);
        // Signals of one kind do not queue, so the eight may arrive as fewer. With two kinds in
        // the mix at least two can be pending. The child is not reaped until later, so its pid
        // cannot pass to another process meanwhile.
        for (int i = 0; i < 8; i++) kill(pid, i % 2 ? SIGTERM : SIGINT);
        std::string said;
        char buf[256];
        // A read of 0 means the child's last write end is closed, that is, the process is gone. An
        // interrupted read is tried again.
        for (ssize_t n; (n = read(err[0], buf, sizeof buf)) != 0;)
            if (n > 0) said.append(buf, size_t(n));
            else if (errno != EINTR) break;
        close(err[0]);
        close(ready[0]);
        int st = 0;
        ASSERT_EQ(waitpid(pid, &st, 0), pid);
        // Which signal comes second is left to the system, so either status will do.
        EXPECT_TRUE(WIFEXITED(st) && (WEXITSTATUS(st) == 128 + SIGINT || WEXITSTATUS(st) == 128 + SIGTERM)) << st;
        // A sanitizer's own notes on the threads' stacks aside.
        const std::string line = "sorano: stopped at once by a second signal\n";
        size_t lines = 0, seen = 0;
        // Counts every start of a message, and the next loop counts whole lines. Both must be 1,
        // which also catches a second line that was cut short or mixed with the first.
        for (size_t at = said.find("sorano: "); at != std::string::npos; at = said.find("sorano: ", at + 1)) lines++;
        for (size_t at = said.find(line); at != std::string::npos; at = said.find(line, at + 1)) seen++;
        EXPECT_TRUE(lines == 1 && seen == 1) << said;
    }
}
