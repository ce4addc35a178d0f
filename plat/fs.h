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
