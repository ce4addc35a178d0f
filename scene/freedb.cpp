/*
 * Keeps whole tables, header and rows in one block, inside data-buffer slots. FDBalloc and
 * FDBloadText write the header, and FDBview reads it back and checks it against the slot's size at
 * each access, so no table state lives outside the block. FDBelementAt, the register copies and
 * the float lists all start from that view. FDBcmdFreeDBCtrl reads a register, a slot and a
 * command number, runs one of these operations and stores its result in the register.
 */
#include "scene/freedb.h"
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "base/file.h"
#include "base/resolve.h"
#include "draw/databuf.h"
#include "plat/debug.h"
#include "script/cell.h"
#include "script/image.h"

namespace {

constexpr int kNameSize = 260;
constexpr int kFormatSize = 8192;

// Going through memcpy makes the access valid at any alignment of p.
uint32_t rd32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
void wr32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Product of n sizes, or UINT64_MAX once it passes the block cap.
uint64_t product(const uint32_t* s, uint32_t n)
{
    uint64_t p = 1;
    for (uint32_t i = 0; i < n; i++) {
        if (s[i] == 0) return 0;
        // Once saturated, p exceeds every later quotient and stays at UINT64_MAX, while a later
        // size of 0 still returns 0. With no sizes the result is 1, so a table of D = 0 has one
        // row.
        if (p > DBUF_MAX_BYTES / s[i]) p = UINT64_MAX;
        else p *= s[i];
    }
    return p;
}

}  // namespace

// On failure some fields may already be filled, but data stays null, so callers must go by the
// return value.
int FDBview(int slot, FdbView* v)
{
    *v = FdbView{};
    if (slot < 0 || slot >= DBUF_SLOTS)
        return 0;
    const DataBufSlot& s = DataBufTable[slot];
    if (!s.block || s.size < FDB_HEADER)
        return 0;
    v->block = s.block;
    v->size = s.size;
    v->kind = rd32(s.block);
    v->rowBytes = rd32(s.block + 4);
    v->dims = rd32(s.block + 8);
    // The limit of 16 keeps the loop below inside sizes[], and the second test keeps its reads
    // inside the block.
    if (v->dims > FDB_MAX_DIMS || FDB_HEADER + 4ull * v->dims > s.size)
        return 0;
    for (uint32_t i = 0; i < v->dims; i++) v->sizes[i] = rd32(s.block + FDB_HEADER + 4 * i);
    v->rows = product(v->sizes, v->dims);
    const uint64_t head = FDB_HEADER + 4ull * v->dims;
    // Dividing the space left avoids an overflow in rows * rowBytes. The header test above already
    // proved that head is no more than s.size, and a row size of 0 skips the division.
    if (v->rows == UINT64_MAX || (v->rowBytes && v->rows > (s.size - head) / v->rowBytes))
        return 0;
    v->data = s.block + head;
    return 1;
}

uint8_t* FDBalloc(int slot, uint32_t kind, int32_t rowBytes, int32_t dims, const int32_t* sizes)
{
    if (slot < 0 || slot >= DBUF_SLOTS || dims < 0 || dims > FDB_MAX_DIMS || rowBytes < 0)
        return nullptr;
    uint32_t s[FDB_MAX_DIMS];
    for (int i = 0; i < dims; i++) {
        if (sizes[i] < 0) return nullptr;
        s[i] = uint32_t(sizes[i]);
    }
    // Rounds up to whole words: 5 bytes become 8, and 8 stay 8.
    const uint64_t row = (uint64_t(rowBytes) + 3) & ~uint64_t(3);
    const uint64_t rows = product(s, uint32_t(dims));
    const uint64_t head = FDB_HEADER + 4ull * dims;
    // Bounds the multiplication in the DBUFalloc call before it is made. A size of 0 is accepted
    // and gives a block of header only.
    if (rows == UINT64_MAX || (row && rows > (DBUF_MAX_BYTES - head) / row))
        return nullptr;
    uint8_t* b = DBUFalloc(slot, head + row * rows);
    if (!b)
        return nullptr;
    wr32(b, kind);
    wr32(b + 4, uint32_t(row));
    wr32(b + 8, uint32_t(dims));
    for (int i = 0; i < dims; i++) wr32(b + FDB_HEADER + 4 * i, s[i]);
    return b;
}

void FDBfree(int slot) { DBUFfree(slot); }

// The text buffer is freed here, while the rows go to the caller to free. When no text is loaded,
// *rows and *count are not written, so the caller must set them beforehand.
int FDBreadTable(const char* file, const FdbFormat* format, uint64_t maxBytes, uint32_t** rows, uint64_t* count)
{
    char path[FILE_PATH_A] = "";
    uint32_t info = 0, size = 0;
    void* text = nullptr;
    if (FILEresolvePath(path, sizeof path, &info, file ? file : "", "Dat", RESOLVE_REQ_DEFAULT))
        text = FILEreadAllocCapped("text table", FILE_CAP_TEXT, path, 1, 1, 0, &size);
    if (!text) {
        PLATdebugPrint(-1, 0x1000, "GLine Load Error:[%s]\n", file ? file : "");
        return 0;
    }
    const int ok = FDBparseRows(static_cast<const char*>(text), size, format, maxBytes, rows, count);
    FILEfree(text);
    return ok;
}

// The table is built in a block of its own and handed to the slot only as the last step, which is
// why each failure leaves the slot as it was. The last size is checked only for its sign; its
// value is then replaced by the number of groups found.
uint8_t* FDBloadText(int slot, const char* file, uint32_t kind, const char* formatText, int32_t dims, int32_t* sizes)
{
    if (slot < 0 || slot >= DBUF_SLOTS || dims < 0 || dims > FDB_MAX_DIMS)
        return nullptr;
    uint32_t s[FDB_MAX_DIMS];
    for (int i = 0; i < dims; i++) {
        if (sizes[i] < 0) return nullptr;
        s[i] = uint32_t(sizes[i]);
    }
    // Rows come in groups of the sizes before the last one.
    const uint64_t group = dims > 1 ? product(s, uint32_t(dims - 1)) : 1;
    if (group == 0 || group == UINT64_MAX)
        return nullptr;
    FdbFormat* format = static_cast<FdbFormat*>(std::malloc(sizeof(FdbFormat)));
    if (!format)
        return nullptr;
    uint8_t* result = nullptr;
    uint32_t* rows = nullptr;
    uint64_t count = 0;
    const uint64_t head = FDB_HEADER + 4ull * dims;
    if (FDBparseFormat(formatText, format) && FDBreadTable(file, format, DBUF_MAX_BYTES - head, &rows, &count)) {
        const uint64_t rowBytes = uint64_t(format->rowWords) * 4;
        // Rounds up to whole groups. With 7 rows and a group of 3 this gives 3 groups and 9 padded
        // rows.
        const uint64_t groups = (count + group - 1) / group;
        const uint64_t padded = groups * group;
        if (groups <= UINT32_MAX && padded <= (DBUF_MAX_BYTES - head) / rowBytes) {
            uint8_t* b = static_cast<uint8_t*>(std::calloc(1, size_t(head + padded * rowBytes)));
            if (b) {
                if (count) std::memcpy(b + head, rows, size_t(count * rowBytes));
                // Fills the open places of the last group with copies of the last row read: in the
                // example of 7 rows, rows 7 and 8 repeat row 6. With no rows padded is 0 too, so
                // count - 1 is never used.
                for (uint64_t r = count; r < padded; r++)
                    std::memcpy(b + head + r * rowBytes, b + head + (count - 1) * rowBytes, size_t(rowBytes));
                if (dims) {
                    s[dims - 1] = uint32_t(groups);
                    // The caller sees the new last size, which the command needs for its result.
                    sizes[dims - 1] = int32_t(groups);
                }
                wr32(b, kind);
                wr32(b + 4, uint32_t(rowBytes));
                wr32(b + 8, uint32_t(dims));
                for (int i = 0; i < dims; i++) wr32(b + FDB_HEADER + 4 * i, s[i]);
                // From here the slot owns b, so it must not be freed below.
                DBUFadopt(slot, b, uint32_t(head + padded * rowBytes));
                result = b;
            }
        }
    }
    std::free(rows);
    std::free(format);
    return result;
}

// The result points into the slot's block and is good only as long as that block stays in place.
uint8_t* FDBelementAt(int slot, const int32_t* indices)
{
    FdbView v;
    if (!FDBview(slot, &v))
        return nullptr;
    uint64_t row = 0, stride = 1;
    for (uint32_t i = 0; i < v.dims; i++) {
        if (indices[i] < 0 || uint32_t(indices[i]) >= v.sizes[i])
            return nullptr;
        // The first index has stride 1. For sizes 4 and 3, indices 1 and 2 give row 1 + 2 * 4 = 9.
        row += uint64_t(indices[i]) * stride;
        stride *= v.sizes[i];
    }
    if (row >= v.rows)
        return nullptr;
    return v.data + row * v.rowBytes;
}

namespace {

void readInts(ArgCursor* c, int32_t* v, int n)
{
    for (int i = 0; i < n; i++) {
        // Gives the value a defined start, whatever the argument read does.
        v[i] = 0;
        SCRgetIntArg(c, &v[i]);
    }
}

int remaining(const ArgCursor* c) { return c->count > c->next ? c->count - c->next : 0; }

// Reads D and its sizes; 0 when D is outside 0..16 or more than the arguments left.
int readDims(ArgCursor* c, int32_t* dims, int32_t* sizes)
{
    *dims = 0;
    SCRgetIntArg(c, dims);
    // The count must be checked before the sizes are read, since it bounds the writes into the
    // caller's array of 16.
    if (*dims < 0 || *dims > FDB_MAX_DIMS || *dims > remaining(c))
        return 0;
    readInts(c, sizes, *dims);
    return 1;
}

// Clamping after each step keeps p * sizes[i] within 64 bits. The sizes must not be negative,
// which holds because the command calls this only after the table was accepted.
int64_t sizeProduct(int32_t dims, const int32_t* sizes)
{
    int64_t p = 1;
    for (int i = 0; i < dims; i++) {
        p *= sizes[i];
        if (p == 0) return 0;
        if (p > INT32_MAX) p = INT32_MAX;
    }
    return p;
}

// 0x100 and 0x101: words of one row against registers.
int32_t copyWords(int slot, ArgCursor* c, bool toRegs)
{
    int32_t rwc[3];
    readInts(c, rwc, 3);
    FdbView v;
    // The view comes before the indices because the table's D tells how many arguments to read.
    if (!FDBview(slot, &v))
        return 0;
    int32_t idx[FDB_MAX_DIMS];
    readInts(c, idx, int(v.dims));
    uint8_t* row = FDBelementAt(slot, idx);
    if (!row)
        return 0;
    // Widened to 64 bits so that -r, -w and the sums below cannot overflow.
    const int64_t r = rwc[0], w = rwc[1], n = rwc[2];
    const int64_t words = v.rowBytes / 4;
    // Steps with a negative register or word are skipped; the run ends at
    // register 5000 or the row's end.
    int64_t k = 0;
    // For r = -2, w = 1, n = 5 the run starts at k = 2 and pairs registers 0 to 2 with words 3 to
    // 5.
    if (-r > k) k = -r;
    if (-w > k) k = -w;
    int32_t copied = 0;
    for (; k < n && r + k < REG_COUNT && w + k < words; k++) {
        uint8_t* p = row + 4 * (w + k);
        if (toRegs) RegisterFile[r + k] = int32_t(rd32(p));
        else wr32(p, uint32_t(RegisterFile[r + k]));
        copied++;
    }
    return copied;
}

void floatList(int slot, ArgCursor* c)
{
    int32_t a[7];  // mode, p, n, cell, a, b, c
    readInts(c, a, 7);
    const int32_t mode = a[0], cellNo = a[3], argB = a[5], argC = a[6];
    // q is the number of entries on one of four sides; a remainder of n / 4 is dropped.
    const int64_t p = a[1], q = a[2] / 4;
    const CellRec* cell = CELLget(cellNo);
    FdbView v;
    // The cell must exist in every mode, though only the last branch reads it.
    if (!cell || !FDBview(slot, &v) || q <= 0)
        return;
    // Entries are bounded by all the bytes behind the header, not by the table's row layout.
    const uint64_t room = v.size - uint64_t(v.data - v.block);
    // Stores one entry of two words, the float and a 0. Entries outside the room are dropped one
    // by one, so a list partly outside is clipped: 20 bytes hold entries 0 and 1.
    auto put = [&](int64_t pair, double value) {
        if (pair < 0 || uint64_t(pair) >= room / 8)
            return;
        const float f = float(value);
        uint32_t bits;
        std::memcpy(&bits, &f, 4);
        wr32(v.data + 8 * pair, bits);
        wr32(v.data + 8 * pair + 4, 0);
    };
    const double s = a[4] * 0.01;
    if (mode == 16) {
        const double k = 1.0 / (s + 1.4142135);
        for (int side = 0; side < 4; side++)
            for (int64_t j = 0; j < q; j++) {
                double value = s;
                // Climbs along a quarter sine from k * s at j = 0 towards s at j = argB; the next
                // line mirrors this at the side's end and wins where both apply. With argB of 0 or
                // less neither condition holds, so nothing is divided by 0.
                if (j < argB) value = (std::sin(j * 1.5707964 / argB) * (1 - k) + k) * s;
                if (j >= q - argB) value = (std::sin((q - j) * 1.5707964 / argB) * (1 - k) + k) * s;
                put(p + side * q + j, value);
            }
    } else if (mode == 32) {
        for (int side = 0; side < 4; side++)
            for (int64_t j = 0; j < q; j++) {
                const double t = j * 1.5707964 / double(q);
                // At t = 0 r is about s + 1, so the entry is s. At mid-side r is about 1.414 * (s
                // + 1), further scaled by 1 + argB / 100.
                const double r = std::cos(t - 0.7853982) * (s + 1) * 1.4142135;
                put(p + side * q + j, ((1 - std::cos(4 * t)) * argB * 0.01 * 0.5 + 1) * r - 1);
            }
    } else {
        // The distances from the cell's origin to its left, top, right and bottom edges.
        const int64_t d[4] = {cell->originX, cell->originY, int64_t(cell->srcW) - cell->originX, int64_t(cell->srcH) - cell->originY};
        int64_t big = d[0], small = d[0];
        for (int64_t x : d) {
            if (x > big) big = x;
            if (x < small) small = x;
        }
        // A distance of 0 keeps s.
        double value = s;
        // The upper limit argC is tested first and wins over the lower limit argB. With s = 1, a
        // largest distance of 60 and argC = 30 the value becomes 0.5.
        if (s * double(big) > argC) {
            if (big) value = double(argC) / double(big);
        } else if (s * double(small) < argB) {
            if (small) value = double(argB) / double(small);
        }
        for (int64_t j = 0; j < 4 * q; j++) put(p + j, value);
    }
}

}  // namespace

void FDBcmdFreeDBCtrl(ArgCursor* c)
{
    int32_t reg = -1, slot = -1, cmd = -1;
    SCRgetIntArg(c, &reg);
    SCRgetIntArg(c, &slot);
    SCRgetIntArg(c, &cmd);
    // Stays -1 for the float lists, the free and unknown commands.
    int32_t result = -1;
    int32_t dims = 0, sizes[FDB_MAX_DIMS];
    switch (cmd) {
    case 0: {
        int32_t kindRow[2];
        readInts(c, kindRow, 2);
        result = 0;
        // The order matters: sizes is filled only when readDims succeeds.
        if (readDims(c, &dims, sizes) && FDBalloc(slot, uint32_t(kindRow[0]), kindRow[1], dims, sizes))
            result = int32_t(sizeProduct(dims, sizes));
        break;
    }
    case 1: {
        char file[kNameSize] = "";
        SCRgetStringArg(c, file, sizeof file);
        SCRnormalizePath(file);
        int32_t kind = 0;
        SCRgetIntArg(c, &kind);
        char* format = static_cast<char*>(std::calloc(1, kFormatSize));
        if (!format) {
            result = 0;
            break;
        }
        SCRgetStringArg(c, format, kFormatSize);
        result = 0;
        // The product counts the padded rows, as the call has replaced the last size: 7 rows in
        // groups of 3 return 9.
        if (readDims(c, &dims, sizes) && FDBloadText(slot, file, uint32_t(kind), format, dims, sizes))
            result = int32_t(sizeProduct(dims, sizes));
        std::free(format);
        break;
    }
    case 0x100: result = copyWords(slot, c, true); break;
    case 0x101: result = copyWords(slot, c, false); break;
    case 0x8000: floatList(slot, c); break;
    case 0xFFFF: FDBfree(slot); break;
    default: break;
    }
    SCRsetReg(reg, result);
}
