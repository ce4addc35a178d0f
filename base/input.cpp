/*
 * Turns keyboard, mouse and joystick readings into byte arrays indexed by key code, then folds
 * these into 32-bit masks of logical buttons. INPinit sets the devices up; after that
 * INPupdateFrame drives a frame: INPbeginFrame shifts the state, INPpollDevices refills it, and
 * the masks, repeats and cursor position follow from it. A joystick slot with an open driver
 * device is read in the frame itself, while an empty slot takes what a polling thread last left in
 * joyBlock. The frame and that thread share joyBlock and the thresholds under joyLock, and timerMx
 * covers the parking and waking of the thread.
 */
#include "base/input.h"
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <pthread.h>
#include <thread>
#include "plat/clock.h"
#include "base/app.h"
#include "plat/cursor.h"
#include "plat/input.h"
#include "plat/joystick.h"

// Runs in INPupdateFrame after the Raw copies are taken, so a change it makes to the masks does
// not reach those copies. Null skips the call.
void (*INPbuttonRulesHook)(uint32_t async) = nullptr;

InputStateRec InputState;
MouseStateRec MouseState;
int32_t keyCursorMode = 0;
int32_t mouseX = 0, mouseY = 0;
// One row per joystick: a low and a high limit for each of four axes. Below the low one or above
// the high one the axis counts as a held direction, in between and on a limit as neutral.
uint16_t JoyThresholdTable[16][8];

namespace {

// Both fields are bytes, so codes from 0x100 up (mouse, wheel, joystick) cannot be listed as
// pairs; makeCodeMap adds them by hand.
struct VkPair {
    uint8_t vk, code;
};
// Order matters: 0x10 and 0xA0 share code 0x2A, 0x11 and 0xA2 share 0x1D, 0x12 and 0xA4 share
// 0x38, and the inverse map keeps the later entry.
constexpr VkPair vkPairs[] = {
    {0x03, 0x95}, {0x08, 0x0E}, {0x09, 0x0F}, {0x0D, 0x1C}, {0x10, 0x2A}, {0x11, 0x1D}, {0x12, 0x38},
    {0x14, 0x3A}, {0x15, 0x70}, {0x19, 0x94}, {0x1B, 0x01}, {0x1D, 0x7B}, {0x20, 0x39}, {0x21, 0xC9},
    {0x22, 0xD1}, {0x23, 0xCF}, {0x24, 0xC7}, {0x25, 0xCB}, {0x26, 0xC8}, {0x27, 0xCD}, {0x28, 0xD0},
    {0x2C, 0xB7}, {0x2D, 0xD2}, {0x2E, 0xD3}, {0x30, 0x0B}, {0x31, 0x02}, {0x32, 0x03}, {0x33, 0x04},
    {0x34, 0x05}, {0x35, 0x06}, {0x36, 0x07}, {0x37, 0x08}, {0x38, 0x09}, {0x39, 0x0A}, {0x41, 0x1E},
    {0x42, 0x30}, {0x43, 0x2E}, {0x44, 0x20}, {0x45, 0x12}, {0x46, 0x21}, {0x47, 0x22}, {0x48, 0x23},
    {0x49, 0x17}, {0x4A, 0x24}, {0x4B, 0x25}, {0x4C, 0x26}, {0x4D, 0x32}, {0x4E, 0x31}, {0x4F, 0x18},
    {0x50, 0x19}, {0x51, 0x10}, {0x52, 0x13}, {0x53, 0x1F}, {0x54, 0x14}, {0x55, 0x16}, {0x56, 0x2F},
    {0x57, 0x11}, {0x58, 0x2D}, {0x59, 0x15}, {0x5A, 0x2C}, {0x5B, 0xDB}, {0x5C, 0xDC}, {0x5D, 0xDD},
    {0x60, 0x52}, {0x61, 0x4F}, {0x62, 0x50}, {0x63, 0x51}, {0x64, 0x4B}, {0x65, 0x4C}, {0x66, 0x4D},
    {0x67, 0x47}, {0x68, 0x48}, {0x69, 0x49}, {0x6A, 0x37}, {0x6B, 0x4E}, {0x6C, 0xB3}, {0x6D, 0x4A},
    {0x6E, 0x53}, {0x6F, 0xB5}, {0x70, 0x3B}, {0x71, 0x3C}, {0x72, 0x3D}, {0x73, 0x3E}, {0x74, 0x3F},
    {0x75, 0x40}, {0x76, 0x41}, {0x77, 0x42}, {0x78, 0x43}, {0x79, 0x44}, {0x7A, 0x57}, {0x7B, 0x58},
    {0x7C, 0x64}, {0x7D, 0x65}, {0x7E, 0x66}, {0x90, 0x45}, {0x91, 0x46}, {0x92, 0x8D}, {0xA0, 0x2A},
    {0xA1, 0x36}, {0xA2, 0x1D}, {0xA3, 0x9D}, {0xA4, 0x38}, {0xA5, 0xB8}, {0xBA, 0x92}, {0xBB, 0x27},
    {0xBC, 0x33}, {0xBD, 0x0C}, {0xBE, 0x34}, {0xBF, 0x35}, {0xC0, 0x91}, {0xDB, 0x1A}, {0xDC, 0x7D},
    {0xDD, 0x1B}, {0xDE, 0x90}, {0xDF, 0x93}, {0xE1, 0x2B},
};

constexpr std::array<uint8_t, 256> makeKeyToCode()
{
    // Virtual keys not in the list stay 0, which pollKeyboard reads as no key.
    std::array<uint8_t, 256> t{};
    for (const VkPair& p : vkPairs) t[p.vk] = p.code;
    return t;
}

// Key code -> virtual key: the inverse of the table above, where the later
// (left/right) forms of Shift, Ctrl and Alt win over the plain ones.
constexpr std::array<uint32_t, INPUT_CODES> makeCodeMap()
{
    // The top byte of an entry tells INPasyncMask how to read the code: 0 asks for the virtual key
    // in the low byte, 1 and 2 look in this frame's InputState. An entry of 0 cannot be asked for.
    std::array<uint32_t, INPUT_CODES> m{};
    for (const VkPair& p : vkPairs) m[p.code] = p.vk;
    m[0] = 0;
    const uint8_t mouseVk[5] = {0x01, 0x02, 0x04, 0x05, 0x06};
    for (int n = 0; n < 5; n++) m[0x110 + n] = mouseVk[n];
    for (int c = 0x104; c <= 0x107; c++) m[c] = 0x01000000u;
    for (int c = 0x115; c <= 0x11F; c++) m[c] = 0x01000000u;
    // Offsets 8 to 15 of a joystick stay 0, because axes use offsets 0 to 7 and buttons 16 to 31.
    // INPUT_CODES must therefore be at least 0x160.
    for (int j = 0; j < 2; j++) {
        for (int c = 0; c < 8; c++) m[0x120 + 32 * j + c] = 0x02000000u;
        for (int c = 16; c < 32; c++) m[0x120 + 32 * j + c] = 0x02000000u;
    }
    return m;
}

}  // namespace

// A const at namespace scope is local to its file unless declared extern. Both tables are built
// from constant expressions, so they are ready before any dynamic initialization.
extern const std::array<uint8_t, 256> KeyToCodeTable = makeKeyToCode();
extern const std::array<uint32_t, INPUT_CODES> InputCodeMap = makeCodeMap();

// The row number is the bit in the masks, and a row lists up to eight codes, any of which sets it.
// Fill rows from the left: maskOf stops at the first 0. Codes from 0x140 up, the second joystick,
// are bound to no bit.
const uint16_t ButtonBindingTable[32][8] = {
    {DIK_LEFT, DIK_NUMPAD4, 0x120},
    {DIK_RIGHT, DIK_NUMPAD6, 0x121},
    {DIK_UP, DIK_NUMPAD8, 0x122},
    {DIK_DOWN, DIK_NUMPAD2, 0x123},
    {DIK_RETURN, DIK_NUMPADENTER, DIK_SPACE, 0x130, 0x110, DIK_Z},
    {DIK_NUMPAD0, 0x131, 0x111, DIK_X},
    {DIK_F1, 0x138},
    {DIK_ESCAPE, 0x139},
    {DIK_RETURN, DIK_NUMPADENTER, DIK_SPACE, 0x130, 0x110, DIK_Z},
    {DIK_ESCAPE, DIK_NUMPAD0, 0x131, 0x111, DIK_X},
    {0x132, DIK_C},
    {0x133, DIK_A},
    {0x113, DIK_DIVIDE, DIK_INSERT, 0x134, DIK_S},
    {0x115, DIK_SUBTRACT, DIK_DELETE, 0x135, DIK_D},
    {0x114, DIK_MULTIPLY, DIK_HOME, 0x136, DIK_W},
    {0x112, DIK_ADD, DIK_END, 0x137, DIK_E},
    {0x110},
    {0x111},
    {},
    {},
    {},
    {},
    {DIK_W, DIK_LCONTROL, DIK_RCONTROL},
    {DIK_Q, DIK_LSHIFT, DIK_RSHIFT},
    {DIK_DELETE},
    {DIK_BACK},
    {0x112, DIK_TAB, 0x137},
    {DIK_RETURN, DIK_NUMPADENTER},
    {DIK_ESCAPE},
    {},
    {0x106, DIK_PRIOR, 0x132},
    {0x107, DIK_NEXT, 0x133},
};

namespace {

// Devices of the primary interface, and the polling path's state.
struct InputDevices {
    WinHandle window;
    // Decides in the create functions whether devices are opened. While it is 0, keyboard and
    // mouse use the plain state reads and joysticks the polling thread.
    int primary;  // the interface object exists
    int keyboard, keyboardAcquired;
    int mouse, mouseAcquired;
    // Handles owned here: opened by createJoysticks, closed by releaseJoysticks. Null sends
    // pollJoystick to joyBlock.
    void* joy[16];
    int joyAcquired[16];
    int joyCount;
    uint32_t nextRescan;
    int rescanArmed;
    // polling path: per joystick 0 and 1 (255 buttons = not yet known)
    uint16_t pollButtons[2], pollAxes[2];
};
InputDevices dev;

// Hand-over block of the polling thread, one per joystick, under joyLock.
std::mutex joyLock;
// Byte c of a block belongs to code 0x120 + 32 * j + c, so pollJoystick can copy it straight into
// the state.
uint8_t joyBlock[2][32];

// The polling thread stands in for a one-shot timer that re-arms itself
// every 10 ms. While neither polled joystick answers it parks, waiting
// without a timeout: the frame wakes it when one answers, so an idle game
// with no joystick never wakes it.
std::mutex timerMx;
std::condition_variable timerCv;
std::thread timerThread;
bool timerStop = false;
bool timerOn = false;
// Atomic because wakeTimer and INPjoyTimerAwake read it without the mutex. While the thread runs
// it is changed under timerMx, so a wake cannot slip between the thread's test and its wait.
std::atomic<bool> timerAwake{false};

uint32_t defaultClock() { return PLATtickCount(); }
uint32_t (*inputClock)() = defaultClock;

// Whether the poller has a joystick to read (the ids it polls).
bool polledJoystickAnswers()
{
    const PlatJoyPoller* p = PLATjoyPoller();
    for (int j = 0; j < 2; j++) {
        PlatJoyPos pos;
        if (p->getPos(j, &pos)) return true;
    }
    return false;
}

void timerLoop()
{
    // Named so a per-thread listing (bench/window_cpu.sh) tells the threads apart.
    pthread_setname_np(pthread_self(), "joypoll");
    std::unique_lock<std::mutex> lk(timerMx);
    while (!timerStop) {
        if (!timerAwake.load()) {
            // The predicate also covers a stop or wake that came before the wait, and spurious
            // wakeups.
            timerCv.wait(lk, [] { return timerStop || timerAwake.load(); });
            continue;
        }
        // With a predicate, wait_for returns the predicate's value: true means stop, false means
        // that 10 ms went by and a poll is due.
        if (timerCv.wait_for(lk, std::chrono::milliseconds(10), [] { return timerStop; })) break;
        // The lock must be dropped here: INPjoyTimerPoll takes timerMx itself when nothing
        // answers, and would deadlock.
        lk.unlock();
        INPjoyTimerPoll();
        lk.lock();
    }
}

void startTimer()
{
    bool awake = polledJoystickAnswers();
    std::lock_guard<std::mutex> lk(timerMx);
    timerStop = false;
    timerOn = true;
    timerAwake = awake;
    // The old thread must have been joined by now, since assigning to a joinable std::thread ends
    // the program. The flags are set first, so the new thread's first test sees them.
    timerThread = std::thread(timerLoop);
}

// Stops the thread before anything it reads changes; it never re-arms after.
void stopTimer()
{
    {
        std::lock_guard<std::mutex> lk(timerMx);
        if (!timerOn) return;
        timerStop = true;
    }
    timerCv.notify_all();
    // Joined without holding timerMx, which the loop needs to take again before it can see
    // timerStop and leave.
    if (timerThread.joinable()) timerThread.join();
    timerOn = false;
    timerAwake = false;
    // A stopped poller must not leave its last codes behind to be copied.
    std::lock_guard<std::mutex> lk(joyLock);
    std::memset(joyBlock, 0, sizeof joyBlock);
}

// A parked poller is woken once a joystick answers (one plugged in later).
void wakeTimer()
{
    // The cheap tests come first, so the joysticks are asked here only while the poller is parked.
    if (!timerOn || timerAwake.load() || !polledJoystickAnswers()) return;
    {
        std::lock_guard<std::mutex> lk(timerMx);
        if (!timerOn) return;
        timerAwake = true;
    }
    timerCv.notify_all();
}

// A process that ends without releasing the input still stops the thread.
struct TimerGuard {
    // The guard is defined after the thread object and so destroyed before it; destroying a
    // std::thread that is still joinable would terminate the process.
    ~TimerGuard() { stopTimer(); }
} timerGuard;

void setPair(uint16_t* row, int axis, uint32_t lo, uint32_t hi)
{
    // The limits sit at one and three quarters of the range: 0 to 65535 gives q = 16383 and the
    // pair 16383, 49149. A reversed range gives q = 0, and both limits fall on lo.
    uint32_t q = hi >= lo ? (hi - lo) / 4 : 0;
    row[axis * 2] = uint16_t(lo + q);
    row[axis * 2 + 1] = uint16_t(lo + 3 * q);
}

void pollInit()
{
    const PlatJoyPoller* p = PLATjoyPoller();
    int n = p->numDevs();
    // Prepares the two ids the thread polls, with the X and Y limits only. The other axes keep
    // their limits until INPjoyTimerPoll reads the capabilities itself.
    if (n > 2) n = 2;
    for (int id = 0; id < n; id++) {
        PlatJoyPos pos;
        PlatJoyCaps caps;
        if (!p->getPos(id, &pos) || !p->getCaps(id, &caps)) continue;
        std::lock_guard<std::mutex> lk(joyLock);
        dev.pollButtons[id] = caps.buttons;
        dev.pollAxes[id] = caps.axes;
        setPair(JoyThresholdTable[id], 0, caps.xmin, caps.xmax);
        setPair(JoyThresholdTable[id], 1, caps.ymin, caps.ymax);
    }
}

void resetThresholds()
{
    // Even entries are low limits and odd ones high limits, at one and three quarters of a
    // 65536-wide range.
    for (auto& row : JoyThresholdTable)
        for (int i = 0; i < 8; i++) row[i] = (i & 1) ? 49152 : 16384;
}

void createKeyboard()
{
    // Stands before the test on purpose: the repeat counters restart even when no keyboard device
    // is created.
    INPresetRepeat();
    if (!dev.primary) return;
    PLATkeyFlush();
    dev.keyboard = 1;
    dev.keyboardAcquired = 0;
}

void createMouse()
{
    if (!dev.primary) return;
    PLATmouseFlush();
    dev.mouse = 1;
    dev.mouseAcquired = 0;
}

void createJoysticks()
{
    if (dev.primary) {
        const PlatJoyDriver* d = PLATjoyDriver();
        int n = d->count();
        if (n > 16) n = 16;
        if (n < 0) n = 0;
        dev.joyCount = n;
        // Runs over all 16 slots so that those past n become null. Old handles must already be
        // closed, because they are overwritten here.
        for (int i = 0; i < 16; i++) {
            dev.joy[i] = i < n ? d->open(i) : nullptr;
            dev.joyAcquired[i] = 0;
        }
        return;
    }
    // One poller at a time: a running one is stopped before the new start.
    stopTimer();
    // Set before pollInit, which replaces the value for ids that answer. Being nonzero, it keeps
    // INPjoyTimerPoll from asking for the capabilities until a poll finds the joystick silent.
    dev.pollButtons[0] = dev.pollButtons[1] = 255;
    pollInit();
    startTimer();
}

void releaseJoysticks()
{
    const PlatJoyDriver* d = PLATjoyDriver();
    for (int i = 0; i < 16; i++) {
        if (dev.joy[i]) d->close(dev.joy[i]);
        dev.joy[i] = nullptr;
        dev.joyAcquired[i] = 0;
    }
    dev.joyCount = 0;
    stopTimer();
}

void releaseMouse()
{
    dev.mouse = dev.mouseAcquired = 0;
}

void releaseKeyboard()
{
    dev.keyboard = dev.keyboardAcquired = 0;
}

void setCode(int code) { InputState.current[code] = 0x80; }

// Edges of a range of codes from current and previous.
void edgesFromState(int first, int last)
{
    // A code is pressed when bit 7 is new and released when it is gone: current 0x80 with previous
    // 0 gives pressed 0x80. OR keeps edges already set in this frame.
    for (int c = first; c <= last; c++) {
        uint8_t cur = InputState.current[c], prev = InputState.previous[c];
        InputState.pressed[c] |= cur & ~prev & 0x80;
        InputState.released[c] |= prev & ~cur & 0x80;
    }
}

void pollKeyboard()
{
    if (dev.keyboard) {
        static PlatKeyRecord recs[PLAT_INPUT_BUFFER];
        // A device that keeps failing is tried twice, then left for this frame.
        for (int attempt = 0; attempt < 2; attempt++) {
            int n = PLATkeyRead(recs, PLAT_INPUT_BUFFER);
            if (n < 0) {
                // Without focus nothing is read, and the codes keep the zeros INPbeginFrame left.
                if (!PLATinputFocused()) return;
                n = PLATkeyRead(recs, PLAT_INPUT_BUFFER);
                if (n < 0) return;
            }
            if (!PLATkeyState(InputState.current)) continue;
            // Edges come from the records, not from comparing states, so a key struck and let go
            // between two frames still shows as pressed and released.
            for (int i = 0; i < n; i++) {
                if (recs[i].down) InputState.pressed[recs[i].code] = 0x80;
                else InputState.released[recs[i].code] = 0x80;
            }
            return;
        }
        return;
    }
    // Plain key state, by virtual key.
    for (int v = 0; v < 256; v++) {
        int code = KeyToCodeTable[v];
        if (code && PLATkeyDown(code)) InputState.current[code] |= 0x80;
    }
    // Stops at 255 because the mouse and joystick codes above get their edges from their own poll
    // functions.
    edgesFromState(1, 255);
}

// A wheel has no release: every frame with a notch is a press, also right
// after a frame with one.
void wheelCode(int code)
{
    InputState.current[code] = 0x80;
    InputState.pressed[code] = 0x80;
}

void pollMouse()
{
    // Taken every frame, so a click made while the buttons could not be
    // read does not turn up later.
    int wentDown = 0, wentUp = 0;
    PLATmouseButtonEdges(&wentDown, &wentUp);
    if (dev.mouse) {
        static PlatMouseRecord recs[PLAT_INPUT_BUFFER];
        int n = PLATmouseRead(recs, PLAT_INPUT_BUFFER);
        if (n < 0) {
            if (!PLATinputFocused()) return;  // no button, the position stays
            n = PLATmouseRead(recs, PLAT_INPUT_BUFFER);
            if (n < 0) return;
        }
        for (int i = 0; i < n; i++) {
            // The sign picks the code and the amount is dropped, so several notches in one frame
            // make one press.
            if (recs[i].offset == 8 && recs[i].data) wheelCode(recs[i].data > 0 ? 0x106 : 0x107);
            else if (recs[i].offset == 12 && recs[i].data) wheelCode(recs[i].data > 0 ? 0x105 : 0x104);
        }
    } else {
        if (AppState.wheelAccum > 0) wheelCode(0x106);
        else if (AppState.wheelAccum < 0) wheelCode(0x107);
    }
    if (PLATinputFocused()) {
        MouseState.buttons = PLATmouseButtons() & 0x1F;
        for (int b = 0; b < 5; b++)
            if (MouseState.buttons & (1 << b)) setCode(0x110 + b);
        // Starts at 0x110, which leaves the wheel codes out; comparing states would give them a
        // release in the frame after a notch.
        edgesFromState(0x110, 0x11F);
        // A click inside one frame leaves the state as it was: the queue saw it.
        for (int b = 0; b < 5; b++) {
            if (wentDown & (1 << b)) InputState.pressed[0x110 + b] = 0x80;
            if (wentUp & (1 << b)) InputState.released[0x110 + b] = 0x80;
        }
    }
    // Used up here, or the same notch would press again in the next frame.
    AppState.wheelAccum = 0;

    int x, y;
    PLATmousePosition(&x, &y);
    if (AppState.fullScreen && MouseState.clipOn) {
        // The clip is x, y, width, height, and the last pixel is inside: x 100 and width 50 allow
        // 100 to 149. 64-bit sums keep a large width from overflowing. The lower bound is applied
        // last, so an empty rectangle of width 0 gives 100, not 99.
        int64_t x1 = MouseState.clip[0], y1 = MouseState.clip[1];
        int64_t x2 = x1 + int64_t(MouseState.clip[2]) - 1, y2 = y1 + int64_t(MouseState.clip[3]) - 1;
        if (x > x2) x = int(x2);
        if (x < x1) x = int(x1);
        if (y > y2) y = int(y2);
        if (y < y1) y = int(y1);
    }
    MouseState.x = x;
    MouseState.y = y;
}

void clearJoyCodes()
{
    // The previous array is left alone, so a button that was held on a joystick now gone still
    // gets its release when pollJoystick compares an empty slot with a clear block.
    for (int c = 0x120; c < 0x160; c++)
        InputState.current[c] = InputState.pressed[c] = InputState.released[c] = 0;
}

void rescanJoysticks()
{
    // The polling path keeps track of its joysticks itself; comparing its
    // view with an empty device list would rebuild everything every second.
    if (!dev.primary) return;
    uint32_t now = inputClock();
    if (!dev.rescanArmed) {
        dev.nextRescan = now;
        dev.rescanArmed = 1;
    }
    // The signed difference survives the wrap of the clock: now 5 against nextRescan 0xFFFFFFF0
    // gives 21, so the scan is due.
    if (int32_t(now - dev.nextRescan) < 0) return;
    // Counts on from the due time, not from now. After a long pause the scan therefore runs on
    // each call until it has caught up.
    dev.nextRescan += 1000;
    const PlatJoyPoller* p = PLATjoyPoller();
    int changed = 0;
    for (int i = 0; i < 16 && !changed; i++) {
        PlatJoyPos pos;
        int answers = p->getPos(i, &pos);
        // A silent joystick counts as lost only once it was acquired; an empty slot that answers
        // counts as a new one.
        if (dev.joy[i] && dev.joyAcquired[i] && !answers) changed = 1;
        if (!dev.joy[i] && answers) changed = 1;
    }
    if (!changed) return;
    // Release must come first, since createJoysticks overwrites the handles.
    releaseJoysticks();
    createJoysticks();
    clearJoyCodes();
}

int acquireJoy(int j)
{
    PlatJoyState st;
    // The state read here only tests the device and is thrown away; the caller reads again.
    if (!PLATinputFocused() || !PLATjoyDriver()->state(dev.joy[j], &st)) return 0;
    dev.joyAcquired[j] = 1;
    return 1;
}

void axisCodes(int b, int32_t v, const uint16_t* pair, int lowCode)
{
    // Both tests are strict: with limits 16384 and 49152, 16383 sets the low code, 49153 the high
    // one, and the limits themselves set neither.
    if (v < pair[0]) setCode(b + lowCode);
    if (v > pair[1]) setCode(b + lowCode + 1);
}

void axisRecord(int b, int32_t v, const uint16_t* pair, int lowCode)
{
    int lo = b + lowCode, hi = lo + 1;
    if (v < pair[0]) {
        // A direction already held in the last frame is not pressed again, however much the axis
        // moves within its outer zone. Coming back to the middle releases whichever side was held.
        if (!InputState.previous[lo]) InputState.pressed[lo] = 0x80;
    } else if (v > pair[1]) {
        if (!InputState.previous[hi]) InputState.pressed[hi] = 0x80;
    } else {
        if (InputState.previous[lo]) InputState.released[lo] = 0x80;
        if (InputState.previous[hi]) InputState.released[hi] = 0x80;
    }
}

void pollJoystick(int j)
{
    // Joystick 0 starts at 0x120, joystick 1 at 0x140.
    int b = 0x120 + 32 * j;
    if (!dev.joy[j]) {
        {
            // Copied under the lock, so the frame never mixes bytes of two polls. The block holds
            // states without events, hence the comparison below.
            std::lock_guard<std::mutex> lk(joyLock);
            for (int c = 0; c < 32; c++) InputState.current[b + c] = joyBlock[j][c];
        }
        edgesFromState(b, b + 31);
        return;
    }
    const PlatJoyDriver* d = PLATjoyDriver();
    static PlatJoyRecord recs[256];
    int n = d->records(dev.joy[j], recs, 256);
    if (n < 0) {
        // A failed read is tried once more after acquiring; if that fails too, the codes stay 0
        // for this frame.
        if (!acquireJoy(j)) return;
        n = d->records(dev.joy[j], recs, 256);
        if (n < 0) return;
    }
    PlatJoyState st;
    if (!d->state(dev.joy[j], &st)) {
        if (!acquireJoy(j) || !d->state(dev.joy[j], &st)) return;
    }
    uint16_t row[8];
    {
        std::lock_guard<std::mutex> lk(joyLock);
        // The polling thread may rewrite the limits, so the frame works on its own copy.
        std::memcpy(row, JoyThresholdTable[j], sizeof row);
    }
    // Pairs in the table: X, Y, Z, Rz; codes: X +0, Y +2, Rz +4, Z +6.
    axisCodes(b, st.x, row + 0, 0);
    axisCodes(b, st.y, row + 2, 2);
    axisCodes(b, st.z, row + 4, 6);
    axisCodes(b, st.rz, row + 6, 4);
    for (int k = 0; k < 16; k++)
        if (st.buttons[k] & 0x80) setCode(b + 16 + k);
    for (int i = 0; i < n; i++) {
        uint32_t off = recs[i].offset;
        int32_t v = int32_t(recs[i].data);
        // Offsets 48 to 63 are the button bytes: 50 on joystick 0 is code 0x120 + 16 + 2 = 0x132.
        // Axes are 32-bit fields at 0, 4, 8 and 20, and other offsets are ignored.
        if (off >= 48 && off < 64) {
            int c = b + 16 + int(off - 48);
            if (recs[i].data & 0x80) InputState.pressed[c] = 0x80;
            else InputState.released[c] = 0x80;
        } else if (off == 0) {
            axisRecord(b, v, row + 0, 0);
        } else if (off == 4) {
            axisRecord(b, v, row + 2, 2);
        } else if (off == 8) {
            axisRecord(b, v, row + 4, 6);
        } else if (off == 20) {
            axisRecord(b, v, row + 6, 4);
        }
    }
}

}  // namespace

// Null brings back the default clock. Only the joystick rescan reads it.
void INPsetClock(uint32_t (*clock)()) { inputClock = clock ? clock : defaultClock; }
int INPjoyTimerRunning() { return timerOn ? 1 : 0; }
int INPjoyTimerAwake() { return timerOn && timerAwake.load() ? 1 : 0; }

void INPjoyTimerPoll()
{
    // Polls run one at a time, so an older answer never lands after a newer one.
    static std::mutex pollMx;
    std::lock_guard<std::mutex> serial(pollMx);
    const PlatJoyPoller* p = PLATjoyPoller();
    int answered = 0;
    for (int j = 0; j < 2; j++) {
        // Built from zero on each poll and copied as a whole, so a direction or button let go
        // disappears without being cleared one by one.
        uint8_t block[32] = {};
        PlatJoyPos pos;
        int ok = p->getPos(j, &pos);
        answered += ok;
        std::lock_guard<std::mutex> lk(joyLock);
        if (!ok) {
            // A count of 0 makes the next answer read the capabilities again, as another joystick
            // may have taken this id.
            dev.pollButtons[j] = 0;
            std::memcpy(joyBlock[j], block, 32);
            continue;
        }
        if (dev.pollButtons[j] == 0) {
            PlatJoyCaps caps;
            if (p->getCaps(j, &caps)) {
                dev.pollButtons[j] = caps.buttons;
                dev.pollAxes[j] = caps.axes;
                uint16_t* row = JoyThresholdTable[j];
                if (caps.axes >= 1) setPair(row, 0, caps.xmin, caps.xmax);
                if (caps.axes >= 2) setPair(row, 1, caps.ymin, caps.ymax);
                if (caps.axes >= 3) setPair(row, 2, caps.zmin, caps.zmax);
                if (caps.axes >= 4) setPair(row, 3, caps.rmin, caps.rmax);
            }
            // When the capabilities fail or report no buttons, the block is cleared and the next
            // poll asks again.
            if (dev.pollButtons[j] == 0) {
                std::memcpy(joyBlock[j], block, 32);
                continue;
            }
        }
        const uint16_t* row = JoyThresholdTable[j];
        int axes = dev.pollAxes[j];
        // An axis the joystick lacks is skipped, since a reading of 0 would look like a held low
        // direction.
        if (axes >= 1) {
            if (pos.x < row[0]) block[0] = 0x80;
            if (pos.x > row[1]) block[1] = 0x80;
        }
        if (axes >= 2) {
            if (pos.y < row[2]) block[2] = 0x80;
            if (pos.y > row[3]) block[3] = 0x80;
        }
        if (axes >= 3) {
            // Z goes to offsets 6 and 7 and R to 4 and 5, matching the driver path in
            // pollJoystick.
            if (pos.z < row[4]) block[6] = 0x80;
            if (pos.z > row[5]) block[7] = 0x80;
        }
        if (axes >= 4) {
            if (pos.r < row[6]) block[4] = 0x80;
            if (pos.r > row[7]) block[5] = 0x80;
        }
        for (int k = 0; k < 16; k++)
            if (pos.buttons & (1u << k)) block[16 + k] = 0x80;
        std::memcpy(joyBlock[j], block, 32);
    }
    // Nothing answered: both blocks are clear, and further polls would
    // give the same until a frame sees a joystick and wakes the poller.
    if (!answered) {
        std::lock_guard<std::mutex> lk(timerMx);
        timerAwake = false;
    }
}

int INPrecreate(WinHandle window)
{
    dev.window = window;
    releaseJoysticks();
    releaseMouse();
    releaseKeyboard();
    createKeyboard();
    createMouse();
    createJoysticks();
    // Must precede INPbeginFrame, which copies current into previous; otherwise a key held before
    // would still count as held in the last frame.
    std::memset(InputState.current, 0, sizeof InputState.current);
    INPbeginFrame();
    return 1;
}

int INPinit(WinHandle window)
{
    PLATjoyStart();
    resetThresholds();
    dev.primary = 0;
    dev.rescanArmed = 0;
    // Runs with dev.primary 0 and so starts the polling thread. If the platform then reports a
    // primary interface, the second round opens driver devices and leaves the thread running for
    // the empty slots.
    INPrecreate(window);
    dev.primary = PLATinputPrimary();
    createKeyboard();
    createMouse();
    createJoysticks();
    std::memset(InputState.current, 0, sizeof InputState.current);
    INPbeginFrame();
    return 1;
}

int INPrelease()
{
    // Also stops the polling thread. InputState and the masks keep their last values.
    releaseJoysticks();
    releaseMouse();
    releaseKeyboard();
    dev.primary = 0;
    return 1;
}

int INPacquire(int on)
{
    // Devices read only while the window is active.
    PLATinputSetFocus(on);
    // The flag moves only for a device that exists, so an empty joystick slot is never marked
    // acquired.
    auto flip = [on](int exists, int* flag) {
        if (!exists) return;
        *flag = on ? 1 : 0;
    };
    flip(dev.keyboard, &dev.keyboardAcquired);
    flip(dev.mouse, &dev.mouseAcquired);
    for (int i = 0; i < 16; i++) flip(dev.joy[i] != nullptr, &dev.joyAcquired[i]);
    return 1;
}

void INPbeginFrame()
{
    // The copy must come before the clearing. Two calls without a poll in between leave previous
    // empty, and held codes would then look newly pressed to edgesFromState.
    std::memcpy(InputState.previous, InputState.current, INPUT_CODES);
    std::memset(InputState.current, 0, INPUT_CODES);
    std::memset(InputState.pressed, 0, INPUT_CODES);
    std::memset(InputState.released, 0, INPUT_CODES);
    MouseState.buttons = 0;
}

void INPpollDevices()
{
    // Expects INPbeginFrame just before, since most codes are only set here, not cleared. The
    // rescan and the wake come ahead of the joystick reads, so those use the rebuilt device list.
    pollKeyboard();
    pollMouse();
    rescanJoysticks();
    wakeTimer();
    pollJoystick(0);
    pollJoystick(1);
    // Code 0 marks an empty binding slot and an unmapped key, so it must never appear held.
    InputState.current[0] = InputState.pressed[0] = InputState.released[0] = 0;
}

void INPgetMouseInfo(int32_t out[5])
{
    out[0] = MouseState.buttons;
    out[1] = MouseState.x;
    out[2] = MouseState.y;
    // Full screen shows the picture from the desktop's corner.
    int wx = 0, wy = 0;
    if (!AppState.fullScreen) PLATwindowPosition(&wx, &wy);
    // Entries 1 and 2 are the position in the picture, 3 and 4 the same point on the screen. The
    // sum is made in 64 bits so it cannot overflow before the cast.
    out[3] = int32_t(int64_t(MouseState.x) + wx);
    out[4] = int32_t(int64_t(MouseState.y) + wy);
}

void INPsetClipRect(const int32_t* rect, int enable)
{
    // A null rectangle keeps the old one and changes only the switch. pollMouse applies the clip
    // in full screen only.
    if (rect) std::memcpy(MouseState.clip, rect, sizeof MouseState.clip);
    MouseState.clipOn = enable;
}

// Client and screen points differ only by the window's position, which the
// platform's warp accounts for; full screen shows the picture at the corner.
int INPmoveCursor(int x, int y)
{
    PLATmouseWarp(x, y);
    return 1;
}

int INPsetCursorPos(int x, int y) { return INPmoveCursor(x, y); }

// ---- Logical buttons and the per-frame update ----

uint32_t heldMask, pressedMask, releasedMask, repeatMask1, repeatMask2;
// Copies of the masks from before INPupdateFrame drops conflicting buttons.
uint32_t heldRaw, pressedRaw, releasedRaw, repeatRaw1, repeatRaw2;
uint32_t mousePressedMask, mouseReleasedMask, mouseHeldMask, mouseRepeatMask;
namespace {
// INPresetRepeat repeats these numbers, and INPupdateFrame passes 41 and 6, 62 and 20 to
// repeatStep, so change them together.
constexpr KeyRepeatRec kDefaultRepeat = {41, 6, 62, 20, 41, 6, 0, 0};
}
KeyRepeatRec KeyRepeatSettings = kDefaultRepeat;

namespace {

uint32_t maskOf(const uint8_t* arr)
{
    uint32_t m = 0;
    for (int bit = 0; bit < 32; bit++) {
        for (int s = 0; s < 8; s++) {
            uint16_t code = ButtonBindingTable[bit][s];
            if (!code) break;
            // Any nonzero byte counts, and one hit settles the bit. One code may serve several
            // bits: DIK_Z stands in rows 4 and 8 and gives the mask 0x110.
            if (code < INPUT_CODES && arr[code]) {
                m |= 1u << bit;
                break;
            }
        }
    }
    return m;
}

int asyncKey(uint32_t vk)
{
    switch (vk) {
    case 0x01: return PLATmouseAsync(0);
    case 0x02: return PLATmouseAsync(1);
    case 0x04: return PLATmouseAsync(2);
    case 0x05: return PLATmouseAsync(3);
    case 0x06: return PLATmouseAsync(4);
    }
    return PLATkeyAsync(KeyToCodeTable[vk & 0xFF]);
}

// The buttons a wheel code pressed in this frame.
uint32_t wheelPressedMask()
{
    uint8_t only[INPUT_CODES] = {};
    // Only 0x106 and 0x107 are bound, so the result can hold just bits 30 and 31.
    for (int c = 0x104; c <= 0x107; c++) only[c] = InputState.pressed[c];
    return maskOf(only);
}

// renewed: held buttons pressed again, a wheel's notch after a notch; such
// a press is a change as much as a button that goes down.
void repeatStep(int32_t* delay, int32_t* interval, uint32_t* last, uint32_t* out, int32_t delayFrames,
                int32_t intervalFrames, uint32_t renewed)
{
    (*delay)--;
    *out = 0;
    // Any change of the held mask, a release included, gives out the whole mask at once and
    // restarts the delay. Wheel bits need the second test, because notches in successive frames
    // leave the mask the same.
    if (heldMask != *last || (renewed & *last)) {
        *out = heldMask;
        *delay = delayFrames;
    } else if (*delay > 0) {
    } else {
        (*interval)--;
        // The delay is put back to 1 below, so this branch runs every frame until the next change.
        // With 41 and 6 and a full interval, a press in frame 0 repeats in frame 46, then every 6
        // frames. A change does not refill the interval.
        if (*interval <= 0) {
            *out = heldMask;
            *interval = intervalFrames;
        }
        (*delay)++;
    }
    *last = heldMask;
}

}  // namespace

uint32_t INPheldMask() { return maskOf(InputState.current); }
uint32_t INPpressedMask() { return maskOf(InputState.pressed); }
uint32_t INPreleasedMask() { return maskOf(InputState.released); }

uint32_t INPasyncMask(uint32_t bits, uint32_t keyStateMask)
{
    // INPupdateFrame calls this before it stores the new position, so there the test uses the last
    // frame's.
    if (mouseX < 0 || mouseX >= 800 || mouseY < 0 || mouseY >= 600) return 0;
    uint32_t m = 0;
    for (int bit = 0; bit < 32; bit++) {
        if (!(bits & (1u << bit))) continue;
        for (int s = 0; s < 8; s++) {
            uint16_t code = ButtonBindingTable[bit][s];
            if (!code || code >= INPUT_CODES) continue;
            uint32_t entry = InputCodeMap[code];
            uint32_t how = entry >> 24;
            int hit = 0;
            // These codes are asked for at this moment, and keyStateMask picks the bits of the
            // answer that count; the wheel and joystick codes below come from the frame's arrays.
            if (how == 0) {
                if (entry & 0xFF) hit = (asyncKey(entry & 0xFF) & keyStateMask) != 0;
            } else if (how == 1 || how == 2) {
                hit = InputState.pressed[code] || InputState.current[code];
            }
            if (hit) m |= 1u << bit;
        }
    }
    return m;
}

void INPresetRepeat()
{
    KeyRepeatSettings = {41, 6, 62, 20, 41, 6, 0, 0};
}

// The last two arguments have no effect; callers pass them all the same.
void INPclearLatches(int masks, int copies, int, int)
{
    if (masks) {
        // The repeat counters and their last held masks are not touched, so a button held across
        // the clearing goes on repeating and is no new press.
        heldMask = pressedMask = releasedMask = repeatMask1 = repeatMask2 = 0;
        mousePressedMask = mouseReleasedMask = mouseHeldMask = mouseRepeatMask = 0;
    }
    if (copies) heldRaw = pressedRaw = releasedRaw = repeatRaw1 = repeatRaw2 = 0;
}

void INPupdateFrame()
{
    int32_t info[5];
    PLATcursorAnimate(PLATtickCount());
    INPbeginFrame();
    INPpollDevices();
    INPgetMouseInfo(info);

    pressedMask = INPpressedMask();
    releasedMask = INPreleasedMask();
    // A button tapped within one frame is pressed but no longer current; adding it here makes it
    // count as held for that frame, so repeatStep sees it.
    heldMask = INPheldMask() | pressedMask;

    mousePressedMask = mouseReleasedMask = mouseHeldMask = 0;
    for (int n = 0; n < 5; n++) {
        if (InputState.pressed[0x110 + n]) mousePressedMask |= 1u << n;
        if (InputState.released[0x110 + n]) mouseReleasedMask |= 1u << n;
        if (InputState.current[0x110 + n]) mouseHeldMask |= 1u << n;
    }
    mouseHeldMask |= mousePressedMask;

    KeyRepeatRec& r = KeyRepeatSettings;
    const uint32_t renewed = wheelPressedMask();
    // Fed before any bits are dropped below, so a dropped button does not look like a change in
    // the next frame.
    repeatStep(&r.delay1, &r.interval1, &r.lastHeld1, &repeatMask1, 41, 6, renewed);
    repeatStep(&r.delay2, &r.interval2, &r.lastHeld2, &repeatMask2, 62, 20, renewed);
    // No press restarts this counter: once mouseDelay has run out, the mouse buttons then held are
    // given out on every sixth frame.
    r.mouseDelay--;
    mouseRepeatMask = 0;
    if (r.mouseDelay <= 0) {
        r.mouseInterval--;
        if (r.mouseInterval <= 0) {
            mouseRepeatMask = mouseHeldMask;
            r.mouseInterval = 6;
        }
        r.mouseDelay++;
    }

    pressedRaw = pressedMask;
    releasedRaw = releasedMask;
    heldRaw = heldMask;
    repeatRaw1 = repeatMask1;
    repeatRaw2 = repeatMask2;

    uint32_t* five[5] = {&heldMask, &pressedMask, &releasedMask, &repeatMask1, &repeatMask2};
    auto any = [&](uint32_t bits) {
        for (uint32_t* m : five)
            if (*m & bits) return true;
        return false;
    };
    // Bits 2, 3, 5, 13, 30 or 31 in any of the five masks, a release too, drop bits 14 and 15 from
    // all five.
    if (any(0xC000202Cu))
        for (uint32_t* m : five) *m &= ~0xC000u;
    // Must follow the step above. With bits 5 and 14 down, 14 is already gone and 5 stays; in the
    // other order 14 would drop 5. Bit 4 still drops it.
    if (any(0xC010u))
        for (uint32_t* m : five) *m &= ~0x20u;

    if (INPbuttonRulesHook)
        INPbuttonRulesHook(INPasyncMask(0xFFFFFFFFu, 0x8001));

    // INPgetMouseInfo adds no window offset in full screen, so both branches give a position
    // within the picture.
    if (AppState.fullScreen) {
        mouseX = info[3];
        mouseY = info[4];
    } else {
        mouseX = info[1];
        mouseY = info[2];
    }

    if (keyCursorMode) {
        int step = 12;
        const uint8_t* cur = InputState.current;
        // The slow step is 4 and the fast one 36; the fast test comes last and wins when both are
        // held. The keys are read directly as well, because bits 14 and 15 may have been dropped
        // above.
        if ((heldMask & (1u << 14)) || cur[DIK_RSHIFT] || cur[DIK_LSHIFT] || cur[DIK_Q]) step = 4;
        if ((heldMask & (1u << 15)) || cur[DIK_RCONTROL] || cur[DIK_LCONTROL] || cur[DIK_W]) step = 36;
        int x = mouseX, y = mouseY;
        // Moves follow the repeat mask: one step at the press, then more at the repeat rate. Steps
        // stop at the edges, so x 5 with step 12 becomes 0.
        if (repeatMask1 & 1) x = x - step < 0 ? 0 : x - step;
        if (repeatMask1 & 4) y = y - step < 0 ? 0 : y - step;
        if (repeatMask1 & 2) x = x + step > AppState.desktopWidth - 1 ? AppState.desktopWidth - 1 : x + step;
        if (repeatMask1 & 8) y = y + step > AppState.desktopHeight - 1 ? AppState.desktopHeight - 1 : y + step;
        if (x != mouseX || y != mouseY) INPsetCursorPos(x, y);
    }

    // Comes last, so a cursor outside the 800 by 600 picture leaves no button for the caller,
    // though the hook has already run.
    if (mouseX < 0 || mouseX >= 800 || mouseY < 0 || mouseY >= 600) INPclearLatches(1, 1, 0, 0);
}

void INPresetState()
{
    // Must come first: it stops the polling thread, which reads and writes the limits cleared
    // below without a lock.
    INPrelease();
    std::memset(&InputState, 0, sizeof InputState);
    std::memset(&MouseState, 0, sizeof MouseState);
    // Leaves every limit at 0; INPinit has to set them again before axes are read.
    std::memset(JoyThresholdTable, 0, sizeof JoyThresholdTable);
    KeyRepeatSettings = kDefaultRepeat;
    heldMask = pressedMask = releasedMask = repeatMask1 = repeatMask2 = 0;
    heldRaw = pressedRaw = releasedRaw = repeatRaw1 = repeatRaw2 = 0;
    mousePressedMask = mouseReleasedMask = mouseHeldMask = mouseRepeatMask = 0;
    mouseX = mouseY = 0;
    keyCursorMode = 0;
}
