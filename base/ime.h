// Input-method layer: the enabled, open and typing states and the modes the
// text-entry commands ask for, the composition capture, and the text
// routines of the active encoding (Shift-JIS bytes, or UTF-16 in Unicode
// mode). Positions and lengths of the text routines are bytes in both.
#pragma once
#include <cstddef>
#include <cstdint>
#include "plat/window.h"

enum : int {
    IME_BUFFER = 4096,  // bytes of a class buffer, the result and each part
    IME_CLASSES = 7,
    IME_PARTS = 6,
    IME_TEXT_A = 1024,  // bytes of a Shift-JIS routine result, terminator included
    IME_TEXT_W = 2048,  // units of a UTF-16 one
};

// Attributes of composition characters.
enum : uint8_t {
    ATTR_INPUT = 0, ATTR_TARGET_CONVERTED = 1, ATTR_CONVERTED = 2, ATTR_TARGET_NOTCONVERTED = 3,
    ATTR_INPUT_ERROR = 4, ATTR_FIXEDCONVERTED = 5,
};
// Codes of WM_IME_NOTIFY that change what is shown.
enum : uint32_t {
    IMN_CLOSESTATUSWINDOW = 0x1, IMN_OPENSTATUSWINDOW = 0x2, IMN_CHANGECANDIDATE = 0x3,
    IMN_CLOSECANDIDATE = 0x4, IMN_OPENCANDIDATE = 0x5, IMN_GUIDELINE = 0xD,
};

// A buffer of either encoding; one form is in use, by the Unicode flag.
union ImeText {
    char a[IME_BUFFER];
    char16_t w[IME_BUFFER / 2];
};

struct ImeStateRec {
    WinHandle window;  // null before IMEattach
    int32_t context;  // 1 while attached
    int32_t unicode;  // copy of the start-up flag
    int32_t enabledMirror, openMirror;
    int32_t typing;  // 1 while a field is typed into
    int32_t redraw;  // the fields or the composition must be drawn again
    int32_t inputChanged;  // cleared by the text-entry editor
    // The fields must be drawn again: set with redraw, cleared only by the
    // editor, so repainting the window cannot take a change from it.
    int32_t dirty;
    // Requests: 1 on, 0 off, other values none (-1 before the system start).
    // The values given here are the program's start and the reset's alike.
    int32_t enableReq = -1, openReq = -1, typingReq = -1;
    uint32_t conversionReq, sentenceReq;  // bits, 0 = none
    int32_t limit = 200;  // composition bytes kept
    int32_t applyGuard, compGuard;
    // What the platform has no counterpart for is the layer's own state.
    int32_t enabled = 1;
    int32_t conversion, sentence;
    int32_t caretRect[4];  // where the candidate list was last placed
    // The capture: classes (bytes in Shift-JIS, units in Unicode mode),
    // class mask (bit 7 a result), the pending result in bytes, the caret
    // as a byte offset into the composition string.
    ImeText cls[IME_CLASSES];
    int32_t clsLen[IME_CLASSES];
    uint32_t mask;
    ImeText result;
    int32_t resultLen;
    int32_t caret;
    // The last composition: string, attributes, clauses, reading, its
    // attributes, its clauses (the reading parts stay empty here).
    ImeText part[IME_PARTS];
    int32_t partLen[IME_PARTS];
};
extern ImeStateRec ImeState;

// Shift-JIS byte classes: 0 control, 1 lead byte, 2 '%' '\', 3 punctuation,
// 4 space '_', 5 half-width katakana, 6 letters, 7 digits.
extern const uint8_t CharClassTable[256];

int IMEattach(WinHandle window);
int IMEdetach();
int IMEapplyRequests();
// All requests 0 (the system start).
void IMEclearRequests();
void IMEsetCompositionLimit(int bytes);
// The input-changed flag (the editor clears it).
int IMEinputChanged();
// The window procedure's handler of the input-method messages: 1 when the
// message is consumed, 0 when it goes on to the default procedure.
int IMEhandleMessage(WinHandle* window, uint32_t* message, uintptr_t* wParam, intptr_t* lParam, intptr_t* result);
int IMEenable(int on);
int IMEgetEnabled();
int IMEsetOpen(int on);
// Nonzero while the input method is open (the platform's text input runs).
int IMEgetOpen();
int IMEsetTyping(int on);
int IMEisTyping();
int IMEsetConversion(int32_t conversion, int32_t sentence);
void IMEgetConversion(int32_t* conversion, int32_t* sentence);
// Bytes of the stored part (GCS_COMPSTR, GCS_COMPATTR or GCS_RESULTSTR)
// copied into buf with a terminator; -1 without a context.
int IMEgetComposition(uint32_t index, void* buf, int size);
int IMEonComposition(WinHandle* window, uint32_t* message, uintptr_t* wParam, intptr_t* lParam, intptr_t* result);
int IMEonNotify(WinHandle* window, uint32_t* message, uintptr_t* wParam, intptr_t* lParam, intptr_t* result);
// Places the platform's candidate list at a rectangle of the picture.
void IMEsetCaretRect(int x, int y, int w, int h);
// The class of a composition character and the machine's next state.
int IMEclassStep(int* state, int attribute, int previousClass);
// Returns the layer to its start-up state.
void IMEreset();

// Text routines. A text is a zero-terminated string of the active encoding.
int IMEcharNext(int* bytes, int* columns, const void* text, int pos);
int IMEcharPrev(int* bytes, int* columns, const void* text, int pos);
void IMEmeasureText(int* column, int* line, int* atEnd, int wrapLimit, int width, const void* text, int stop);
void IMElocateText(int* pos, int* atEnd, int wrapLimit, int width, const void* text, int column, int line);
// Copy into dst (cap bytes with the terminator, cut on a character
// boundary, never between '\' and what it escapes); the length in bytes.
size_t IMEstripControls(void* dst, size_t cap, const void* src);
size_t IMEescapeText(void* dst, size_t cap, const void* src);
// Copies Shift-JIS src into out (at most cap - 1 bytes and a terminator,
// never splitting a character or an escape) with '\' before every '#' and
// '\'; a trail byte is never escaped. Returns the bytes written.
size_t IMEescapeTextA(char* out, size_t cap, const char* src);
