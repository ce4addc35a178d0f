// Platform facts the shell reads: the desktop, its work area, the window
// frame, and the program's own folder.
#pragma once
#include <string>

struct PlatRect {
    int left, top, right, bottom;
};

// Frame of a decorated (captioned) window: the distances from the window's
// outer edges to its client area, and the caption height within top.
struct PlatFrameMetrics {
    int left, top, right, bottom;
    int caption;
};

// Brings up the SDL video subsystem once (later calls do nothing); 1 when it runs.
// A fallback driver that shows nothing counts as no display unless it was
// asked for by name (SDL_VIDEODRIVER).
int PLATinitVideo();
// Why video could not be brought up, for the message of a failed start; "" when it could.
const char* PLATvideoFailure();
// Desktop size in pixels.
void PLATgetDesktopSize(int* width, int* height);
// The part of the desktop not taken by panels.
void PLATgetWorkArea(PlatRect* area);
// The frame a decorated window has; zeros where the window system says nothing.
void PLATgetFrameMetrics(PlatFrameMetrics* metrics);

// The window layer reports the frame it found on a shown window here.
void PLATnoteFrameMetrics(const PlatFrameMetrics* metrics);

// Fixed answers for the three above, so runs do not depend on the desktop
// (tests and the headless runner); null pointers go back to the real ones.
void PLATsetDesktopOverride(const int* size2, const PlatRect* workArea, const PlatFrameMetrics* frame);

// The folder of the running program (UTF-8, no trailing separator), or the
// folder set with PLATsetProgramFolder. Empty when it cannot be found.
const char* PLATprogramFolder();
// Makes the engine treat the given folder as its program folder (the runner
// points it at a game folder); null or "" goes back to the executable's.
void PLATsetProgramFolder(const char* folder);
// Makes the folder the current directory; 1 on success.
int PLATsetCurrentFolder(const char* folder);

// Text conversions for the platform's UTF-8 world: Shift-JIS (code page 932)
// to UTF-8 and back, UTF-8 to UTF-16. Bytes that do not convert become '?'.
std::string PLATsjisToUtf8(const char* sjis);
std::string PLATutf8ToSjis(const char* utf8);
std::u16string PLATutf8ToUtf16(const char* utf8);
