// Loose files on the host: paths in UTF-8 with '\' or '/' between names,
// found without regard to the case of ASCII letters, as the game's data
// names them.
#pragma once
#include <cstdint>
#include <string>

// Finds an existing file or folder; real receives its exact host path.
// An empty path or a component that matches nothing gives 0. Each folder's
// names are read once and kept: a name found there costs no system call,
// and a miss reads the folder again when its time stamp changed.
int FSlocate(const char* path, std::string& real);
// The same, every folder on the way asked afresh and nothing kept: the
// plain walk the kept names must agree with.
int FSlocateFresh(const char* path, std::string& real);
// Host path for creating path: its folders must exist (found as above);
// an existing entry of the same name in another case is reused.
int FSlocateForWrite(const char* path, std::string& real);
// Opens an existing file for reading; -1 when it cannot be found or opened.
int FSopenRead(const char* path, uint64_t* size);
// 1 when path names an existing folder.
int FSisDir(const char* path);
// Creates one folder (its parent must exist); 1 when made or present.
int FSmakeDir(const char* path);
// Forgets what is known of a folder's names after it was changed.
void FSnoteChanged(const char* hostDir);
// Forgets every folder's names.
void FSreset();

// Locks that mark a temporary as its writer's for the temporary's life: a
// clean-up removes only what it can lock, since a writer in another PID
// namespace may run under an id that is dead here.
// Opens name in the folder dirFd (openat's flags; never through a last link)
// and takes its lock without waiting: the descriptor, locked and checked
// under the lock to be what the name still names, or -1 when it cannot be
// opened, another holds its lock, or the name now names something else.
int FSlockIfFree(int dirFd, const char* name, int flags);
// Waits for the lock of fd, just made as name in dirFd: 1 when held and the
// name still names it (also where the file system keeps no locks), 0 when a
// clean-up removed it before the lock was ours (make it again), -1 with
// errno set when the lock fails.
int FSlockMade(int dirFd, const char* name, int fd);
