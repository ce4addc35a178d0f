// Platform window handle shared by every module that talks to the window.
#pragma once

struct PlatWindow;
using WinHandle = PlatWindow*;
