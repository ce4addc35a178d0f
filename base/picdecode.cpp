// Picture decoders over in-memory file images. Every size and offset taken
// from a file is checked in 64 bits before a pixel is touched; a picture
// that fails a check is treated like a missing one.
#include "base/picdecode.h"
#include "plat/bytes.h"

#include <png.h>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

namespace {

// Bounds on what libpng may allocate for ancillary chunks of one file.
constexpr png_alloc_size_t kPngChunkMallocMax = 8000000;
constexpr png_uint_32 kPngChunkCacheMax = 1000;
// The largest block libpng may have at all: a chunk of the size above, or
// the row buffers of the widest picture, with room to spare. libpng sizes
// some buffers by a chunk's claimed length before it reads the chunk.
constexpr png_alloc_size_t kPngBlockMax = 16u << 20;

int picSizeOk(uint64_t width, uint64_t height) {
  if (width < 1 || height < 1) return 0;
  if (width > (uint64_t)DXGL_PIC_MAX_SIDE || height > (uint64_t)DXGL_PIC_MAX_SIDE) return 0;
  return width * height * 4 <= DXGL_PIC_MAX_BYTES;
}

// ---- PNG ----

// Everything one libpng run needs, kept outside the function that calls
// setjmp so that nothing in it is lost when libpng jumps back.
struct PngJob {
  PngReadCursor cursor;
  png_structp png;
  png_infop info;
  png_infop endInfo;
  int decode;
  uint8_t* pixels;
  uint64_t capacity;  // bytes at pixels
  int pitch;
  png_bytep* rows;
  png_uint_32 width;
  png_uint_32 height;
  int ok;
};

void pngError(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void pngWarning(png_structp, png_const_charp) {}

// libpng's allocations; a block past the bound fails like a full heap,
// which libpng takes as an error (or skips the chunk that asked for it).
png_voidp pngMalloc(png_structp, png_alloc_size_t size) { return size > kPngBlockMax ? nullptr : malloc(size); }
void pngFree(png_structp, png_voidp p) { free(p); }

void pngWidenRow(png_structp, png_row_infop info, png_bytep data) {
  // libpng's own expansion normally widens 2-bit rows before they get here;
  // only a row still at 2 bits per pixel is touched.
  if (info->pixel_depth != 2 || info->channels != 1) return;
  DXGLwiden2To4(data, info->width);
  info->bit_depth = 4;
  info->pixel_depth = 4;
  info->rowbytes = ((size_t)info->width + 1) / 2;
}

void pngRun(PngJob* job) {
  png_structp png = job->png;
  png_infop info = job->info;
  if (setjmp(png_jmpbuf(png))) return;
  png_set_read_fn(png, &job->cursor, DXGLpngRead);
  // libpng's benign errors stay warnings: real pictures carry chunks it
  // drops with one (an incorrect colour profile, an ancillary chunk out of
  // place) and their pixels are whole. What a chunk claims is bounded by
  // the limits below and by the bound on blocks, never by failing the file.
  png_set_user_limits(png, DXGL_PIC_MAX_SIDE, DXGL_PIC_MAX_SIDE);
  png_set_chunk_malloc_max(png, kPngChunkMallocMax);
  png_set_chunk_cache_max(png, kPngChunkCacheMax);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int bitDepth = 0, colourType = 0, interlace = 0;
  if (!png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, &interlace, nullptr, nullptr)) return;
  if (!picSizeOk(width, height)) return;
  job->width = width;
  job->height = height;
  if (!job->decode) {
    job->ok = 1;
    return;
  }
  if ((uint64_t)width * 4 > (uint64_t)job->pitch) return;
  if ((uint64_t)(height - 1) * (uint64_t)job->pitch + (uint64_t)width * 4 > job->capacity) return;

  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_expand(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    if (bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
    png_set_gray_to_rgb(png);
  }
  if (bitDepth == 16) png_set_strip_16(png);
  png_set_bgr(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  if (bitDepth == 2) png_set_read_user_transform_fn(png, pngWidenRow);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // The rows must come out as exactly four bytes per pixel, or they would
  // not fit the caller's buffer.
  if (png_get_rowbytes(png, info) != (size_t)width * 4) return;
  if (png_get_bit_depth(png, info) != 8 || png_get_channels(png, info) != 4) return;

  job->rows = (png_bytep*)malloc((size_t)height * sizeof(png_bytep));
  if (!job->rows) return;
  for (png_uint_32 y = 0; y < height; y++) job->rows[y] = job->pixels + (size_t)y * (size_t)job->pitch;
  png_read_image(png, job->rows);
  png_read_end(png, job->endInfo);
  job->ok = 1;
}

int pngStart(PngJob* job, const uint8_t* image, size_t length) {
  memset(job, 0, sizeof *job);
  if (!image || length < 8 || png_sig_cmp(image, 0, 8) != 0) return 0;
  job->cursor.start = image;
  job->cursor.current = image;
  job->cursor.consumed = 0;
  job->cursor.length = length;
  job->png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, pngError, pngWarning, nullptr, pngMalloc, pngFree);
  if (!job->png) return 0;
  job->info = png_create_info_struct(job->png);
  job->endInfo = png_create_info_struct(job->png);
  if (!job->info || !job->endInfo) {
    png_destroy_read_struct(&job->png, job->info ? &job->info : nullptr, job->endInfo ? &job->endInfo : nullptr);
    return 0;
  }
  return 1;
}

void pngFinish(PngJob* job) {
  png_destroy_read_struct(&job->png, &job->info, &job->endInfo);
  free(job->rows);
  job->rows = nullptr;
}

// ---- BMP ----

struct BmpInfo {
  uint64_t offset;
  int width;
  int height;
  int bits;
  uint64_t stride;
  int tableEntries;
};

// One 16-bit pixel of a row the header check has bounded.
uint16_t pixel16(const uint8_t* p) { return (uint16_t)(p[0] | p[1] << 8); }

constexpr uint64_t kBmpHeaderSize = 54;

int bmpReadHeader(const uint8_t* image, size_t length, BmpInfo* out) {
  ByteReader r = BYTESreader(image, length);
  if (length < kBmpHeaderSize || !BYTEStag(&r, "BM", 2)) return 0;
  BYTESseek(&r, 10);
  uint64_t offset = BYTESu32(&r);
  BYTESseek(&r, 18);
  int32_t width = BYTESi32(&r);
  int32_t height = BYTESi32(&r);
  BYTESskip(&r, 2);
  int bits = BYTESu16(&r);
  if (!BYTESok(&r)) return 0;
  if (width < 1 || height < 1 || !picSizeOk((uint64_t)width, (uint64_t)height)) return 0;
  out->offset = 0;
  out->width = width;
  out->height = height;
  out->bits = bits;
  out->stride = 0;
  out->tableEntries = 0;
  // A depth the reader does not convert reads no rows: the picture is its
  // size alone.
  if (!DXGLbmpReadsDepth(bits)) return 1;
  uint64_t w = (uint64_t)width;
  uint64_t rowBytes = w * (uint64_t)(bits / 8);
  uint64_t stride = (rowBytes + 3) & ~(uint64_t)3;
  if (offset < kBmpHeaderSize) return 0;
  // The last byte read is the end of the file's last row, padding aside.
  uint64_t end = offset + stride * (uint64_t)(height - 1) + rowBytes;
  if (end > length) return 0;
  int entries = 0;
  if (bits == 8) {
    uint64_t room = (offset - kBmpHeaderSize) / 4;
    entries = room > 256 ? 256 : (int)room;
    if (entries < 1) return 0;
  }
  out->offset = offset;
  out->stride = stride;
  out->tableEntries = entries;
  return 1;
}

uint8_t widen5(uint32_t v) { return v ? (uint8_t)(v << 3 | 7) : 0; }

void put16(uint8_t* d, uint32_t b, uint32_t g, uint32_t r) {
  uint32_t v = (r >> 3) << 10 | (g >> 3) << 5 | (b >> 3);
  d[0] = (uint8_t)v;
  d[1] = (uint8_t)(v >> 8);
}

int convArgsOk(const uint8_t* src, int width, int height, uint8_t* dst) { return src && dst && width >= 0 && height >= 0; }

}  // namespace

// ---- PNG entry points ----

void DXGLpngRead(png_struct_def* png, unsigned char* data, size_t count) {
  PngReadCursor* c = (PngReadCursor*)png_get_io_ptr(png);
  if (!c || c->consumed > c->length || (uint64_t)count > c->length - c->consumed) png_error(png, "read past the end of the file");
  memcpy(data, c->current, count);
  c->current += count;
  c->consumed += count;
}

void DXGLwiden2To4(uint8_t* row, uint32_t width) {
  static const uint8_t table[16] = {0x00, 0x01, 0x02, 0x03, 0x10, 0x11, 0x12, 0x13,
                                    0x20, 0x21, 0x22, 0x23, 0x30, 0x31, 0x32, 0x33};
  if (!row || width == 0) return;
  uint64_t outBytes = ((uint64_t)width + 1) / 2;
  uint64_t inBytes = ((uint64_t)width + 3) / 4;
  for (uint64_t j = inBytes; j-- > 0;) {
    uint8_t b = row[j];
    if (2 * j + 1 < outBytes) row[2 * j + 1] = table[b & 15];
    row[2 * j] = table[b >> 4];
  }
}

int DXGLpngProbe(const uint8_t* image, size_t length, int* bits, int* width, int* height) {
  PngJob job;
  if (!pngStart(&job, image, length)) return 0;
  pngRun(&job);
  int ok = job.ok;
  if (ok) {
    if (bits) *bits = 32;
    if (width) *width = (int)job.width;
    if (height) *height = (int)job.height;
  }
  pngFinish(&job);
  return ok;
}

int DXGLpngDecode(uint8_t* pixels, size_t capacity, int bytesPerPixel, int pitch, const uint8_t* image, size_t length) {
  if (!pixels || bytesPerPixel != 4 || pitch <= 0 || !image) return 0;
  PngJob job;
  if (!pngStart(&job, image, length)) return 0;
  job.decode = 1;
  job.pixels = pixels;
  job.capacity = capacity;
  job.pitch = pitch;
  pngRun(&job);
  int ok = job.ok;
  pngFinish(&job);
  return ok;
}

// ---- Row converters ----

int DXGLconvPal8To16(const uint8_t* src, int width, int height, uint8_t* dst, ptrdiff_t srcStride, ptrdiff_t dstStride, const uint8_t* table) {
  if (!convArgsOk(src, width, height, dst) || !table) return 0;
  for (int y = 0; y < height; y++, src += srcStride, dst += dstStride)
    for (int x = 0; x < width; x++) {
      const uint8_t* e = table + 4 * src[x];
      put16(dst + 2 * x, e[0], e[1], e[2]);
    }
  return 1;
}

int DXGLconv16To16(const uint8_t* src, int width, int height, uint8_t* dst, ptrdiff_t srcStride, ptrdiff_t dstStride) {
  if (!convArgsOk(src, width, height, dst)) return 0;
  for (int y = 0; y < height; y++, src += srcStride, dst += dstStride)
    for (int x = 0; x < width; x++) {
      dst[2 * x] = src[2 * x];
      dst[2 * x + 1] = src[2 * x + 1] & 0x7f;
    }
  return 1;
}

int DXGLconv24To16(const uint8_t* src, int width, int height, uint8_t* dst, ptrdiff_t srcStride, ptrdiff_t dstStride) {
  if (!convArgsOk(src, width, height, dst)) return 0;
  for (int y = 0; y < height; y++, src += srcStride, dst += dstStride)
    for (int x = 0; x < width; x++) {
      const uint8_t* s = src + 3 * x;
      put16(dst + 2 * x, s[0], s[1], s[2]);
    }
  return 1;
}

int DXGLconv32To16(const uint8_t* src, int width, int height, uint8_t* dst, ptrdiff_t srcStride, ptrdiff_t dstStride) {
  if (!convArgsOk(src, width, height, dst)) return 0;
  for (int y = 0; y < height; y++, src += srcStride, dst += dstStride)
    for (int x = 0; x < width; x++) {
      const uint8_t* s = src + 4 * x;
      put16(dst + 2 * x, s[0], s[1], s[2]);
    }
  return 1;
}

int DXGLconvPal8To24(const uint8_t* src, int width, int height, uint8_t* dst, ptrdiff_t srcStride, ptrdiff_t dstStride, const uint8_t* table) {
  if (!convArgsOk(src, width, height, dst) || !table) return 0;
  for (int y = 0; y < height; y++, src += srcStride, dst += dstStride)
    for (int x = 0; x < width; x++) memcpy(dst + 3 * x, table + 4 * src[x], 3);
  return 1;
}

int DXGLconv16To24(const uint8_t* src, int width, int height, uint8_t* dst, ptrdiff_t srcStride, ptrdiff_t dstStride) {
  if (!convArgsOk(src, width, height, dst)) return 0;
  for (int y = 0; y < height; y++, src += srcStride, dst += dstStride)
    for (int x = 0; x < width; x++) {
      uint32_t v = pixel16(src + 2 * x);
      uint8_t* d = dst + 3 * x;
      d[0] = widen5(v & 31);
      d[1] = widen5(v >> 5 & 31);
      d[2] = widen5(v >> 10 & 31);
    }
  return 1;
}

int DXGLconv24To24(const uint8_t* src, int width, int height, uint8_t* dst, ptrdiff_t srcStride, ptrdiff_t dstStride) {
  if (!convArgsOk(src, width, height, dst)) return 0;
  for (int y = 0; y < height; y++, src += srcStride, dst += dstStride) memcpy(dst, src, (size_t)width * 3);
  return 1;
}

int DXGLconv32To24(const uint8_t* src, int width, int height, uint8_t* dst, ptrdiff_t srcStride, ptrdiff_t dstStride) {
  if (!convArgsOk(src, width, height, dst)) return 0;
  for (int y = 0; y < height; y++, src += srcStride, dst += dstStride)
    for (int x = 0; x < width; x++) memcpy(dst + 3 * x, src + 4 * x, 3);
  return 1;
}

int DXGLconvPal8To32(const uint8_t* src, int width, int height, uint8_t* dst, ptrdiff_t srcStride, ptrdiff_t dstStride, const uint8_t* table) {
  if (!convArgsOk(src, width, height, dst) || !table) return 0;
  for (int y = 0; y < height; y++, src += srcStride, dst += dstStride)
    for (int x = 0; x < width; x++) memcpy(dst + 4 * x, table + 4 * src[x], 4);
  return 1;
}

int DXGLconv16To32(const uint8_t* src, int width, int height, uint8_t* dst, ptrdiff_t srcStride, ptrdiff_t dstStride) {
  if (!convArgsOk(src, width, height, dst)) return 0;
  for (int y = 0; y < height; y++, src += srcStride, dst += dstStride)
    for (int x = 0; x < width; x++) {
      uint32_t v = pixel16(src + 2 * x);
      uint8_t* d = dst + 4 * x;
      d[0] = widen5(v & 31);
      d[1] = widen5(v >> 5 & 31);
      d[2] = widen5(v >> 10 & 31);
      d[3] = 0;
    }
  return 1;
}

int DXGLconv24To32(const uint8_t* src, int width, int height, uint8_t* dst, ptrdiff_t srcStride, ptrdiff_t dstStride) {
  if (!convArgsOk(src, width, height, dst)) return 0;
  for (int y = 0; y < height; y++, src += srcStride, dst += dstStride)
    for (int x = 0; x < width; x++) {
      const uint8_t* s = src + 3 * x;
      uint8_t* d = dst + 4 * x;
      d[0] = s[0];
      d[1] = s[1];
      d[2] = s[2];
      d[3] = 0;
    }
  return 1;
}

int DXGLconv32To32(const uint8_t* src, int width, int height, uint8_t* dst, ptrdiff_t srcStride, ptrdiff_t dstStride) {
  if (!convArgsOk(src, width, height, dst)) return 0;
  for (int y = 0; y < height; y++, src += srcStride, dst += dstStride) memcpy(dst, src, (size_t)width * 4);
  return 1;
}

// ---- BMP entry points ----

int DXGLbmpReadsDepth(int bits) { return bits == 8 || bits == 16 || bits == 24 || bits == 32; }

int DXGLbmpProbe(const uint8_t* image, size_t length, int* bits, int* width, int* height) {
  BmpInfo bmp;
  if (!bmpReadHeader(image, length, &bmp)) return 0;
  if (bits) *bits = bmp.bits;
  if (width) *width = bmp.width;
  if (height) *height = bmp.height;
  return 1;
}

int DXGLbmpDecode(uint8_t* pixels, size_t capacity, int bytesPerPixel, int pitch, const uint8_t* image, size_t length) {
  BmpInfo bmp;
  if (!pixels || bytesPerPixel < 2 || bytesPerPixel > 4 || pitch <= 0) return 0;
  if (!bmpReadHeader(image, length, &bmp)) return 0;
  uint64_t rowBytes = (uint64_t)bmp.width * (uint64_t)bytesPerPixel;
  if (rowBytes > (uint64_t)pitch) return 0;
  if ((uint64_t)(bmp.height - 1) * (uint64_t)pitch + rowBytes > capacity) return 0;
  // Other depths leave the pixels as the caller made them.
  if (!DXGLbmpReadsDepth(bmp.bits)) return 1;

  // Indices past the file's own table read as zero entries.
  uint8_t table[256 * 4] = {};
  if (bmp.bits == 8) memcpy(table, image + kBmpHeaderSize, (size_t)bmp.tableEntries * 4);

  // The file's last row is the surface's top row.
  const uint8_t* src = image + bmp.offset + bmp.stride * (uint64_t)(bmp.height - 1);
  ptrdiff_t srcStride = -(ptrdiff_t)bmp.stride;
  int w = bmp.width, h = bmp.height;
  switch (bytesPerPixel * 100 + bmp.bits) {
    case 208: return DXGLconvPal8To16(src, w, h, pixels, srcStride, pitch, table);
    case 216: return DXGLconv16To16(src, w, h, pixels, srcStride, pitch);
    case 224: return DXGLconv24To16(src, w, h, pixels, srcStride, pitch);
    case 232: return DXGLconv32To16(src, w, h, pixels, srcStride, pitch);
    case 308: return DXGLconvPal8To24(src, w, h, pixels, srcStride, pitch, table);
    case 316: return DXGLconv16To24(src, w, h, pixels, srcStride, pitch);
    case 324: return DXGLconv24To24(src, w, h, pixels, srcStride, pitch);
    case 332: return DXGLconv32To24(src, w, h, pixels, srcStride, pitch);
    case 408: return DXGLconvPal8To32(src, w, h, pixels, srcStride, pitch, table);
    case 416: return DXGLconv16To32(src, w, h, pixels, srcStride, pitch);
    case 424: return DXGLconv24To32(src, w, h, pixels, srcStride, pitch);
    case 432: return DXGLconv32To32(src, w, h, pixels, srcStride, pitch);
  }
  return 0;
}

// ---- The loader's entry ----

static int isPng(const uint8_t* image, size_t length) { return image && length >= 8 && png_sig_cmp(image, 0, 8) == 0; }

int DXGLpicProbe(const uint8_t* image, size_t length, int* width, int* height) {
  int bits = 0;
  if (isPng(image, length)) return DXGLpngProbe(image, length, &bits, width, height);
  return DXGLbmpProbe(image, length, &bits, width, height);
}

int DXGLpicDecode(uint8_t* pixels, int width, int height, int pitch, const uint8_t* image, size_t length) {
  int w = 0, h = 0;
  if (!pixels || width < 1 || height < 1 || pitch <= 0) return 0;
  if ((uint64_t)width * 4 > (uint64_t)pitch) return 0;
  if (!DXGLpicProbe(image, length, &w, &h) || w != width || h != height) return 0;
  // The caller's buffer: height rows at the pitch, the last one width pixels.
  uint64_t capacity = (uint64_t)(height - 1) * (uint64_t)pitch + (uint64_t)width * 4;
  if (isPng(image, length)) return DXGLpngDecode(pixels, (size_t)capacity, 4, pitch, image, length);
  return DXGLbmpDecode(pixels, (size_t)capacity, 4, pitch, image, length);
}
