// BMP reading and the row converters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "base/picdecode.h"
#include "picmake.h"

namespace {

// BMP files are built in memory with TESTmakeBmp and then run through the probe, the decoder and
// the row converters, and the results are compared with pixels worked out by hand. Valid images go
// through one table of cases and damaged ones through another, while the plain tests cover surface
// depths, unread depths and destination arguments. Buffers are filled with 0xCD beforehand, so a
// byte that still holds 0xCD shows that nothing was written there. Size variables are preset to -7
// in the same way where a failing probe must leave them alone.
struct BmpCase {
  const char* name;
  int bits;
  int width;
  int height;
  std::vector<Bytes> rows;         // top-down, unpadded
  std::vector<uint32_t> palette;   // 8-bit files only
  // Compared with blue in the lowest byte and alpha in the highest. Sources of 16 and 24 bits
  // expect alpha 0, so 0x030201 stands for a whole 32-bit pixel.
  std::vector<uint32_t> expected;  // 0xAARRGGBB, top-down
};

// Stores each value low byte first, as BMP does: 0x7C00 becomes the bytes 00 7C.
Bytes u16row(std::initializer_list<uint16_t> v) {
  Bytes r;
  for (uint16_t x : v) {
    r.push_back((uint8_t)x);
    r.push_back((uint8_t)(x >> 8));
  }
  return r;
}

// Decodes at 4 bytes per pixel and returns the pixels without the pitch slack, so results at
// different pitches compare equal. It returns a value, which rules out ASSERT here: after a failed
// decode it carries on and returns whatever the buffer holds.
std::vector<uint32_t> decode32(const Bytes& file, int width, int height, int pitch) {
  std::vector<uint8_t> buf((size_t)pitch * height, 0xCD);
  EXPECT_EQ(1, DXGLbmpDecode(buf.data(), buf.size(), 4, pitch, file.data(), file.size()));
  std::vector<uint32_t> out;
  for (int y = 0; y < height; y++)
    for (int x = 0; x < width; x++) {
      const uint8_t* p = &buf[(size_t)y * pitch + 4 * x];
      // The cast comes before the shift because p[3] promotes to a signed int, where an alpha of
      // 0x80 or more would reach the sign bit.
      out.push_back(p[0] | p[1] << 8 | p[2] << 16 | (uint32_t)p[3] << 24);
    }
  // Bytes between the row end and the pitch stay the caller's.
  for (int y = 0; y < height; y++)
    for (int x = width * 4; x < pitch; x++) EXPECT_EQ(0xCD, buf[(size_t)y * pitch + x]) << "row " << y;
  return out;
}

// The table is a local static, built on the first call, so it is ready when the suite
// instantiation asks for it during static initialisation. The 16-bit cases fix how five bits widen
// to eight: 0 gives 0x00, 1 gives 0x0F and 31 gives 0xFF, while bit 15 has no effect. In the 8-bit
// cases the top byte of a palette entry comes out as alpha, and index 200 in a table of two
// entries gives 0.
const std::vector<BmpCase>& bmpCases() {
  static const std::vector<BmpCase> cases = {
      {"Pal8Padded", 8, 3, 2,
       {{0, 1, 2}, {2, 2, 0}},
       {0x80112233, 0x00FFFFFF, 0xFF010203},
       {0x80112233, 0x00FFFFFF, 0xFF010203, 0xFF010203, 0xFF010203, 0x80112233}},
      {"Pal8IndexPastTableIsZero", 8, 2, 1, {{1, 200}}, {0x00000000, 0x00ABCDEF}, {0x00ABCDEF, 0x00000000}},
      {"Bits16White", 16, 1, 1, {u16row({0x7FFF})}, {}, {0x00FFFFFF}},
      {"Bits16Low", 16, 1, 1, {u16row({0x0421})}, {}, {0x000F0F0F}},
      {"Bits16Channels", 16, 3, 2,
       {u16row({0x7C00, 0x03E0, 0x001F}), u16row({0x8000, 0xFFFF, 0x0000})},
       {},
       {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00000000, 0x00FFFFFF, 0x00000000}},
      {"Bits24OnePixel", 24, 1, 1, {{0x10, 0x20, 0x30}}, {}, {0x00302010}},
      {"Bits24Padded", 24, 3, 3,
       {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {10, 11, 12, 13, 14, 15, 16, 17, 18}, {19, 20, 21, 22, 23, 24, 25, 26, 27}},
       {},
       {0x030201, 0x060504, 0x090807, 0x0C0B0A, 0x0F0E0D, 0x121110, 0x151413, 0x181716, 0x1B1A19}},
      {"Bits32Alpha", 32, 2, 2,
       {{1, 2, 3, 0x80, 4, 5, 6, 0}, {7, 8, 9, 0xFF, 10, 11, 12, 0x01}},
       {},
       {0x80030201, 0x00060504, 0xFF090807, 0x010C0B0A}},
  };
  return cases;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of BmpCase.
// A failure then prints the case name instead of a dump of the struct's bytes.
void PrintTo(const BmpCase& c, std::ostream* os) { *os << c.name; }

class BmpTable : public testing::TestWithParam<BmpCase> {};

// Each case is decoded three times: at the tight pitch, at a pitch 12 bytes wider, and through
// DXGLpicProbe and DXGLpicDecode. All three must give the same expected pixels.
TEST_P(BmpTable, DecodesTo32Bits) {
  const BmpCase& c = GetParam();
  Bytes file = TESTmakeBmp(c.bits, c.width, c.height, c.rows, c.palette);
  int bits = 0, w = 0, h = 0;
  ASSERT_EQ(1, DXGLbmpProbe(file.data(), file.size(), &bits, &w, &h));
  EXPECT_EQ(c.bits, bits);
  EXPECT_EQ(c.width, w);
  EXPECT_EQ(c.height, h);
  EXPECT_EQ(c.expected, decode32(file, c.width, c.height, c.width * 4));
  // A wider pitch moves rows, nothing else.
  EXPECT_EQ(c.expected, decode32(file, c.width, c.height, c.width * 4 + 12));
  // The loader's entry gives the same pixels.
  std::vector<uint8_t> buf((size_t)c.width * 4 * c.height);
  ASSERT_EQ(1, DXGLpicProbe(file.data(), file.size(), &w, &h));
  ASSERT_EQ(1, DXGLpicDecode(buf.data(), w, h, w * 4, file.data(), file.size()));
  for (size_t i = 0; i < c.expected.size(); i++) {
    uint32_t v;
    // memcpy reads the pixel without alignment or aliasing trouble. The comparison counts on a
    // little-endian host, where the first byte, blue, lands in the low bits.
    memcpy(&v, &buf[4 * i], 4);
    EXPECT_EQ(c.expected[i], v) << "pixel " << i;
  }
}

// The case name becomes part of the test name, so every name in the table must be unique and hold
// only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Bmp, BmpTable, testing::ValuesIn(bmpCases()),
                         [](const testing::TestParamInfo<BmpCase>& i) { return std::string(i.param.name); });

// The same files into 16- and 24-bit surfaces.
TEST(BmpDepths, Into16And24BitSurfaces) {
  Bytes pal = TESTmakeBmp(8, 1, 1, {{0}}, {0x00F8F8F8 | 0x07});  // red 0xF8, green 0xF8, blue 0xFF
  // Bit 15 is set and each channel is 1. The 16-bit surface must lose the top bit, giving 0x0421,
  // and the 24-bit one gets 0x0F per channel.
  Bytes b16 = TESTmakeBmp(16, 1, 1, {u16row({0x8421})});
  Bytes b24 = TESTmakeBmp(24, 1, 1, {{0xFF, 0x80, 0x08}});
  Bytes b32 = TESTmakeBmp(32, 1, 1, {{0xFF, 0x80, 0x08, 0x55}});
  struct {
    const Bytes* file;
    // Packed with red in bits 10 to 14, green in 5 to 9 and blue in 0 to 4. For b24, red 0x08 >> 3
    // is 1, green 0x80 >> 3 is 16 and blue 0xFF >> 3 is 31.
    uint16_t want16;
    uint32_t want24;
  } cases[] = {
      {&pal, (uint16_t)(31 << 10 | 31 << 5 | 31), 0xF8F8FF},
      {&b16, 0x0421, 0x0F0F0F},
      {&b24, (uint16_t)(1 << 10 | 16 << 5 | 31), 0x0880FF},
      {&b32, (uint16_t)(1 << 10 | 16 << 5 | 31), 0x0880FF},
  };
  for (auto& c : cases) {
    // The pitch is 4 but one pixel takes 2 or 3 bytes, so the bytes behind it must keep 0xCD.
    uint8_t d16[4] = {0xCD, 0xCD, 0xCD, 0xCD};
    uint8_t d24[4] = {0xCD, 0xCD, 0xCD, 0xCD};
    ASSERT_EQ(1, DXGLbmpDecode(d16, sizeof d16, 2, 4, c.file->data(), c.file->size()));
    ASSERT_EQ(1, DXGLbmpDecode(d24, sizeof d24, 3, 4, c.file->data(), c.file->size()));
    EXPECT_EQ(c.want16, d16[0] | d16[1] << 8);
    EXPECT_EQ(0xCD, d16[2]);
    EXPECT_EQ(c.want24, (uint32_t)(d24[0] | d24[1] << 8 | d24[2] << 16));
    EXPECT_EQ(0xCD, d24[3]);
  }
  // Surface depths are given in bytes per pixel. 1 and 5 lie just outside the accepted 2 to 4, and
  // the buffer can stay uninitialised because it is never read.
  uint8_t d[8];
  EXPECT_EQ(0, DXGLbmpDecode(d, sizeof d, 1, 8, b24.data(), b24.size()));
  EXPECT_EQ(0, DXGLbmpDecode(d, sizeof d, 5, 8, b24.data(), b24.size()));
}

// Converters stepping a bottom-up source upwards with a negative stride.
TEST(RowConverters, NegativeSourceStrideWalksUp) {
  const uint8_t src[2][4] = {{1, 2, 3, 4}, {5, 6, 7, 8}};  // file order: bottom row first
  uint8_t dst[2][4] = {};
  // The source pointer starts at the last row in memory, and the stride of -4 then steps back to
  // src[0]. The destination moves forward by 4, so its first row gets 5 to 8 and its second 1 to
  // 4.
  ASSERT_EQ(1, DXGLconv32To32(src[1], 1, 2, dst[0], -4, 4));
  EXPECT_EQ(5, dst[0][0]);
  EXPECT_EQ(8, dst[0][3]);
  EXPECT_EQ(1, dst[1][0]);
  EXPECT_EQ(4, dst[1][3]);
}

// Runs each converter on a single pixel with a guard byte behind it. The palette, 24-bit and
// 32-bit sources hold the same colour, so they share their expected bytes at each target depth.
TEST(RowConverters, EveryConverterOnePixel) {
  uint8_t table[256 * 4] = {};
  // Only entry 7, at byte 28, is filled. A converter that scaled the index wrongly would read
  // zeros instead of the colour.
  table[4 * 7 + 0] = 0x18;  // blue
  table[4 * 7 + 1] = 0x28;  // green
  table[4 * 7 + 2] = 0x38;  // red
  table[4 * 7 + 3] = 0x99;  // reserved -> alpha
  const uint8_t p8[1] = {7};
  const uint8_t p16[2] = {0x21, 0x84};  // 0x8421: bit 15 set, 1/1/1
  const uint8_t p24[3] = {0x18, 0x28, 0x38};
  const uint8_t p32[4] = {0x18, 0x28, 0x38, 0x99};
  // Shifts bind tighter than |, so this is 7 << 10 | 5 << 5 | 3, which is 0x1CA3.
  const uint16_t v555 = 0x38 >> 3 << 10 | 0x28 >> 3 << 5 | 0x18 >> 3;
  struct Case {
    const char* name;
    // Exactly one of plain and pal is set in each case, since the palette converters take the
    // table as an extra argument.
    int (*plain)(const uint8_t*, int, int, uint8_t*, ptrdiff_t, ptrdiff_t);
    int (*pal)(const uint8_t*, int, int, uint8_t*, ptrdiff_t, ptrdiff_t, const uint8_t*);
    const uint8_t* src;
    Bytes want;
  } cases[] = {
      {"Pal8To16", nullptr, DXGLconvPal8To16, p8, {(uint8_t)v555, (uint8_t)(v555 >> 8)}},
      {"16To16", DXGLconv16To16, nullptr, p16, {0x21, 0x04}},
      {"24To16", DXGLconv24To16, nullptr, p24, {(uint8_t)v555, (uint8_t)(v555 >> 8)}},
      {"32To16", DXGLconv32To16, nullptr, p32, {(uint8_t)v555, (uint8_t)(v555 >> 8)}},
      {"Pal8To24", nullptr, DXGLconvPal8To24, p8, {0x18, 0x28, 0x38}},
      {"16To24", DXGLconv16To24, nullptr, p16, {0x0F, 0x0F, 0x0F}},
      {"24To24", DXGLconv24To24, nullptr, p24, {0x18, 0x28, 0x38}},
      {"32To24", DXGLconv32To24, nullptr, p32, {0x18, 0x28, 0x38}},
      {"Pal8To32", nullptr, DXGLconvPal8To32, p8, {0x18, 0x28, 0x38, 0x99}},
      {"16To32", DXGLconv16To32, nullptr, p16, {0x0F, 0x0F, 0x0F, 0x00}},
      {"24To32", DXGLconv24To32, nullptr, p24, {0x18, 0x28, 0x38, 0x00}},
      {"32To32", DXGLconv32To32, nullptr, p32, {0x18, 0x28, 0x38, 0x99}},
  };
  for (const Case& c : cases) {
    // The widest pixel takes 4 bytes, so a fifth byte is left as guard at every depth.
    uint8_t dst[5];
    memset(dst, 0xCD, sizeof dst);
    // With a height of 1 no step to another row matters, so both strides can be 0.
    int r = c.plain ? c.plain(c.src, 1, 1, dst, 0, 0) : c.pal(c.src, 1, 1, dst, 0, 0, table);
    EXPECT_EQ(1, r) << c.name;
    EXPECT_EQ(c.want, Bytes(dst, dst + c.want.size())) << c.name;
    EXPECT_EQ(0xCD, dst[c.want.size()]) << c.name << " wrote past its pixel";
  }
}

// Header fields that do not agree with the file.
struct BadBmp {
  const char* name;
  // Edits a valid image in place. It is a plain function pointer, so the lambdas in the table
  // cannot capture anything.
  void (*damage)(Bytes&);
};

void setU32(Bytes& f, size_t at, uint32_t v) { TESTput32le(&f[at], v); }

// The edits hit the little-endian header fields for pixel offset (10), width (18), height (22) and
// bit depth (28). The undamaged file has 54 header bytes, a 16-byte gap and four rows of 9 bytes
// padded to 12. Cutting 4 bytes therefore removes 3 of padding and one of pixels, the smallest
// loss that must fail. In BytesOverCap each side is allowed alone, but the product is too large.
const BadBmp kBadBmps[] = {
    {"Empty", [](Bytes& f) { f.clear(); }},
    {"ShorterThanHeaders", [](Bytes& f) { f.resize(53); }},
    {"NoSignature", [](Bytes& f) { f[0] = 'X'; }},
    {"WidthZero", [](Bytes& f) { setU32(f, 18, 0); }},
    {"HeightZero", [](Bytes& f) { setU32(f, 22, 0); }},
    {"HeightNegative", [](Bytes& f) { setU32(f, 22, (uint32_t)-2); }},
    {"WidthNegative", [](Bytes& f) { setU32(f, 18, 0x80000000u); }},
    {"WidthOverCap", [](Bytes& f) { setU32(f, 18, DXGL_PIC_MAX_SIDE + 1); }},
    {"HeightOverCap", [](Bytes& f) { setU32(f, 22, DXGL_PIC_MAX_SIDE + 1); }},
    {"BytesOverCap", [](Bytes& f) { setU32(f, 18, DXGL_PIC_MAX_SIDE); setU32(f, 22, DXGL_PIC_MAX_SIDE); }},
    {"HugeBoth", [](Bytes& f) { setU32(f, 18, 0x7FFFFFFF); setU32(f, 22, 0x7FFFFFFF); }},
    {"OffsetPastEnd", [](Bytes& f) { setU32(f, 10, (uint32_t)f.size()); }},
    {"OffsetMax", [](Bytes& f) { setU32(f, 10, 0xFFFFFFFFu); }},
    {"OffsetInsideHeader", [](Bytes& f) { setU32(f, 10, 20); }},
    {"LastRowMissing", [](Bytes& f) { f.erase(f.end() - 12, f.end()); }},
    {"LastRowOneByteShort", [](Bytes& f) { f.erase(f.end() - 4, f.end()); }},
    {"TallerThanData", [](Bytes& f) { setU32(f, 22, 5); }},
    {"WiderThanData", [](Bytes& f) { setU32(f, 18, 9); }},
    {"PaletteFileNoTable", [](Bytes& f) { TESTput16le(&f[28], 8); setU32(f, 10, 54); }},
};

class BmpMalformed : public testing::TestWithParam<BadBmp> {};

TEST_P(BmpMalformed, FailsWithoutTouchingPixels) {
  // 3x4 at 24 bits after a 16-byte gap, which an 8-bit reading takes as table.
  std::vector<Bytes> rows(4, Bytes(9, 0x42));
  Bytes good = TESTmakeBmp(24, 3, 4, rows, {1, 2, 3, 4});
  int bits, w, h;
  // The undamaged image must pass first, so that a later rejection can only come from the damage.
  ASSERT_EQ(1, DXGLbmpProbe(good.data(), good.size(), &bits, &w, &h));
  Bytes f = good;
  GetParam().damage(f);
  // An exact-size heap copy lets the sanitizer see any overread.
  uint8_t* image = f.empty() ? nullptr : new uint8_t[f.size()];
  // An emptied file is passed as a null pointer with size 0, which the probes and decoders must
  // reject as well.
  if (image) memcpy(image, f.data(), f.size());
  bits = w = h = -7;
  EXPECT_EQ(0, DXGLbmpProbe(image, f.size(), &bits, &w, &h));
  EXPECT_EQ(-7, w);
  EXPECT_EQ(0, DXGLpicProbe(image, f.size(), &w, &h));
  // The buffer and pitch fit the undamaged 3x4 picture exactly, so the destination itself gives no
  // reason to fail.
  std::vector<uint8_t> buf(3 * 4 * 4, 0xCD);
  EXPECT_EQ(0, DXGLbmpDecode(buf.data(), buf.size(), 4, 12, image, f.size()));
  EXPECT_EQ(0, DXGLpicDecode(buf.data(), 3, 4, 12, image, f.size()));
  EXPECT_EQ(std::vector<uint8_t>(buf.size(), 0xCD), buf);
  // The checks since the allocation are all EXPECT, which do not return early, so this line is
  // reached even after a failure.
  delete[] image;
}

INSTANTIATE_TEST_SUITE_P(Bmp, BmpMalformed, testing::ValuesIn(kBadBmps),
                         [](const testing::TestParamInfo<BadBmp>& i) { return std::string(i.param.name); });

// Depths whose rows are not read: the picture is the header's size and
// its pixels stay as the caller made them, whatever rows the file holds or
// lacks; the header's size is still checked and capped.
TEST(BmpUnreadDepths, GiveTheHeadersSizeAndLeaveThePixels) {
  for (int depth : {0, 1, 2, 4, 64}) {
    SCOPED_TRACE(depth);
    // The division rounds down, and the extra byte added below makes up for it: at depth 1, 127
    // pixels give 15 and the row gets 16 bytes.
    const size_t rowBytes = (size_t)127 * depth / 8;
    Bytes whole = TESTmakeBmp(depth, 127, 64, std::vector<Bytes>(64, Bytes(rowBytes + 1, 0x5A)),
                              depth <= 4 ? std::vector<uint32_t>(16, 0x00FFFFFF) : std::vector<uint32_t>{});
    // Keeps the 54 header bytes alone, without colour table or rows. For these depths that is
    // still a valid picture.
    Bytes headerOnly(whole.begin(), whole.begin() + 54);
    for (const Bytes* f : {&whole, &headerOnly}) {
      // An exact-size heap copy lets the sanitizer see any overread.
      std::vector<uint8_t> image(*f);
      int bits = -7, w = -7, h = -7;
      ASSERT_EQ(1, DXGLbmpProbe(image.data(), image.size(), &bits, &w, &h));
      EXPECT_EQ(depth, bits);
      EXPECT_EQ(127, w);
      EXPECT_EQ(64, h);
      EXPECT_EQ(0, DXGLbmpReadsDepth(bits));
      w = h = -7;
      ASSERT_EQ(1, DXGLpicProbe(image.data(), image.size(), &w, &h));
      EXPECT_EQ(127, w);
      EXPECT_EQ(64, h);
      // Each row has 4 spare bytes, so the last one ends 4 bytes before the buffer does. Taking 5
      // off the size below is thus the smallest cut that must fail.
      const int pitch = 127 * 4 + 4;
      std::vector<uint8_t> buf((size_t)pitch * 64, 0xCD);
      EXPECT_EQ(1, DXGLbmpDecode(buf.data(), buf.size(), 4, pitch, image.data(), image.size()));
      EXPECT_EQ(1, DXGLbmpDecode(buf.data(), buf.size(), 2, pitch, image.data(), image.size()));
      EXPECT_EQ(1, DXGLpicDecode(buf.data(), 127, 64, pitch, image.data(), image.size()));
      EXPECT_EQ(std::vector<uint8_t>(buf.size(), 0xCD), buf);
      // The destination must still hold the picture's size.
      EXPECT_EQ(0, DXGLbmpDecode(buf.data(), buf.size() - 5, 4, pitch, image.data(), image.size()));
      EXPECT_EQ(0, DXGLpicDecode(buf.data(), 126, 64, pitch, image.data(), image.size()));
    }
    // Zero sides, a height of -2, one side over the cap, and two sides that are allowed singly but
    // not together.
    for (auto [width, height] : {std::pair<uint32_t, uint32_t>{0, 64}, {127, 0}, {127, 0xFFFFFFFEu},
                                 {DXGL_PIC_MAX_SIDE + 1, 1}, {DXGL_PIC_MAX_SIDE, DXGL_PIC_MAX_SIDE},
                                 {0x7FFFFFFF, 0x7FFFFFFF}}) {
      Bytes f = headerOnly;
      setU32(f, 18, width);
      setU32(f, 22, height);
      int bits = -7, w = -7, h = -7;
      EXPECT_EQ(0, DXGLbmpProbe(f.data(), f.size(), &bits, &w, &h)) << width << "x" << height;
      EXPECT_EQ(-7, w);
      EXPECT_EQ(0, DXGLpicProbe(f.data(), f.size(), &w, &h));
    }
  }
  for (int depth : {8, 16, 24, 32}) EXPECT_EQ(1, DXGLbmpReadsDepth(depth));
}

// Only the pixel bytes of the last row must be there, not its padding.
TEST(BmpExtent, LastRowPaddingMayBeMissing) {
  std::vector<Bytes> rows = {{1, 2, 3}, {4, 5, 6}};
  Bytes f = TESTmakeBmp(24, 1, 2, rows);
  // Each row has 3 pixel bytes and 1 of padding, so this drops just the padding of the row stored
  // last.
  f.pop_back();
  std::vector<uint32_t> want = {0x030201, 0x060504};
  EXPECT_EQ(want, decode32(f, 1, 2, 4));
}

TEST(BmpDecodeArgs, RejectsBufferThatDoesNotFit) {
  std::vector<Bytes> rows(2, Bytes(12, 1));
  Bytes f = TESTmakeBmp(32, 3, 2, rows);
  // 64 bytes are more than the 24 the picture needs, so each call fails for its pointer, pitch or
  // size argument and not for lack of room.
  std::vector<uint8_t> buf(64, 0xCD);
  EXPECT_EQ(0, DXGLbmpDecode(nullptr, buf.size(), 4, 12, f.data(), f.size()));
  // A row takes 3 * 4 = 12 bytes, so 11 is the largest pitch that is too small.
  EXPECT_EQ(0, DXGLbmpDecode(buf.data(), buf.size(), 4, 11, f.data(), f.size()));
  EXPECT_EQ(0, DXGLbmpDecode(buf.data(), buf.size(), 4, 0, f.data(), f.size()));
  EXPECT_EQ(0, DXGLbmpDecode(buf.data(), buf.size(), 4, -12, f.data(), f.size()));
  EXPECT_EQ(0, DXGLpicDecode(buf.data(), 2, 2, 12, f.data(), f.size()));  // not the picture's size
  EXPECT_EQ(0, DXGLpicDecode(buf.data(), 3, 3, 12, f.data(), f.size()));
  EXPECT_EQ(0, DXGLpicDecode(buf.data(), 3, 2, 8, f.data(), f.size()));
  EXPECT_EQ(std::vector<uint8_t>(64, 0xCD), buf);
}

// The rows must fit the bytes the caller has, at every surface depth: two
// rows of 3 pixels at pitch 16 end at 16 + 3 * depth.
TEST(BmpDecodeArgs, RowsMustFitTheDestinationsSize) {
  std::vector<Bytes> rows(2, Bytes(12, 1));
  Bytes f = TESTmakeBmp(32, 3, 2, rows);
  for (int depth : {2, 3, 4}) {
    // The last row needs only its pixels and not a full pitch: at depth 4 that is 16 + 12 = 28
    // bytes, not 32.
    size_t need = 16 + 3 * (size_t)depth;
    std::vector<uint8_t> buf(64, 0xCD);
    // One byte too few must fail before the first row is written, not after part of the picture.
    EXPECT_EQ(0, DXGLbmpDecode(buf.data(), need - 1, depth, 16, f.data(), f.size())) << depth;
    EXPECT_EQ(std::vector<uint8_t>(64, 0xCD), buf) << depth;
    EXPECT_EQ(1, DXGLbmpDecode(buf.data(), need, depth, 16, f.data(), f.size())) << depth;
    EXPECT_EQ(0xCD, buf[need]) << depth;
  }
}

}  // namespace
