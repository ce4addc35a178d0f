// Single-instance lock: a file in the user's runtime folder held with an
// exclusive lock for the life of the process.
#pragma once

// Takes the named lock; 1 when this process now holds it, 0 when another
// process (or an earlier call of this one) holds it, -1 when the lock file
// cannot be made at all, which includes a /tmp/<uid> folder that is not a
// private one of ours (said on standard error). A file left by a crashed
// run does not block.
int PLATacquireInstanceLock(const char* name);
// Folder that holds the <uid> folder when XDG_RUNTIME_DIR is unset; null
// gives back /tmp (tests only).
void PLATsetRuntimeBase(const char* base);
// Drops the lock this process holds (tests only; the engine keeps it to exit).
void PLATreleaseInstanceLock();
// The folder the lock file lives in: $XDG_RUNTIME_DIR, else /tmp/<uid>.
const char* PLATruntimeFolder();
