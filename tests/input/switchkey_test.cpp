// Return after Alt+Enter, as the X server and the video library tell it.
// The switch hides the window, and the video library lets every key go
// when the focus goes; whether Return was still held then is judged from
// the server's events in their order, however late they are handled.
#include <string>
#include <vector>
#include "input_fixture.h"
#include "plat/xerror.h"

namespace {

// One step: the video library's key event of Return, or the server's word.
enum Step {
    AltEnter,   // a press of Return with Alt down
    Press,      // a press of Return alone
    Repeat,     // a repeat the video library marks as one
    Up,         // a release of Return
    XPress,     // the server's press (time 1 + the step's place)
    XRelease,   // the server's release (likewise)
    XPairPress, // a press at the time of the server's release before it
    XMapUp,     // the key map with the focus: Return up
    XMapDown,   // the same, Return down
};

struct SwitchCase {
    const char* what;
    std::vector<Step> steps;
    // For each press step in order: whether it is a press of its own (for
    // Alt+Enter: a switch; for Return: a press the game gets).
    std::vector<bool> own;
};

void PrintTo(const SwitchCase& c, std::ostream* os) { *os << c.what; }

class SwitchKey : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(SwitchKey, ANewPressIsNeverTakenForTheHoldThroughTheSwitch)
{
    const SwitchCase& c = GetParam();
    PLATreset();
    std::vector<bool> own;
    uint32_t lastRelease = 0;
    for (size_t i = 0; i < c.steps.size(); i++) {
        const Step s = c.steps[i];
        const uint32_t time = uint32_t(i) + 1;
        if (s == XPress || s == XRelease || s == XPairPress || s == XMapUp || s == XMapDown) {
            if (s == XRelease) lastRelease = time;
            const int kind = s == XPress        ? PLAT_XRET_PRESS
                             : s == XPairPress ? PLAT_XRET_PRESS
                             : s == XRelease   ? PLAT_XRET_RELEASE
                             : s == XMapUp     ? PLAT_XRET_UP
                                               : PLAT_XRET_DOWN;
            PLATinputReturnX(kind, s == XPairPress ? lastRelease : time);
            continue;
        }
        SDL_Event e;
        std::memset(&e, 0, sizeof e);
        e.type = s == Up ? SDL_KEYUP : SDL_KEYDOWN;
        e.key.keysym.scancode = SDL_SCANCODE_RETURN;
        e.key.keysym.sym = SDLK_RETURN;
        e.key.keysym.mod = s == AltEnter ? KMOD_LALT : KMOD_NONE;
        e.key.repeat = s == Repeat;
        PlatKeyRecord before[PLAT_INPUT_BUFFER];
        PLATkeyRead(before, PLAT_INPUT_BUFFER);
        PLATinputEvent(&e);
        if (s == Up) continue;
        PlatKeyRecord got[PLAT_INPUT_BUFFER];
        const int n = PLATkeyRead(got, PLAT_INPUT_BUFFER);
        // The window switches on an Alt+Enter that holds nothing on; the
        // game gets a plain press as a key record.
        own.push_back(s == AltEnter ? !PLATinputHeldOn() : n > 0 && got[0].down);
    }
    EXPECT_EQ(own, c.own) << c.what;
}

INSTANTIATE_TEST_SUITE_P(Holds, SwitchKey,
    ::testing::Values(
        // Let go before the focus went: the video library's release is the server's.
        SwitchCase{"LetGoBeforeTheSwitch", {XPress, AltEnter, XRelease, Up, XPress, Press}, {true, true}},
        // The focus went with Return down; back, the key map says it was let
        // go meanwhile. The next press is new, also when the release of the
        // switch is handled only once that press is down.
        SwitchCase{"LetGoWhileAway", {XPress, AltEnter, Up, XMapUp, XPress, Press}, {true, true}},
        SwitchCase{"AnotherAltEnterAfterLetGoAway", {XPress, AltEnter, Up, XMapUp, XPress, AltEnter}, {true, true}},
        // Still down when the window is back: the repeats that come as
        // presses are the same hold, until the server's release.
        SwitchCase{"HeldPastTheRepeatDelay",
            {XPress, AltEnter, Up, XMapDown, XPress, Press, XPress, Repeat, XRelease, Up, XPress, Press},
            {true, false, false, true}},
        // Let go once the window is back: the video library gives no release
        // of its own for it (it let the key go already).
        SwitchCase{"LetGoAfterTheWindowIsBack", {XPress, AltEnter, Up, XMapDown, XRelease, XPress, Press}, {true, true}},
        // A server that sends a release before each repeat, at the repeat's time.
        SwitchCase{"ReleaseBeforeEachRepeat",
            {XPress, AltEnter, Up, XMapDown, XRelease, XPairPress, Press, XRelease, XPairPress, Repeat, XRelease, Up,
             XPress, Press},
            {true, false, false, true}},
        // No X server (another video driver): a release is a release.
        SwitchCase{"NoXServer", {AltEnter, Up, Press}, {true, true}}),
    [](const ::testing::TestParamInfo<SwitchCase>& i) { return std::string(i.param.what); });

}  // namespace
