// The platform layer's reset: the message queue, the input buffers and the
// text rasteriser (fonts, faces, glyph cache) back to their start-up state. Windows, devices, the clock and test settings stay.
#pragma once

void PLATreset();
