// PNG decoding into a 32-bit buffer against libpng's simplified read of the
// same file into the same layout; both report pixel bytes per second.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/picdecode.h"

namespace {

constexpr int kWidth = 800;
constexpr int kHeight = 600;

// A picture with smooth areas and some noise, written by libpng.
std::vector<uint8_t> makeBenchPng(int format) {
  // libpng's simplified API wants the struct zeroed and its version set before the first call.
  png_image image;
  memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = kWidth;
  image.height = kHeight;
  image.format = (png_uint_32)format;
  int ch = PNG_IMAGE_SAMPLE_CHANNELS(format);
  std::vector<uint8_t> pixels((size_t)kWidth * kHeight * ch);
  uint32_t noise = 12345;
  for (int y = 0; y < kHeight; y++)
    for (int x = 0; x < kWidth; x++)
      for (int c = 0; c < ch; c++) {
        noise = noise * 1103515245u + 12345u;
        // The top three bits add 0 to 7 of noise to a slope. Sums past 255 wrap in the cast: x
        // 799, y 599, c 0 gives 2596 / 4 = 649, stored as 137 before noise. Channel 3 takes an
        // alpha of 128 to 255 instead.
        int v = (x * (c + 1) + y * (3 - c)) / 4 + (int)(noise >> 29);
        pixels[((size_t)y * kWidth + x) * ch + c] = (uint8_t)(c == 3 ? 128 + (x & 127) : v);
      }
  png_alloc_size_t size = 0;
  // This macro takes image and size by name and runs a write without a buffer to learn the length.
  // A failure returns an empty vector, which the callers turn into a skipped benchmark.
  if (!png_image_write_get_memory_size(image, size, 0, pixels.data(), 0, nullptr)) return {};
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, pixels.data(), 0, nullptr)) return {};
  out.resize(size);
  return out;
}

// The first call encodes both pictures, whichever is asked for; both callers make it before their
// timed loop.
const std::vector<uint8_t>& benchPng(int which) {
  static const std::vector<uint8_t> rgb = makeBenchPng(PNG_FORMAT_RGB);
  static const std::vector<uint8_t> rgba = makeBenchPng(PNG_FORMAT_RGBA);
  return which ? rgba : rgb;
}

void BM_PictureDecode(benchmark::State& state) {
  const std::vector<uint8_t>& png = benchPng((int)state.range(0));
  int w = 0, h = 0;
  if (png.empty() || !DXGLpicProbe(png.data(), png.size(), &w, &h)) {
    state.SkipWithError("no picture");
    return;
  }
  std::vector<uint8_t> buf((size_t)w * h * 4);
  for (auto _ : state) {
    if (!DXGLpicDecode(buf.data(), w, h, w * 4, png.data(), png.size())) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(buf.data());
  }
  // Output bytes are counted, 1,920,000 a round, so the RGB and RGBA files compare directly.
  state.SetBytesProcessed((int64_t)state.iterations() * w * h * 4);
}

void BM_LibpngSimplifiedRead(benchmark::State& state) {
  const std::vector<uint8_t>& png = benchPng((int)state.range(0));
  std::vector<uint8_t> buf((size_t)kWidth * kHeight * 4);
  for (auto _ : state) {
    // A new struct each round, since the finishing read releases what the beginning one attached
    // to it.
    png_image image;
    memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
      state.SkipWithError("begin failed");
      break;
    }
    // Set after the beginning read, which fills in the file's own format; an RGB file gets opaque
    // alpha.
    image.format = PNG_FORMAT_BGRA;
    if (!png_image_finish_read(&image, nullptr, buf.data(), (png_int_32)image.width * 4, nullptr)) {
      state.SkipWithError("finish failed");
      break;
    }
    benchmark::DoNotOptimize(buf.data());
  }
  state.SetBytesProcessed((int64_t)state.iterations() * kWidth * kHeight * 4);
}

// Argument 0: RGB file, 1: RGBA file.
BENCHMARK(BM_PictureDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LibpngSimplifiedRead)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
