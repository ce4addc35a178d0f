// The save folder: the one place the game writes its files. Game data
// stays in the game folder; saves never go there.
#pragma once
#include <string>

// Environment setting naming the save folder; it wins over the XDG one.
inline constexpr const char SAVE_DIR_SETTING[] = "SORANO_SAVE_DIR";

// The save folder as a host path: $SORANO_SAVE_DIR, else
// $XDG_DATA_HOME/sorano, else $HOME/.local/share/sorano. A relative setting
// is passed over (the game runs from its own folder, so it would name a
// different place from the one meant). 0 when none can be named.
int PLATsaveDir(std::string& out);
// The same, made when missing (its missing parents too) with mode 0700; 1
// when it is a folder afterwards, else errno tells why.
int PLATmakeSaveDir(std::string& out);
// Makes one folder below an existing one with mode 0700; 1 when it is a
// folder afterwards. On failure errno tells why (ENOTDIR: the name is
// taken by something that is not a folder).
int PLATmakePrivateDir(const std::string& path);
