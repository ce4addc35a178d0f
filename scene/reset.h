// The scene's reset: every global of the module back to its start-up value.
#pragma once

void SCENEreset();
