// Menus: the per-frame menu processor.
#pragma once

void MENUupdateFrame();
