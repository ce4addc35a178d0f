// The message text's reset: every global of the module back to its start-up value.
#pragma once

void TEXTreset();
