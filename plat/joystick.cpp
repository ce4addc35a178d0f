/*
 * Serves SDL controllers in two ways that keep separate handles. The event pump hands events to
 * PLATjoyEvent, which turns them into offset and value records and queues them on the open devices
 * with that instance id; the driver's records call drains such a queue, while its state call asks
 * SDL directly. The poller has no queue: it opens a joystick when first asked and reads it under
 * SDL's lock. The device list has no lock of its own, so opening, closing, draining and events
 * belong on one thread.
 */
#include "plat/joystick.h"
#include <SDL.h>
#include <atomic>
#include <mutex>

namespace {

int sdlJoyReady() { return SDL_WasInit(SDL_INIT_JOYSTICK) != 0; }

// Shifts SDL's signed range up: -32768 gives 0, 0 gives 32768 and 32767 gives 65535. An axis the
// controller lacks reads as centred, not as pushed to one end.
int32_t axisValue(SDL_Joystick* j, int axis)
{
    if (axis >= SDL_JoystickNumAxes(j)) return 32768;
    return int32_t(SDL_JoystickGetAxis(j, axis)) + 32768;
}

// Primary interface: an opened SDL joystick with its record buffer, filled
// by the event pump on the main thread.
struct SdlJoyDevice {
    SDL_Joystick* joy;
    SDL_JoystickID id;
    PlatJoyRecord buf[256];
    int count;
    SdlJoyDevice* next;
};
SdlJoyDevice* openDevices = nullptr;

int sdlCount() { return sdlJoyReady() ? SDL_NumJoysticks() : 0; }

void* sdlOpen(int index)
{
    if (!sdlJoyReady()) return nullptr;
    SDL_Joystick* j = SDL_JoystickOpen(index);
    if (!j) return nullptr;
    SdlJoyDevice* d = new SdlJoyDevice{};
    d->joy = j;
    d->id = SDL_JoystickInstanceID(j);
    d->next = openDevices;
    openDevices = d;
    return d;
}

// Unlinks the device before freeing it, so that pushRecord cannot walk into freed memory. Null is
// ignored.
void sdlClose(void* device)
{
    SdlJoyDevice* d = static_cast<SdlJoyDevice*>(device);
    if (!d) return;
    for (SdlJoyDevice** p = &openDevices; *p; p = &(*p)->next) {
        if (*p == d) {
            *p = d->next;
            break;
        }
    }
    SDL_JoystickClose(d->joy);
    delete d;
}

int sdlState(void* device, PlatJoyState* out)
{
    SdlJoyDevice* d = static_cast<SdlJoyDevice*>(device);
    if (!d || !SDL_JoystickGetAttached(d->joy)) return 0;
    out->x = axisValue(d->joy, 0);
    out->y = axisValue(d->joy, 1);
    out->z = axisValue(d->joy, 2);
    out->rz = axisValue(d->joy, 3);
    int nb = SDL_JoystickNumButtons(d->joy);
    for (int k = 0; k < 16; k++) out->buttons[k] = (k < nb && SDL_JoystickGetButton(d->joy, k)) ? 0x80 : 0;
    return 1;
}

int sdlRecords(void* device, PlatJoyRecord* out, int max)
{
    SdlJoyDevice* d = static_cast<SdlJoyDevice*>(device);
    if (!d || !SDL_JoystickGetAttached(d->joy)) return -1;
    int n = d->count < max ? d->count : max;
    for (int i = 0; i < n; i++) out[i] = d->buf[i];
    // What was not taken moves to the front in its order: with 5 held and max 2, records 2 to 4 go
    // to 0 to 2 and count becomes 3.
    for (int i = n; i < d->count; i++) d->buf[i - n] = d->buf[i];
    d->count -= n;
    return n;
}

const PlatJoyDriver sdlDriver = {sdlCount, sdlOpen, sdlClose, sdlState, sdlRecords};

// Polling interface: joysticks opened by index on first query, under
// SDL's joystick lock since the polling thread asks too.
SDL_Joystick* pollJoy[16];

// The caller holds the joystick lock until it is done with the handle, since another query may
// close a detached one here.
SDL_Joystick* pollOpen(int id)
{
    if (id < 0 || id >= 16 || !sdlJoyReady()) return nullptr;
    if (pollJoy[id] && !SDL_JoystickGetAttached(pollJoy[id])) {
        SDL_JoystickClose(pollJoy[id]);
        pollJoy[id] = nullptr;
    }
    if (!pollJoy[id] && id < SDL_NumJoysticks()) pollJoy[id] = SDL_JoystickOpen(id);
    return pollJoy[id];
}

int pollNumDevs() { return 16; }

int pollGetPos(int id, PlatJoyPos* out)
{
    SDL_LockJoysticks();
    SDL_Joystick* j = pollOpen(id);
    if (!j) {
        SDL_UnlockJoysticks();
        return 0;
    }
    out->x = uint32_t(axisValue(j, 0));
    out->y = uint32_t(axisValue(j, 1));
    out->z = uint32_t(axisValue(j, 2));
    out->r = uint32_t(axisValue(j, 3));
    out->buttons = 0;
    int nb = SDL_JoystickNumButtons(j);
    for (int k = 0; k < nb && k < 32; k++)
        if (SDL_JoystickGetButton(j, k)) out->buttons |= 1u << k;
    SDL_UnlockJoysticks();
    return 1;
}

int pollGetCaps(int id, PlatJoyCaps* out)
{
    SDL_LockJoysticks();
    SDL_Joystick* j = pollOpen(id);
    if (!j) {
        SDL_UnlockJoysticks();
        return 0;
    }
    *out = {0, 65535, 0, 65535, 0, 65535, 0, 65535, 0, 0};
    int nb = SDL_JoystickNumButtons(j), na = SDL_JoystickNumAxes(j);
    // Capped at 32 to match the button bits pollGetPos can report.
    out->buttons = uint16_t(nb < 0 ? 0 : nb > 32 ? 32 : nb);
    out->axes = uint16_t(na < 0 ? 0 : na > 6 ? 6 : na);
    SDL_UnlockJoysticks();
    return 1;
}

const PlatJoyPoller sdlPoller = {pollNumDevs, pollGetPos, pollGetCaps};

std::atomic<const PlatJoyDriver*> driverInUse{&sdlDriver};
std::atomic<const PlatJoyPoller*> pollerInUse{&sdlPoller};

// Matches by instance id, which is what SDL events carry, not by device index. A full buffer keeps
// its 256 older records and drops the new one.
void pushRecord(SDL_JoystickID id, uint32_t offset, uint32_t data)
{
    for (SdlJoyDevice* d = openDevices; d; d = d->next) {
        if (d->id == id && d->count < 256) d->buf[d->count++] = {offset, data};
    }
}

}  // namespace

void PLATjoySetDriver(const PlatJoyDriver* d) { driverInUse = d ? d : &sdlDriver; }
void PLATjoySetPoller(const PlatJoyPoller* p) { pollerInUse = p ? p : &sdlPoller; }
const PlatJoyDriver* PLATjoyDriver() { return driverInUse; }
const PlatJoyPoller* PLATjoyPoller() { return pollerInUse; }

// Does nothing before SDL's events run, so a call made too early has to be repeated; once joystick
// support is up, further calls change nothing.
void PLATjoyStart()
{
    bool sdlInUse = driverInUse.load() == &sdlDriver || pollerInUse.load() == &sdlPoller;
    if (sdlInUse && SDL_WasInit(SDL_INIT_EVENTS) && !sdlJoyReady()) SDL_InitSubSystem(SDL_INIT_JOYSTICK);
}

void PLATjoyEvent(const SDL_Event* e)
{
    // Indexed by SDL axis number; axis 3 goes to offset 20, so the offset is not simply four times
    // the axis.
    static const uint32_t axisOffset[4] = {0, 4, 8, 20};
    switch (e->type) {
    case SDL_JOYAXISMOTION:
        if (e->jaxis.axis < 4)
            pushRecord(e->jaxis.which, axisOffset[e->jaxis.axis], uint32_t(int32_t(e->jaxis.value) + 32768));
        break;
    case SDL_JOYBUTTONDOWN:
    case SDL_JOYBUTTONUP:
        if (e->jbutton.button < 16)
            pushRecord(e->jbutton.which, 48u + e->jbutton.button, e->type == SDL_JOYBUTTONDOWN ? 0x80u : 0u);
        break;
    default:
        break;
    }
}
