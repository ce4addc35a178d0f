// Platform joysticks: two interfaces over the same controllers. The primary
// one opens devices with buffered records and a full state; the polling one
// answers position queries by id and is used when the primary is missing.
// Both default to SDL; tests install their own.
#pragma once
#include <cstdint>

union SDL_Event;

// Axes run 0..65535 (the SDL range shifted up); buttons 0x80 = down.
struct PlatJoyState {
    int32_t x, y, z, rz;
    uint8_t buttons[16];
};
// A buffered record: offset 0 X, 4 Y, 8 Z, 20 Rz, 48 + k button k.
struct PlatJoyRecord {
    uint32_t offset;
    uint32_t data;
};

struct PlatJoyDriver {
    int (*count)();  // controllers attached now
    void* (*open)(int index);  // null when the device cannot be created
    void (*close)(void* device);
    int (*state)(void* device, PlatJoyState* out);  // 1 read, 0 lost
    int (*records)(void* device, PlatJoyRecord* out, int max);  // count, -1 lost
};

struct PlatJoyCaps {
    uint32_t xmin, xmax, ymin, ymax, zmin, zmax, rmin, rmax;
    uint16_t buttons, axes;
};
struct PlatJoyPos {
    uint32_t x, y, z, r;
    uint32_t buttons;
};
struct PlatJoyPoller {
    int (*numDevs)();
    int (*getPos)(int id, PlatJoyPos* out);  // 1 answered, 0 no such joystick
    int (*getCaps)(int id, PlatJoyCaps* out);
};

// The interfaces in use; null installs the SDL ones. The poller is called
// from the polling thread as well.
void PLATjoySetDriver(const PlatJoyDriver* driver);
void PLATjoySetPoller(const PlatJoyPoller* poller);
const PlatJoyDriver* PLATjoyDriver();
const PlatJoyPoller* PLATjoyPoller();

// Brings up SDL's joystick support once SDL's events run (the default
// interfaces need it); nothing for installed interfaces.
void PLATjoyStart();

// Joystick events from the event pump (buffered for the open devices).
void PLATjoyEvent(const SDL_Event* event);
