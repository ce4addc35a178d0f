/* Runs a program as the child of this small process and writes that
 * child's peak resident memory, in KiB, to a file. A child forked from a
 * big process (a test program) starts its peak from that process's
 * resident size and keeps it through exec, so a test measures a program
 * through this helper, whatever its own size.
 *
 *   peakrun FILE PROGRAM [ARG...]
 *
 * Exits with the program's status, or 128 plus the signal that ended it. */
#include <stdio.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: peakrun FILE PROGRAM [ARG...]\n");
        return 2;
    }
    const pid_t pid = fork();
    if (pid < 0) return 127;
    if (pid == 0) {
        execv(argv[2], argv + 2);
        _exit(127);
    }
    int st = 0;
    struct rusage ru;
    if (wait4(pid, &st, 0, &ru) != pid) return 127;
    FILE* f = fopen(argv[1], "w");
    if (!f || fprintf(f, "%ld\n", ru.ru_maxrss) < 0 || fclose(f) != 0) return 127;
    return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
}
