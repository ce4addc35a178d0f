// The kept folder names of the loose-file lookup: what a found name and a
// miss cost, and that the kept answers agree with a fresh walk while files
// and folders change behind the engine's back.
#include "base/resolve.h"
#include "lib/files_fixture.h"
#include "plat/fs.h"
#include "plat/savedir.h"
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <random>
#include <unistd.h>

namespace {

// The two lists run in step: callPaths[i] is the path that calls[i] was made on. countCall() adds
// to both at once, and count() empties both before a measured stretch, so that a test can walk
// them with one index.
std::vector<std::string> calls, callPaths;

// Stands in the backend's fsCall hook while a test counts. The strings are copied, so the log does
// not depend on the caller's pointers staying valid.
void countCall(const char* call, const char* path)
{
    calls.push_back(call);
    callPaths.push_back(path);
}

// Leaves out the opens, since opening the wanted file is no part of finding its name: a log of
// "stat", "open" counts as 1.
int lookupCalls()
{
    return (int)std::count_if(calls.begin(), calls.end(), [](const std::string& c) { return c != "open"; });
}

// Sets a folder's time stamp seconds before now: a folder changed long ago.
void age(const std::string& path, int seconds)
{
    timespec t[2];
    clock_gettime(CLOCK_REALTIME, &t[0]);
    t[0].tv_sec -= seconds;
    // utimensat takes the access time first and the modification time second; both get the same
    // moment.
    t[1] = t[0];
    // A failed assertion leaves only this helper; the test that called it runs on.
    ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), t, 0)) << path;
}

timespec mtimeOf(const std::string& path)
{
    // Zeroed first, so a stat that fails gives a time of zero and not stray bytes.
    struct stat st {};
    stat(path.c_str(), &st);
    return st.st_mtim;
}

// Puts back a stamp taken with mtimeOf(), down to the nanosecond, so that a folder changed in
// between looks unchanged by its time. The access time is set to the same value.
void setMtime(const std::string& path, timespec m)
{
    timespec t[2] = {m, m};
    utimensat(AT_FDCWD, path.c_str(), t, 0);
}

// Reads from the descriptor's current position to the end and closes it, so the caller must not
// use or close fd afterwards. Bytes are added by count, which keeps zero bytes.
std::string readFd(int fd)
{
    std::string s;
    char buf[256];
    ssize_t n;
    while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, (size_t)n);
    close(fd);
    return s;
}

class Listing : public FilesTest {
protected:
    void SetUp() override
    {
        FilesTest::SetUp();
        // Each test starts without names kept from an earlier one.
        FSreset();
        calls.clear();
    }
    void TearDown() override
    {
        // The hook is set outside the fixture object, so it is taken out here and the clean-up
        // that follows is not logged.
        TESTbackend().fsCall = nullptr;
        FilesTest::TearDown();
    }
    // Starts a new measurement and may be called again within a test: what was logged before is
    // dropped, then the hook is set.
    void count()
    {
        calls.clear();
        callPaths.clear();
        TESTbackend().fsCall = countCall;
    }
};

TEST_F(Listing, AFoundNameCostsNoLookupCallAndAMissOneStat)
{
    put("Graph/BG01.png", "pic");
    put("ZEV_Snd.dat", "snd");
    // Stamped only after both files are written, because making an entry in a folder renews that
    // folder's time.
    age(at("Graph"), 100);
    age(dir, 100);
    uint64_t size = 0;
    // This first open is not counted: it lets the lookup learn the folders, so that the cases
    // below measure what a later request costs.
    int fd = FSopenRead(at("graph/bg01.PNG").c_str(), &size);
    ASSERT_GE(fd, 0);
    close(fd);

    struct Case {
        const char* path;
        bool found;
        int lookups;  // system calls besides the open of the file itself
    } cases[] = {
        {"graph/bg01.PNG", true, 0},
        {"GRAPH/Bg01.png", true, 0},
        {"Graph/BG01.png", true, 0},
        {"zev_snd.DAT", true, 0},
        {"graph/bg02.png", false, 1},
        {"Sound/bg01.png", false, 1},
    };
    for (const Case& c : cases) {
        count();
        fd = FSopenRead(at(c.path).c_str(), &size);
        EXPECT_EQ(c.found, fd >= 0) << c.path;
        if (fd >= 0) close(fd);
        EXPECT_EQ(c.lookups, lookupCalls()) << c.path;
        if (c.found) {
            // lookupCalls() ignores opens, so this also holds the number of them to one: a second
            // try at the file would log "open" twice.
            EXPECT_EQ(std::vector<std::string>{"open"}, calls) << c.path;
        }
    }

    // The resolver: its found candidate costs only the file's own open, and
    // each candidate that misses one look at the folder's time.
    char out[FILE_PATH_A];
    uint32_t info = 0;
    count();
    ASSERT_EQ(1, FILEresolvePathA(out, sizeof out, &info, "graph\\bg01.PNG", "Graph", RESOLVE_REQ_DEFAULT));
    // The path comes back as it was asked for, not in the spelling on disk, Graph/BG01.png.
    EXPECT_STREQ("graph\\bg01.PNG", out);
    EXPECT_EQ(0, lookupCalls());
    count();
    ASSERT_EQ(1, FILEresolvePathA(out, sizeof out, &info, "BG01", "Graph", RESOLVE_REQ_DEFAULT));
    EXPECT_STREQ("Graph\\BG01.PNG", out);
    // The bare name gets its folder and extension from the resolver, and candidates miss before
    // BG01.PNG fits. How many is left open; the loop checks that each miss looked at nothing but
    // the time of one of the two folders.
    EXPECT_GT(lookupCalls(), 0);
    for (size_t i = 0; i < calls.size(); i++) {
        if (calls[i] == "open") continue;
        EXPECT_EQ("stat", calls[i]);
        EXPECT_TRUE(callPaths[i] == dir || callPaths[i] == at("Graph")) << callPaths[i];
    }
}

TEST_F(Listing, TheEngineFindsWhatItWroteEvenWhenTheFolderTimeStaysTheSame)
{
    put("Save/old.dat", "old");
    age(at("Save"), 100);
    std::string real;
    ASSERT_EQ(1, FSlocate(at("save/OLD.dat").c_str(), real));
    // The miss has to come before the write: it gives the lookup the chance to keep "not there" as
    // its answer, which the write must then overturn.
    ASSERT_EQ(0, FSlocate(at("save/new.dat").c_str(), real));
    // A file system with coarse times may give the folder the same stamp:
    // the write itself tells the lookup.
    timespec m = mtimeOf(at("Save"));
    ASSERT_EQ(1, FILEwriteHost(at("Save/NEW.dat").c_str(), "n", 1));
    // With the old stamp back, the folder's time cannot give the new file away. The same m serves
    // after every later change in this test.
    setMtime(at("Save"), m);
    ASSERT_EQ(1, FSlocate(at("save/new.dat").c_str(), real));
    EXPECT_EQ(at("Save/NEW.dat"), real);

    ASSERT_EQ(1, FILErenameHost(at("Save/NEW.dat").c_str(), at("Save/Moved.dat").c_str()));
    setMtime(at("Save"), m);
    ASSERT_EQ(1, FSlocate(at("save/moved.DAT").c_str(), real));
    EXPECT_EQ(at("Save/Moved.dat"), real);
    // A rename has two halves: the new name must appear and the old one must go.
    EXPECT_EQ(0, FSlocate(at("save/new.dat").c_str(), real));

    ASSERT_EQ(1, FILEremoveHost(at("Save/Moved.dat").c_str()));
    setMtime(at("Save"), m);
    EXPECT_EQ(0, FSlocate(at("save/moved.dat").c_str(), real));
    EXPECT_LT(FSopenRead(at("save/moved.dat").c_str(), nullptr), 0);

    // The same order for a folder: first a miss, then the making of it, then the old stamp.
    ASSERT_EQ(0, FSlocate(at("save/slots").c_str(), real));
    ASSERT_EQ(1, PLATmakePrivateDir(at("Save/Slots")));
    setMtime(at("Save"), m);
    ASSERT_EQ(1, FSlocate(at("save/slots").c_str(), real));
    EXPECT_EQ(at("Save/Slots"), real);
}

// Random changes made behind the lookup (plain system calls, never the
// engine's), each followed by look-ups of known and unknown names in random
// case, through the kept names and through the fresh walk. Names never
// clash in case within a folder, where no single answer is right.
void runDifferential(const std::string& root, bool agedTimes)
{
    // The seed is fixed and agedTimes draws no numbers, so both runs go through the same changes
    // and questions.
    std::mt19937 rng(25);
    const char* stems[] = {"bg01", "Cg02", "se", "voice_a", "ZEV_Sys", "scr"};
    const char* exts[] = {".png", ".FBX", ".gkx", ""};
    // Folded relative path -> real relative path; what each file holds.
    std::map<std::string, std::string> files, content;
    // The root stays at index 0 and is never renamed.
    std::vector<std::string> dirs = {""};      // real relative folders, "" the root
    // Falls by one with each aged change, at most one a step, so 400 steps end no lower than 600.
    // Every stamp thus lies in the past and is later than the one before it.
    int stamp = 1000;
    auto randomCase = [&](std::string s) {
        for (char& c : s)
            if (rng() % 2) c = (char)(c >= 'a' && c <= 'z' ? c - 32 : c >= 'A' && c <= 'Z' ? c + 32 : c);
        return s;
    };
    auto fold = [](std::string s) {
        for (char& c : s)
            if (c >= 'A' && c <= 'Z') c = (char)(c + 32);
        return s;
    };
    auto joinRel = [](const std::string& d, const std::string& n) { return d.empty() ? n : d + "/" + n; };
    // Files and folders share one set of names, so both are searched, by folded path.
    auto taken = [&](const std::string& d, const std::string& n) {
        std::string f = fold(joinRel(d, n));
        if (files.count(f)) return true;
        for (const std::string& x : dirs)
            if (fold(x) == f) return true;
        return false;
    };
    auto touched = [&](const std::string& d) {
        if (agedTimes) age(d.empty() ? root : root + "/" + d, stamp--);
    };
    // Six stems and four endings make only 24 names per folder when case is ignored, so clashes
    // and chance hits are frequent.
    auto newName = [&] { return randomCase(std::string(stems[rng() % 6]) + exts[rng() % 4]); };

    for (int step = 0; step < 400; step++) {
        // A step whose operation does not apply changes nothing, but its six questions are still
        // asked.
        int op = (int)(rng() % 6);
        const std::string d = dirs[rng() % dirs.size()];
        if (op <= 1) {  // create a file
            std::string n = newName();
            if (!taken(d, n)) {
                std::string rel = joinRel(d, n);
                FILE* f = fopen((root + "/" + rel).c_str(), "wb");
                ASSERT_TRUE(f);
                // The file holds the path it was created under. Later renames do not alter that,
                // so the text tells which file was really opened.
                fputs(rel.c_str(), f);
                fclose(f);
                files[fold(rel)] = rel;
                content[fold(rel)] = rel;
                touched(d);
            }
        } else if (op == 2 && !files.empty()) {  // rename a file, often only its case
            auto it = files.begin();
            std::advance(it, rng() % files.size());
            std::string from = it->second;
            size_t slash = from.rfind('/');
            std::string fd = slash == std::string::npos ? "" : from.substr(0, slash);
            std::string fn = slash == std::string::npos ? from : from.substr(slash + 1);
            std::string n = rng() % 2 ? randomCase(fn) : newName();
            // A change of case alone folds to the file's own entry, which taken() would report as
            // a clash, so it is let through first.
            if (fold(n) == fold(fn) || !taken(fd, n)) {
                std::string to = joinRel(fd, n);
                ASSERT_EQ(0, rename((root + "/" + from).c_str(), (root + "/" + to).c_str()));
                // The text is saved and both old entries are erased before the new ones go in:
                // after a change of case alone the two keys are equal, and erasing last would drop
                // the new entry.
                std::string held = content[it->first];
                content.erase(it->first);
                files.erase(it);
                files[fold(to)] = to;
                content[fold(to)] = held;
                touched(fd);
            }
        } else if (op == 3 && !files.empty()) {  // delete a file
            auto it = files.begin();
            std::advance(it, rng() % files.size());
            ASSERT_EQ(0, unlink((root + "/" + it->second).c_str()));
            // Copied because erasing the entry ends the life of what the iterator points at.
            std::string rel = it->second;
            size_t slash = rel.rfind('/');
            content.erase(it->first);
            files.erase(it);
            touched(slash == std::string::npos ? "" : rel.substr(0, slash));
        } else if (op == 4 && dirs.size() < 6) {  // make a folder
            std::string n = randomCase(rng() % 2 ? "Graph" : "ScrBin");
            // A parent that has a slash in its path is passed over, so folders go at most two
            // deep, as in Graph/ScrBin.
            if (!taken(d, n) && d.find('/') == std::string::npos) {
                ASSERT_EQ(0, mkdir((root + "/" + joinRel(d, n)).c_str(), 0755));
                dirs.push_back(joinRel(d, n));
                touched(d);
            }
        } else if (op == 5 && dirs.size() > 1) {  // change the case of a folder's name
            // Starts at 1 to spare the root; the test for more than one folder keeps the divisor
            // above zero.
            size_t k = 1 + rng() % (dirs.size() - 1);
            std::string from = dirs[k];
            size_t slash = from.rfind('/');
            std::string parent = slash == std::string::npos ? "" : from.substr(0, slash);
            std::string leaf = slash == std::string::npos ? from : from.substr(slash + 1);
            std::string to = joinRel(parent, randomCase(leaf));
            ASSERT_EQ(0, rename((root + "/" + from).c_str(), (root + "/" + to).c_str()));
            // Moves the folder and whatever lies below it: with Graph renamed gRAPH,
            // Graph/ScrBin/se.png becomes gRAPH/ScrBin/se.png. The slash in the prefix keeps out
            // names that merely begin alike.
            auto moved = [&](const std::string& p) {
                return p == from ? to : p.rfind(from + "/", 0) == 0 ? to + p.substr(from.size()) : p;
            };
            for (std::string& x : dirs) x = moved(x);
            std::map<std::string, std::string> next;
            // Only case changed, so the folded keys stay as they are and content needs no update.
            for (auto& [f, r] : files) next[f] = moved(r);
            files = next;
            touched(parent);
        }

        for (int q = 0; q < 6; q++) {
            std::string rel;
            // Even questions ask for a file known to exist, if there is one; odd ones ask for a
            // random name, which may exist too.
            if (!files.empty() && q % 2 == 0) {
                auto it = files.begin();
                std::advance(it, rng() % files.size());
                rel = it->second;
            } else {
                rel = joinRel(dirs[rng() % dirs.size()], newName());
            }
            std::string asked = root + "/" + randomCase(rel);
            std::string kept, fresh;
            // Half the time the open comes first, so each meets the changes unaided.
            int fd = q % 4 < 2 ? FSopenRead(asked.c_str(), nullptr) : -2;
            int a = FSlocate(asked.c_str(), kept);
            int b = FSlocateFresh(asked.c_str(), fresh);
            ASSERT_EQ(b, a) << "step " << step << ": " << asked;
            if (a) {
                ASSERT_EQ(fresh, kept) << "step " << step << ": " << asked;
            }
            auto known = files.find(fold(rel));
            // The test's own record is a third opinion, which catches both lookups being wrong
            // alike. No random name matches a folder's, so a hit has to be a file.
            ASSERT_EQ(known != files.end(), a == 1) << "step " << step << ": " << asked;
            if (fd == -2) fd = FSopenRead(asked.c_str(), nullptr);
            ASSERT_EQ(a == 1, fd >= 0) << "step " << step << ": " << asked;
            if (fd >= 0) {
                // The text proves that the right file was opened, not just some file. readFd()
                // closes the descriptor.
                EXPECT_EQ(content[known->first], readFd(fd)) << "step " << step << ": " << asked;
            }
        }
    }
}

TEST_F(Listing, KeptNamesAgreeWithAFreshWalkAsFilesChangeBehindThem)
{
    for (bool aged : {false, true}) {
        SCOPED_TRACE(aged ? "folder times far apart" : "folder times within the second");
        std::string root = at(aged ? "aged" : "recent");
        // Each run has a new, empty folder, matching the empty record it starts with.
        ASSERT_EQ(0, mkdir(root.c_str(), 0755));
        runDifferential(root, aged);
    }
}

} // namespace
