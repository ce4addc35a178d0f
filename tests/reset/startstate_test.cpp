// The state the game starts with is the state a reset gives: the probe
// program (tests/reset/probe) compares the two in a process of its own.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <cstdio>
#include <string>

namespace {

struct ProbeRun {
    int status = -1;  // the exit status, -1 when the probe did not end by itself
    std::string out;
};

ProbeRun runProbe(const char* args)
{
    ProbeRun r;
    const std::string cmd = std::string("'") + TEST_STARTSTATE_PROBE + "' " + args + " 2>&1";
    FILE* p = popen(cmd.c_str(), "r");
    if (!p) return r;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) r.out.append(buf, n);
    const int rc = pclose(p);
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return r;
}

// The probe's closing line: the number of variables it found changed.
std::string lastLine(const std::string& out)
{
    std::string s = out;
    while (!s.empty() && s.back() == '\n') s.pop_back();
    const size_t nl = s.rfind('\n');
    return nl == std::string::npos ? s : s.substr(nl + 1);
}

}  // namespace

TEST(StartState, EveryVariableStartsAsTheResetLeavesIt)
{
    const ProbeRun r = runProbe("");
    EXPECT_EQ(r.status, 0) << "variables a reset changes from their start-up values:\n" << r.out;
    EXPECT_EQ(lastLine(r.out), "0 changed") << r.out;
}

// The start the presets once had (all zeros) is caught and named.
TEST(StartState, APlantedDifferenceIsNamed)
{
    const ProbeRun r = runProbe("--plant");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("NamePlatePresets: "), std::string::npos) << r.out;
    EXPECT_EQ(lastLine(r.out), "1 changed") << r.out;
}
