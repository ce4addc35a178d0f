// KeyReset clears the latches and hands the menus a fresh copy of the input.
#include "game/keycmd.h"
#include "game/menu.h"
#include "input_fixture.h"

namespace {
class KeyReset : public InputTest {};

void runKeyReset()
{
    ArgCursor c{0, 0, 0, 0};
    KEYcmdKeyReset(&c);
}
}  // namespace

TEST_F(KeyReset, RefreshesTheMenuSnapshotWithClearedMasks)
{
    sendKey(SDL_SCANCODE_RETURN, true);
    frame();
    ASSERT_NE(heldMask, 0u) << "Enter is bound to a logical button";
    MenuInputSnapshot.heldMask = 0x12345678;
    runKeyReset();
    EXPECT_EQ(heldMask, 0u);
    EXPECT_EQ(MenuInputSnapshot.heldMask, 0u) << "the snapshot takes the cleared masks";
    EXPECT_EQ(0, std::memcmp(MenuInputSnapshot.current, InputState.current, sizeof InputState.current))
        << "and the current arrays, key still down";

    // While the menus feed synthetic keys the snapshot is cleared instead.
    inputReplace = 1;
    MenuInputSnapshot.pressed[5] = 1;
    runKeyReset();
    inputReplace = 0;
    EXPECT_EQ(MenuInputSnapshot.pressed[5], 0);
    EXPECT_EQ(MenuInputSnapshot.current[0x1C], 0);
}
