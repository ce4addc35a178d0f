// The one reader of text data tables (FreeDB tables and lookup tables):
// a row format of '%' items and rows of values, one row a line. The text
// is outside data: any bytes give rows or nothing, never a crash.
#pragma once
#include <cstddef>
#include <cstdint>

enum : int {
    FDB_MAX_FIELDS = 1024,
    FDB_MAX_ROW_BYTES = 65536,
};

enum : uint8_t { FDB_FIELD_INT = 1, FDB_FIELD_FLOAT = 2, FDB_FIELD_STRING = 3 };

struct FdbField {
    uint8_t type;
    uint32_t words;
    uint32_t offset;  // in words from the row start
};

struct FdbFormat {
    int32_t count;
    uint32_t rowWords;
    FdbField field[FDB_MAX_FIELDS];
};

// Parses a zero-terminated row format; 1 when it has at least one field.
int FDBparseFormat(const char* format, FdbFormat* out);
// The format of lookup tables: 8 integers.
void FDBlookupFormat(FdbFormat* out);

// Reads size bytes of text (a zero byte ends it early) into rows of the
// format. *rows gets a malloc'ed block of count * rowWords words (null for
// none) and *count the rows; at most maxBytes bytes of rows are made.
// 0 when there is no memory or the rows would pass maxBytes.
int FDBparseRows(const char* text, size_t size, const FdbFormat* format, uint64_t maxBytes, uint32_t** rows, uint64_t* count);
