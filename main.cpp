#include "base/shell.h"

int main(int argc, char** argv)
{
    // The shell sees the low byte of the status; every status has its own.
    return WinMain(nullptr, nullptr, "", 1);
}
