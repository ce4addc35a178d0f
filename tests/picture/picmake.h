// Picture files made by the tests themselves.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

using Bytes = std::vector<uint8_t>;

struct PngPlan {
  int width = 1;
  int height = 1;
  int colourType = 0;  // PNG_COLOR_TYPE_*
  int bitDepth = 8;
  int interlace = 0;   // PNG_INTERLACE_*
  // Palette entries as 0xRRGGBB and their tRNS alphas (palette images).
  std::vector<uint32_t> palette;
  std::vector<uint8_t> paletteAlpha;
  // tRNS colour for gray or RGB images: {gray} or {red, green, blue}.
  std::vector<uint16_t> transColour;
  // Unpacked samples, row by row, channel by channel, each in 0..2^depth-1.
  std::vector<uint32_t> samples;
};

// Writes the image with libpng's write API; empty on failure.
Bytes TESTmakePng(const PngPlan& plan);
// Number of channels a PNG colour type stores.
int TESTpngChannels(int colourType);

// A BMP with a 14-byte file header and a 40-byte information header.
// rows are top-down and unpadded; the file stores them bottom-up with
// padding bytes of 0xEE.
Bytes TESTmakeBmp(int bits, int width, int height, const std::vector<Bytes>& rows,
                  const std::vector<uint32_t>& palette = {});

// Chunk helpers for hand-damaged PNGs.
uint32_t TESTcrc32(const uint8_t* data, size_t length);
// Recomputes the CRC of every whole chunk after the signature.
void TESTfixPngCrcs(Bytes& png);
// Offset of the first chunk of that type (its length field), or -1.
long TESTfindChunk(const Bytes& png, const char* type);
void TESTput32be(uint8_t* p, uint32_t v);
void TESTput32le(uint8_t* p, uint32_t v);
void TESTput16le(uint8_t* p, uint16_t v);
