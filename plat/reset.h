// The platform layer's reset: the message queue and the input buffers back to
// their start-up state. Windows, devices, the clock and test settings stay.
#pragma once

void PLATreset();
