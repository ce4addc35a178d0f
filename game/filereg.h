// File registry lookups by attribute. The registry itself is not kept yet:
// no file is registered, so every search finds none.
#pragma once
#include <cstdint>

// Index of the n-th (from 0) registered file whose eight attributes pass
// the mask against values (bit k equal, 8 + k unequal, 16 + k at least,
// 24 + k a common bit), or -1.
int PAGEfindFileByAttr(uint32_t mask, const int32_t values[8], int n);
// Attribute k (0..7) of registered file i; 0 when there is no such file.
int32_t PAGEfileAttr(int i, int k);
// The name of the file registered under id; null when none is.
const char* PAGEfileName(uint32_t id);
// The registry id of the first registered picture (BMP or FBX) whose name,
// up to and including the dot before its extension, starts layerName
// (ignoring case); 0 when none.
uint32_t PAGEfindPicture(const char* layerName);
