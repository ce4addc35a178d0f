// Register commands: runs of registers, strings kept in registers, the
// formatter, data-file loads and the field operations.
#include "script/regcmd.h"
#include <cmath>
#include <cstdlib>
#include <cstring>
#include "base/file.h"
#include "base/resolve.h"
#include "plat/codepage.h"
#include "script/cell.h"
#include "script/image.h"
#include "script/ops.h"
#include "script/util.h"
#include "script/vm.h"

namespace {

// A field of FIELD_MAX_WORDS registers is exactly as large as the work buffer, so storeField never
// reads past it.
enum : int { WORK_SIZE = 1024, FIELD_MAX_WORDS = WORK_SIZE / 4 };

inline bool lead(unsigned char c) { return CPisLeadByte(c) != 0; }
inline bool isReg(int64_t n) { return n >= 0 && n < REG_COUNT; }

// Registers a string field of nWords at dst takes: 1..256, inside the file.
int64_t fieldWords(int32_t dst, int32_t nWords)
{
    // Zero or negative counts as one register. The end of the file is applied last: two registers
    // before it, a request for 5 gives 2. dst must already be a valid register, or the result
    // could fall below 1.
    int64_t n = nWords < 1 ? 1 : nWords;
    if (n > FIELD_MAX_WORDS)
        n = FIELD_MAX_WORDS;
    if (n > REG_COUNT - int64_t(dst))
        n = REG_COUNT - int64_t(dst);
    return n;
}

// Writes the work buffer as a string field: its first nWords x 4 - 1 bytes
// and a NUL; a double-byte character cut by the end loses its lead byte too.
void storeField(int32_t dst, int32_t nWords, const char* work)
{
    if (!isReg(dst))
        return;
    const size_t bytes = size_t(fieldWords(dst, nWords)) * 4;
    unsigned char* f = reinterpret_cast<unsigned char*>(&RegisterFile[dst]);
    // Copies the full field length without looking for a NUL, so the rest of the field is
    // overwritten too. Callers pass a zeroed WORK_SIZE buffer, which makes that rest zeros.
    std::memcpy(f, work, bytes - 1);
    f[bytes - 1] = 0;
    // Walks from the start because a trail byte can have the value of a lead byte; only the
    // position tells them apart. In an 8-byte field, a lead byte at 6 has the NUL at 7 as its
    // partner, so it is cleared.
    for (size_t i = 0; i + 1 < bytes;) {
        if (lead(f[i])) {
            if (i + 2 == bytes)
                f[i] = 0;
            i += 2;
        } else {
            i++;
        }
    }
}

// The string kept from register src on: its bytes up to the NUL or the end
// of the register file.
size_t regStringLength(int32_t src)
{
    const char* s = reinterpret_cast<const char*>(&RegisterFile[src]);
    // The search is bounded because a string that runs to the last register may have no NUL.
    const size_t room = size_t(REG_COUNT - src) * 4;
    const void* nul = std::memchr(s, 0, room);
    return nul ? size_t(static_cast<const char*>(nul) - s) : room;
}

int32_t truncDouble(double d)
{
    // The same rule as in the operators: NaN and anything outside the integer range give
    // INT32_MIN.
    if (!(d > -2147483649.0 && d < 2147483648.0))
        return INT32_MIN;
    return static_cast<int32_t>(d);
}

float asFloat(int32_t bits)
{
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

int32_t floatBits(float f)
{
    int32_t bits;
    std::memcpy(&bits, &f, 4);
    return bits;
}

}  // namespace

// Applies one operation to *d. Returns 1 when the code is handled, even if *d keeps its value, and
// 0 with *d untouched when it is not. The test codes belong to SCRfieldTest, which answers -1 for
// a code it does not know.
int SCRfieldOp(int32_t* d, int32_t s, uint32_t code, uint32_t options)
{
    // Sums, differences and products are formed unsigned so that they wrap.
    const uint32_t ud = uint32_t(*d), us = uint32_t(s);
    switch (code) {
    case FOP_SET: *d = s; return 1;
    case FOP_OR: *d = int32_t(ud | us); return 1;
    case FOP_ANDNOT: *d = int32_t(ud & ~us); return 1;
    case FOP_AND: *d = int32_t(ud & us); return 1;
    case FOP_XOR: *d = int32_t(ud ^ us); return 1;
    case FOP_ADD: *d = int32_t(ud + us); return 1;
    case FOP_SUB: *d = int32_t(ud - us); return 1;
    // The two codes are the same on integers; SCRcmdRegCalc treats them differently once a float
    // is involved.
    case FOP_MUL:
    case FOP_MUL32: *d = int32_t(ud * us); return 1;
    case FOP_DIV:
    case FOP_MOD:
    case FOP_UDIV:
        // A zero divisor counts as handled: the result is 0, or the old value under FOP_DIV0_KEEP,
        // for the remainder as well.
        if (s == 0) {
            if (!(options & FOP_DIV0_KEEP))
                *d = 0;
            return 1;
        }
        // With *d = -2 and s = 2, the unsigned quotient is 0x7FFFFFFF; with FOP_UDIV_SIGNED it is
        // -1.
        if (code == FOP_UDIV && !(options & FOP_UDIV_SIGNED))
            *d = int32_t(ud / us);
        else
            *d = code == FOP_MOD ? SCRmod(*d, s) : SCRdiv(*d, s);
        return 1;
    case FOP_SIGN:
        // Without the option the sign code is reported as unhandled.
        if (!(options & FOP_WITH_SIGN))
            return 0;
        *d = s > 0 ? 1 : (s < 0 ? -1 : 0);
        return 1;
    default: return 0;
    }
}

int SCRfieldTest(int32_t s, uint32_t code)
{
    switch (code) {
    case FOP_EQ0: return s == 0;
    case FOP_NE0: return s != 0;
    case FOP_GT0: return s > 0;
    case FOP_GE0: return s >= 0;
    case FOP_LT0: return s < 0;
    case FOP_LE0: return s <= 0;
    default: return -1;
    }
}

void SCRcmdRegSet(ArgCursor* c)
{
    int32_t base = -1;
    SCRgetIntArg(c, &base);
    // Values that fall outside the file are read and dropped. From base -1, three values leave the
    // first unused and put the others in registers 0 and 1. The 64-bit index cannot overflow for a
    // base near the integer limit.
    for (int64_t n = base; c->next < c->count; n++) {
        int32_t v = 0;
        SCRgetIntArg(c, &v);
        if (isReg(n))
            RegisterFile[n] = v;
    }
}

void SCRcmdRegSetStr(ArgCursor* c)
{
    int32_t dst = -1, nWords = 0;
    // Zeroed because storeField copies the whole field, not only the text.
    char work[WORK_SIZE] = {};
    SCRgetIntArg(SCRgetIntArg(c, &dst), &nWords);
    SCRgetStringArg(c, work, sizeof(work));
    storeField(dst, nWords, work);
}

void SCRcmdRegSetNum(ArgCursor* c)
{
    int32_t dst = -1, nWords = 0, fullWidth = 0, width = 0, radix = 10, isSigned = 0, value = 0;
    SCRgetIntArg(SCRgetIntArg(SCRgetIntArg(c, &dst), &nWords), &fullWidth);
    SCRgetIntArg(SCRgetIntArg(SCRgetIntArg(SCRgetIntArg(c, &width), &radix), &isSigned), &value);
    if (radix < 2 || radix > 36 || !isReg(dst))
        return;
    // The field stays within 33 characters, so even its full-width form fits.
    if (width > 33)
        width = 33;
    if (width < -33)
        width = -33;
    // A minus sign appears only for signed decimal with a width of 0 or more. Any other negative
    // value shows its 32-bit pattern: -1 in radix 16 is ffffffff. The unsigned negation also
    // covers INT32_MIN.
    const bool negative = width >= 0 && isSigned && radix == 10 && value < 0;
    uint32_t u = negative ? 0u - uint32_t(value) : uint32_t(value);
    char digits[40];
    int n = 0;
    // Digits come out lowest first and are reversed below; the do loop makes 0 print as one digit.
    do {
        const uint32_t d = u % uint32_t(radix);
        digits[n++] = char(d < 10 ? '0' + d : 'a' + d - 10);
        u /= uint32_t(radix);
    } while (u);
    if (negative)
        digits[n++] = '-';
    char text[40];
    for (int i = 0; i < n; i++)
        text[i] = digits[n - 1 - i];
    const char* shown = text;
    int len = n;
    char padded[40];
    // A positive width pads with spaces, a negative one with zeros, and 0 keeps the natural
    // length. 42 becomes "  42" for width 4 and "0042" for -4; 12345 at width 4 becomes "2345".
    if (width != 0) {
        const int w = width > 0 ? width : -width;
        if (len > w) {
            shown = text + (len - w);  // a long text keeps its last characters
            len = w;
        } else {
            std::memset(padded, width > 0 ? ' ' : '0', size_t(w - len));
            std::memcpy(padded + (w - len), text, size_t(len));
            shown = padded;
            len = w;
        }
    }
    char work[WORK_SIZE] = {};
    // Each character becomes a two-byte code, so '7' is written as 0x82, 0x56. The text takes
    // twice the bytes, and storeField cuts it if the field is too short.
    if (fullWidth == 1) {
        for (int i = 0; i < len; i++) {
            const unsigned char ch = static_cast<unsigned char>(shown[i]);
            unsigned char hi = 0, lo = 0;
            if (ch >= '0' && ch <= '9') hi = 0x82, lo = 0x4F + (ch - '0');
            else if (ch >= 'A' && ch <= 'Z') hi = 0x82, lo = 0x60 + (ch - 'A');
            else if (ch >= 'a' && ch <= 'z') hi = 0x82, lo = 0x81 + (ch - 'a');
            else if (ch == '-') hi = 0x81, lo = 0x7C;
            else if (ch == ' ') hi = 0x81, lo = 0x40;
            work[2 * i] = char(hi);
            work[2 * i + 1] = char(lo);
        }
    } else {
        std::memcpy(work, shown, size_t(len));
    }
    storeField(dst, nWords, work);
}

// Copies part of a file to dest. Returns 0 when the file cannot be found or read or the offset is
// negative, leaving dest alone; an offset at or past the end copies nothing but still returns 1.
int SCRloadRegisterFile(void* dest, int32_t maxBytes, const char* file, int32_t offset, uint32_t destSize)
{
    char path[FILE_PATH_A] = "";
    uint32_t info = 0, size = 0;
    void* data = nullptr;
    if (FILEresolvePath(path, sizeof(path), &info, file ? file : "", "Dat", RESOLVE_REQ_DEFAULT))
        data = FILEreadAllocCapped("data file", FILE_CAP_DATA, path, 1, 1, 1, &size);
    if (!data) {
        PLATdebugPrint(-1, 0x1000, "Data Load Error:[%s]\n", path);
        return 0;
    }
    if (offset < 0) {
        FILEfree(data);
        return 0;
    }
    // A maxBytes of 0 or less sets no limit. With 100 bytes in the file and offset 90, 10 are
    // left; destSize is the final bound.
    uint64_t n = uint64_t(offset) < size ? size - uint64_t(offset) : 0;
    if (maxBytes > 0 && n > uint64_t(maxBytes))
        n = uint64_t(maxBytes);
    if (n > destSize)
        n = destSize;
    if (n)
        std::memcpy(dest, static_cast<const char*>(data) + offset, size_t(n));
    FILEfree(data);
    return 1;
}

void SCRcmdRegLoad(ArgCursor* c)
{
    int32_t dst = -1, nWords = 0;
    char file[260] = "";
    SCRgetIntArg(SCRgetIntArg(c, &dst), &nWords);
    SCRgetStringArg(c, file, sizeof(file));
    if (!isReg(dst))
        return;
    // Room in bytes from dst to the end of the register file; a count of 0 or less asks for all of
    // it. The multiplication below is 64-bit, so a huge count is clamped and does not wrap.
    const uint32_t room = uint32_t(REG_COUNT - dst) * 4;
    const int64_t want = nWords > 0 ? int64_t(nWords) * 4 : room;
    SCRloadRegisterFile(&RegisterFile[dst], int32_t(want < room ? want : room), file, 0, room);
}

namespace {

// Formatter output: at most cap - 1 bytes, always NUL-terminated.
struct PrintOut {
    // The buffer belongs to the caller and cap must be at least 1, or cap - 1 would wrap;
    // SCRformat turns a zero cap away first.
    char* text;
    size_t cap;
    size_t len = 0;
    void add(const char* s, size_t n)
    {
        // len never exceeds cap - 1, so this subtraction cannot go below zero. Excess text is
        // dropped without a signal.
        if (n > cap - 1 - len)
            n = cap - 1 - len;
        std::memcpy(text + len, s, n);
        len += n;
    }
    void pad(char ch, int64_t n)
    {
        // A zero or negative count writes nothing, so callers can pass width minus length as it
        // comes.
        for (; n > 0 && len < cap - 1; n--)
            text[len++] = ch;
    }
};

struct Conversion {
    bool left = false, alt = false, zero = false;
    // Precision -1 means none was given, which differs from a number in putInteger's zero fill and
    // in the cut of a string.
    int64_t width = 0, precision = -1;
    char conv = 0;
};

// A digit 1-9 followed by digits; saturates well beyond any output size.
int64_t readCount(const unsigned char*& p, const unsigned char* end)
{
    int64_t v = 0;
    while (p < end && *p >= '0' && *p <= '9') {
        // The value stops growing at six digits, but the remaining digits are still consumed, so
        // parsing goes on at the right place.
        if (v < 100000)
            v = v * 10 + (*p - '0');
        p++;
    }
    return v;
}

void putPadded(PrintOut& out, const Conversion& cv, const char* prefix, const char* body, size_t bodyLen,
    bool zeroFill)
{
    const size_t prefixLen = std::strlen(prefix);
    const int64_t fill = cv.width - int64_t(prefixLen + bodyLen);
    // Spaces go before the prefix and zeros after it: -42 with width 5 is "  -42", or "-0042" with
    // zero fill. Left alignment puts spaces at the end and ignores the zero flag.
    if (!cv.left && !zeroFill)
        out.pad(' ', fill);
    out.add(prefix, prefixLen);
    if (!cv.left && zeroFill)
        out.pad('0', fill);
    out.add(body, bodyLen);
    if (cv.left)
        out.pad(' ', fill);
}

void putInteger(PrintOut& out, const Conversion& cv, int32_t v)
{
    if (cv.conv == 'c') {
        const char ch = char(v);
        putPadded(out, cv, "", &ch, 1, false);
        return;
    }
    // Only 'd' and 'i' show a sign; -1 under 'u' prints 4294967295.
    const bool isSigned = cv.conv == 'd' || cv.conv == 'i';
    const bool negative = isSigned && v < 0;
    uint32_t u = negative ? 0u - uint32_t(v) : uint32_t(v);
    const uint32_t base = (cv.conv == 'x' || cv.conv == 'X') ? 16 : 10;
    const char* digitSet = cv.conv == 'X' ? "0123456789ABCDEF" : "0123456789abcdef";
    char rev[16];
    int n = 0;
    do {
        rev[n++] = digitSet[u % base];
        u /= base;
    } while (u);
    char body[64];
    size_t len = 0;
    // Precision is a minimum digit count: 42 with precision 4 gives "0042". The zeros stop at 48,
    // which leaves 16 bytes of body for the digits, at most 10 of them.
    for (int64_t z = cv.precision - n; z > 0 && len < sizeof(body) - 16; z--)
        body[len++] = '0';
    while (n)
        body[len++] = rev[--n];
    const char* prefix = negative ? "-" : "";
    if (cv.alt && base == 16 && v != 0)
        prefix = cv.conv == 'X' ? "0X" : "0x";
    // As in C's printf, a given precision switches the zero flag off.
    putPadded(out, cv, prefix, body, len, cv.zero && cv.precision < 0);
}

bool isNumericKind(uint16_t kind)
{
    switch (kind) {
    case OPK_INT: case OPK_FLOAT: case OPK_REG: case OPK_REG_FLOAT: case OPK_LOCAL: case OPK_LOCAL_FLOAT:
        return true;
    default:
        return false;
    }
}

// Bytes of the text (at most avail, to its NUL) that fit in room without
// splitting a double-byte character.
size_t cutText(const char* t, size_t avail, size_t room)
{
    size_t n = 0;
    while (n < avail && t[n]) {
        // A lead byte counts as a pair only if its partner exists before the end or the NUL;
        // otherwise it is one byte. With room 3, two double-byte characters yield 2 bytes, not 3.
        const size_t step = (lead(static_cast<unsigned char>(t[n])) && n + 1 < avail && t[n + 1]) ? 2 : 1;
        if (n + step > room)
            break;
        n += step;
    }
    return n;
}

}  // namespace

// The text returned points into the string pool or the register file and is not a copy, so it must
// be used before either changes. SCRcmdRegPrintf formats into its own buffer first, which lets the
// destination overlap a source.
SCRformatValue SCRformatCellValue(const ScriptCell& cell, size_t maxLen)
{
    SCRformatValue v{};
    v.text = "";
    if (cell.kind == OPK_STRING) {
        v.hasText = 1;
        const ScriptSlot* s = SCRslot(curSlot);
        // An offset of GSX_NONE or outside the pool still counts as text, but empty, so "%s" keeps
        // its padding and what follows it.
        if (cell.value != GSX_NONE && s && cell.value < s->image.poolSize) {
            v.text = s->image.pool + cell.value;
            v.textLen = cutText(v.text, s->image.poolSize - cell.value, maxLen);
        }
        return v;
    }
    if (!isNumericKind(cell.kind))
        return v;
    // A number is also the register that a text is kept from.
    v.hasText = 1;
    // The same cell can serve both "%d" and "%s": a value of 20 prints as 20, or as the string
    // kept from register 20 on. Outside the register range its text stays empty.
    v.hasNumber = SCRcellInt(cell, &v.number);
    if (v.hasNumber && isReg(v.number)) {
        v.text = reinterpret_cast<const char*>(&RegisterFile[v.number]);
        v.textLen = cutText(v.text, size_t(REG_COUNT - v.number) * 4, maxLen);
    }
    return v;
}

size_t SCRformat(char* outText, size_t cap, const char* format, const SCRformatValue* values, int count)
{
    if (!outText || !cap)
        return 0;
    PrintOut out{outText, cap};
    int used = 0;
    const unsigned char* p = reinterpret_cast<const unsigned char*>(format ? format : "");
    // "HP %3d/%d" splits into "HP ", "%3d/" and "%d". Each conversion carries the literal text
    // after it, and when it is dropped that text goes with it.
    while (*p) {
        // A piece runs from a '%' (or the start) to the next '%'; "%%" opens a plain one.
        const unsigned char* start = p;
        bool plain = true;
        if (*p == '%') {
            plain = p[1] == '%';
            p += plain ? 2 : 1;
        }
        // Double-byte characters are stepped over whole, so a trail byte is never compared with
        // '%'. The test of p[1] keeps the step from jumping over the final NUL.
        while (*p && *p != '%')
            p += (lead(*p) && p[1]) ? 2 : 1;
        const unsigned char* end = p;
        if (plain) {
            if (start[0] == '%')
                start++;  // two percent signs give one
            out.add(reinterpret_cast<const char*>(start), size_t(end - start));
            continue;
        }
        Conversion cv;
        const unsigned char* q = start + 1;
        // The flags are accepted once each and only in this order. In "%0-5d" the '-' is then
        // taken as the conversion, which is unknown, and the piece disappears.
        if (q < end && *q == '-') cv.left = true, q++;
        if (q < end && *q == '#') cv.alt = true, q++;
        if (q < end && *q == '0') cv.zero = true, q++;
        if (q < end && *q >= '1' && *q <= '9') cv.width = readCount(q, end);
        // The precision must begin with 1 to 9; in "%.0d" the '.' itself becomes the conversion
        // and the piece is dropped.
        if (q + 1 < end && *q == '.' && q[1] >= '1' && q[1] <= '9') {
            q++;
            cv.precision = readCount(q, end);
        }
        cv.conv = q < end ? char(*q) : 0;
        const char* tail = q < end ? reinterpret_cast<const char*>(q + 1) : reinterpret_cast<const char*>(end);
        const size_t tailLen = size_t(reinterpret_cast<const char*>(end) - tail);
        // The test for zero comes first because strchr would find the string's own terminator.
        const bool intConv = cv.conv && std::strchr("cdiuxX", cv.conv);
        if (!intConv && cv.conv != 's')
            continue;  // unknown conversion: the piece goes, no value is used
        if (!values || used >= count)
            continue;  // no value left for it: nothing to show
        // The value is used up before its type is checked, so one that does not suit its
        // conversion does not shift to the next.
        const SCRformatValue& v = values[used++];
        if (intConv) {
            if (!v.hasNumber)
                continue;
            if (cv.conv == 'c' && char(v.number) == 0) {
                // A NUL character ends the piece's text: only the padding before it shows.
                if (!cv.left)
                    out.pad(' ', cv.width - 1);
                continue;
            }
            putInteger(out, cv, v.number);
        } else {
            if (!v.hasText)
                continue;
            const char* text = v.text ? v.text : "";
            size_t len = v.text ? v.textLen : 0;
            if (cv.precision >= 0 && size_t(cv.precision) < len)
                len = size_t(cv.precision);
            putPadded(out, cv, "", text, len, false);
        }
        out.add(tail, tailLen);
    }
    out.text[out.len] = 0;
    return out.len;
}

void SCRcmdRegPrintf(ArgCursor* c)
{
    int32_t dst = -1, nWords = 0;
    char format[WORK_SIZE] = "";
    SCRgetIntArg(SCRgetIntArg(c, &dst), &nWords);
    SCRgetStringArg(c, format, sizeof(format));
    SCRformatValue values[SCR_FORMAT_VALUES];
    int n = 0;
    while (n < SCR_FORMAT_VALUES && c->next < c->count) {
        ScriptCell raw{};
        // Read raw to keep the cell's kind, which SCRformatCellValue needs to tell a string from a
        // number. Arguments beyond SCR_FORMAT_VALUES stay unread.
        SCRgetRawArg(c, &raw);
        values[n++] = SCRformatCellValue(raw, WORK_SIZE - 1);
    }
    char text[WORK_SIZE] = {};
    SCRformat(text, sizeof(text), format, values, n);
    storeField(dst, nWords, text);
}

void SCRcmdRegCopy(ArgCursor* c)
{
    int32_t dst = -1, src = -1, n = 0;
    SCRgetIntArg(SCRgetIntArg(SCRgetIntArg(c, &dst), &src), &n);
    if (n <= 0 || !isReg(dst) || !isReg(src))
        return;
    // Clamped against both ends, so neither run leaves the register file.
    int64_t count = n;
    if (count > REG_COUNT - int64_t(dst))
        count = REG_COUNT - int64_t(dst);
    if (count > REG_COUNT - int64_t(src))
        count = REG_COUNT - int64_t(src);
    // Overlapping runs copy as if through a buffer.
    std::memmove(&RegisterFile[dst], &RegisterFile[src], size_t(count) * 4);
}

void SCRcmdRegFill(ArgCursor* c)
{
    int32_t dst = -1, n = 0, v = 0;
    SCRgetIntArg(SCRgetIntArg(SCRgetIntArg(c, &dst), &n), &v);
    if (n <= 0 || !isReg(dst))
        return;
    // The sum is taken in 64 bits, so a very large n stops at the end of the file and does not
    // wrap.
    const int64_t end = int64_t(dst) + n < int64_t(REG_COUNT) ? int64_t(dst) + n : int64_t(REG_COUNT);
    for (int64_t i = dst; i < end; i++)
        RegisterFile[i] = v;
}

void SCRcmdRegStrLen(ArgCursor* c)
{
    int32_t dst = -1, src = -1;
    SCRgetIntArg(SCRgetIntArg(c, &dst), &src);
    if (!isReg(dst) || !isReg(src))
        return;
    // Counts bytes, not characters; the length is found before the store, so dst may equal src.
    RegisterFile[dst] = int32_t(regStringLength(src));
}

void SCRcmdRegStrCut(ArgCursor* c)
{
    int32_t dst = -1, nWords = 0, src = -1, mode = 0, start = 0, count = 0;
    SCRgetIntArg(SCRgetIntArg(SCRgetIntArg(c, &dst), &nWords), &src);
    SCRgetIntArg(SCRgetIntArg(SCRgetIntArg(c, &mode), &start), &count);
    if (!isReg(dst) || !isReg(src))
        return;
    // The source may lie under the field: it is read first.
    const size_t srcLen = regStringLength(src);
    const unsigned char* s = reinterpret_cast<const unsigned char*>(&RegisterFile[src]);
    // Room for text without the NUL. It is at most 1023, so work always keeps a zero at its end.
    const size_t cap = size_t(fieldWords(dst, nWords)) * 4 - 1;
    char work[WORK_SIZE] = {};
    size_t len = 0;
    // The range is half open and 64-bit. A negative start uses up part of the count: start -1 with
    // count 3 takes units 0 and 1.
    const int64_t lo = start, hi = int64_t(start) + count;
    // Mode 0 cuts by bytes, 1 and 2 by bytes but whole characters only, 0x100 by characters, 0x200
    // by lines. For a double-byte character followed by "abc", start 1 and count 2 give its second
    // byte and 'a' in mode 0, "a" in mode 1 and "ab" in mode 0x100. Any other mode leaves work
    // empty and so clears the field.
    if (mode == 0) {
        for (int64_t i = lo < 0 ? 0 : lo; i < hi && i < int64_t(srcLen) && len < cap; i++)
            work[len++] = char(s[i]);
    } else if (mode == 1 || mode == 2 || mode == 0x100 || mode == 0x200) {
        int64_t ch = 0, line = 0;
        for (size_t pos = 0; pos < srcLen; ch++) {
            const size_t clen = (lead(s[pos]) && pos + 1 < srcLen) ? 2 : 1;
            bool take;
            if (mode == 0x100)
                take = ch >= lo && ch < hi;
            else if (mode == 0x200)
                take = s[pos] != '\n' && line >= lo && line < hi;
            else
                take = int64_t(pos) >= lo && int64_t(pos + clen) <= hi;
            if (mode == 0x200 && s[pos] == '\n')
                line++;
            if (take) {
                // Stops at the first character that does not fit, so no shorter one from further
                // on can slip in.
                if (len + clen > cap)
                    break;
                std::memcpy(work + len, s + pos, clen);
                len += clen;
            }
            pos += clen;
        }
    }
    storeField(dst, nWords, work);
}

namespace {

// A register, the running task's work word or local; null when out of range.
int32_t* spaceWord(uint32_t space, int32_t index)
{
    // Space 3, the immediate, is handled by the caller before it gets here; any number other than
    // 1 and 2 means the registers.
    switch (space) {
    case 1:
        if (!curTask || index < 0 || index >= 4)
            return nullptr;
        return &curTask->work[index];
    case 2:
        if (index < 0 || index >= TASK_LOCAL_COUNT || curTaskId < 0 || curTaskId >= TASK_COUNT)
            return nullptr;
        return &TaskLocals[curTaskId][index];
    default:
        return isReg(index) ? &RegisterFile[index] : nullptr;
    }
}

// Rests on the numeric order of the codes: a new one placed inside this range would reach arith
// and divide.
inline bool floatArith(uint32_t op) { return op >= FOP_ADD && op <= FOP_DIV; }
inline bool intOnFloats(uint32_t op)
{
    return (op >= FOP_OR && op <= FOP_XOR) || op == FOP_MOD || op == FOP_MUL32 || op == FOP_UDIV;
}

double arith(uint32_t op, double d, double s)
{
    switch (op) {
    case FOP_ADD: return d + s;
    case FOP_SUB: return d - s;
    case FOP_MUL: return d * s;
    default: return d / s;  // a zero divisor gives the IEEE result
    }
}

// NaN fails both comparisons and gives 0.
inline int32_t sign(double v) { return v > 0 ? 1 : (v < 0 ? -1 : 0); }

}  // namespace

void SCRcmdRegCalc(ArgCursor* c)
{
    int32_t dst = 0, src = 0, mode = 0;
    SCRgetIntArg(SCRgetIntArg(SCRgetIntArg(c, &dst), &src), &mode);
    // The low byte of mode is the operation; bits 16-19 and 24-27 are the source and destination
    // spaces, bits 20 and 28 their float flags. 0x10030000 plus FOP_ADD adds an immediate integer
    // to a float register: src 2 turns 1.5 into 3.5.
    const uint32_t m = uint32_t(mode), op = m & 0xFF;
    const uint32_t srcSpace = (m >> 16) & 0xF, dstSpace = (m >> 24) & 0xF;
    const bool srcFloat = m & 0x100000, dstFloat = m & 0x10000000;
    // An immediate destination is computed and thrown away.
    if (dstSpace == 3)
        return;
    int32_t s;
    if (srcSpace == 3) {
        // An immediate arrives as an integer; for a float source it is converted to float bits, so
        // the code below reads s the same way from any space.
        s = srcFloat ? floatBits(float(src)) : src;
    } else {
        const int32_t* p = spaceWord(srcSpace, src);
        if (!p)
            return;
        s = *p;
    }
    int32_t* target = spaceWord(dstSpace, dst);
    if (!target)
        return;
    // The work is done on a copy and stored at the end; an operation that is not handled writes
    // the old value back.
    int32_t d = *target;
    if (!srcFloat && !dstFloat) {
        SCRfieldOp(&d, s, op, FOP_WITH_SIGN);
    } else if (srcFloat && !dstFloat) {
        const float fs = asFloat(s);
        // Computed in double and truncated once: 3 times 1.5 gives 4, not 3. A zero float divisor
        // ends as INT32_MIN through truncDouble, where the integer path above gives 0.
        if (floatArith(op))
            d = truncDouble(arith(op, double(d), double(fs)));
        else if (op == FOP_SIGN)
            d = sign(fs);
        else
            SCRfieldOp(&d, SCRtruncFloatBits(uint32_t(s)), op, 0);
    } else {
        const float fd = asFloat(d);
        const double sv = srcFloat ? double(asFloat(s)) : double(s);
        if (op == FOP_SET) {
            // A float source is copied bit for bit; only an integer is converted.
            d = srcFloat ? s : floatBits(float(s));
        } else if (floatArith(op)) {
            d = floatBits(float(arith(op, double(fd), sv)));
        } else if (op == FOP_SIGN) {
            d = floatBits(float(sign(sv)));
        } else if (intOnFloats(op)) {
            // These operations have no float form: both sides become integers and the result is
            // converted back, so 7.0 modulo 4 gives 3.0.
            int32_t t = SCRtruncFloatBits(uint32_t(d));
            SCRfieldOp(&t, srcFloat ? SCRtruncFloatBits(uint32_t(s)) : s, op, 0);
            // Integer products and quotients of an integer source convert as unsigned.
            const bool asUnsigned = !srcFloat && (op == FOP_MUL32 || op == FOP_UDIV);
            // For -1.0 times the integer 2, t is -2; read as unsigned it is stored as about
            // 4294967296.0, while a float source would give -2.0.
            d = floatBits(asUnsigned ? float(uint32_t(t)) : float(t));
        }
    }
    *target = d;
}
