// The scene the message-text runs of the runner share: fonts set up with
// FontCtrl (slot 0, size number 0 for every window size index), a blue sky
// (cell 0) and a white 800x200 window canvas (surface 10) in cell 6 at
// (0, 400), not shown yet: each run dresses, shows and defines the window.
#pragma once
#include <string>

inline const std::string kTextWindowScene =
    "FontCtrl 0, 0x111, 0, 1\n"
    "FontCtrl 0, 0x112, 0, \"IPAGothic\"\n"
    "FontCtrl 0, 0x121, 0, 24, 12, 400\n"
    "FontCtrl 0, 0x133, 0, 64, 0, 0, 1, 16, 0, 0, 1, 32\n"
    "FontCtrl 0, 0\n"
    "SMake 20, 800, 600\n"
    "SFillR 20, 0, 0, -1, -1, 0xFF203080\n"
    "CMake 0, 20, 0, 0, 800, 600, 0, 0, 0, 0\n"
    "CShow 0, 1\n"
    "SMake 10, 800, 200\n"
    "SFillR 10, 0, 0, -1, -1, 0xFFFFFFFF\n"
    "CMake 6, 10, 0, 0, 800, 200, 0, 400, 0, 10\n";
