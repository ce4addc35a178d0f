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
}

const char* PLATruntimeFolder()
{
    const char* xdg = std::getenv("XDG_RUNTIME_DIR");
    if (xdg && xdg[0] == '/') {
        runtimeFolder = xdg;
    } else {
        runtimeFolder = "/tmp/" + std::to_string(unsigned(getuid()));
        // Private to the user; an existing folder is used as it is.
        mkdir(runtimeFolder.c_str(), 0700);
    }
    return runtimeFolder.c_str();
}

int PLATacquireInstanceLock(const char* name)
{
    std::string path = std::string(PLATruntimeFolder()) + "/" + name;
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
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
