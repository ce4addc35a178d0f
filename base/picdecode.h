// Picture decoders over file images held in memory: PNG through libpng and
// the BMP reader with its row converters. Pixels come out as 0xAARRGGBB,
// stored as the bytes B, G, R, A.
#pragma once
#include <cstddef>
#include <cstdint>

struct png_struct_def;

// Largest picture accepted, by side and by 32-bit pixel bytes. Anything
// bigger is refused like a damaged file.
constexpr int DXGL_PIC_MAX_SIDE = 16384;
constexpr uint64_t DXGL_PIC_MAX_BYTES = 256ull << 20;
// Largest picture file an FBX container may unpack to: a picture at that
// cap with its pixels stored plain, and room for its headers.
constexpr uint32_t DXGL_PIC_MAX_FILE = uint32_t(DXGL_PIC_MAX_BYTES) + (1u << 20);

// Read cursor that DXGLpngRead walks over the in-memory file image.
struct PngReadCursor {
  const uint8_t* start;
  const uint8_t* current;
  uint64_t consumed;
  uint64_t length;
};

// 1 when the image is a PNG of acceptable size: bits := 32 and the header's
// width and height. Else 0 and the outputs are left alone.
int DXGLpngProbe(const uint8_t* image, size_t length, int* bits, int* width, int* height);
// Decodes a PNG into rows of B, G, R, A (alpha 255 where the file has none),
// row y at pixels + y * pitch. capacity is the bytes at pixels; a picture
// whose rows would not fit them is refused before a row is written. 1 or 0;
// on 0 some rows may have been written.
int DXGLpngDecode(uint8_t* pixels, size_t capacity, int bytesPerPixel, int pitch, const uint8_t* image, size_t length);
// libpng read function over a PngReadCursor; reading past the end is a
// libpng error, never an overread.
void DXGLpngRead(png_struct_def* png, unsigned char* data, size_t count);
// Widens one row of 2-bit pixels to 4-bit pixels in place, from the end
// backwards; the row must hold (width + 1) / 2 bytes.
void DXGLwiden2To4(uint8_t* row, uint32_t width);

// Row converters: height rows of width pixels, each side stepped by its own
// stride in bytes; a negative source stride walks a bottom-up file upwards.
// 16-bit pixels are 5-5-5 (red in bits 10-14); the colour table holds 256
// entries of {blue, green, red, reserved}.
int DXGLconvPal8To16(const uint8_t* src, int width, int height, uint8_t* dst, ptrdiff_t srcStride, ptrdiff_t dstStride, const uint8_t* table);
int DXGLconv16To16(const uint8_t* src, int width, int height, uint8_t* dst, ptrdiff_t srcStride, ptrdiff_t dstStride);
int DXGLconv24To16(const uint8_t* src, int width, int height, uint8_t* dst, ptrdiff_t srcStride, ptrdiff_t dstStride);
int DXGLconv32To16(const uint8_t* src, int width, int height, uint8_t* dst, ptrdiff_t srcStride, ptrdiff_t dstStride);
int DXGLconvPal8To24(const uint8_t* src, int width, int height, uint8_t* dst, ptrdiff_t srcStride, ptrdiff_t dstStride, const uint8_t* table);
int DXGLconv16To24(const uint8_t* src, int width, int height, uint8_t* dst, ptrdiff_t srcStride, ptrdiff_t dstStride);
int DXGLconv24To24(const uint8_t* src, int width, int height, uint8_t* dst, ptrdiff_t srcStride, ptrdiff_t dstStride);
int DXGLconv32To24(const uint8_t* src, int width, int height, uint8_t* dst, ptrdiff_t srcStride, ptrdiff_t dstStride);
int DXGLconvPal8To32(const uint8_t* src, int width, int height, uint8_t* dst, ptrdiff_t srcStride, ptrdiff_t dstStride, const uint8_t* table);
int DXGLconv16To32(const uint8_t* src, int width, int height, uint8_t* dst, ptrdiff_t srcStride, ptrdiff_t dstStride);
int DXGLconv24To32(const uint8_t* src, int width, int height, uint8_t* dst, ptrdiff_t srcStride, ptrdiff_t dstStride);
int DXGLconv32To32(const uint8_t* src, int width, int height, uint8_t* dst, ptrdiff_t srcStride, ptrdiff_t dstStride);

// 1 for the depths whose rows a BMP is read by: 8, 16, 24 and 32 bits.
int DXGLbmpReadsDepth(int bits);
// 1 when the image is a BMP whose size is acceptable and, at a depth that
// is read, whose pixel rows and colour table lie inside the file: bits :=
// the file's depth (any, DXGLbmpReadsDepth says whether it is read) and its
// width and height. Else 0.
int DXGLbmpProbe(const uint8_t* image, size_t length, int* bits, int* width, int* height);
// Converts a BMP's rows into a surface of 2, 3 or 4 bytes per pixel, the
// file's last row first; capacity is the bytes at pixels. 1 or 0; nothing is
// written when the file is bad or its rows would not fit, nor at a depth
// that is not read (1: the pixels stay as the caller made them).
int DXGLbmpDecode(uint8_t* pixels, size_t capacity, int bytesPerPixel, int pitch, const uint8_t* image, size_t length);

// The loader's entry: 1 when the image is a PNG or BMP that can be decoded,
// with its width and height.
int DXGLpicProbe(const uint8_t* image, size_t length, int* width, int* height);
// Decodes into a caller-owned 32-bit buffer of width * height pixels with
// the given pitch; 0 unless the picture has exactly that size.
int DXGLpicDecode(uint8_t* pixels, int width, int height, int pitch, const uint8_t* image, size_t length);
