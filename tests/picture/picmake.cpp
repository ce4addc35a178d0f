/*
 * Builds PNG and BMP files in memory for the picture tests and patches the bytes of finished PNGs.
 * Unpacked samples are first packed into row bytes, then handed to libpng, whose output a callback
 * appends to a byte vector. BMPs are laid out by hand with the little-endian writers, while PNG
 * chunk fields use the big-endian one. The chunk walkers start at byte 8, behind the signature,
 * and step by 12 plus the length field, so they depend on the lengths before their target being
 * intact.
 */
#include "picmake.h"

#include <png.h>
#include <csetjmp>
#include <cstring>

int TESTpngChannels(int colourType) {
  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY: return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA: return 2;
    case PNG_COLOR_TYPE_RGB: return 3;
    case PNG_COLOR_TYPE_RGB_ALPHA: return 4;
    case PNG_COLOR_TYPE_PALETTE: return 1;
  }
  return 0;
}

namespace {

// libpng hands over the file in pieces; the io pointer is the output vector that writePng
// registered.
void writeToBytes(png_structp png, png_bytep data, size_t length) {
  Bytes* out = (Bytes*)png_get_io_ptr(png);
  out->insert(out->end(), data, data + length);
}
void flushNothing(png_structp) {}

// Packs the samples into PNG rows.
void packRows(const PngPlan& s, Bytes& packed, size_t& rowBytes) {
  // An unknown colour type gives 0 channels, so the rows come out empty and no sample is read.
  int ch = TESTpngChannels(s.colourType);
  size_t bitsPerRow = (size_t)s.width * ch * s.bitDepth;
  // Rounds up to whole bytes: 9 gray pixels of 1 bit take 2 bytes.
  rowBytes = (bitsPerRow + 7) / 8;
  packed.assign(rowBytes * s.height, 0);
  for (int y = 0; y < s.height; y++) {
    uint8_t* row = packed.data() + rowBytes * y;
    for (int i = 0; i < s.width * ch; i++) {
      uint32_t v = s.samples[(size_t)y * s.width * ch + i];
      if (s.bitDepth == 16) {
        row[2 * i] = (uint8_t)(v >> 8);
        row[2 * i + 1] = (uint8_t)v;
      } else if (s.bitDepth == 8) {
        row[i] = (uint8_t)v;
      } else {
        size_t bit = (size_t)i * s.bitDepth;
        // The first sample takes the highest bits: at depth 2, sample 1 starts at bit 2 and is
        // shifted left by 4. The OR needs the zeroed buffer and samples within the depth, or
        // neighbours would mix.
        row[bit / 8] |= (uint8_t)(v << (8 - s.bitDepth - bit % 8));
      }
    }
  }
}

// libpng reports errors by longjmp, which runs no destructors, so the caller owns the vectors and
// passes plain pointers.
int writePng(const PngPlan* s, Bytes* out, png_bytep* rows, png_color* pal, png_byte* trns, png_color_16* trnsColour) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (!png) return 0;
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return 0;
  }
  png_set_write_fn(png, out, writeToBytes, flushNothing);
  png_set_IHDR(png, info, s->width, s->height, s->bitDepth, s->colourType, s->interlace,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (!s->palette.empty()) png_set_PLTE(png, info, pal, (int)s->palette.size());
  if (!s->paletteAlpha.empty()) png_set_tRNS(png, info, trns, (int)s->paletteAlpha.size(), nullptr);
  if (!s->transColour.empty()) png_set_tRNS(png, info, nullptr, 0, trnsColour);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return 1;
}

}  // namespace

Bytes TESTmakePng(const PngPlan& s) {
  Bytes packed;
  size_t rowBytes = 0;
  packRows(s, packed, rowBytes);
  std::vector<png_bytep> rows(s.height);
  // The row pointers lead into packed, which must not be resized before the write ends.
  for (int y = 0; y < s.height; y++) rows[y] = packed.data() + rowBytes * y;
  std::vector<png_color> pal(s.palette.size());
  for (size_t i = 0; i < pal.size(); i++)
    pal[i] = {(png_byte)(s.palette[i] >> 16), (png_byte)(s.palette[i] >> 8), (png_byte)s.palette[i]};
  std::vector<png_byte> trns(s.paletteAlpha.begin(), s.paletteAlpha.end());
  png_color_16 tc = {};
  if (s.transColour.size() == 1) tc.gray = s.transColour[0];
  if (s.transColour.size() == 3) {
    tc.red = s.transColour[0];
    tc.green = s.transColour[1];
    tc.blue = s.transColour[2];
  }
  Bytes out;
  // A failed write may leave the first part of a file in out; clearing it makes failure show as
  // empty.
  if (!writePng(&s, &out, rows.data(), pal.data(), trns.data(), &tc)) out.clear();
  return out;
}

void TESTput32be(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)(v >> 24);
  p[1] = (uint8_t)(v >> 16);
  p[2] = (uint8_t)(v >> 8);
  p[3] = (uint8_t)v;
}
void TESTput32le(uint8_t* p, uint32_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
  p[2] = (uint8_t)(v >> 16);
  p[3] = (uint8_t)(v >> 24);
}
void TESTput16le(uint8_t* p, uint16_t v) {
  p[0] = (uint8_t)v;
  p[1] = (uint8_t)(v >> 8);
}

Bytes TESTmakeBmp(int bits, int width, int height, const std::vector<Bytes>& rows, const std::vector<uint32_t>& palette) {
  size_t rowBytes = (size_t)width * bits / 8;
  // Rows are padded to a multiple of 4: 5 bytes become 8.
  size_t stride = (rowBytes + 3) & ~(size_t)3;
  size_t tableBytes = palette.size() * 4;
  size_t offset = 54 + tableBytes;
  Bytes f(offset + stride * height, 0);
  f[0] = 'B';
  f[1] = 'M';
  TESTput32le(&f[2], (uint32_t)f.size());
  TESTput32le(&f[10], (uint32_t)offset);
  TESTput32le(&f[14], 40);
  TESTput32le(&f[18], (uint32_t)width);
  TESTput32le(&f[22], (uint32_t)height);
  TESTput16le(&f[26], 1);
  TESTput16le(&f[28], (uint16_t)bits);
  TESTput32le(&f[46], (uint32_t)palette.size());
  for (size_t i = 0; i < palette.size(); i++) TESTput32le(&f[54 + 4 * i], palette[i]);
  for (int y = 0; y < height; y++) {
    // With height 2, row 0 goes one stride past the pixel offset and row 1 directly at it.
    uint8_t* dst = &f[offset + stride * (height - 1 - y)];
    memcpy(dst, rows[y].data(), rowBytes);
    memset(dst + rowBytes, 0xEE, stride - rowBytes);
  }
  return f;
}

uint32_t TESTcrc32(const uint8_t* data, size_t length) {
  uint32_t c = 0xffffffffu;
  for (size_t i = 0; i < length; i++) {
    c ^= data[i];
    // The subtraction gives an all-ones mask when the low bit is set and 0 otherwise, so the
    // polynomial is applied without a branch.
    for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
  }
  return c ^ 0xffffffffu;
}

void TESTfixPngCrcs(Bytes& png) {
  size_t pos = 8;
  while (pos + 12 <= png.size()) {
    uint64_t len = (uint64_t)png[pos] << 24 | png[pos + 1] << 16 | png[pos + 2] << 8 | png[pos + 3];
    // A chunk that claims more bytes than remain ends the walk; it and what follows keep their
    // CRCs.
    if (pos + 12 + len > png.size()) break;
    TESTput32be(&png[pos + 8 + len], TESTcrc32(&png[pos + 4], len + 4));
    pos += 12 + len;
  }
}

long TESTfindChunk(const Bytes& png, const char* type) {
  size_t pos = 8;
  while (pos + 12 <= png.size()) {
    uint64_t len = (uint64_t)png[pos] << 24 | png[pos + 1] << 16 | png[pos + 2] << 8 | png[pos + 3];
    // Only the type is compared, so a chunk whose data is cut short can still be found.
    if (memcmp(&png[pos + 4], type, 4) == 0) return (long)pos;
    pos += 12 + len;
  }
  return -1;
}
