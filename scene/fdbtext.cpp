/*
 * Turns a text table into one flat array of 32-bit words, row after row, following a layout read
 * from a printf-like format string. The layout has to be filled in first, from a string or as the
 * fixed integer one, because the row parser takes field offsets and row width from it. That parser
 * walks the text with a single index, which each value reader moves past its own token. String
 * fields take up room in a row, but their text is skipped rather than stored. On success the
 * caller owns the array and releases it with free.
 */
#include "scene/fdbtext.h"
#include <cstdlib>
#include <cstring>
#include "plat/codepage.h"

namespace {

constexpr uint64_t kGrowRows = 4096;

bool isHex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// An unsigned number in C notation (0x hex, leading-0 octal, decimal),
// saturating at 2^64 - 1; *digits gets how many digits were read.
uint64_t readNumber(const char* s, size_t n, size_t* at, int* digits)
{
    size_t i = *at;
    unsigned base = 10;
    *digits = 0;
    if (i < n && s[i] == '0') {
        // The prefix counts only with a hex digit behind it; "0xg" reads as octal 0 and stops at
        // the x.
        if (i + 2 < n && (s[i + 1] == 'x' || s[i + 1] == 'X') && isHex(s[i + 2])) {
            base = 16;
            i += 2;
        } else {
            base = 8;
        }
    }
    uint64_t v = 0;
    bool over = false;
    for (; i < n; i++) {
        const char c = s[i];
        unsigned d;
        if (c >= '0' && c <= '9') d = unsigned(c - '0');
        else if (c >= 'a' && c <= 'f') d = unsigned(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F') d = unsigned(c - 'A' + 10);
        else break;
        if (d >= base)
            break;
        // Rearranged from v * base + d > UINT64_MAX so the test itself can't wrap. After an
        // overflow the remaining digits are still consumed.
        if (v > (UINT64_MAX - d) / base) over = true;
        else v = v * base + d;
        ++*digits;
    }
    *at = i;
    return over ? UINT64_MAX : v;
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isLineEnd(char c) { return c == '\r' || c == '\n'; }

struct Text {
    const char* s;
    size_t n;  // up to the first zero byte
    bool comment(size_t i) const { return i + 1 < n && s[i] == '/' && s[i + 1] == '/'; }
    // Where a value's token ends: a blank, a comma, a line end, a comment or the end.
    bool tokenEnd(size_t i) const { return i >= n || isBlank(s[i]) || s[i] == ',' || isLineEnd(s[i]) || comment(i); }
    // Steps one character, a double-byte one whole; a broken pair never
    // swallows the line end after it.
    size_t step(size_t i) const
    {
        return i + ((CPisLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < n && !isLineEnd(s[i + 1])) ? 2 : 1);
    }
    size_t skipToken(size_t i) const
    {
        while (!tokenEnd(i)) i = step(i);
        return i;
    }
};

// Moves past the whole token, so "12abc" yields 12 and "abc" yields 0. Values clamp to -2^31 and
// 2^32 - 1, so "-1" and "4294967295" both store 0xFFFFFFFF.
uint32_t readInt(const Text& t, size_t* at)
{
    size_t i = *at;
    bool neg = false;
    if (i < t.n && (t.s[i] == '-' || t.s[i] == '+')) {
        neg = t.s[i] == '-';
        i++;
    }
    int digits = 0;
    const uint64_t mag = readNumber(t.s, t.n, &i, &digits);
    *at = t.skipToken(i);
    if (!digits)
        return 0;
    if (neg)
        return mag >= 0x80000000u ? 0x80000000u : uint32_t(-int64_t(mag));
    return mag > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(mag);
}

uint32_t readFloat(const Text& t, size_t* at)
{
    // A bounded copy: the token need not end in a zero byte.
    char buf[128];
    size_t i = *at, len = 0;
    // A token over 127 bytes is converted from its first 127, yet the index still moves past all
    // of it.
    const size_t end = t.skipToken(i);
    while (i < end && len + 1 < sizeof buf) buf[len++] = t.s[i++];
    buf[len] = 0;
    *at = end;
    const float f = len ? std::strtof(buf, nullptr) : 0.0f;
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

// Unquoted text runs to the next comma or line end, so blanks and "//" belong to it; inside quotes
// a comma does too.
size_t skipString(const Text& t, size_t i)
{
    if (i < t.n && t.s[i] == '"') {
        i++;
        // An unclosed quote ends with its line.
        while (i < t.n && t.s[i] != '"' && !isLineEnd(t.s[i])) {
            // Passing the backslash here lets the step below jump the escaped character, so \"
            // doesn't close the string.
            if (t.s[i] == '\\' && i + 1 < t.n && !isLineEnd(t.s[i + 1]))
                i++;
            i = t.step(i);
        }
        if (i < t.n && t.s[i] == '"')
            i++;
        return t.skipToken(i);
    }
    while (i < t.n && t.s[i] != ',' && !isLineEnd(t.s[i])) i = t.step(i);
    return i;
}

// Places the field at the current end of the row. One that doesn't fit is cut to the words left,
// and one left with no words is not added.
void addField(FdbFormat* f, uint8_t type, uint32_t words)
{
    if (f->count >= FDB_MAX_FIELDS)
        return;
    const uint32_t room = FDB_MAX_ROW_BYTES / 4 - f->rowWords;
    if (words > room)
        words = room;
    if (!words)
        return;
    f->field[f->count++] = FdbField{type, words, f->rowWords};
    f->rowWords += words;
}

}  // namespace

int FDBparseFormat(const char* s, FdbFormat* out)
{
    out->count = 0;
    out->rowWords = 0;
    if (!s)
        return 0;
    const size_t n = std::strlen(s);
    size_t i = 0;
    while (i < n) {
        if (s[i] != '%') {
            i += (CPisLeadByte(static_cast<unsigned char>(s[i])) && i + 1 < n) ? 2 : 1;
            continue;
        }
        i++;
        if (i >= n)
            break;
        const char c = s[i];
        if (c == 'd' || c == 'D') {
            addField(out, FDB_FIELD_INT, 1);
            i++;
        } else if (c == 'f' || c == 'F') {
            addField(out, FDB_FIELD_FLOAT, 1);
            i++;
        } else if (c >= '0' && c <= '9') {
            int digits = 0;
            const uint64_t bytes = readNumber(s, n, &i, &digits);
            if (i < n && (s[i] == 's' || s[i] == 'S')) {
                i++;
                // Bytes round up to whole words: "%5s" takes (5 + 3) / 4 = 2. Capping first keeps
                // the addition from wrapping on a saturated count.
                const uint64_t words = bytes > FDB_MAX_ROW_BYTES ? FDB_MAX_ROW_BYTES / 4 : (bytes + 3) / 4;
                addField(out, FDB_FIELD_STRING, uint32_t(words));
            }
        } else if (c != '%') {
            i += (CPisLeadByte(static_cast<unsigned char>(c)) && i + 1 < n) ? 2 : 1;
        }
    }
    return out->count > 0;
}

void FDBlookupFormat(FdbFormat* out)
{
    out->count = 0;
    out->rowWords = 0;
    for (int k = 0; k < 8; k++) addField(out, FDB_FIELD_INT, 1);
}

// Returns 0 with null rows and a zero count for an empty layout, a failed allocation or a table
// over maxBytes. Text without values succeeds with no rows.
int FDBparseRows(const char* text, size_t size, const FdbFormat* f, uint64_t maxBytes, uint32_t** rowsOut, uint64_t* countOut)
{
    *rowsOut = nullptr;
    *countOut = 0;
    if (!f || f->count <= 0 || !f->rowWords)
        return 0;
    Text t{text ? text : "", 0};
    t.n = text ? strnlen(text, size) : 0;
    const uint64_t rowBytes = uint64_t(f->rowWords) * 4;
    const uint64_t maxRows = maxBytes / rowBytes;

    uint32_t* rows = nullptr;
    uint64_t count = 0, capacity = 0;
    size_t i = 0;
    while (true) {
        // Skip blanks, comments and empty lines up to the next value.
        while (i < t.n) {
            if (isBlank(t.s[i]) || isLineEnd(t.s[i])) i++;
            else if (t.comment(i)) {
                while (i < t.n && !isLineEnd(t.s[i])) i = t.step(i);
            } else break;
        }
        if (i >= t.n)
            break;
        // Tested only once another value is waiting, so a table of exactly maxRows rows may still
        // end in blanks or comments.
        if (count >= maxRows) {
            std::free(rows);
            return 0;
        }
        if (count == capacity) {
            uint64_t more = capacity + kGrowRows;
            // The cap keeps more * rowBytes within maxBytes; count is below maxRows here, so the
            // block still grows.
            if (more > maxRows) more = maxRows;
            void* g = std::realloc(rows, size_t(more * rowBytes));
            if (!g) {
                std::free(rows);
                return 0;
            }
            rows = static_cast<uint32_t*>(g);
            capacity = more;
        }
        // A new row starts as the row above (zeros for the first): the
        // fields it leaves out, "*" and string fields keep those words.
        uint32_t* row = rows + count * f->rowWords;
        if (count) std::memcpy(row, row - f->rowWords, size_t(rowBytes));
        else std::memset(row, 0, size_t(rowBytes));
        count++;
        // A short line ends its row early. Surplus values start another row: with two integer
        // fields, "1,2,3,4" gives (1, 2) and (3, 4).
        for (int k = 0; k < f->count; k++) {
            while (i < t.n && isBlank(t.s[i])) i++;
            if (i >= t.n || isLineEnd(t.s[i]) || t.comment(i))
                break;
            const FdbField& fd = f->field[k];
            // Only a lone "*" keeps the word from above; with integer fields, "5,,7" stores 0 in
            // the middle one.
            if (t.s[i] == '*' && t.tokenEnd(i + 1)) {
                i++;
            } else if (fd.type == FDB_FIELD_INT) {
                row[fd.offset] = readInt(t, &i);
            } else if (fd.type == FDB_FIELD_FLOAT) {
                row[fd.offset] = readFloat(t, &i);
            } else {
                i = skipString(t, i);
            }
            while (i < t.n && isBlank(t.s[i])) i++;
            if (i < t.n && t.s[i] == ',')
                i++;
        }
    }
    *rowsOut = rows;
    *countOut = count;
    return 1;
}
