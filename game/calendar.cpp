/*
 * Turns dates into day numbers and back, and marks calendar days with flags from rules read out of
 * a plan text. CALcreate frees the old rules, loads the plan and sets the two dates the rest works
 * on, the first day of dayBlock and dateA. CALevaluate then runs the rules over both, with
 * neighbouring days as context, and adds each day's sixDayIndex. CALevtFields moves dates between
 * the register file and the shared Calendar, and does nothing until CALevtCreate has set valid. A
 * date stores its weekday, which must be right before the rules run.
 */
#include "game/calendar.h"
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include "base/file.h"
#include "base/resolve.h"
#include "game/regtext.h"
#include "plat/clock.h"
#include "plat/codepage.h"
#include "script/handler.h"

CalendarRec Calendar = {};

namespace {

// Bits 20 to 23 of a rule's code are the flags it gives a matching day. CALruleMatches tests bits
// 21 to 23 of a day and its neighbours, so flags set by one rule are input to later ones.
constexpr uint32_t FLAG_MASK = 0x00F00000;
constexpr uint32_t FLAG_21 = 1u << 21, FLAG_22 = 1u << 22, FLAG_23 = 1u << 23;
constexpr int64_t LAST_DAY = 3652059;  // 9999-12-31

// Rounds down where C++ division rounds toward zero, so carries work below zero: floorDiv(-1, 12)
// is -1 and floorMod(-1, 12) is 11, which turns month 0 into December of the year before.
int64_t floorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t floorMod(int64_t a, int64_t b) { return a - floorDiv(a, b) * b; }

constexpr int MonthDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
constexpr int DaysBefore[12] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334};

// Day number of day 1 of a month already in 1-12, for any year.
int64_t firstOfMonth(int64_t year, int64_t month)
{
    // The years before this one give 365 days each plus their leap days. Year 1, month 1 has y = 0
    // and yields 1, so day 1 is 0001-01-01.
    const int64_t y = year - 1;
    int64_t n = 365 * y + floorDiv(y, 4) - floorDiv(y, 100) + floorDiv(y, 400) + DaysBefore[month - 1] + 1;
    if (month > 2 && CALisLeapYear(year)) n++;
    return n;
}

int64_t dayNumberOf(int64_t year, int64_t month, int64_t day)
{
    // A month outside 1-12 (read in from registers) carries into the year.
    year += floorDiv(month - 1, 12);
    month = floorMod(month - 1, 12) + 1;
    return firstOfMonth(year, month) + day - 1;
}

// Sets year, month and day only; the time and the weekday stay, so callers look after the weekday
// themselves.
void setDate(CalTime* out, int64_t n)
{
    // Civil date of a day count, 400-year eras from 0000-03-01.
    const int64_t z = n + 305;  // days since 0000-03-01
    const int64_t era = floorDiv(z, 146097);
    const int64_t doe = z - era * 146097;
    // Years here begin in March, which puts the leap day last and lets one formula, 153 days to
    // five months, find the month. Day 1 gives z = 306, yoe 0, doy 306 and mp 10, hence d = 1, m =
    // 1 and y = 0 + 1.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    const int64_t y = yoe + era * 400 + (m <= 2);
    out->year = uint16_t(y);
    out->month = uint16_t(m);
    out->day = uint16_t(d);
}

// Holds sums that the unsigned 16-bit fields of CalTime cannot, such as a negative day or 100000
// minutes, until normalizeWide brings them back into range.
struct WideTime {
    int64_t year, month, day, hour, minute, second, ms;
};

WideTime widen(const CalTime& t) { return {t.year, t.month, t.day, t.hour, t.minute, t.second, t.ms}; }

void carry(int64_t* low, int64_t* high, int64_t span)
{
    *high += floorDiv(*low, span);
    *low = floorMod(*low, span);
}

void normalizeWide(WideTime w, CalTime* out)
{
    // carry needs counts from 0: month 13 becomes 12, then 0 with one more year, then month 1.
    // This has to come before firstOfMonth, which indexes a table by the month.
    w.month -= 1;
    carry(&w.month, &w.year, 12);
    w.month += 1;
    // The smallest unit goes first, since a carry can push the next unit over its span: 1000 ms
    // added to 23:59:59 run through to the next day.
    carry(&w.ms, &w.second, 1000);
    carry(&w.second, &w.minute, 60);
    carry(&w.minute, &w.hour, 60);
    carry(&w.hour, &w.day, 24);
    // The day carried through day numbers: one step for any count of days.
    const int64_t n = firstOfMonth(w.year, w.month) + w.day - 1;
    // A result outside years 1 to 9999 stops at the first or last moment of that range, time
    // included, whereas CALaddDays limits the day and keeps the time.
    if (n < 1) {
        *out = {1, 1, 0, 1, 0, 0, 0, 0};
    } else if (n > LAST_DAY) {
        *out = {9999, 12, 0, 31, 23, 59, 59, 999};
    } else {
        setDate(out, n);
        out->hour = uint16_t(w.hour);
        out->minute = uint16_t(w.minute);
        out->second = uint16_t(w.second);
        out->ms = uint16_t(w.ms);
    }
    // Day 1 is a Monday, so the remainder counts from Sunday as 0. 2005-03-15 is day 732020,
    // remainder 2, a Tuesday.
    out->weekday = uint16_t(CALdayNumber(*out) % 7);
}

CalTime localNow()
{
    int64_t secs = 0;
    int32_t ns = 0;
    PLATwallClock(&secs, &ns);
    const time_t t = time_t(secs);
    tm lt{};
    localtime_r(&t, &lt);
    CalTime d{};
    d.year = uint16_t(lt.tm_year + 1900);
    d.month = uint16_t(lt.tm_mon + 1);
    d.day = uint16_t(lt.tm_mday);
    d.weekday = uint16_t(lt.tm_wday);
    d.hour = uint16_t(lt.tm_hour);
    d.minute = uint16_t(lt.tm_min);
    d.second = uint16_t(lt.tm_sec);
    d.ms = uint16_t(ns / 1000000);
    return d;
}

// ---- schedule text ------------------------------------------------------

struct Cursor {
    const char* p;
    const char* end;
};

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isLead(const char* p) { return CPisLeadByte(static_cast<unsigned char>(*p)); }

// Line breaks count as blanks and so do // comments, so a record is not tied to one line: its
// fields may run over several.
void skipBlank(Cursor& c)
{
    for (;;) {
        while (c.p < c.end && isBlank(*c.p)) c.p++;
        if (c.end - c.p >= 2 && c.p[0] == '/' && c.p[1] == '/') {
            while (c.p < c.end && *c.p != '\n') c.p++;
            continue;
        }
        return;
    }
}

// Takes one comma at most and requires none, so fields parted by blanks alone are read too.
void skipComma(Cursor& c)
{
    skipBlank(c);
    if (c.p < c.end && *c.p == ',') {
        c.p++;
        skipBlank(c);
    }
}

void skipLine(Cursor& c)
{
    while (c.p < c.end && *c.p != '\n') c.p++;
    if (c.p < c.end) c.p++;
}

int digitOf(char ch)
{
    if (ch >= '0' && ch <= '9') return ch - '0';
    if (ch >= 'a' && ch <= 'z') return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'Z') return ch - 'A' + 10;
    // Above every base in use, so the digit loop in readNumber ends at such a character.
    return 99;
}

// A number with sign and automatic base ("0x" hex, leading 0 octal); one
// too large for 32 signed bits is read again as unsigned. 0 when there is no
// digit.
int readNumber(Cursor& c, int32_t* out)
{
    skipBlank(c);
    const char* q = c.p;
    bool neg = false;
    if (q < c.end && (*q == '+' || *q == '-')) neg = *q++ == '-';
    int base = 10;
    // The 0 itself is left to be read as an octal digit, so a plain 0 still counts as a number.
    if (q < c.end && *q == '0') {
        base = 8;
        if (c.end - q >= 3 && (q[1] == 'x' || q[1] == 'X') && digitOf(q[2]) < 16) {
            base = 16;
            q += 2;
        }
    }
    uint64_t mag = 0;
    int digits = 0;
    while (q < c.end && digitOf(*q) < base) {
        // mag stops growing once it is past 32 bits, which keeps a long run of digits from
        // wrapping it; the digits are still consumed.
        if (mag <= 0xFFFFFFFFull) mag = mag * base + digitOf(*q);
        q++;
        digits++;
    }
    if (!digits) return 0;
    c.p = q;
    if (!neg && mag <= 0x7FFFFFFFull)
        *out = int32_t(mag);
    else if (neg && mag <= 0x80000000ull)
        *out = int32_t(-int64_t(mag));
    else if (mag > 0xFFFFFFFFull)
        *out = -1;  // unsigned overflow saturates
    else
        *out = int32_t(neg ? 0u - uint32_t(mag) : uint32_t(mag));
    return 1;
}

bool isWordChar(char ch) { return std::isalnum(static_cast<unsigned char>(ch)) || ch == '_'; }

// A quoted string or a word. Nothing is read past the end: a final
// backslash, a lone lead byte or an unclosed quote ends the token there.
std::string readToken(Cursor& c)
{
    skipBlank(c);
    std::string out;
    if (c.p >= c.end) return out;
    if (*c.p == '"') {
        c.p++;
        while (c.p < c.end && *c.p != '"') {
            // The character after a backslash is taken as it stands, except n and t in either
            // case: an escaped quote goes into the text without ending it.
            if (*c.p == '\\') {
                if (++c.p >= c.end) break;
                const char e = *c.p;
                if (e == 'N' || e == 'n') {
                    out += "\r\n";
                    c.p++;
                    continue;
                }
                if (e == 'T' || e == 't') {
                    out += '\t';
                    c.p++;
                    continue;
                }
            }
            // A double-byte character is copied whole, because in code pages such as 932 its
            // second byte can equal a backslash and would be taken for an escape.
            if (isLead(c.p)) {
                if (c.end - c.p < 2) {
                    c.p = c.end;
                    break;
                }
                out.append(c.p, 2);
                c.p += 2;
            } else {
                out += *c.p++;
            }
        }
        if (c.p < c.end) c.p++;  // the closing quote
        return out;
    }
    // Without a quote the first character is taken whatever it is, followed by letters, digits and
    // underscores only.
    if (isLead(c.p)) {
        if (c.end - c.p < 2) {
            c.p = c.end;
            return out;
        }
        out.append(c.p, 2);
        c.p += 2;
    } else {
        out += *c.p++;
    }
    while (c.p < c.end && isWordChar(*c.p)) out += *c.p++;
    return out;
}

// Field i of a record in its range; stores it. 0 rejects the record.
int storeField(PlanRuleRec& r, int i, int32_t v)
{
    // Fields must arrive in order, because the limit of the day comes from the year and month
    // already stored: 29 February passes for 2004 and rejects the record for 2005. Hour to
    // millisecond have no range check and are cut to 16 bits.
    switch (i) {
    case 0: r.code = uint32_t(v); return 1;
    case 1:
        if (v < 1 || v > 9999) return 0;
        r.date.year = uint16_t(v);
        return 1;
    case 2:
        if (v < 1 || v > 12) return 0;
        r.date.month = uint16_t(v);
        return 1;
    case 3:
        if (v < 1 || v > CALdaysInMonth(r.date)) return 0;
        r.date.day = uint16_t(v);
        return 1;
    case 4:
        if (v < 0 || v > 7) return 0;
        r.date.weekday = uint16_t(v);
        return 1;
    case 5: r.date.hour = uint16_t(v); return 1;
    case 6: r.date.minute = uint16_t(v); return 1;
    case 7: r.date.second = uint16_t(v); return 1;
    case 8: r.date.ms = uint16_t(v); return 1;
    default: r.values[i - 9] = v; return 1;
    }
}

char* copyText(const char* s)
{
    const size_t n = std::strlen(s);
    char* t = static_cast<char*>(std::malloc(n + 1));
    if (t) std::memcpy(t, s, n + 1);
    return t;
}

// The identifier's length within 31 bytes, splitting neither a double-byte
// character nor a line break.
size_t identifierCut(const std::string& s)
{
    // At n = 30 a double-byte character would end at 32, so the cut stays at 30, while a single
    // byte still fits and gives 31. CALparsePlan puts the terminator right after the cut.
    size_t n = 0;
    while (n < s.size()) {
        const bool pair = n + 1 < s.size() && (isLead(&s[n]) || (s[n] == '\r' && s[n + 1] == '\n'));
        const size_t step = pair ? 2 : 1;
        if (n + step > 31) break;
        n += step;
    }
    return n;
}

// Days 1 to 7 are week 0, 8 to 14 week 1 and so on, so together with an equal weekday this finds
// the nth such weekday of a month.
bool weekInMonthEqual(int a, int b) { return (a - 1) / 7 == (b - 1) / 7; }

// ---- register fields ----------------------------------------------------

constexpr const char* WeekdayNames[7] = {"\x93\xfa", "\x8c\x8e", "\x89\xce", "\x90\x85", "\x96\xd8", "\x8b\xe0", "\x93\x79"};
constexpr const char* SixDayNames[6] = {"\x90\xe6\x8f\x9f", "\x97\x46\x88\xf8", "\x90\xe6\x95\x89",
                                        "\x95\xa7\x96\xc5", "\x91\xe5\x88\xc0", "\x90\xd4\x8c\xfb"};

enum : uint32_t {
    F_YEAR = 0x1, F_MONTH = 0x2, F_DAY = 0x4, F_WEEKDAY = 0x8, F_HOUR = 0x10, F_MINUTE = 0x20,
    F_SECOND = 0x40, F_MS = 0x80, F_SIXDAY = 0x100, F_FLAGS = 0x200, F_WEEKDAY_NAME = 0x400,
    F_SIXDAY_NAME = 0x800, F_DAYS_APART = 0x2000, F_DATE_B = 0x80000000u,
};

// A text field of words registers from r, cleared first; nothing past the
// register file.
void writeName(int64_t r, int words, const char* name)
{
    if (r < 0 || r >= REG_COUNT) return;
    for (int64_t k = r; k < r + words && k < REG_COUNT; k++) RegisterFile[k] = 0;
    GAMEstoreRegText(int32_t(r), words, name);
}

void writeReg(int64_t r, int32_t v)
{
    if (r >= 0 && r < REG_COUNT) RegisterFile[r] = v;
}

// The chosen fields are packed, as r moves on only for bits that are set: mask 0x5 puts the year
// in r and the day in r + 1.
void writeFields(const CalDayRec& day, int64_t r, uint32_t mask)
{
    const CalTime& d = day.date;
    if (mask & F_YEAR) writeReg(r++, d.year);
    if (mask & F_MONTH) writeReg(r++, d.month);
    if (mask & F_DAY) writeReg(r++, d.day);
    if (mask & F_WEEKDAY) writeReg(r++, d.weekday);
    if (mask & F_HOUR) writeReg(r++, d.hour);
    if (mask & F_MINUTE) writeReg(r++, d.minute);
    if (mask & F_SECOND) writeReg(r++, d.second);
    if (mask & F_MS) writeReg(r++, d.ms);
    if (mask & F_SIXDAY) writeReg(r++, day.sixDayIndex);
    if (mask & F_FLAGS) writeReg(r++, int32_t(day.dayFlags));
    if (mask & F_WEEKDAY_NAME) {
        // A weekday read in from registers may be out of the week.
        if (d.weekday < 7) writeName(r, 1, WeekdayNames[d.weekday]);
        // The register is counted even when no name was written, so the fields after it keep their
        // places.
        r++;
    }
    if (mask & F_SIXDAY_NAME) {
        if (day.sixDayIndex >= 0 && day.sixDayIndex < 6) writeName(r, 2, SixDayNames[day.sixDayIndex]);
        r += 2;
    }
    // This is dateA minus the first block day, whichever of them is being written: 15 and 31 March
    // 2005 give -16.
    if (mask & F_DAYS_APART)
        writeReg(r++, int32_t(CALdayNumber(Calendar.dateA.date) - CALdayNumber(Calendar.dayBlock[0].date)));
}

// The packing differs from writeFields once the weekday is chosen. With year, month, day, weekday
// and hour in the mask, the hour is read from r + 3, but writeFields puts it in r + 4.
void readFields(CalDayRec& day, int64_t r, uint32_t mask)
{
    CalTime& d = day.date;
    uint16_t* const fields[] = {&d.year, &d.month, &d.day, nullptr, &d.hour, &d.minute, &d.second, &d.ms};
    for (int bit = 0; bit < 8; bit++) {
        if (!(mask & (1u << bit)) || !fields[bit]) continue;  // the weekday takes no register here
        if (r >= 0 && r < REG_COUNT) *fields[bit] = uint16_t(RegisterFile[r]);
        r++;
    }
}

}  // namespace

// ---- dates --------------------------------------------------------------

int CALdaysInMonth(const CalTime& date)
{
    if (date.month < 1 || date.month > 12) return 0;
    if (date.month == 2 && CALisLeapYear(date.year)) return 29;
    return MonthDays[date.month - 1];
}

int64_t CALdayNumber(const CalTime& date) { return dayNumberOf(date.year, date.month, date.day); }

void CALfromDayNumber(CalTime* out, int64_t n)
{
    if (n < 1) n = 1;
    if (n > LAST_DAY) n = LAST_DAY;
    *out = {};
    setDate(out, n);
    out->weekday = uint16_t(n % 7);
}

int CALnormalize(CalTime* date)
{
    if (!date) return 0;
    normalizeWide(widen(*date), date);
    return 1;
}

void CALaddDays(CalTime* date, int64_t n)
{
    int64_t day = CALdayNumber(*date) + n;
    if (day < 1) day = 1;
    if (day > LAST_DAY) day = LAST_DAY;
    // The weekday moves on from the stored one and is not worked out from the new date, so a date
    // must come in with a correct weekday. Reducing n first keeps the sum small.
    const uint16_t weekday = uint16_t(floorMod(int64_t(date->weekday) + floorMod(n, 7), 7));
    setDate(date, day);
    date->weekday = weekday;
}

// ---- rules --------------------------------------------------------------

int CALaddRule(CalendarRec* cal, const PlanRuleRec& rule)
{
    if (cal->ruleCount < 0 || cal->ruleCount >= 0x7FFFFFFF) return 0;
    char* text = nullptr;
    // The text is copied and the array grown before cal changes, so a failure leaves the rules as
    // they were. The rule must not be an element of cal->rules, since realloc may move that array
    // before the rule is copied.
    if (rule.text && !(text = copyText(rule.text))) return 0;
    const size_t n = size_t(cal->ruleCount) + 1;
    auto* grown = static_cast<PlanRuleRec*>(std::realloc(cal->rules, n * sizeof(PlanRuleRec)));
    if (!grown) {
        std::free(text);
        return 0;
    }
    cal->rules = grown;
    grown[n - 1] = rule;
    grown[n - 1].identifier[sizeof rule.identifier - 1] = 0;
    grown[n - 1].text = text;
    cal->ruleCount = int32_t(n);
    return 1;
}

void CALfreeRules(CalendarRec* cal)
{
    for (int32_t i = 0; i < cal->ruleCount; i++) std::free(cal->rules[i].text);
    std::free(cal->rules);
    cal->rules = nullptr;
    cal->ruleCount = 0;
}

void CALparsePlan(CalendarRec* cal, const char* text, size_t size)
{
    // The text ends at its first NUL.
    const void* nul = std::memchr(text, 0, size);
    Cursor c{text, nul ? static_cast<const char*>(nul) : text + size};
    for (;;) {
        skipBlank(c);
        if (c.p >= c.end) return;
        PlanRuleRec r{};
        int ok = 1;
        for (int i = 0; i < 12 && ok; i++) {
            int32_t v = 0;
            ok = readNumber(c, &v) && storeField(r, i, v);
            if (ok) skipComma(c);
        }
        if (!ok) {
            // Drops the line where reading stopped, which need not be the one where the record
            // began. It moves at least one character on unless the text is used up, so the loop
            // ends.
            skipLine(c);
            continue;
        }
        const std::string ident = readToken(c);
        skipComma(c);
        const std::string body = readToken(c);
        skipComma(c);
        const size_t keep = identifierCut(ident);
        std::memcpy(r.identifier, ident.data(), keep);
        r.identifier[keep] = 0;
        // A rule without a text shows its identifier.
        r.text = const_cast<char*>(!body.empty() ? body.c_str() : r.identifier[0] ? r.identifier : nullptr);
        // r.text still points into body or into r itself; CALaddRule keeps its own copy, so both
        // may go away after this turn.
        CALaddRule(cal, r);
    }
}

int CALloadPlanFile(CalendarRec* cal, const char* name, uint32_t flags)
{
    if (!name || !name[0]) return 0;
    // The dot is looked for after the last backslash, so one in a folder name is not taken for an
    // extension.
    const char* slash = std::strrchr(name, '\\');
    const char* dot = std::strrchr(slash ? slash : name, '.');
    const size_t stem = dot ? size_t(dot - name) : std::strlen(name);
    for (int useBase = 1; useBase >= 0; useBase--) {
        // The second turn tries dataFolder alone. Without a base folder it would repeat the same
        // paths, and the top bit of flags rules it out.
        if (!useBase && (!cal->baseFolder[0] || (flags & 0x80000000u))) break;
        std::string prefix;
        if (useBase && cal->baseFolder[0]) prefix = std::string(cal->baseFolder) + "\\";
        if (cal->dataFolder[0]) prefix += std::string(cal->dataFolder) + "\\";
        std::string candidates[3];
        int count = 0;
        if (dot) candidates[count++] = prefix + name;
        candidates[count++] = prefix + std::string(name, stem) + ".FBX";
        candidates[count++] = prefix + std::string(name, stem) + ".CPD";
        // For AS_PlanS with no base folder and dataFolder Dat, Dat\AS_PlanS.FBX is tried before
        // Dat\AS_PlanS.CPD, with alternate 0 and then both again with 1.
        for (int alternate = 0; alternate < 2; alternate++) {
            for (int k = 0; k < count; k++) {
                const std::string& path = candidates[k];
                if (path.size() >= FILE_PATH_A || !FILEexistsA(path.c_str(), 1, alternate)) continue;
                uint32_t size = 0;
                void* data = FILEreadAllocCapped("calendar plan", FILE_CAP_TEXT, path.c_str(), 1, alternate, 0, &size);
                // The first file found decides: when it cannot be read, no other candidate is
                // tried.
                if (!data) return 0;
                CALparsePlan(cal, static_cast<const char*>(data), size);
                FILEfree(data);
                return 1;
            }
        }
    }
    return 0;
}

int CALruleMatches(const PlanRuleRec& rule, const CalDayRec& day, const CalDayRec* prev, const CalDayRec* next)
{
    const CalTime& r = rule.date;
    const CalTime& d = day.date;
    const uint32_t code = rule.code & 0xFF;
    // Flags this day has received from rules earlier in the list, so for codes 0x50 and 0x53 the
    // order of the rules matters.
    const uint32_t held = day.dayFlags & (FLAG_21 | FLAG_22 | FLAG_23);
    switch (code) {
    case 0x00: return r.year == d.year && r.month == d.month && r.day == d.day;
    case 0x10: return r.month == d.month && r.day == d.day;
    case 0x12: return r.month == d.month && r.weekday == d.weekday && weekInMonthEqual(d.day, r.day);
    case 0x20: return r.day == d.day;
    // Compares the distance from the month's end: a rule dated 30 January is one day before the
    // last and matches 27 February in a common year.
    case 0x21: return CALdaysInMonth(r) - r.day == CALdaysInMonth(d) - d.day;
    case 0x22: return r.weekday == d.weekday && weekInMonthEqual(d.day, r.day);
    case 0x30: return r.weekday == d.weekday;
    case 0x40: return 1;
    case 0x50:
        // Matches the day after one that carries both bits 22 and 23, provided this day has none
        // of the three flags yet.
        return prev && (prev->dayFlags & (FLAG_22 | FLAG_23)) == (FLAG_22 | FLAG_23) && !held;
    case 0x51:
        return d.month == 3 && d.day >= 18 && d.day <= 24 && CALisSolarTermDay(CALtoJulianDay(d), 0);
    case 0x52:
        return d.month == 9 && d.day >= 20 && d.day <= 26 && CALisSolarTermDay(CALtoJulianDay(d), 180);
    case 0x53: {
        // A neighbour counts when it has bit 23 without 21 or 22; the day between two of these
        // matches if it holds none of the three itself.
        auto between = [](const CalDayRec* x) {
            return x && (x->dayFlags & FLAG_23) && !(x->dayFlags & (FLAG_21 | FLAG_22));
        };
        return between(prev) && between(next) && !held;
    }
    default: break;
    }
    int64_t apart = CALdayNumber(r) - CALdayNumber(d);
    if (apart < 0) apart = -apart;
    // Code 0x31 repeats every 2 weeks and 0x3f every 16, counted both ways from the rule's date;
    // 0x41 to 0x4f below do the same with 2 to 16 days.
    if (code >= 0x31 && code <= 0x3f) return r.weekday == d.weekday && apart % (7 * int64_t(code - 0x2f)) == 0;
    if (code >= 0x41 && code <= 0x4f) return apart % int64_t(code - 0x3f) == 0;
    return 0;
}

void CALevaluateDay(const CalendarRec* cal, CalDayRec* day, const CalDayRec* prev, const CalDayRec* next)
{
    day->dayFlags = 0;
    for (int32_t i = 0; i < cal->ruleCount; i++)
        if (CALruleMatches(cal->rules[i], *day, prev, next)) day->dayFlags |= cal->rules[i].code & FLAG_MASK;
}

namespace {

// Days first - 1 to first + count, each evaluated with the day before it
// and the one after, not evaluated yet.
void evaluateContext(const CalendarRec* cal, CalDayRec* ctx, int count, const CalTime& first)
{
    // The dates are all set before any day is evaluated, because each evaluation is also handed
    // the following day.
    for (int k = 0; k < count; k++) {
        ctx[k] = {};
        ctx[k].date = first;
        CALaddDays(&ctx[k].date, k - 1);
    }
    // The following day has no flags yet in this pass, so code 0x53 cannot match here. CALevaluate
    // runs its own days once more against these results, where both neighbours carry flags.
    for (int k = 0; k < count; k++) CALevaluateDay(cal, &ctx[k], k ? &ctx[k - 1] : nullptr, k + 1 < count ? &ctx[k + 1] : nullptr);
}

int32_t sixDayOf(const CalTime& date, LunarDateRec* keep)
{
    LunarDateRec l{};
    CALlunarDate(CALtoJulianDay(date), &l);
    if (keep) *keep = l;
    return l.sixDay;
}

}  // namespace

int CALevaluate(CalendarRec* cal, int32_t offset)
{
    if (!cal->dayBlock || cal->dayCount < 1) return 0;
    // Copied out before the loop overwrites dayBlock[0]. The whole block is rebuilt as consecutive
    // days from this date, so the other entries' old dates do not matter.
    CalTime d = cal->dayBlock[0].date;
    CALaddDays(&d, offset);
    // One extra day at each end gives the first and last block days their neighbours: block day i
    // is ctx[i + 1], between ctx[i] and ctx[i + 2].
    const int count = cal->dayCount + 2;
    auto* ctx = new (std::nothrow) CalDayRec[size_t(count)];
    if (!ctx) return 0;
    evaluateContext(cal, ctx, count, d);
    for (int i = 0; i < cal->dayCount; i++) {
        CalDayRec& day = cal->dayBlock[i];
        day.date = d;
        CALaddDays(&day.date, i);
        CALevaluateDay(cal, &day, &ctx[i], &ctx[i + 2]);
        // Each day's lunar date is found anew, so none is carried past the
        // end of the months it was built from.
        day.sixDayIndex = sixDayOf(day.date, nullptr);
    }
    delete[] ctx;

    CalDayRec around[3];
    evaluateContext(cal, around, 3, cal->dateA.date);
    CALevaluateDay(cal, &cal->dateA, &around[0], &around[2]);
    cal->dateA.sixDayIndex = sixDayOf(cal->dateA.date, &cal->lunar);
    return 1;
}

int CALcreate(CalendarRec* cal, const CalTime* dateB, const CalTime* dateA)
{
    // Allocated before anything is released, so a failure leaves the calendar as it was. cal must
    // be zeroed or hold an earlier calendar, as its old block and rules are freed next.
    auto* block = new (std::nothrow) CalDayRec[1]();
    if (!block) return 0;
    delete[] cal->dayBlock;
    cal->dayBlock = block;
    cal->dayCount = 1;
    CALfreeRules(cal);
    // The result is not checked: without a plan file the calendar still works, with no rules and
    // so no flags.
    CALloadPlanFile(cal, "AS_PlanS", 0);

    cal->dateA = {};
    cal->dateA.date = dateA ? *dateA : localNow();
    CALnormalize(&cal->dateA.date);
    // CALevaluate sets these again, but it returns before doing so when its memory fails.
    cal->dateA.sixDayIndex = sixDayOf(cal->dateA.date, &cal->lunar);

    // Without dateB the block starts 15 days before the Sunday on or before dateA: from Tuesday
    // 2005-03-15 back to Sunday 13 March, then to Saturday 26 February. CALnormalize has put the
    // weekday in 0 to 6, so the search for 0 ends.
    CalTime b = cal->dateA.date;
    if (dateB) {
        b = *dateB;
        CALnormalize(&b);
    } else {
        while (b.weekday != 0) CALaddDays(&b, -1);
        CALaddDays(&b, -15);
    }
    block[0].date = b;
    CALevaluate(cal, 0);
    cal->valid = 1;
    return 1;
}

void CALfree(CalendarRec* cal)
{
    delete[] cal->dayBlock;
    cal->dayBlock = nullptr;
    cal->dayCount = 0;
    CALfreeRules(cal);
    cal->valid = 0;
}

// ---- the scheduler's side ----------------------------------------------

int CALevtCreate()
{
    Calendar.baseFolder[0] = 0;
    std::snprintf(Calendar.dataFolder, sizeof Calendar.dataFolder, "%s", "Dat");
    // The third value is the weekday; the 0 is replaced when CALcreate normalizes the dates.
    const CalTime a = {2005, 3, 0, 15, 0, 0, 0, 0};
    const CalTime b = {2005, 3, 0, 31, 0, 0, 0, 0};
    return CALcreate(&Calendar, &b, &a);
}

void CALevtFree() { CALfree(&Calendar); }

void CALevtFields(int sub, int32_t reg, uint32_t mask, int32_t daysB, int32_t daysA, int32_t minutesA)
{
    CalendarRec& cal = Calendar;
    if (!cal.valid || !cal.dayBlock || cal.dayCount < 1) return;
    // The top bit of the mask picks the date that registers are read into and written from; sub
    // 0x40 moves both dates whatever it says.
    CalDayRec& day = (mask & F_DATE_B) ? cal.dayBlock[0] : cal.dateA;
    switch (sub) {
    case 0x42:
        if (reg >= 0) writeFields(day, reg, mask);
        return;
    case 0x41:
        if (reg < 0) return;
        readFields(day, reg, mask);
        // The date read in is evaluated and written out with its own weekday,
        // which the weekday rules also test.
        day.date.weekday = uint16_t(floorMod(CALdayNumber(day.date), 7));
        CALevaluate(&cal, 0);
        writeFields(day, reg, mask);
        return;
    case 0x40: {
        if (reg >= 0) readFields(day, reg, mask);
        // Registers may have left a month such as 13. CALaddDays resolves it through the day
        // number, then CALnormalize carries the time and derives the weekday afresh.
        CALaddDays(&cal.dayBlock[0].date, daysB);
        CALnormalize(&cal.dayBlock[0].date);
        // Days and minutes are added in wide fields and carried in one go: 1500 minutes become one
        // day and one hour.
        WideTime a = widen(cal.dateA.date);
        a.day += daysA;
        a.minute += minutesA;
        normalizeWide(a, &cal.dateA.date);
        CALevaluate(&cal, 0);
        if (reg >= 0) writeFields(day, reg, mask);
        return;
    }
    default: return;
    }
}

void CALreset()
{
    // The memory has to go first, as the assignment below wipes the pointers to it.
    CALfree(&Calendar);
    Calendar = {};
}
