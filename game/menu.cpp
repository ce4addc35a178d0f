#include "game/menu.h"
#include <cstring>

MenuInputSnapshotRec MenuInputSnapshot;
int32_t menuFeedingKeys = 0;

void MENUrefreshInputSnapshot()
{
    MenuInputSnapshotRec& s = MenuInputSnapshot;
    if (menuFeedingKeys) {
        std::memset(&s, 0, sizeof s);
        return;
    }
    std::memcpy(s.current, InputState.current, sizeof s.current);
    std::memcpy(s.pressed, InputState.pressed, sizeof s.pressed);
    std::memcpy(s.released, InputState.released, sizeof s.released);
    s.heldMask = heldMask;
    s.pressedMask = pressedMask;
    s.releasedMask = releasedMask;
    s.repeatMask1 = repeatMask1;
    s.repeatMask2 = repeatMask2;
    s.mousePressedMask = mousePressedMask;
    s.mouseReleasedMask = mouseReleasedMask;
    s.mouseHeldMask = mouseHeldMask;
    s.mouseRepeatMask = mouseRepeatMask;
}

// No menu exists until the menu commands are built; the input copy is kept
// already, as every menu reads it.
void MENUupdateFrame()
{
    if (!menuFeedingKeys)
        MENUrefreshInputSnapshot();
}
