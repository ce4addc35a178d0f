#include <cstdio>
#include <cstdlib>
#include "engine/shell.h"

int main(int argc, char** argv)
{
    int status = WinMain(nullptr, nullptr, "", 1);
    // The process ends as a whole, worker threads with it: services a failed
    // start left running are not torn down one by one. The shell sees the low byte of the status; every
    // status has its own.
    std::fflush(nullptr);
    std::quick_exit(status);
}
