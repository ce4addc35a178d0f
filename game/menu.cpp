#include "game/menu.h"

// No menu exists until the menu commands are built.
void MENUupdateFrame() {}
