// The engine base's reset: every global of the module back to its start-up
// value. Devices and worker threads are released first; hooks installed at
// start-up and the frame clock object stay.
#pragma once

void BASEreset();
