#include "plat/codepage.h"
#include <cerrno>
#include <cstring>
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <string>

size_t CPwideLen(const char16_t* s)
{
    size_t n = 0;
    while (s[n]) n++;
    return n;
}

size_t CPcutAnsi(const char* s, size_t maxBytes)
{
    size_t i = 0;
    while (s[i]) {
        if (CPisLeadByte((unsigned char)s[i]) && s[i + 1]) {
            if (i + 2 > maxBytes) break;
            i += 2;
        } else {
            if (i + 1 > maxBytes) break;
            i++;
        }
    }
    return i;
}

size_t CPcutWide(const char16_t* s, size_t maxUnits)
{
    size_t n = 0;
    while (n < maxUnits && s[n]) n++;
    // The unit after the cut continues a pair begun inside it.
    if (n == maxUnits && n > 0 && s[n] >= 0xDC00 && s[n] <= 0xDFFF && s[n - 1] >= 0xD800 && s[n - 1] <= 0xDBFF) n--;
    return n;
}

namespace {

// iconv descriptors are not shared between threads: the picture loader
// converts names at the same time as the main thread.
struct Converter {
    iconv_t cd = (iconv_t)-1;
    Converter(const char* to, const char* from) { cd = iconv_open(to, from); }
    ~Converter() { if (cd != (iconv_t)-1) iconv_close(cd); }
};

Converter& sjisToUtf8()
{
    thread_local Converter c("UTF-8", "CP932");
    return c;
}
Converter& utf8ToSjis()
{
    thread_local Converter c("CP932", "UTF-8");
    return c;
}

// Whole-string conversion; false when the text has no form in the target.
bool convert(Converter& c, const char* in, size_t inLen, std::string& out)
{
    if (c.cd == (iconv_t)-1) return false;
    iconv(c.cd, nullptr, nullptr, nullptr, nullptr);
    out.assign(inLen * 4 + 8, '\0');
    char* src = const_cast<char*>(in);
    size_t srcLeft = inLen;
    char* dst = out.data();
    size_t dstLeft = out.size();
    while (srcLeft > 0) {
        if (iconv(c.cd, &src, &srcLeft, &dst, &dstLeft) == (size_t)-1) {
            if (errno != E2BIG) return false;
            size_t used = dst - out.data();
            out.resize(out.size() * 2);
            dst = out.data() + used;
            dstLeft = out.size() - used;
        }
    }
    out.resize(dst - out.data());
    return true;
}

// UTF-8 bytes of s that fit in maxBytes without splitting a sequence.
size_t cutUtf8(const std::string& s, size_t maxBytes)
{
    if (s.size() <= maxBytes) return s.size();
    size_t n = maxBytes;
    while (n > 0 && ((unsigned char)s[n] & 0xC0) == 0x80) n--;
    return n;
}

size_t putAnsi(const std::string& s, char* out, size_t cap)
{
    if (cap == 0) return 0;
    size_t n = CPcutAnsi(s.c_str(), cap - 1);
    memcpy(out, s.data(), n);
    out[n] = 0;
    return n;
}

// UTF-16 from UTF-8; false on a malformed sequence.
bool utf8ToUtf16(const char* s, std::u16string& out)
{
    out.clear();
    const unsigned char* p = (const unsigned char*)s;
    while (*p) {
        uint32_t c = *p;
        int extra = 0;
        if (c < 0x80) extra = 0;
        else if ((c & 0xE0) == 0xC0) { c &= 0x1F; extra = 1; }
        else if ((c & 0xF0) == 0xE0) { c &= 0x0F; extra = 2; }
        else if ((c & 0xF8) == 0xF0) { c &= 0x07; extra = 3; }
        else return false;
        p++;
        for (int i = 0; i < extra; i++, p++) {
            if ((*p & 0xC0) != 0x80) return false;
            c = (c << 6) | (*p & 0x3F);
        }
        if (c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
        if (c >= 0x10000) {
            c -= 0x10000;
            out.push_back((char16_t)(0xD800 + (c >> 10)));
            out.push_back((char16_t)(0xDC00 + (c & 0x3FF)));
        } else {
            out.push_back((char16_t)c);
        }
    }
    return true;
}

bool utf16ToUtf8(const char16_t* s, std::string& out)
{
    out.clear();
    for (size_t i = 0; s[i]; i++) {
        uint32_t c = s[i];
        if (c >= 0xD800 && c <= 0xDBFF) {
            if (s[i + 1] < 0xDC00 || s[i + 1] > 0xDFFF) return false;
            c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
            i++;
        } else if (c >= 0xDC00 && c <= 0xDFFF) {
            return false;
        }
        if (c < 0x80) {
            out.push_back((char)c);
        } else if (c < 0x800) {
            out.push_back((char)(0xC0 | (c >> 6)));
            out.push_back((char)(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back((char)(0xE0 | (c >> 12)));
            out.push_back((char)(0x80 | ((c >> 6) & 0x3F)));
            out.push_back((char)(0x80 | (c & 0x3F)));
        } else {
            out.push_back((char)(0xF0 | (c >> 18)));
            out.push_back((char)(0x80 | ((c >> 12) & 0x3F)));
            out.push_back((char)(0x80 | ((c >> 6) & 0x3F)));
            out.push_back((char)(0x80 | (c & 0x3F)));
        }
    }
    return true;
}

size_t putWide(const std::u16string& w, char16_t* out, size_t cap)
{
    if (cap == 0) return 0;
    size_t n = CPcutWide(w.c_str(), cap - 1);
    memcpy(out, w.data(), n * sizeof(char16_t));
    out[n] = 0;
    return n;
}

bool isAscii(const char* s, size_t* len)
{
    size_t i = 0;
    for (; s[i]; i++)
        if ((unsigned char)s[i] >= 0x80) return false;
    *len = i;
    return true;
}

} // namespace

size_t CPansiToUtf8(const char* s, char* out, size_t cap)
{
    if (cap == 0) return 0;
    size_t len;
    std::string u;
    if (isAscii(s, &len)) {
        // Most names are plain ASCII: no conversion needed.
        if (len > cap - 1) len = cap - 1;
        memcpy(out, s, len);
        out[len] = 0;
        return len;
    }
    if (!convert(sjisToUtf8(), s, strlen(s), u)) { out[0] = 0; return 0; }
    size_t n = cutUtf8(u, cap - 1);
    memcpy(out, u.data(), n);
    out[n] = 0;
    return n;
}

size_t CPutf8ToAnsi(const char* s, char* out, size_t cap)
{
    if (cap == 0) return 0;
    size_t len;
    std::string a;
    if (isAscii(s, &len)) a.assign(s, len);
    else if (!convert(utf8ToSjis(), s, strlen(s), a)) { out[0] = 0; return 0; }
    return putAnsi(a, out, cap);
}

size_t CPwideToUtf8(const char16_t* s, char* out, size_t cap)
{
    if (cap == 0) return 0;
    std::string u;
    if (!utf16ToUtf8(s, u)) { out[0] = 0; return 0; }
    size_t n = cutUtf8(u, cap - 1);
    memcpy(out, u.data(), n);
    out[n] = 0;
    return n;
}

size_t CPutf8ToWide(const char* s, char16_t* out, size_t cap)
{
    if (cap == 0) return 0;
    std::u16string w;
    if (!utf8ToUtf16(s, w)) { out[0] = 0; return 0; }
    return putWide(w, out, cap);
}

size_t CPansiToWide(const char* s, char16_t* out, size_t cap)
{
    if (cap == 0) return 0;
    size_t len;
    std::u16string w;
    if (isAscii(s, &len)) {
        w.assign(s, s + len);
    } else {
        std::string u;
        if (!convert(sjisToUtf8(), s, strlen(s), u) || !utf8ToUtf16(u.c_str(), w)) { out[0] = 0; return 0; }
    }
    return putWide(w, out, cap);
}

size_t CPwideToAnsi(const char16_t* s, char* out, size_t cap)
{
    if (cap == 0) return 0;
    std::string u, a;
    if (!utf16ToUtf8(s, u) || !convert(utf8ToSjis(), u.data(), u.size(), a)) { out[0] = 0; return 0; }
    return putAnsi(a, out, cap);
}

size_t CPutf8CharLen(const char* s)
{
    const unsigned char c = (unsigned char)s[0];
    if (!c) return 0;
    size_t n = c < 0xC0 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF8 ? 4 : 1;
    for (size_t i = 1; i < n; i++)
        if (((unsigned char)s[i] & 0xC0) != 0x80) return 1;
    return n;
}

namespace {
// Converts s one character at a time (lenOf units each), dropping a
// character that has no form alone instead of the whole text.
template <class C>
size_t toAnsiEach(const C* s, char* out, size_t cap, size_t (*lenOf)(const C*),
    size_t (*convert)(const C*, char*, size_t))
{
    if (cap == 0) return 0;
    size_t n = 0;
    C piece[8];
    char one[4];
    for (size_t i = 0; s[i];) {
        const size_t len = lenOf(s + i);
        memcpy(piece, s + i, len * sizeof(C));
        piece[len] = 0;
        i += len;
        const size_t got = convert(piece, one, sizeof one);
        if (got == 0) continue;
        if (n + got > cap - 1) break;
        memcpy(out + n, one, got);
        n += got;
    }
    out[n] = 0;
    return n;
}

size_t wideCharLen(const char16_t* s)
{
    return s[0] >= 0xD800 && s[0] <= 0xDBFF && s[1] >= 0xDC00 && s[1] <= 0xDFFF ? 2 : 1;
}
}  // namespace

size_t CPutf8ToAnsiEach(const char* s, char* out, size_t cap)
{
    return toAnsiEach<char>(s, out, cap, CPutf8CharLen, CPutf8ToAnsi);
}

size_t CPwideToAnsiEach(const char16_t* s, char* out, size_t cap)
{
    return toAnsiEach<char16_t>(s, out, cap, wideCharLen, CPwideToAnsi);
}

namespace {

// Every code's unit, through the same conversion as CPansiToWide.
struct UnitTable {
    char16_t unit[0x10000] = {};
    UnitTable()
    {
        char buf[3] = {};
        char16_t w[4];
        for (uint32_t code = 1; code < 0x10000; code++) {
            const uint32_t lead = code >> 8, trail = code & 0xFF;
            if (lead ? !CPisLeadByte((unsigned char)lead) || trail == 0 : CPisLeadByte((unsigned char)trail))
                continue;
            buf[0] = char(lead ? lead : trail);
            buf[1] = char(lead ? trail : 0);
            if (CPansiToWide(buf, w, 4) == 1) unit[code] = w[0];
        }
    }
};

} // namespace

char16_t CPunitToWide(uint32_t code)
{
    // Built by the first caller; a static local is safe between threads.
    static const UnitTable table;
    return code < 0x10000 ? table.unit[code] : 0;
}

namespace {

// Appends whole pieces while they fit, then nothing more: the text is cut
// between characters.
struct Shown {
    char* out;
    size_t cap;
    size_t n = 0;
    bool full = false;
    void put(const char* p, size_t len)
    {
        if (full || n + len + 1 > cap) {
            full = true;
            return;
        }
        for (size_t i = 0; i < len; i++) out[n++] = p[i];
    }
    void escape(unsigned char c)
    {
        static const char hex[] = "0123456789ABCDEF";
        const char e[4] = {'\\', 'x', hex[c >> 4], hex[c & 15]};
        put(e, 4);
    }
    size_t end()
    {
        if (cap) out[n] = 0;
        return n;
    }
};

bool isControlPoint(uint32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

// Invisible signs that reorder the text around them (the bidi marks,
// embeddings, overrides and isolates) or break the line (U+2028, U+2029),
// and the other format controls that hide in a name: a terminal would act
// on them as on a control byte.
bool isFormatControl(uint32_t c)
{
    return c == 0x061C || c == 0x200E || c == 0x200F || (c >= 0x2028 && c <= 0x202E) ||
           (c >= 0x2060 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB);
}

// Length of the well-formed UTF-8 sequence at s (at most left bytes) and
// its code point; 0 when the bytes make none (overlong, surrogate, cut).
size_t decodeUtf8(const unsigned char* s, size_t left, uint32_t* cp)
{
    const unsigned char c = s[0];
    size_t n;
    uint32_t v, min;
    if (c < 0x80) { *cp = c; return 1; }
    if ((c & 0xE0) == 0xC0) { n = 2; v = c & 0x1F; min = 0x80; }
    else if ((c & 0xF0) == 0xE0) { n = 3; v = c & 0x0F; min = 0x800; }
    else if ((c & 0xF8) == 0xF0) { n = 4; v = c & 0x07; min = 0x10000; }
    else return 0;
    if (n > left) return 0;
    for (size_t i = 1; i < n; i++) {
        if ((s[i] & 0xC0) != 0x80) return 0;
        v = (v << 6) | (s[i] & 0x3F);
    }
    if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
    *cp = v;
    return n;
}

size_t encodeUtf8(uint32_t c, char* b)
{
    if (c < 0x80) { b[0] = char(c); return 1; }
    if (c < 0x800) { b[0] = char(0xC0 | (c >> 6)); b[1] = char(0x80 | (c & 0x3F)); return 2; }
    b[0] = char(0xE0 | (c >> 12));
    b[1] = char(0x80 | ((c >> 6) & 0x3F));
    b[2] = char(0x80 | (c & 0x3F));
    return 3;
}

// The unit of the Shift-JIS character at s and its length in bytes; 0 when
// its bytes name no character a line may show.
size_t ansiChar(const unsigned char* s, size_t left, char16_t* unit)
{
    const size_t n = CPisLeadByte(s[0]) && left >= 2 ? 2 : 1;
    const char16_t u = CPunitToWide(n == 2 ? uint32_t(s[0]) << 8 | s[1] : s[0]);
    if (!u || isControlPoint(u) || (u >= 0xD800 && u <= 0xDFFF)) return 0;
    *unit = u;
    return n;
}

} // namespace

size_t CPshowAnsi(const char* s, size_t len, int utf8, char* out, size_t cap)
{
    Shown k{out, cap};
    const unsigned char* p = (const unsigned char*)s;
    for (size_t i = 0; i < len && !k.full;) {
        char16_t u = 0;
        const size_t n = ansiChar(p + i, len - i, &u);
        if (!n) {
            k.escape(p[i++]);
        } else if ((u >= 0x80 && !utf8) || isFormatControl(u)) {
            // Both bytes of a character, so that no trail byte reads as a sign of its own.
            char e[12];
            Shown part{e, sizeof e};
            for (size_t j = 0; j < n; j++) part.escape(p[i + j]);
            k.put(e, part.n);
            i += n;
        } else {
            char b[4];
            k.put(b, encodeUtf8(u, b));
            i += n;
        }
    }
    return k.end();
}

size_t CPshowUtf8(const char* s, size_t len, int utf8, char* out, size_t cap)
{
    Shown k{out, cap};
    const unsigned char* p = (const unsigned char*)s;
    for (size_t i = 0; i < len && !k.full;) {
        uint32_t c = 0;
        const size_t n = decodeUtf8(p + i, len - i, &c);
        if (n && !isControlPoint(c) && !isFormatControl(c) && (c < 0x80 || utf8)) {
            k.put(s + i, n);
            i += n;
        } else if (n) {
            // Escaped whole or not at all.
            char e[20];
            Shown part{e, sizeof e};
            for (size_t j = 0; j < n; j++) part.escape(p[i + j]);
            k.put(e, part.n);
            i += n;
        } else {
            k.escape(p[i++]);
        }
    }
    return k.end();
}

namespace {
// A locale object of its own: switching the process's would change what
// the character classes say of bytes above 0x7F.
int localeIsUtf8()
{
    locale_t loc = newlocale(LC_CTYPE_MASK, "", locale_t(0));
    if (loc == locale_t(0)) return 0;
    const char* set = nl_langinfo_l(CODESET, loc);
    const int utf8 = set && (strcasecmp(set, "UTF-8") == 0 || strcasecmp(set, "utf8") == 0);
    freelocale(loc);
    return utf8;
}
}  // namespace

int CPshowLocaleUtf8()
{
    static const int utf8 = localeIsUtf8();
    return utf8;
}

void CPshowPrepare()
{
    CPshowLocaleUtf8();
    CPunitToWide(0);
}

std::string CPshownAnsi(const std::string& s)
{
    // An escape takes 4 bytes for 1, a character at most 3 for 1.
    std::string out(s.size() * 4 + 1, '\0');
    out.resize(CPshowAnsi(s.data(), s.size(), CPshowLocaleUtf8(), out.data(), out.size()));
    return out;
}

std::string CPshownUtf8(const std::string& s)
{
    std::string out(s.size() * 4 + 1, '\0');
    out.resize(CPshowUtf8(s.data(), s.size(), CPshowLocaleUtf8(), out.data(), out.size()));
    return out;
}
