// PNG decoding: colour types, depths, transparency, interlacing and
// damaged files.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "base/picdecode.h"
#include "picmake.h"

namespace {

// One picture of the table, turned into a PngPlan by planFor. Palette cases need a paletteSize
// above 0, because their samples are taken modulo it.
struct PngCase {
  const char* name;
  int colourType;
  int bitDepth;
  int width;
  int height;
  int interlace;
  int paletteSize;    // palette images
  int paletteAlphas;  // tRNS entries given for the palette
  bool transColour;   // tRNS colour for gray and RGB
};

// A fixed mix of column, row and channel, so that swapped rows or channels tend to show up as
// wrong pixels.
uint32_t sampleAt(int x, int y, int c) { return (uint32_t)(x * 31 + y * 17 + c * 53 + x * y * 7 + (x >> 2) * 101); }

PngPlan planFor(const PngCase& c) {
  PngPlan s;
  s.width = c.width;
  s.height = c.height;
  s.colourType = c.colourType;
  s.bitDepth = c.bitDepth;
  s.interlace = c.interlace;
  int ch = TESTpngChannels(c.colourType);
  // The largest value of the depth: 2 bits give 3.
  uint32_t mask = c.bitDepth == 16 ? 0xFFFF : (1u << c.bitDepth) - 1;
  for (int y = 0; y < c.height; y++)
    for (int x = 0; x < c.width; x++)
      for (int k = 0; k < ch; k++) {
        uint32_t v = sampleAt(x, y, k);
        // The raw values are small, at most a few hundred in these pictures, and an 8-bit result
        // keeps just the high byte. The multiplication spreads them over all 16 bits so that the
        // high bytes differ.
        if (c.bitDepth == 16) v = v * 2654435761u >> 16;
        // The modulo keeps each index inside the palette, even where the depth could hold more, as
        // with 200 entries at 8 bits.
        s.samples.push_back(c.colourType == PNG_COLOR_TYPE_PALETTE ? v % c.paletteSize : v & mask);
      }
  for (int i = 0; i < c.paletteSize; i++) s.palette.push_back((uint32_t)(i * 0x0B1D37 + 0x102030) & 0xFFFFFF);
  // The cast wraps at 256, so the alphas run 3, 70, 137, 204, 15 and so on.
  for (int i = 0; i < c.paletteAlphas; i++) s.paletteAlpha.push_back((uint8_t)(i * 67 + 3));
  // Pixel (1, 0) starts at sample ch, so a case with this flag must be at least 2 pixels wide.
  if (c.transColour) {
    // The colour of pixel (1, 0), so that the image holds it.
    for (int k = 0; k < ch; k++) s.transColour.push_back((uint16_t)s.samples[ch + k]);
  }
  return s;
}

// Brings a sample to 8 bits. Depth 16 keeps the high byte, and depths below 8 are scaled so that
// the largest value gives 255: at depth 2, 1 becomes 85 and 3 becomes 255.
uint32_t to8(uint32_t v, int depth) {
  if (depth == 16) return v >> 8;
  if (depth == 8) return v;
  return v * 255 / ((1u << depth) - 1);
}

// What the decoder must give for one pixel, as 0xAARRGGBB.
uint32_t expectedPixel(const PngPlan& s, int x, int y) {
  int ch = TESTpngChannels(s.colourType);
  // Samples are stored without padding, so a pixel's position is its index times the channel
  // count.
  const uint32_t* p = &s.samples[((size_t)y * s.width + x) * ch];
  uint32_t r, g, b, a = 255;
  switch (s.colourType) {
    case PNG_COLOR_TYPE_PALETTE: {
      uint32_t e = s.palette[p[0]];
      r = e >> 16 & 255, g = e >> 8 & 255, b = e & 255;
      // The alpha list may be shorter than the palette; entries beyond it are opaque. With 3
      // alphas for 4 colours, index 3 keeps 255.
      if (p[0] < s.paletteAlpha.size()) a = s.paletteAlpha[p[0]];
      break;
    }
    case PNG_COLOR_TYPE_GRAY:
      r = g = b = to8(p[0], s.bitDepth);
      // The transparent colour is compared at full depth, before to8. Two 16-bit grays with the
      // same high byte must not both turn transparent.
      if (!s.transColour.empty() && p[0] == s.transColour[0]) a = 0;
      break;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      r = g = b = to8(p[0], s.bitDepth);
      a = to8(p[1], s.bitDepth);
      break;
    case PNG_COLOR_TYPE_RGB:
      r = to8(p[0], s.bitDepth), g = to8(p[1], s.bitDepth), b = to8(p[2], s.bitDepth);
      // All three channels must match; a pixel that shares just one or two with the colour stays
      // opaque.
      if (!s.transColour.empty() && p[0] == s.transColour[0] && p[1] == s.transColour[1] && p[2] == s.transColour[2]) a = 0;
      break;
    default:
      r = to8(p[0], s.bitDepth), g = to8(p[1], s.bitDepth), b = to8(p[2], s.bitDepth);
      a = to8(p[3], s.bitDepth);
  }
  return a << 24 | r << 16 | g << 8 | b;
}

constexpr int kGray = PNG_COLOR_TYPE_GRAY, kGrayA = PNG_COLOR_TYPE_GRAY_ALPHA, kRgb = PNG_COLOR_TYPE_RGB,
              kRgba = PNG_COLOR_TYPE_RGB_ALPHA, kPal = PNG_COLOR_TYPE_PALETTE, kAdam = PNG_INTERLACE_ADAM7;

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores. Several widths end a row inside a byte: 9 pixels of 1 bit need 2 bytes, the
// second almost empty. The interlaced 1 by 1 picture has a pixel in the first Adam7 pass and none
// in the other six.
const PngCase kPngCases[] = {
    {"Gray1", kGray, 1, 9, 3, 0, 0, 0, false},
    {"Gray2", kGray, 2, 5, 3, 0, 0, 0, false},
    {"Gray2Wide", kGray, 2, 37, 2, 0, 0, 0, false},
    {"Gray4", kGray, 4, 7, 3, 0, 0, 0, false},
    {"Gray8", kGray, 8, 6, 4, 0, 0, 0, false},
    {"Gray16", kGray, 16, 6, 4, 0, 0, 0, false},
    {"Gray8Trns", kGray, 8, 6, 4, 0, 0, 0, true},
    {"Gray2Trns", kGray, 2, 6, 4, 0, 0, 0, true},
    {"Gray16Trns", kGray, 16, 6, 4, 0, 0, 0, true},
    {"GrayAlpha8", kGrayA, 8, 5, 3, 0, 0, 0, false},
    {"GrayAlpha16", kGrayA, 16, 5, 3, 0, 0, 0, false},
    {"Rgb8", kRgb, 8, 5, 3, 0, 0, 0, false},
    {"Rgb16", kRgb, 16, 5, 3, 0, 0, 0, false},
    {"Rgb8Trns", kRgb, 8, 5, 3, 0, 0, 0, true},
    {"Rgb16Trns", kRgb, 16, 5, 3, 0, 0, 0, true},
    {"Rgba8", kRgba, 8, 5, 3, 0, 0, 0, false},
    {"Rgba16", kRgba, 16, 5, 3, 0, 0, 0, false},
    {"Pal1Trns", kPal, 1, 11, 3, 0, 2, 1, false},
    {"Pal2Trns", kPal, 2, 7, 3, 0, 4, 3, false},
    {"Pal4", kPal, 4, 9, 3, 0, 16, 0, false},
    {"Pal8Trns", kPal, 8, 9, 5, 0, 200, 100, false},
    {"Pal8FullTrns", kPal, 8, 9, 5, 0, 256, 256, false},
    {"InterlacedRgba8", kRgba, 8, 13, 11, kAdam, 0, 0, false},
    {"InterlacedRgb16", kRgb, 16, 13, 11, kAdam, 0, 0, false},
    {"InterlacedGray2", kGray, 2, 13, 11, kAdam, 0, 0, false},
    {"InterlacedGray1", kGray, 1, 1, 1, kAdam, 0, 0, false},
    {"InterlacedPal4Trns", kPal, 4, 13, 11, kAdam, 12, 5, false},
    {"InterlacedGrayAlpha8", kGrayA, 8, 9, 9, kAdam, 0, 0, false},
};

// GoogleTest finds this through the namespace of PngCase and prints the name in failures in place
// of raw bytes, so it has to stay in the same namespace.
void PrintTo(const PngCase& c, std::ostream* os) { *os << c.name; }

class PngTable : public testing::TestWithParam<PngCase> {};

// Compares the decoded pixels with the plan the file was made from, so the expected values never
// pass through a decoder. The probe comes first and must report 32 bits whatever the depth in the
// file.
TEST_P(PngTable, DecodesToBgra) {
  const PngCase& c = GetParam();
  PngPlan plan = planFor(c);
  Bytes file = TESTmakePng(plan);
  ASSERT_FALSE(file.empty());
  int bits = 0, w = 0, h = 0;
  ASSERT_EQ(1, DXGLpngProbe(file.data(), file.size(), &bits, &w, &h));
  EXPECT_EQ(32, bits);
  EXPECT_EQ(c.width, w);
  EXPECT_EQ(c.height, h);
  // Rows land at the pitch; the bytes past each row stay as they were.
  int pitch = c.width * 4 + 8;
  std::vector<uint8_t> buf((size_t)pitch * c.height, 0xCD);
  ASSERT_EQ(1, DXGLpngDecode(buf.data(), buf.size(), 4, pitch, file.data(), file.size()));
  for (int y = 0; y < c.height; y++) {
    for (int x = 0; x < c.width; x++) {
      const uint8_t* p = &buf[(size_t)y * pitch + 4 * x];
      // Blue is the lowest byte, which gives the 0xAARRGGBB layout of expectedPixel. The cast on
      // alpha keeps the shift by 24 out of the sign bit of an int.
      uint32_t got = p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24;
      ASSERT_EQ(expectedPixel(plan, x, y), got) << "pixel " << x << "," << y;
    }
    for (int k = c.width * 4; k < pitch; k++) ASSERT_EQ(0xCD, buf[(size_t)y * pitch + k]) << "row " << y;
  }
}

INSTANTIATE_TEST_SUITE_P(Png, PngTable, testing::ValuesIn(kPngCases),
                         [](const testing::TestParamInfo<PngCase>& i) { return std::string(i.param.name); });

// Without a tRNS colour, sample 0 has to become opaque black, not transparent, and sample 1 has to
// reach full white.
TEST(PngGray1, BlackAndWhiteAreOpaque) {
  PngPlan s;
  s.width = 3;
  s.height = 1;
  s.colourType = kGray;
  s.bitDepth = 1;
  s.samples = {0, 1, 0};
  Bytes f = TESTmakePng(s);
  uint32_t px[3] = {};
  ASSERT_EQ(1, DXGLpicDecode((uint8_t*)px, 3, 1, 12, f.data(), f.size()));
  EXPECT_EQ(0xFF000000u, px[0]);
  EXPECT_EQ(0xFFFFFFFFu, px[1]);
  EXPECT_EQ(0xFF000000u, px[2]);
}

// The same buffer is source and result, and the result is twice as long, so writing from the front
// would destroy pixels not yet read. For width 4 the byte 0x1B becomes 0x01, 0x23.
TEST(PngWiden2To4, WidensFromTheEnd) {
  // Pixels 0..3 repeating; an odd count leaves a lone last nibble.
  for (uint32_t width = 1; width <= 11; width++) {
    uint8_t row[8] = {};
    for (uint32_t i = 0; i < width; i++) row[i / 4] |= (uint8_t)((i & 3) << (6 - 2 * (i % 4)));
    uint8_t guard[8];
    memcpy(guard, row, sizeof row);
    DXGLwiden2To4(row, width);
    for (uint32_t i = 0; i < width; i++) {
      // Even pixels sit in the high nibble and odd ones in the low nibble.
      uint32_t nib = (row[i / 2] >> (i % 2 ? 0 : 4)) & 15;
      EXPECT_EQ(i & 3, nib) << "width " << width << " pixel " << i;
    }
    // Nothing past the widened row changes.
    for (uint32_t k = (width + 1) / 2; k < 8; k++) EXPECT_EQ(guard[k], row[k]) << "width " << width;
  }
}

// A PNG damaged in one way: what the probe and the decode must say.
struct BadPng {
  const char* name;
  void (*damage)(Bytes&);
  int probe;  // 1 when the header is still readable
};

// Overwrites a field of the IHDR data: 8 bytes of signature and 8 of length and type come before
// it, so 0 is the width and 4 the height. The CRCs are then renewed, or the reader would stop at a
// CRC mismatch and never judge the field itself.
void setIhdr32(Bytes& f, int at, uint32_t v) {
  TESTput32be(&f[8 + 8 + at], v);
  TESTfixPngCrcs(f);
}
// The one-byte fields follow the two sizes: 8 is the bit depth, 9 the colour type, 10 the
// compression method and 12 the interlace method.
void setIhdr8(Bytes& f, int at, uint8_t v) {
  f[8 + 8 + at] = v;
  TESTfixPngCrcs(f);
}
// Gives -1 when there is no IDAT, which the callers that index with it do not expect; they work on
// files fresh from TESTmakePng.
long idat(const Bytes& f) { return TESTfindChunk(f, "IDAT"); }
uint32_t chunkLen(const Bytes& f, long at) {
  return (uint32_t)f[at] << 24 | f[at + 1] << 16 | f[at + 2] << 8 | f[at + 3];
}

// Each function damages a valid 8 by 8 RGBA file. Up to PaletteWithoutPlte the damage must already
// fail the probe; from IdatCrc on the header is readable and just the decode fails. That includes
// the IEND cases, although all pixel data comes before that chunk.
const BadPng kBadPngs[] = {
    {"Empty", [](Bytes& f) { f.clear(); }, 0},
    {"SignatureShort", [](Bytes& f) { f.resize(7); }, 0},
    {"SignatureOnly", [](Bytes& f) { f.resize(8); }, 0},
    {"SignatureWrong", [](Bytes& f) { f[1] = 'Q'; }, 0},
    {"InsideIhdr", [](Bytes& f) { f.resize(20); }, 0},
    {"IhdrOnly", [](Bytes& f) { f.resize(33); }, 0},
    {"IhdrCrc", [](Bytes& f) { f[29] ^= 1; }, 0},
    {"IhdrLengthHuge", [](Bytes& f) { TESTput32be(&f[8], 0x7FFFFFFF); }, 0},
    {"WidthZero", [](Bytes& f) { setIhdr32(f, 0, 0); }, 0},
    {"HeightZero", [](Bytes& f) { setIhdr32(f, 4, 0); }, 0},
    {"WidthOverCap", [](Bytes& f) { setIhdr32(f, 0, DXGL_PIC_MAX_SIDE + 1); }, 0},
    {"BytesOverCap", [](Bytes& f) { setIhdr32(f, 0, DXGL_PIC_MAX_SIDE); setIhdr32(f, 4, DXGL_PIC_MAX_SIDE); }, 0},
    {"WidthTopBit", [](Bytes& f) { setIhdr32(f, 0, 0x80000001u); }, 0},
    {"BitDepth3", [](Bytes& f) { setIhdr8(f, 8, 3); }, 0},
    {"ColourType5", [](Bytes& f) { setIhdr8(f, 9, 5); }, 0},
    {"CompressionMethod", [](Bytes& f) { setIhdr8(f, 10, 1); }, 0},
    {"InterlaceMethod", [](Bytes& f) { setIhdr8(f, 12, 2); }, 0},
    {"PaletteWithoutPlte", [](Bytes& f) { setIhdr8(f, 9, 3); }, 0},
    {"IdatCrc", [](Bytes& f) { f[idat(f) + 8] ^= 0x55; }, 1},
    {"IdatLengthHuge", [](Bytes& f) { TESTput32be(&f[idat(f)], 0x7FFFFFF0); }, 1},
    {"IdatHalf", [](Bytes& f) { f.resize(idat(f) + 8 + chunkLen(f, idat(f)) / 2); }, 1},
    {"IdatHeaderOnly", [](Bytes& f) { f.resize(idat(f) + 8); }, 1},
    {"IdatGarbage", [](Bytes& f) {
       long at = idat(f);
       // The first two bytes, the zlib header, are kept so that the failure comes from the
       // compressed data behind it. Renewing the CRC afterwards keeps the CRC check from catching
       // it first.
       for (uint32_t i = 2; i < chunkLen(f, at); i++) f[at + 8 + i] = (uint8_t)(i * 77);
       TESTfixPngCrcs(f);
     }, 1},
    {"IdatTooLittleData", [](Bytes& f) {
       // A valid zlib stream of far fewer bytes than the rows need.
       long at = idat(f);
       const uint8_t tiny[] = {0x78, 0x9C, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01};
       Bytes out(f.begin(), f.begin() + at);
       Bytes chunk(12 + sizeof tiny);
       TESTput32be(&chunk[0], sizeof tiny);
       memcpy(&chunk[4], "IDAT", 4);
       memcpy(&chunk[8], tiny, sizeof tiny);
       out.insert(out.end(), chunk.begin(), chunk.end());
       // Skips the old IDAT, 12 bytes of framing plus its data, and keeps the chunks behind it.
       out.insert(out.end(), f.begin() + at + 12 + chunkLen(f, at), f.end());
       f = out;
       // The new chunk was built with a zero CRC field, which is filled in here.
       TESTfixPngCrcs(f);
     }, 1},
    {"NoIend", [](Bytes& f) { f.erase(f.end() - 12, f.end()); }, 1},
    {"IendCrc", [](Bytes& f) { f[f.size() - 1] ^= 1; }, 1},
};

class PngMalformed : public testing::TestWithParam<BadPng> {};

// Runs the probes and decodes of both interfaces over the damaged file. The decodes must return 0
// in each case, even where the probes succeed.
TEST_P(PngMalformed, FailsCleanly) {
  PngPlan s = planFor({"", kRgba, 8, 8, 8, 0, 0, 0, false});
  Bytes f = TESTmakePng(s);
  ASSERT_FALSE(f.empty());
  GetParam().damage(f);
  // Exact-size copies let the sanitizer see any overread or overwrite.
  uint8_t* image = f.empty() ? nullptr : new uint8_t[f.size()];
  if (image) memcpy(image, f.data(), f.size());
  // The odd start value shows whether a failed probe wrote to its output; only bits is checked for
  // that.
  int bits = -7, w = -7, h = -7;
  EXPECT_EQ(GetParam().probe, DXGLpngProbe(image, f.size(), &bits, &w, &h));
  EXPECT_EQ(GetParam().probe, DXGLpicProbe(image, f.size(), &w, &h));
  if (!GetParam().probe) {
    EXPECT_EQ(-7, bits);
  }
  uint8_t* pixels = new uint8_t[8 * 8 * 4];
  // The buffer fits the undamaged picture exactly, so a header enlarged by the damage must not
  // lead to writes beyond it.
  EXPECT_EQ(0, DXGLpngDecode(pixels, 8 * 8 * 4, 4, 32, image, f.size()));
  EXPECT_EQ(0, DXGLpicDecode(pixels, 8, 8, 32, image, f.size()));
  delete[] pixels;
  delete[] image;
}

INSTANTIATE_TEST_SUITE_P(Png, PngMalformed, testing::ValuesIn(kBadPngs),
                         [](const testing::TestParamInfo<BadPng>& i) { return std::string(i.param.name); });

// The picture is 4 by 2, so a row takes 16 bytes. Each call but the last has one argument that
// must be refused.
TEST(PngDecodeArgs, RejectsWhatCannotHoldThePicture) {
  PngPlan s = planFor({"", kRgb, 8, 4, 2, 0, 0, 0, false});
  Bytes f = TESTmakePng(s);
  std::vector<uint8_t> buf(64, 0xCD);
  EXPECT_EQ(0, DXGLpngDecode(nullptr, buf.size(), 4, 16, f.data(), f.size()));
  EXPECT_EQ(0, DXGLpngDecode(buf.data(), buf.size(), 3, 16, f.data(), f.size()));
  EXPECT_EQ(0, DXGLpngDecode(buf.data(), buf.size(), 4, 0, f.data(), f.size()));
  // One byte less than a row of 4 pixels needs.
  EXPECT_EQ(0, DXGLpngDecode(buf.data(), buf.size(), 4, 15, f.data(), f.size()));
  EXPECT_EQ(0, DXGLpngDecode(buf.data(), buf.size(), 4, 16, nullptr, f.size()));
  // The size asked for must equal the picture's, so both a taller and a narrower request fail.
  EXPECT_EQ(0, DXGLpicDecode(buf.data(), 4, 3, 16, f.data(), f.size()));
  EXPECT_EQ(0, DXGLpicDecode(buf.data(), 3, 2, 16, f.data(), f.size()));
  EXPECT_EQ(std::vector<uint8_t>(64, 0xCD), buf);
  // Two rows at pitch 32 fit the 64 bytes. This success shows that the refusals above came from
  // their arguments and not from the file.
  EXPECT_EQ(1, DXGLpicDecode(buf.data(), 4, 2, 32, f.data(), f.size()));
}

// Ancillary chunks that libpng may drop do not stop the picture.
TEST(PngAncillary, DamagedTextChunkIsSkipped) {
  PngPlan s = planFor({"", kRgb, 8, 4, 2, 0, 0, 0, false});
  Bytes f = TESTmakePng(s);
  long at = idat(f);
  Bytes text(12 + 8);
  TESTput32be(&text[0], 8);
  memcpy(&text[4], "tEXt", 4);
  // The data contains a zero byte between keyword and text, so it is copied by count and not as a
  // string.
  memcpy(&text[8], "Key\0val!", 8);
  TESTput32be(&text[16], 0xDEADBEEF);  // wrong CRC
  f.insert(f.begin() + at, text.begin(), text.end());
  std::vector<uint8_t> buf(4 * 4 * 2);
  EXPECT_EQ(1, DXGLpicDecode(buf.data(), 4, 2, 16, f.data(), f.size()));
  // Byte 28 is pixel (3, 1), the last one: 1 * 16 + 3 * 4. Reaching it shows that decoding went on
  // past the bad chunk.
  EXPECT_EQ(expectedPixel(s, 3, 1), (uint32_t)(buf[28] | buf[29] << 8 | buf[30] << 16 | (uint32_t)buf[31] << 24));
}

}  // namespace

namespace {

TEST(PngDecodeArgs, RowsMustFitTheDestinationsSize) {
  PngPlan s = planFor({"", kRgb, 8, 4, 2, 0, 0, 0, false});
  Bytes f = TESTmakePng(s);
  // Two rows of 16 bytes at pitch 20: the last row ends at byte 36.
  std::vector<uint8_t> buf(64, 0xCD);
  // One byte short of the end of the last row, so nothing may be written.
  EXPECT_EQ(0, DXGLpngDecode(buf.data(), 35, 4, 20, f.data(), f.size()));
  EXPECT_EQ(std::vector<uint8_t>(64, 0xCD), buf);
  // Exactly enough, though two full pitches would be 40: the last row does not need its padding.
  EXPECT_EQ(1, DXGLpngDecode(buf.data(), 36, 4, 20, f.data(), f.size()));
  EXPECT_EQ(0xCD, buf[36]);
}

// Peak resident memory of this process in KB, from the kernel's count.
long peakKb() {
  std::ifstream f("/proc/self/status");
  std::string line;
  // std::stol skips the blanks after the label and stops at the unit. Without such a line the
  // result is -1, which the caller's check for a positive count catches.
  while (std::getline(f, line))
    if (line.compare(0, 6, "VmHWM:") == 0) return std::stol(line.substr(6));
  return -1;
}

// A 44-byte file whose tEXt chunk claims 2 GB: libpng sizes (and clears) a
// buffer by the claim before it finds the bytes missing. The picture must
// fail without the engine taking anything like that.
TEST(PngHostile, ChunkClaimingTwoGigabytesTakesNoSuchMemory) {
  Bytes f = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  Bytes ihdr = {0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0, 0, 0, 0, 0};
  // The CRC field starts at 21, behind 4 bytes of length, 4 of type and 13 of data, and covers the
  // 17 bytes of type and data.
  TESTput32be(&ihdr[21], TESTcrc32(&ihdr[4], 17));
  f.insert(f.end(), ihdr.begin(), ihdr.end());
  Bytes text = {0x7F, 0xFF, 0xFF, 0xFF, 't', 'E', 'X', 't', 'k', 0, 'v'};
  f.insert(f.end(), text.begin(), text.end());
  ASSERT_EQ(44u, f.size());
  // Resets the peak count where the kernel allows it.
  { std::ofstream("/proc/self/clear_refs") << "5"; }
  // Read after the reset and before the first call, so the difference at the end covers both
  // probes and the decode.
  long before = peakKb();
  ASSERT_GT(before, 0);
  int bits = 0, w = 0, h = 0;
  EXPECT_EQ(0, DXGLpngProbe(f.data(), f.size(), &bits, &w, &h));
  EXPECT_EQ(0, DXGLpicProbe(f.data(), f.size(), &w, &h));
  uint32_t px = 0xCDCDCDCD;
  EXPECT_EQ(0, DXGLpicDecode((uint8_t*)&px, 1, 1, 4, f.data(), f.size()));
  EXPECT_EQ(0xCDCDCDCDu, px);
  // The counts are in KB, so the limit is 64 MB, far below the claimed 2 GB yet with room for
  // ordinary growth.
  EXPECT_LT(peakKb() - before, 64 * 1024);
}

}  // namespace

namespace {

// Frames data as a PNG chunk. The length field counts the data alone, while the CRC covers type
// and data, so empty data still gives 12 bytes.
Bytes chunk(const char* type, const Bytes& data) {
  Bytes c(8);
  TESTput32be(&c[0], (uint32_t)data.size());
  memcpy(&c[4], type, 4);
  c.insert(c.end(), data.begin(), data.end());
  c.resize(c.size() + 4);
  TESTput32be(&c[c.size() - 4], TESTcrc32(&c[4], data.size() + 4));
  return c;
}

// Adler-32: a is 1 plus the sum of the bytes, b the sum of all values a takes, both modulo 65521.
// A byte therefore counts in b once for itself and once for each byte after it, which
// knownIncorrectSrgbProfile relies on.
uint32_t adler32Of(const Bytes& d) {
  uint32_t a = 1, b = 0;
  for (uint8_t v : d) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  return b << 16 | a;
}

// A zlib stream of stored blocks.
Bytes zlibStored(const Bytes& d) {
  Bytes z = {0x78, 0x01};
  size_t at = 0;
  // The loop body runs once even for empty input, because the stream needs a final block.
  do {
    // A stored block has a 16-bit length, so longer data is split.
    size_t n = std::min<size_t>(d.size() - at, 65535);
    z.push_back(at + n == d.size() ? 1 : 0);
    z.push_back((uint8_t)n), z.push_back((uint8_t)(n >> 8));
    // The length is repeated with its bits inverted: 3144 is written as 48 0C, then B7 F3.
    z.push_back((uint8_t)~n), z.push_back((uint8_t)(~n >> 8));
    z.insert(z.end(), d.begin() + at, d.begin() + at + n);
    at += n;
  } while (at < d.size());
  z.resize(z.size() + 4);
  TESTput32be(&z[z.size() - 4], adler32Of(d));
  return z;
}

// An ICC profile that libpng takes for one of the broken sRGB profiles of
// its list (3,144 bytes, perceptual, no MD5, known by its Adler-32 and
// CRC-32), over a header that passes libpng's checks.
Bytes knownIncorrectSrgbProfile() {
  const uint32_t kLength = 3144, kAdler = 0xf784f3fb, kCrc = 0x182ea552;
  Bytes p(kLength, 0);
  TESTput32be(&p[0], kLength);
  p[8] = 2;
  memcpy(&p[12], "mntr", 4);
  memcpy(&p[16], "RGB ", 4);
  memcpy(&p[20], "XYZ ", 4);
  memcpy(&p[36], "acsp", 4);
  const uint8_t d50[12] = {0, 0, 0xF6, 0xD6, 0, 1, 0, 0, 0, 0, 0xD3, 0x2D};
  memcpy(&p[68], d50, 12);
  // No tags: the rest is free. Pairs and units start at 0x80 so that they
  // can move either way.
  const size_t kSums = 256, kPairs = 1024, kPairCount = 300, kUnits = 2048, kUnitCount = 96;
  for (size_t i = 0; i < 2 * kPairCount; i++) p[kPairs + i] = 0x80;
  for (size_t i = 0; i < 4 * kUnitCount; i++) p[kUnits + i] = 0x80;
  // The sum of the bytes, one byte at a time.
  uint32_t need = ((kAdler & 0xFFFF) + 65521 - (adler32Of(p) & 0xFFFF)) % 65521;
  // At most 65520 is missing, which takes 257 bytes of up to 255, so the fill ends well before
  // kPairs. A need of 600 becomes 255, 255, 90.
  for (size_t i = kSums; need; i++) {
    uint32_t v = std::min<uint32_t>(need, 255);
    p[i] = (uint8_t)v;
    need -= v;
  }
  // The weighted sum: +v and -v on neighbours move it by v alone.
  int32_t want = (int32_t)(((kAdler >> 16) + 65521 - (adler32Of(p) >> 16)) % 65521);
  // Goes the shorter way round the modulus. The distance is then at most 32760 either way, which
  // takes 258 steps of 127 and fits the 300 pairs.
  if (want > 32760) want -= 65521;
  for (size_t k = 0; want; k++) {
    // The limit of 127 keeps both bytes of the pair, 0x80 + v and 0x80 - v, within 1 to 255. Their
    // sum does not change, so the low half of the Adler-32 set above stays right.
    int32_t v = std::max(-127, std::min(127, want));
    p[kPairs + 2 * k] = (uint8_t)(0x80 + v);
    p[kPairs + 2 * k + 1] = (uint8_t)(0x80 - v);
    want -= v;
  }
  // The CRC by units of +1, -1, -1, +1, which leave the Adler-32 alone; the
  // CRC of two images of one length differs linearly in their difference.
  const Bytes zero(kLength, 0);
  const uint32_t crcZero = TESTcrc32(zero.data(), kLength);
  // Each entry holds a CRC difference and the units that produce it together. The differences have
  // distinct top bits, as in Gaussian elimination over single bits.
  std::vector<std::pair<uint32_t, std::vector<bool>>> basis;
  for (size_t u = 0; u < kUnitCount; u++) {
    Bytes d = zero;
    // The XOR difference that a changed unit makes: 0x80 to 0x81 flips 0x01, and 0x80 to 0x7F
    // flips 0xFF.
    const uint8_t x[4] = {0x01, 0xFF, 0xFF, 0x01};
    memcpy(&d[kUnits + 4 * u], x, 4);
    std::vector<bool> pick(kUnitCount);
    pick[u] = true;
    uint32_t v = TESTcrc32(d.data(), kLength) ^ crcZero;
    // The XOR makes v smaller exactly when v has the top bit of bv set. Going from the largest
    // entry down clears those bits one after another.
    for (auto& [bv, bp] : basis)
      if ((v ^ bv) < v) {
        v ^= bv;
        // A unit chosen twice cancels out, so the choices are combined by XOR as well.
        for (size_t i = 0; i < kUnitCount; i++) pick[i] = pick[i] != bp[i];
      }
    // A difference reduced to 0 is already covered by other units and adds nothing.
    if (v) basis.push_back({v, pick});
    std::sort(basis.begin(), basis.end(), [](auto& l, auto& r) { return l.first > r.first; });
  }
  // The CRC has to come last: the two Adler-32 steps would change it again, while the units leave
  // the Adler-32 as it is. t is the difference still to be made up.
  uint32_t t = TESTcrc32(p.data(), kLength) ^ kCrc;
  std::vector<bool> use(kUnitCount);
  // If the basis can express the difference, t ends at 0. That is not checked here;
  // PicturesWithBenignErrorsLoadWhole would notice by libpng not giving the expected message.
  for (auto& [bv, bp] : basis)
    if ((t ^ bv) < t) {
      t ^= bv;
      for (size_t i = 0; i < kUnitCount; i++) use[i] = use[i] != bp[i];
    }
  for (size_t u = 0; u < kUnitCount; u++)
    if (use[u]) {
      // The start value 0x80 moved by +1, -1, -1, +1. The position weights cancel too: w - (w-1) -
      // (w-2) + (w-3) is 0.
      const uint8_t y[4] = {0x81, 0x7F, 0x7F, 0x81};
      memcpy(&p[kUnits + 4 * u], y, 4);
    }
  return p;
}

Bytes iccpChunk(const Bytes& profile) {
  // The profile name, its ending zero byte and compression method 0, followed by the zlib stream.
  Bytes data = {'s', 'R', 'G', 'B', 0, 0};
  Bytes z = zlibStored(profile);
  data.insert(data.end(), z.begin(), z.end());
  return chunk("iCCP", data);
}

// What libpng itself says of a file when its benign errors are errors: the
// message that stopped it, empty when it read the whole file.
std::string libpngStrictError(const Bytes& f) {
  struct Run {
    PngReadCursor cursor;
    std::string message;
  } run{{f.data(), f.data(), 0, f.size()}, ""};
  png_structp png = png_create_read_struct(
      PNG_LIBPNG_VER_STRING, &run,
      [](png_structp p, png_const_charp m) {
        // The message is copied before the jump, because the jump abandons the stack frames that
        // may hold its text.
        static_cast<Run*>(png_get_error_ptr(p))->message = m;
        png_longjmp(p, 1);
      },
      [](png_structp, png_const_charp) {});
  png_infop info = png_create_info_struct(png);
  // Both vectors live outside the setjmp block, so a jump out of the block does not skip their
  // destructors.
  std::vector<uint8_t> pixels;
  std::vector<png_bytep> rows;
  if (!setjmp(png_jmpbuf(png))) {
    png_set_read_fn(png, &run.cursor, DXGLpngRead);
    // With 0, libpng sends benign errors to the error callback, which ends the read, instead of
    // giving a warning.
    png_set_benign_errors(png, 0);
    png_read_info(png, info);
    png_read_update_info(png, info);
    pixels.resize(png_get_rowbytes(png, info) * png_get_image_height(png, info));
    for (png_uint_32 y = 0; y < png_get_image_height(png, info); y++)
      rows.push_back(&pixels[y * png_get_rowbytes(png, info)]);
    png_read_image(png, rows.data());
    // Reads on to IEND; without this a chunk behind the image data, such as the misplaced gAMA,
    // would go unnoticed.
    png_read_end(png, info);
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return run.message;
}

// Real pictures carry chunks that libpng reports as benign errors: an
// incorrect sRGB profile from an old editor, an ancillary chunk out of
// place, a second colour profile. Such a chunk is dropped and the picture
// loads with every pixel.
TEST(PngBenign, PicturesWithBenignErrorsLoadWhole) {
  PngPlan s = planFor({"", kRgb, 8, 4, 2, 0, 0, 0, false});
  const Bytes plain = TESTmakePng(s);
  const long at = idat(plain);
  ASSERT_GT(at, 0);
  Bytes gama(4);
  TESTput32be(&gama[0], 45455);
  struct Case {
    const char* name;
    Bytes beforeIdat, afterIdat;
    // A part of the expected message, since libpng may put the chunk name in front of it.
    const char* libpngSays;
  };
  const Case cases[] = {
      {"known incorrect sRGB profile", iccpChunk(knownIncorrectSrgbProfile()), {}, "known incorrect sRGB profile"},
      {"gAMA after the image data", {}, chunk("gAMA", gama), "out of place"},
      {"two colour profiles", [] {
         // The sRGB chunk comes first, so the iCCP chunk behind it is the second colour profile.
         Bytes b = chunk("sRGB", {0});
         Bytes i = iccpChunk(knownIncorrectSrgbProfile());
         b.insert(b.end(), i.begin(), i.end());
         return b;
       }(), {}, "too many profiles"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Rebuilds the file around its first IDAT: the chunks before it, the added ones, the IDAT, the
    // later additions and the rest.
    Bytes f(plain.begin(), plain.begin() + at);
    f.insert(f.end(), c.beforeIdat.begin(), c.beforeIdat.end());
    const long idatEnd = at + 12 + (long)chunkLen(plain, at);
    f.insert(f.end(), plain.begin() + at, plain.begin() + idatEnd);
    f.insert(f.end(), c.afterIdat.begin(), c.afterIdat.end());
    f.insert(f.end(), plain.begin() + idatEnd, plain.end());
    // libpng raises the benign error this case is about.
    EXPECT_NE(std::string::npos, libpngStrictError(f).find(c.libpngSays)) << libpngStrictError(f);
    // The plain file passes the strict read, so the message above must come from the added chunk.
    EXPECT_EQ("", libpngStrictError(plain));
    std::vector<uint8_t> buf(4 * 4 * 2, 0xCD);
    ASSERT_EQ(1, DXGLpicDecode(buf.data(), 4, 2, 16, f.data(), f.size()));
    for (int y = 0; y < 2; y++)
      for (int x = 0; x < 4; x++) {
        const uint8_t* p = &buf[y * 16 + x * 4];
        EXPECT_EQ(expectedPixel(s, x, y), (uint32_t)(p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24))
            << x << "," << y;
      }
  }
}

}  // namespace
