// Programs run from the tests as processes of their own.
#pragma once
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>
#include "lib/testlib.h"

extern char** environ;

// Starts a program with this process's environment changed by the given
// "NAME=value" entries ("NAME" alone removes it), standard output and error
// into the files (empty: /dev/null); its process id, or -1.
inline pid_t TESTspawn(const std::vector<std::string>& argv, const std::vector<std::string>& envChanges,
    const std::string& cwd = "", const std::string& errFile = "")
{
    // Each change in order: a later one wins.
    std::vector<std::string> env;
    for (char** e = environ; *e; e++) env.push_back(*e);
    for (const std::string& c : envChanges) {
        const std::string prefix = c.substr(0, c.find('=')) + "=";
        for (auto it = env.begin(); it != env.end();)
            it = it->compare(0, prefix.size(), prefix) == 0 ? env.erase(it) : it + 1;
        if (c.find('=') != std::string::npos) env.push_back(c);
    }
    std::vector<char*> envp, args;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = argv;
    for (std::string& a : argCopy) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, errFile.empty() ? "/dev/null" : errFile.c_str(),
        O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (!cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, cwd.c_str());
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, args[0], &fa, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    return rc == 0 ? pid : -1;
}

// Waits for a child to end, at most the given seconds; its wait status, or
// -1 when it still runs.
inline int TESTwaitFor(pid_t pid, int seconds)
{
    for (int i = 0; i < seconds * 50; i++) {
        int status = 0;
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) return status;
        if (r < 0) return -1;
        usleep(20000);
    }
    return -1;
}

// The live (not yet reaped and not dead) children of a process.
inline std::vector<pid_t> TESTchildrenOf(pid_t parent)
{
    std::vector<pid_t> out;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator("/proc", ec)) {
        const std::string name = e.path().filename().string();
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string stat = TESTreadFile("/proc/" + name + "/stat");
        // pid (comm) state ppid ...: the name may hold spaces, the last ')' ends it.
        const size_t close = stat.rfind(')');
        if (close == std::string::npos || close + 4 >= stat.size()) continue;
        const char state = stat[close + 2];
        const long ppid = std::strtol(stat.c_str() + close + 4, nullptr, 10);
        if (ppid == parent && state != 'Z' && state != 'X') out.push_back(pid_t(std::stol(name)));
    }
    return out;
}

// 1 while a process exists and is not dead.
inline bool TESTalive(pid_t pid)
{
    const std::string stat = TESTreadFile("/proc/" + std::to_string(pid) + "/stat");
    const size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z' && stat[close + 2] != 'X';
}

// The same, and a child still running then is killed: no test leaves one.
inline int TESTwaitOrKill(pid_t pid, int seconds)
{
    const int status = TESTwaitFor(pid, seconds);
    if (status < 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
    return status;
}
