// The keyword table: the vocabulary of the script language and the opcode
// table of compiled code at once.
#pragma once
#include <cstdint>
#include "script/handler.h"

// Called by the compiler when it recognises a keyword's name at text (the
// name's first byte); returns the text position after what it took.
using CompileRoutine = const char* (*)(int keyword, const char* text);

struct KeywordRec {
    const char* name;
    CompileRoutine compile;
    KeywordHandler handler;
    uint32_t flags;
    int32_t syntaxId;
    uint32_t context;
    int32_t precedence;
    int32_t left;
    int32_t minArgs;
    int32_t maxArgs;
    int32_t values;
};

enum : uint32_t {
    KWF_SYNTAX = 0x1,
    KWF_OPSTACK = 0x100,
    KWF_NO_FOLD = 0x10000,
    KWF_NO_CELL = 0x20000,
    KWF_RIGHT_ASSOC = 0x1000000,
    KWF_NO_ARGLIST = 0x2000000,
};

// Tokenizer states, as the context masks name them.
enum : uint32_t {
    TS_STATEMENT = 0x1,
    TS_AFTER_OPERAND = 0x100,
    TS_OPERAND = 0x1000,
    TS_TEXT_LINE = 0x10000,
    TS_TEXT_RUN = 0x100000,
    TS_ESC_AFTER_OPERAND = 0x1000000,
    TS_ESC_OPERAND = 0x10000000,
};

// Syntax ids.
enum : int32_t {
    SYN_MSGOUT = 0, SYN_BLOCK_BEGIN = 1, SYN_BLOCK_END = 2, SYN_STATEMENT_END = 3,
    SYN_OPEN = 4, SYN_INDEX_OPEN = 5, SYN_CLOSE = 6, SYN_INDEX_CLOSE = 7, SYN_SEMI2 = 8, SYN_COMMA = 9,
    SYN_LOCAL = 10, SYN_GLOBAL = 11, SYN_IF2 = 12, SYN_ELSE = 13, SYN_ENDIF = 14, SYN_SWITCH = 15,
    SYN_CASE = 16, SYN_ENDSWITCH = 17, SYN_CONTINUE = 18, SYN_BREAK = 19, SYN_PAGESTART = 20,
    SYN_COUNT = 21,
};

// Precedence classes of the non-operators.
enum : int32_t { PREC_COMMA = -996, PREC_OPENER = -997, PREC_CLOSER = -998, PREC_END = -999 };

enum : int { KW_COUNT = 407 };

// Indexes the VM and the compiler refer to by number.
enum : uint16_t {
    KW_MSGOUT = 0, KW_BLOCK_BEGIN = 1, KW_BLOCK_END = 2, KW_STATEMENT_END = 3,
    KW_OPEN = 4, KW_CLOSE = 6, KW_COMMA = 9, KW_GLOBAL = 15, KW_ASSIGN = 34, KW_IF = 123,
    KW_END_OF_CODE = KW_COUNT,  // the loader's sentinel after the last cell; never in an image
};

// The table of KW_COUNT records and a closing null record; null until
// installed.
extern const KeywordRec* KeywordTable;
// Installs the table: the compiler reads it, and the script machine's
// handler and left-operand tables are filled from it.
void SCRinstallKeywords(const KeywordRec* table);

// The handlers the VM calls, indexed by keyword (and the end-of-code
// sentinel); filled from the table, so tests may put their own in place.
extern KeywordHandler SCRhandlerTable[KW_COUNT + 1];
// Left-operand counts by keyword, for the argument count of a cell.
extern int8_t SCRleftTable[KW_COUNT + 1];

// The signature every compiled image carries: (table hash << 16) + count.
// Every existing compiled image carries this value, so it is kept as it stands.
constexpr uint32_t SCR_IMAGE_SIGNATURE = 0x04C40197;

// Hash over the names and data columns of count records.
uint32_t SCRkeywordTableHash(const KeywordRec* records, int count);

// What a command reads each of its arguments as, for the compiler's
// warnings alone: kinds holds one letter per argument in order, and a
// letter followed by '*' stands for every argument from there on.
// Arguments past the letters are not checked.
struct KeywordArgsRec {
    const char* name;
    const char* kinds;
};
enum : char {
    ARG_NUMBER = 'n',         // a string here reads as no number
    ARG_CONDITION = 'c',      // a number tested for non-zero
    ARG_TEXT = 's',           // a string, or a number naming the register that holds one
    ARG_LABEL = 'l',          // as ARG_TEXT; a string names a label of the same file
    ARG_LABEL_OR_NONE = 'o',  // as ARG_LABEL, and "" stands for none
    ARG_ANY = '-',            // read in more than one way: not checked
};
// Gives the keywords of the installed table, by name, their argument
// kinds; a null name ends the list. Installing a keyword table drops them.
void SCRinstallKeywordArgs(const KeywordArgsRec* list);
// The kind of argument i (from 0) of keyword kw; ARG_ANY where none is given.
char SCRargKind(int kw, int32_t i);

// The empty handler of the keywords this system does not implement.
void SCRnop(ArgCursor* cursor);
