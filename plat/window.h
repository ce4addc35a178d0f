// Platform window: one SDL window and the messages the shell's window
// procedure handles.
#pragma once

struct PlatWindow;
using WinHandle = PlatWindow*;
struct SDL_Window;
union SDL_Event;

// The SDL window behind a handle; null when there is none (headless start-up failed).
SDL_Window* PLATsdlWindow(WinHandle window);
