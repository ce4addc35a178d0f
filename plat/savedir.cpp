#include "plat/savedir.h"
#include "plat/fs.h"
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A setting that is set, not empty and absolute.
bool absoluteSetting(const char* name, std::string& out)
{
    const char* v = std::getenv(name);
    if (!v || v[0] != '/') return false;
    out = v;
    return true;
}

bool isDir(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The new entry is on disk only once its parent folder is.
void syncParent(const std::string& path)
{
    size_t slash = path.rfind('/');
    std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    fsync(fd);
    close(fd);
}

} // namespace

int PLATsaveDir(std::string& out)
{
    std::string base;
    if (absoluteSetting(SAVE_DIR_SETTING, out)) {
    } else if (absoluteSetting("XDG_DATA_HOME", base)) {
        out = base + "/sorano";
    } else if (absoluteSetting("HOME", base)) {
        out = base + "/.local/share/sorano";
    } else {
        return 0;
    }
    while (out.size() > 1 && out.back() == '/') out.pop_back();
    return 1;
}

int PLATmakePrivateDir(const std::string& path)
{
    if (isDir(path)) return 1;
    if (mkdir(path.c_str(), 0700) != 0) {
        if (errno != EEXIST) return 0;
        if (isDir(path)) return 1;
        // Something else holds the name.
        errno = ENOTDIR;
        return 0;
    }
    // The umask may only take bits away; 0700 it is, whatever it was.
    chmod(path.c_str(), 0700);
    syncParent(path);
    size_t slash = path.rfind('/');
    FSnoteChanged(slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash).c_str());
    return 1;
}

int PLATmakeSaveDir(std::string& out)
{
    if (!PLATsaveDir(out)) return 0;
    if (isDir(out)) return 1;
    // Every missing folder on the way, as the XDG folders are made: private.
    for (size_t i = 1; i < out.size(); i++) {
        if (out[i] != '/') continue;
        std::string part = out.substr(0, i);
        if (!isDir(part) && !PLATmakePrivateDir(part)) return 0;
    }
    return PLATmakePrivateDir(out);
}
