// The whole program's reset: the frame-step words and every module below,
// each back to its start-up state, from the top down.
#pragma once

void ENGreset();
