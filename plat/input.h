// Platform input: keyboard, mouse, joysticks and text input from SDL events.
#pragma once

union SDL_Event;

// Called by the window's event pump for every input event it takes.
void PLATinputEvent(const SDL_Event* event);
