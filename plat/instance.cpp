#include "plat/instance.h"
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {
int lockFd = -1;
std::string runtimeFolder;
std::string runtimeBase = "/tmp";
bool runtimeFromXdg = false;
}

void PLATsetRuntimeBase(const char* base) { runtimeBase = base && base[0] ? base : "/tmp"; }

const char* PLATruntimeFolder()
{
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && xdg[0] == '/') {
        runtimeFolder = xdg;
        runtimeFromXdg = true;
    } else {
        runtimeFolder = runtimeBase + "/" + std::to_string(unsigned(getuid()));
        runtimeFromXdg = false;
        mkdir(runtimeFolder.c_str(), 0700);
    }
    return runtimeFolder.c_str();
}

namespace {

// The folder as a descriptor, or -1. Anyone may make /tmp/<uid> before we
// do, and its maker could then hold our lock or swap its file; so that one
// is used only when it is a folder (not a link) of ours that no one else
// may enter. The session's runtime folder is its owner's and used as it is.
int openLockFolder(const char* folder)
{
    if (runtimeFromXdg) return open(folder, O_PATH | O_DIRECTORY | O_CLOEXEC);
    int dirFd = open(folder, O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    struct stat st;
    if (dirFd >= 0 && fstat(dirFd, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0)
        return dirFd;
    if (dirFd >= 0) close(dirFd);
    std::fprintf(stderr, "sorano: %s is not a private folder of this user; the single-instance lock is not taken\n",
                 folder);
    return -1;
}

} // namespace

int PLATacquireInstanceLock(const char* name)
{
    int dirFd = openLockFolder(PLATruntimeFolder());
    if (dirFd < 0) return -1;
    int fd = openat(dirFd, name, O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    close(dirFd);
    if (fd < 0) return -1;
    // The lock, not the file, tells that another instance runs: the kernel
    // drops it when a process dies, however it ends.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        close(fd);
        return err == EWOULDBLOCK ? 0 : -1;
    }
    if (lockFd >= 0) close(lockFd);
    lockFd = fd;
    return 1;
}

void PLATreleaseInstanceLock()
{
    if (lockFd >= 0) {
        close(lockFd);
        lockFd = -1;
    }
}
