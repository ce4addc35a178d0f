/* Preloaded into the pack tool by the extract tests: a file system whose
 * files take at most TEST_LINK_MAX names, as ext4 takes 65,000, so that
 * reaching the cap needs a handful of links, not tens of thousands. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

int linkat(int olddirfd, const char* oldpath, int newdirfd, const char* newpath, int flags)
{
    static int (*real)(int, const char*, int, const char*, int);
    if (!real)
        real = (int (*)(int, const char*, int, const char*, int))dlsym(RTLD_NEXT, "linkat");
    const char* cap = getenv("TEST_LINK_MAX");
    struct stat st;
    if (cap && fstatat(olddirfd, oldpath, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_nlink >= (nlink_t)atol(cap)) {
        errno = EMLINK;
        return -1;
    }
    return real(olddirfd, oldpath, newdirfd, newpath, flags);
}
