// Deterministic mutation fuzz over valid PNG and BMP images: every damaged
// image must probe and decode without a crash or a sanitizer report.
#include <gtest/gtest.h>
#include <png.h>

#include <cstring>
#include <random>

#include "base/picdecode.h"
#include "picmake.h"

namespace {

// Valid PNG and BMP images are damaged at random and handed to every probe and decoder. mutate
// makes a damaged copy of a base image, runOne feeds it to the decoders, and an Outcome gathers
// how many images passed the probe and the decoding. The tests look for no particular pixels: they
// pass when nothing crashes and the final counts show that images were both accepted and refused.
// The fixed seed keeps the sequence of damage the same from run to run.
constexpr uint32_t kSeed = 0x5EED1227;
// Counted per base image, so five PNG bases give 12,500 runs and four BMP bases 10,000.
constexpr int kRounds = 2500;
// Decode buffers are exact-size heap blocks; larger claimed sizes only probe.
constexpr uint64_t kMaxFuzzPixels = 1 << 18;

// Describes a small image with made-up samples. For the palette type the palette count must be
// above 0, because the samples are taken modulo that count.
PngPlan fuzzPlan(int colourType, int depth, int w, int h, int interlace, int palette, int alphas) {
  PngPlan s;
  s.width = w;
  s.height = h;
  s.colourType = colourType;
  s.bitDepth = depth;
  s.interlace = interlace;
  int ch = TESTpngChannels(colourType);
  uint32_t mask = depth == 16 ? 0xFFFF : (1u << depth) - 1;
  // Palette samples cycle through valid indices, 0 to 3 for four entries. Others come from an
  // unsigned product that may wrap and are masked to the bit depth, so depth 2 keeps 0 to 3.
  for (int i = 0; i < w * h * ch; i++) s.samples.push_back(colourType == PNG_COLOR_TYPE_PALETTE ? i % palette : (uint32_t)(i * 2654435761u >> 7) & mask);
  for (int i = 0; i < palette; i++) s.palette.push_back((uint32_t)i * 0x010305);
  // May cover fewer entries than the palette: 3 alphas give 0, 40 and 80 and leave a fourth entry
  // without one.
  for (int i = 0; i < alphas; i++) s.paletteAlpha.push_back((uint8_t)(i * 40));
  return s;
}

struct Outcome {
  int probed = 0;
  int decoded = 0;
};

void runOne(const Bytes& f, Outcome& out) {
  // An empty image still gets one byte, so the pointer is valid while the size passed on is 0.
  uint8_t* image = new uint8_t[f.size() ? f.size() : 1];
  if (!f.empty()) memcpy(image, f.data(), f.size());
  int bits = 0, w = 0, h = 0;
  // The results are ignored, since these two calls only have to survive the image.
  DXGLpngProbe(image, f.size(), &bits, &w, &h);
  DXGLbmpProbe(image, f.size(), &bits, &w, &h);
  if (DXGLpicProbe(image, f.size(), &w, &h)) {
    out.probed++;
    ASSERT_GE(w, 1);
    ASSERT_GE(h, 1);
    // Widened before multiplying, so that two large sides cannot overflow int. 512x512 is exactly
    // the limit and still decodes.
    if ((uint64_t)w * (uint64_t)h <= kMaxFuzzPixels) {
      size_t bytes = (size_t)w * h * 4;
      uint8_t* pixels = new uint8_t[bytes];
      if (DXGLpicDecode(pixels, w, h, w * 4, image, f.size())) out.decoded++;
      // Both decoders on the same image, whatever it claims to be.
      DXGLpngDecode(pixels, bytes, 4, w * 4, image, f.size());
      DXGLbmpDecode(pixels, bytes, 4, w * 4, image, f.size());
      // Lower depths use a tight pitch and fit in the buffer sized for 4 bytes per pixel.
      DXGLbmpDecode(pixels, bytes, 3, w * 3, image, f.size());
      DXGLbmpDecode(pixels, bytes, 2, w * 2, image, f.size());
      delete[] pixels;
    }
  }
  delete[] image;
}

const uint32_t kInteresting[] = {0, 1, 0x7F, 0x80, 0xFF, 0x7FFF, 0xFFFF, 16384, 16385, 0x7FFFFFFF, 0x80000000u, 0xFFFFFFFFu};

// Applies one to four edits to a copy and stops early if a cut leaves it empty, as no offset could
// be chosen then.
Bytes mutate(const Bytes& base, std::mt19937& rng, size_t hotBytes) {
  Bytes f = base;
  int n = 1 + rng() % 4;
  for (int k = 0; k < n && !f.empty(); k++) {
    // Half of the mutations fall on the header bytes.
    size_t at = (rng() & 1) ? rng() % std::min(hotBytes, f.size()) : rng() % f.size();
    switch (rng() % 6) {
      case 0: f[at] ^= (uint8_t)(1u << (rng() % 8)); break;
      case 1: f[at] = (uint8_t)rng(); break;
      // Only the low byte is kept, so 0x7FFF writes 0xFF.
      case 2: f[at] = (uint8_t)kInteresting[rng() % std::size(kInteresting)]; break;
      case 3:
        if (at + 4 <= f.size()) {
          uint32_t v = kInteresting[rng() % std::size(kInteresting)];
          // PNG stores its numbers high byte first and BMP low byte first, so both orders are
          // tried.
          if (rng() & 1) TESTput32be(&f[at], v); else TESTput32le(&f[at], v);
        }
        break;
      // The new length runs from 0 to the current size, so this can empty the image but never
      // lengthen it.
      case 4: f.resize(rng() % (f.size() + 1)); break;
      case 5: f.insert(f.begin() + at, (uint8_t)rng()); break;
    }
  }
  return f;
}

TEST(PictureFuzz, MutatedPngs) {
  const Bytes bases[] = {
      TESTmakePng(fuzzPlan(PNG_COLOR_TYPE_RGB_ALPHA, 8, 8, 8, PNG_INTERLACE_NONE, 0, 0)),
      TESTmakePng(fuzzPlan(PNG_COLOR_TYPE_PALETTE, 2, 9, 7, PNG_INTERLACE_ADAM7, 4, 3)),
      TESTmakePng(fuzzPlan(PNG_COLOR_TYPE_GRAY, 16, 5, 5, PNG_INTERLACE_NONE, 0, 0)),
      TESTmakePng(fuzzPlan(PNG_COLOR_TYPE_GRAY_ALPHA, 8, 6, 3, PNG_INTERLACE_ADAM7, 0, 0)),
      TESTmakePng(fuzzPlan(PNG_COLOR_TYPE_GRAY, 1, 17, 3, PNG_INTERLACE_NONE, 0, 0)),
  };
  std::mt19937 rng(kSeed);
  Outcome out;
  for (const Bytes& base : bases) {
    ASSERT_FALSE(base.empty());
    for (int i = 0; i < kRounds; i++) {
      Bytes f = mutate(base, rng, 64);
      // Most rounds repair the CRCs so the damage reaches the decoder.
      if (rng() % 4) TESTfixPngCrcs(f);
      runOne(f, out);
      // A failed ASSERT inside runOne leaves only that function, so the loop has to check for it.
      if (HasFatalFailure()) return;
    }
  }
  // The fuzz reached both the header checks and the pixel decoding.
  EXPECT_GT(out.probed, 0);
  EXPECT_GT(out.decoded, 0);
  // At least one image must have been refused, which shows that the damage had an effect.
  EXPECT_LT(out.decoded, (int)std::size(bases) * kRounds);
}

TEST(PictureFuzz, MutatedBmps) {
  std::vector<Bytes> rows8(5, Bytes(7, 3)), rows16(5, Bytes(14, 0x21)), rows24(5, Bytes(21, 0x80)), rows32(5, Bytes(28, 0x44));
  const Bytes bases[] = {
      TESTmakeBmp(8, 7, 5, rows8, {0x11223344, 0x55667788, 0x99AABBCC, 0xDDEEFF00}),
      TESTmakeBmp(16, 7, 5, rows16),
      TESTmakeBmp(24, 7, 5, rows24),
      TESTmakeBmp(32, 7, 5, rows32),
  };
  std::mt19937 rng(kSeed + 1);
  Outcome out;
  for (const Bytes& base : bases)
    for (int i = 0; i < kRounds; i++) {
      // The first 60 bytes cover the 54 header bytes and the start of the palette or pixels.
      runOne(mutate(base, rng, 60), out);
      if (HasFatalFailure()) return;
    }
  EXPECT_GT(out.decoded, 0);
  // Counts probes rather than decodes, so some images must already fail on their headers.
  EXPECT_LT(out.probed, (int)std::size(bases) * kRounds);
}

}  // namespace
