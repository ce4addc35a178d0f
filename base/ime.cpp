/*
 * Tracks the input method for one attached window and captures the text it composes or commits, in
 * UTF-16 or Shift-JIS as ImeState.unicode says. IMEhandleMessage is the entry for window messages:
 * it applies the pending requests, then sends composition messages to IMEonComposition, which
 * converts the platform's UTF-8, sorts it into classes and raises flags. IMEgetComposition hands
 * the captured text out. State is shared through ImeState, so IMEattach must come before calls
 * that need a window or context. The text helpers walk, measure, strip and escape strings by whole
 * characters, with positions counted in bytes.
 */
#include "base/ime.h"
#include <cstring>
#include "base/app.h"
#include "plat/codepage.h"

// partLen and resultLen count bytes, while clsLen counts units of the active encoding (two bytes
// each in Unicode mode). Mixing them up would put appended text at the wrong place.
constinit ImeStateRec ImeState{};

// clang-format off
const uint8_t CharClassTable[256] = {
    0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0, 0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,0,
    4,3,3,3,3,2,3,3,3,3,3,3,3,3,3,3, 7,7,7,7,7,7,7,7,7,7,3,3,3,3,3,3,
    3,6,6,6,6,6,6,6,6,6,6,6,6,6,6,6, 6,6,6,6,6,6,6,6,6,6,6,3,2,3,3,4,
    3,6,6,6,6,6,6,6,6,6,6,6,6,6,6,6, 6,6,6,6,6,6,6,6,6,6,6,3,3,3,3,0,
    0,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1, 1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,
    0,5,5,5,5,5,5,5,5,5,5,5,5,5,5,5, 5,5,5,5,5,5,5,5,5,5,5,5,5,5,5,5,
    5,5,5,5,5,5,5,5,5,5,5,5,5,5,5,5, 5,5,5,5,5,5,5,5,5,5,5,5,5,5,5,5,
    1,1,1,1,1,1,1,1,1,1,1,1,1,1,1,1, 1,1,1,1,1,1,1,1,1,1,1,1,1,0,0,0,
};
// clang-format on

namespace {

// Class and next state (-1: stays) by state and attribute.
struct ClassCell {
    int8_t cls, next;
};
// Rows are states 0 to 5, columns attributes 0 to 5. Attributes 2, 1, 2 from state 0 give class 0
// (state 1), class 2 (state 3), class 4 (state 5): converted text before the target, the target
// itself, and converted text after it land in separate classes.
const ClassCell kClassMachine[6][6] = {
    {{3, 4}, {2, 3}, {0, 1}, {1, 2}, {5, -1}, {6, -1}},
    {{3, 4}, {2, 3}, {0, -1}, {1, 2}, {5, -1}, {6, -1}},
    {{3, 4}, {5, -1}, {4, 5}, {1, -1}, {5, -1}, {6, -1}},
    {{3, 4}, {2, -1}, {4, 5}, {5, -1}, {5, -1}, {6, -1}},
    {{3, -1}, {5, -1}, {5, -1}, {5, -1}, {5, -1}, {6, -1}},
    {{5, -1}, {5, -1}, {4, -1}, {5, -1}, {5, -1}, {6, -1}},
};

// Conversion and sentence request bits in the order they are applied; the
// last set bit decides.
const uint32_t kConvBits[][2] = {{0x4000, 25}, {0x2000, 27}, {0x400, 9}, {0x200, 11},
                                 {0x100, 8},    {0x20, 19},   {0x2, 3},   {0x1, 0}};
const uint32_t kSentBits[][2] = {{16, 8}, {8, 1}, {4, 16}, {2, 4}, {1, 0}};

bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// One column for U+0001 to U+00FF and for half-width katakana (U+FF61 to U+FF9F), two for
// everything else.
int wideColumns(char16_t u) { return (u >= 0x0001 && u <= 0x00FF) || (u >= 0xFF61 && u <= 0xFF9F) ? 1 : 2; }

// One character of the active encoding at byte pos: its bytes (0 at the
// terminator) and columns.
void charAt(const void* text, int pos, int* bytes, int* columns)
{
    *bytes = *columns = 0;
    // Null text and a negative position read as the terminator, so loops that stop on zero bytes
    // end at once.
    if (!text || pos < 0) return;
    if (ImeState.unicode) {
        const char16_t* w = static_cast<const char16_t*>(text);
        const char16_t u = w[pos / 2];
        if (!u) return;
        // Looking one unit ahead stays inside the string: a high surrogate is not the terminator,
        // so at least the terminator follows. A surrogate without its partner falls through and
        // counts as one 2-byte character.
        if (isHigh(u) && isLow(w[pos / 2 + 1])) {
            *bytes = 4;
            *columns = 2;
            return;
        }
        *bytes = 2;
        *columns = wideColumns(u);
        return;
    }
    const unsigned char* a = static_cast<const unsigned char*>(text);
    const unsigned char c = a[pos];
    if (!c) return;
    // A lead byte right before the terminator is a character of its own.
    *bytes = *columns = CPisLeadByte(c) && a[pos + 1] ? 2 : 1;
}

// len is in bytes in both modes, so it is halved to index UTF-16 units.
void terminate(void* dst, size_t cap, size_t len)
{
    if (ImeState.unicode) {
        if (cap >= 2) static_cast<char16_t*>(dst)[len / 2] = 0;
    } else if (cap >= 1) {
        static_cast<char*>(dst)[len] = 0;
    }
}

// Whole units of capacity: an even byte count in Unicode mode.
size_t usable(size_t cap) { return ImeState.unicode ? cap & ~size_t(1) : cap; }

// The terminator's size in the active encoding.
size_t termSize() { return ImeState.unicode ? 2 : 1; }

// Room for the terminator is always held back. With 8 bytes in Unicode mode a third unit still
// fits (4 + 2 + 2), a fourth does not (6 + 2 + 2).
bool fits(size_t len, size_t n, size_t cap) { return len + n + termSize() <= cap; }

// Copies text of the active encoding character by character: piece(p, b,
// out) writes what character p (b bytes) becomes (at most 8 bytes) and
// returns its size, 0 to drop it. Stops at the first piece that does not fit.
template <class Piece>
size_t copyChars(void* dst, size_t cap, const void* src, Piece piece)
{
    cap = usable(cap);
    if (!dst || cap < termSize()) return 0;
    char* out = static_cast<char*>(dst);
    size_t len = 0;
    for (int p = 0; src;) {
        int b, c;
        charAt(src, p, &b, &c);
        if (!b) break;
        char made[8];
        const size_t n = piece(p, b, made);
        if (n) {
            // Stopping here, rather than skipping the piece, keeps the output a prefix of the full
            // result: a shorter character further on cannot slip in after a gap.
            if (!fits(len, n, cap)) break;
            std::memcpy(out + len, made, n);
            len += n;
        }
        p += b;
    }
    terminate(dst, cap, len);
    return len;
}

// Escapes text of the active encoding.
size_t escapeActive(void* dst, size_t cap, const void* src)
{
    const char* in = static_cast<const char*>(src);
    return copyChars(dst, cap, src, [&](int p, int b, char* piece) {
        size_t n = 0;
        // Only single-unit characters are tested. In Shift-JIS a trail byte can have the value of
        // '\\', and escaping it would tear the character apart.
        const bool esc = ImeState.unicode ? b == 2 && (static_cast<const char16_t*>(src)[p / 2] == u'#' ||
                                                         static_cast<const char16_t*>(src)[p / 2] == u'\\')
                                          : b == 1 && (in[p] == '#' || in[p] == '\\');
        if (esc) {
            if (ImeState.unicode) {
                const char16_t bs = u'\\';
                std::memcpy(piece, &bs, 2);
            } else {
                piece[0] = '\\';
            }
            // The prefix is one unit, which is the same size as the terminator. "a#b" becomes
            // "a\#b", and since prefix and character form one piece, a cut never leaves a lone
            // escape.
            n = termSize();
        }
        std::memcpy(piece + n, in + p, size_t(b));
        return n + size_t(b);
    });
}

// The UTF-8 composition of a record in the active encoding, each kept
// character with its attribute; characters without a form are dropped. The
// caret (a character index) becomes a byte offset.
struct Converted {
    ImeText text;
    // One attribute per byte of text, so the attribute of a character is found at its own byte
    // offset.
    uint8_t attr[IME_BUFFER];
    size_t len;  // bytes
    int32_t caret;
};

// Converts one character at a time so that each can be dropped or tagged by itself. index counts
// dropped characters too, because cursor and selection refer to the UTF-8 source.
void convertComposition(const char* utf8, int32_t cursor, int32_t selection, Converted* out)
{
    out->len = 0;
    out->caret = -1;
    int32_t index = 0;
    for (size_t i = 0; utf8 && utf8[i]; index++) {
        const size_t n = CPutf8CharLen(utf8 + i);
        char piece[8] = {};
        std::memcpy(piece, utf8 + i, n);
        i += n;
        // Taken before the character is stored, so the caret falls in front of it even when it is
        // then dropped.
        if (index == cursor) out->caret = int32_t(out->len);
        uint8_t attr = ATTR_INPUT;
        // Without a selection everything is plain input. With cursor 2 and selection 3, characters
        // 2 to 4 are the target and the others are converted text.
        if (selection > 0) attr = index >= cursor && index < cursor + selection ? ATTR_TARGET_CONVERTED : ATTR_CONVERTED;
        char bytes[8];
        size_t got;
        if (ImeState.unicode) {
            char16_t w[4];
            got = CPutf8ToWide(piece, w, 4) * 2;
            std::memcpy(bytes, w, got);
        } else {
            got = CPutf8ToAnsi(piece, bytes, sizeof bytes);
        }
        // Two bytes are reserved in both encodings, which the closing two-byte terminator and the
        // copy of len + 2 bytes in IMEonComposition rely on.
        if (!got || out->len + got + 2 > IME_BUFFER) continue;
        std::memcpy(out->text.a + out->len, bytes, got);
        std::memset(out->attr + out->len, attr, got);
        out->len += got;
    }
    // A cursor at or past the end was never met in the loop; the caret then goes behind the last
    // kept character.
    if (out->caret < 0) out->caret = int32_t(out->len);
    std::memset(out->text.a + out->len, 0, 2);
}

// Empties classes and parts by their terminators and lengths only. ImeState.result is not touched,
// so commits keep collecting across composition messages.
void clearCapture()
{
    for (int c = 0; c < IME_CLASSES; c++) {
        std::memset(ImeState.cls[c].a, 0, 2);
        ImeState.clsLen[c] = 0;
    }
    for (int k = 0; k < IME_PARTS; k++) {
        std::memset(ImeState.part[k].a, 0, 2);
        ImeState.partLen[k] = 0;
    }
    // A commit the editor has not taken yet stays (bit 7).
    ImeState.mask &= 0x80;
}

}  // namespace

// Returns the class of one character and advances *state, so characters must be fed in text order
// starting from state 0. An attribute or state out of range leaves the state alone and repeats the
// previous class, or gives 5 when there is none (-1).
int IMEclassStep(int* state, int attribute, int previousClass)
{
    if (attribute < 0 || attribute > 5 || *state < 0 || *state > 5) return previousClass < 0 ? 5 : previousClass;
    const ClassCell c = kClassMachine[*state][attribute];
    if (c.next >= 0) *state = c.next;
    return c.cls;
}

void IMEreset()
{
    // Must come before the assignment, which wipes the context flag that tells whether text input
    // needs stopping.
    if (ImeState.context) PLATtextInputStop();
    ImeState = ImeStateRec{};
}

int IMEattach(WinHandle window)
{
    // Stops text input for the earlier window while its context is still recorded.
    IMEdetach();
    ImeState.window = window;
    ImeState.context = window ? 1 : 0;
    // The encoding is fixed here: a later change of sysUnicode has no effect on this module until
    // the next attach.
    ImeState.unicode = sysUnicode ? 1 : 0;
    // The platform starts its text input on its own; the input method is
    // closed until a field asks for it.
    PLATtextInputAttach();
    ImeState.enabled = 1;
    ImeState.enabledMirror = 1;
    ImeState.openMirror = 0;
    // Forgetting the old rectangle lets the first non-zero one reach the platform, since
    // IMEsetCaretRect skips equal values.
    std::memset(ImeState.caretRect, 0, sizeof ImeState.caretRect);
    return 1;
}

int IMEdetach()
{
    if (ImeState.context) PLATtextInputStop();
    ImeState.window = nullptr;
    ImeState.context = 0;
    return 1;
}

// Zero is itself a request for the first three: the next IMEapplyRequests disables, closes and
// ends typing where these are on. For the two mode masks zero means no change.
void IMEclearRequests()
{
    ImeState.enableReq = ImeState.openReq = ImeState.typingReq = 0;
    ImeState.conversionReq = ImeState.sentenceReq = 0;
}

// A limit of zero or less lets no composition text through; IMEonComposition then cuts it to
// nothing.
void IMEsetCompositionLimit(int bytes) { ImeState.limit = bytes; }

int IMEinputChanged() { return ImeState.inputChanged; }

// Returns the former state, and also 0 when there is no window or a standing request says the
// opposite. Enabling does not open the input method; that takes IMEsetOpen.
int IMEenable(int on)
{
    if (!ImeState.window) return 0;
    if ((on && ImeState.enableReq == 0) || (!on && ImeState.enableReq == 1)) return 0;
    const int was = ImeState.enabled;
    ImeState.enabled = on ? 1 : 0;
    // Open runs only while enabled.
    if (!on) PLATtextInputStop();
    ImeState.enabledMirror = ImeState.enabled;
    return was;
}

int IMEgetEnabled()
{
    if (!ImeState.window) return 0;
    // Not a pure read: finding the input disabled also ends typing and marks it closed, since
    // neither can hold without it.
    if (!ImeState.enabled) {
        ImeState.openMirror = 0;
        ImeState.typing = 0;
    }
    return ImeState.enabled;
}

// Returns 0 when refused: no context, a standing request for the opposite, or opening while
// disabled. Closing is allowed in the disabled state.
int IMEsetOpen(int on)
{
    if (!ImeState.context) return 0;
    if ((on && ImeState.openReq == 0) || (!on && ImeState.openReq == 1)) return 0;
    int ok = 1;
    if (!on) {
        PLATtextInputStop();
    } else if (ImeState.enabled) {
        PLATtextInputStart();
    } else {
        ok = 0;
    }
    // Read back from the platform instead of assumed, as a start need not have taken effect.
    ImeState.openMirror = PLATtextInputActive();
    return ok;
}

int IMEgetOpen()
{
    if (!ImeState.context) return 0;
    const int open = ImeState.enabled && PLATtextInputActive() ? 1 : 0;
    // Typing cannot outlast an open input method, so this read clears it; callers that set typing
    // must mind the order.
    if (!open) ImeState.typing = 0;
    ImeState.openMirror = open;
    return open;
}

int IMEsetTyping(int on)
{
    if (!ImeState.window) return 0;
    if ((on && ImeState.typingReq == 0) || (!on && ImeState.typingReq == 1)) return 0;
    ImeState.typing = on ? 1 : 0;
    return 1;
}

int IMEisTyping() { return ImeState.window ? ImeState.typing : 0; }

// -1 leaves that mode as it is. The values are only stored in ImeState, not passed to the
// platform.
int IMEsetConversion(int32_t conversion, int32_t sentence)
{
    if (!ImeState.context) return 0;
    if (conversion != -1) ImeState.conversion = conversion;
    if (sentence != -1) ImeState.sentence = sentence;
    return 1;
}

// Without a context the outputs are not written, so callers must preset them.
void IMEgetConversion(int32_t* conversion, int32_t* sentence)
{
    if (!ImeState.context) return;
    if (conversion) *conversion = ImeState.conversion;
    if (sentence) *sentence = ImeState.sentence;
}

int IMEapplyRequests()
{
    if (!ImeState.window) return 1;
    // Enabling comes before opening, because IMEsetOpen refuses while disabled. A request value
    // other than 0 or 1 leaves the state alone.
    if (ImeState.enableReq == 1 && !IMEgetEnabled()) IMEenable(1);
    else if (ImeState.enableReq == 0 && IMEgetEnabled()) IMEenable(0);
    if (ImeState.openReq == 1 && !IMEgetOpen()) IMEsetOpen(1);
    else if (ImeState.openReq == 0 && IMEgetOpen()) IMEsetOpen(0);
    if (ImeState.typingReq == 1 && !IMEisTyping()) {
        // Asked before typing is set: reading a closed state clears it.
        const int wasOpen = IMEgetOpen();
        IMEsetTyping(1);
        if (!wasOpen) IMEsetOpen(1);
    } else if (ImeState.typingReq == 0 && IMEisTyping()) {
        IMEsetTyping(0);
    }
    int32_t conv = 0, sent = 0;
    IMEgetConversion(&conv, &sent);
    int32_t newConv = conv, newSent = sent;
    // Later table rows overwrite earlier ones: a request of 0x202 first picks 11 for 0x200, then 3
    // for 0x2, and 3 is used. With no bit set the current mode stays.
    for (const auto& b : kConvBits)
        if (ImeState.conversionReq & b[0]) newConv = int32_t(b[1]);
    for (const auto& b : kSentBits)
        if (ImeState.sentenceReq & b[0]) newSent = int32_t(b[1]);
    if (newConv != conv || newSent != sent) IMEsetConversion(newConv, newSent);
    // With typing off, redraw stays set and is served by the first call made once typing is on.
    if (ImeState.redraw && ImeState.typing) {
        PLATinvalidate(ImeState.window);
        ImeState.redraw = 0;
    }
    return 1;
}

// Returns the length in bytes without the terminator, or -1 without a context. A null or too small
// buffer makes it a size query, and an unknown index counts as empty text.
int IMEgetComposition(uint32_t index, void* buf, int size)
{
    if (!ImeState.context) return -1;
    const void* src = nullptr;
    int len = 0;
    if (index == GCS_COMPSTR) {
        src = ImeState.part[0].a;
        len = ImeState.partLen[0];
    } else if (index == GCS_COMPATTR) {
        src = ImeState.part[1].a;
        len = ImeState.partLen[1];
    } else if (index == GCS_RESULTSTR) {
        src = ImeState.result.a;
        len = ImeState.resultLen;
    }
    const int term = ImeState.unicode ? 2 : 1;
    if (!buf || size < term) return len;
    // Cut to whole units: with size 7 in Unicode mode, (7 - 2) & ~1 copies 4 bytes and leaves room
    // for the 2-byte terminator.
    if (len > size - term) len = (size - term) & (ImeState.unicode ? ~1 : ~0);
    if (len > 0) std::memcpy(buf, src, size_t(len));
    std::memset(static_cast<char*>(buf) + len, 0, size_t(term));
    return len;
}

// Rebuilds the captured composition from the message and appends any commit. Its result is 0 in
// every case; IMEhandleMessage decides from the typing state what to return.
int IMEonComposition(WinHandle*, uint32_t*, uintptr_t* wParam, intptr_t* lParam, intptr_t*)
{
    if (ImeState.compGuard) return 0;
    const uint32_t flags = uint32_t(*lParam);
    int32_t cursor = 0, selection = 0;
    const char* utf8 = PLATimeText(*wParam, &cursor, &selection);
    // Static storage still holds the previous message's text, so length, caret and terminator are
    // reset before use.
    static Converted comp;
    comp.len = 0;
    comp.caret = 0;
    std::memset(comp.text.a, 0, 2);
    const bool hasComp = (flags & (GCS_COMPSTR | GCS_COMPATTR)) != 0;
    if (hasComp) {
        convertComposition(utf8, cursor, selection, &comp);
        // The platform's composition cannot be cancelled and put back: the
        // copy is cut to whole characters within the limit.
        const size_t limit = ImeState.limit > 0 ? size_t(ImeState.limit) : 0;
        if (comp.len > limit) {
            size_t keep = 0;
            for (int p = 0;;) {
                int b, c;
                charAt(comp.text.a, p, &b, &c);
                // With a limit of 5 and 2-byte characters, 2 and 4 pass and 6 does not, so 4 bytes
                // are kept. A caret behind the cut is pulled back to it.
                if (!b || size_t(p + b) > limit) break;
                p += b;
                keep = size_t(p);
            }
            comp.len = keep;
            std::memset(comp.text.a + keep, 0, 2);
            if (size_t(comp.caret) > keep) comp.caret = int32_t(keep);
        }
    }
    clearCapture();
    if (hasComp) {
        // The two extra bytes carry the terminator along.
        std::memcpy(ImeState.part[0].a, comp.text.a, comp.len + 2);
        ImeState.partLen[0] = int32_t(comp.len);
        std::memcpy(ImeState.part[1].a, comp.attr, comp.len);
        ImeState.partLen[1] = int32_t(comp.len);
        // State and class run through the whole composition, as the class of a character depends
        // on those before it.
        int state = 0, cls = -1;
        for (int p = 0;;) {
            int b, c;
            charAt(comp.text.a, p, &b, &c);
            if (!b) break;
            cls = IMEclassStep(&state, comp.attr[p], cls);
            ImeText& buf = ImeState.cls[cls];
            // clsLen is in units; the copy needs bytes.
            const size_t len = size_t(ImeState.clsLen[cls]) * (ImeState.unicode ? 2 : 1);
            if (len + size_t(b) + 2 <= IME_BUFFER) {
                std::memcpy(buf.a + len, comp.text.a + p, size_t(b));
                std::memset(buf.a + len + size_t(b), 0, 2);
                ImeState.clsLen[cls] += ImeState.unicode ? b / 2 : b;
            }
            // Bits 0 to 6 say which classes occur in this composition, bit 7 that committed text
            // is waiting.
            ImeState.mask |= 1u << cls;
            p += b;
        }
    }
    if ((flags & GCS_RESULTSTR) && utf8) {
        // Commits wait until the editor takes them; SDL splits long ones.
        char* out = ImeState.result.a + ImeState.resultLen;
        const size_t room = size_t(IME_BUFFER - ImeState.resultLen);
        size_t got = 0;
        if (ImeState.unicode) {
            // The converter's capacity is in units, so the byte room is halved, and its result
            // doubled back to bytes.
            if (room >= 2) got = CPutf8ToWide(utf8, reinterpret_cast<char16_t*>(out), room / 2) * 2;
        } else {
            got = CPutf8ToAnsiEach(utf8, out, room);
        }
        ImeState.resultLen += int32_t(got);
        if (ImeState.resultLen > 0) ImeState.mask |= 0x80;
    }
    ImeState.caret = hasComp ? comp.caret : 0;
    // A message without flags carries no text but still counts as a change, so that a composition
    // which has vanished is redrawn away.
    if (ImeState.mask || flags == 0) {
        ImeState.redraw = 1;
        ImeState.dirty = 1;
        ImeState.inputChanged = 1;
    }
    return 0;
}

// The listed notifications mark the input changed and return 1 whether typing is on or not; the
// others return 1 only while it is off.
int IMEonNotify(WinHandle*, uint32_t*, uintptr_t* wParam, intptr_t*, intptr_t*)
{
    switch (uint32_t(*wParam)) {
    case IMN_CLOSESTATUSWINDOW:
    case IMN_OPENSTATUSWINDOW:
    case IMN_CHANGECANDIDATE:
    case IMN_CLOSECANDIDATE:
    case IMN_OPENCANDIDATE:
    case IMN_GUIDELINE:
        ImeState.redraw = 1;
        ImeState.dirty = 1;
        ImeState.inputChanged = 1;
        return 1;
    default:
        return ImeState.typing ? 0 : 1;
    }
}

int IMEhandleMessage(WinHandle* window, uint32_t* message, uintptr_t* wParam, intptr_t* lParam, intptr_t* result)
{
    if (!ImeState.window || !ImeState.context || !message) return 0;
    // Applying requests calls into the platform; the guard keeps a message handled during that
    // time from starting a second round.
    if (!ImeState.applyGuard) {
        ImeState.applyGuard = 1;
        IMEapplyRequests();
        ImeState.applyGuard = 0;
    }
    switch (*message) {
    case WM_IME_SETCONTEXT:
        // The platform cannot hide its candidate list; the bits are cleared
        // for whoever reads them on.
        if (!ImeState.typing && lParam) *lParam &= 0x3FFFFFF0;
        return 0;
    case WM_IME_COMPOSITION:
    case WM_IME_COMPOSITIONFULL:
        // Captured even while typing is off; only the return value depends on it.
        if (wParam && lParam) IMEonComposition(window, message, wParam, lParam, result);
        return ImeState.typing ? 0 : 1;
    case WM_IME_NOTIFY:
        return wParam ? IMEonNotify(window, message, wParam, lParam, result) : 0;
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_CONTROL:
    case WM_IME_SELECT:
    case WM_IME_CHAR:
    case WM_IME_KEYDOWN:
    case WM_IME_KEYUP:
        return ImeState.typing ? 0 : 1;
    default:
        return 0;
    }
}

void IMEsetCaretRect(int x, int y, int w, int h)
{
    if (!ImeState.context) return;
    int32_t* r = ImeState.caretRect;
    // Told to the platform only when it moves.
    if (r[0] == x && r[1] == y && r[2] == w && r[3] == h) return;
    r[0] = x;
    r[1] = y;
    r[2] = w;
    r[3] = h;
    PLATtextInputRect(ImeState.window, x, y, w, h);
}

// At the terminator it reports 0 bytes and returns pos unchanged, which is how a caller's loop
// sees the end.
int IMEcharNext(int* bytes, int* columns, const void* text, int pos)
{
    int b, c;
    charAt(text, pos, &b, &c);
    if (bytes) *bytes = b;
    if (columns) *columns = c;
    return pos + b;
}

// pos must lie on a character boundary. At position 0 or with null text it reports 0 bytes and
// returns pos as it is.
int IMEcharPrev(int* bytes, int* columns, const void* text, int pos)
{
    int b = 0, c = 0;
    if (text && pos > 0) {
        if (ImeState.unicode) {
            const char16_t* w = static_cast<const char16_t*>(text);
            const int u = pos / 2 - 1;
            if (u >= 0) {
                // The u >= 1 test keeps the look back inside the string when the first unit is an
                // unpaired low surrogate.
                if (u >= 1 && isLow(w[u]) && isHigh(w[u - 1])) {
                    b = 4;
                    c = 2;
                } else {
                    b = 2;
                    c = wideColumns(w[u]);
                }
            }
        } else {
            // Shift-JIS cannot be read backwards: walk from the start.
            for (int p = 0; p < pos;) {
                int nb, nc;
                charAt(text, p, &nb, &nc);
                if (!nb) break;
                b = nb;
                c = nc;
                p += nb;
            }
        }
    }
    if (bytes) *bytes = b;
    if (columns) *columns = c;
    return pos - b;
}

void IMEmeasureText(int* column, int* line, int* atEnd, int wrapLimit, int width, const void* text, int stop)
{
    int col = 0, ln = 0, p = 0, b = 0, c = 0;
    for (;;) {
        charAt(text, p, &b, &c);
        // Tested before the stop check, so a position whose character no longer fits is reported
        // at the start of the next line, where that character is drawn.
        if (p < wrapLimit && col + c > width) {
            col = 0;
            ln++;
        }
        if (p >= stop || !b) break;
        col += c;
        p += b;
    }
    // The terminator has no columns and cannot trigger the wrap above; a full last line therefore
    // moves the caret to the next line here.
    if (p < wrapLimit && col >= width) {
        col = 0;
        ln++;
    }
    if (column) *column = col;
    if (line) *line = ln;
    if (atEnd) *atEnd = p > 0 && !b ? 1 : 0;
}

void IMElocateText(int* pos, int* atEnd, int wrapLimit, int width, const void* text, int column, int line)
{
    int col = 0, ln = 0, p = 0, b = 0, c = 0;
    for (;;) {
        charAt(text, p, &b, &c);
        if (p < wrapLimit && col + c > width) {
            col = 0;
            ln++;
        }
        if (ln > line || (ln == line && col >= column) || !b) break;
        col += c;
        p += b;
    }
    if (pos) *pos = p;
    if (atEnd) *atEnd = p > 0 && !b ? 1 : 0;
}

size_t IMEstripControls(void* dst, size_t cap, const void* src)
{
    const char* in = static_cast<const char*>(src);
    return copyChars(dst, cap, src, [&](int p, int b, char* piece) -> size_t {
        bool keep;
        if (ImeState.unicode) {
            const char16_t u = static_cast<const char16_t*>(src)[p / 2];
            const int k = u < 0x100 ? CharClassTable[u] : -1;
            // Units from 0x100 up have no table entry and are kept. Below that, classes 0, 1 and 5
            // go, which covers 0x00 to 0x1F, 0x7F and 0x80 to 0xFF.
            keep = k != 0 && k != 1 && k != 5;
        } else {
            // In Shift-JIS the single bytes of class 5 are half-width katakana and stay;
            // double-byte characters are kept without a look at the table.
            keep = b == 2 || CharClassTable[static_cast<unsigned char>(in[p])] != 0;
        }
        if (!keep) return 0;
        std::memcpy(piece, in + p, size_t(b));
        return size_t(b);
    });
}

size_t IMEescapeText(void* dst, size_t cap, const void* src) { return escapeActive(dst, cap, src); }

// Takes and returns Shift-JIS text whatever the active encoding is; the result is the byte count
// without the terminator. A null src gives an empty string.
size_t IMEescapeTextA(char* out, size_t cap, const char* src)
{
    if (!out || !cap) return 0;
    if (ImeState.unicode && src) {
        // Through UTF-16, as the active encoding, and back; the cut keeps
        // each escape with its character.
        static char16_t wide[IME_TEXT_W];
        static char16_t escaped[IME_TEXT_W * 2];
        static char back[IME_TEXT_W * 4];
        // Zero units from a non-empty source mean that the conversion failed; an empty source goes
        // on and yields an empty result.
        if (!CPansiToWide(src, wide, IME_TEXT_W) && src[0]) {
            out[0] = 0;
            return 0;
        }
        escapeActive(escaped, sizeof escaped, wide);
        CPwideToAnsi(escaped, back, sizeof back);
        size_t n = 0;
        for (size_t i = 0; back[i];) {
            const unsigned char c = static_cast<unsigned char>(back[i]);
            size_t len = 1;
            // After escaping, a backslash is followed by the character it protects, so the two are
            // copied or dropped together. With cap 4, "a\#b" is cut to "a\#".
            if (c == '\\' && back[i + 1]) len = 2;  // an escape and its '#' or '\\'
            else if (CPisLeadByte(c) && back[i + 1]) len = 2;
            if (n + len > cap - 1) break;
            std::memcpy(out + n, back + i, len);
            n += len;
            i += len;
        }
        out[n] = 0;
        return n;
    }
    size_t n = 0;
    for (size_t i = 0; src && src[i];) {
        const unsigned char c = static_cast<unsigned char>(src[i]);
        char piece[2] = {src[i], 0};
        size_t len = 1;
        if (c == '#' || c == '\\') {
            piece[0] = '\\';
            piece[1] = src[i];
            len = 2;
        } else if (CPisLeadByte(c) && src[i + 1]) {
            // The trail byte is taken along unread, so one with the value of '\\' is not escaped.
            piece[1] = src[i + 1];
            len = 2;
        }
        if (n + len > cap - 1)
            break;
        std::memcpy(out + n, piece, len);
        n += len;
        // An escaped character fills two output bytes but uses up only one source byte.
        i += (c == '#' || c == '\\') ? 1 : len;
    }
    out[n] = 0;
    return n;
}
