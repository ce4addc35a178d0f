// Connects the modules at start-up: the keyword table with every module's
// handlers, and the hooks through which a lower module calls a higher one.
#pragma once

// Idempotent; WinMain calls it first, and so does every program that runs
// parts of the engine without WinMain (tools, tests).
void ENGinstall();
