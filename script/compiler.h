// Script compiler: source text (Shift-JIS) into a complete compiled image.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>
#include "script/handler.h"
#include "script/image.h"

struct CompileDiag {
    int32_t line;      // 1-based source line
    std::string text;  // the message as the debug print receives it
    // What an author needs beside it (the keyword and its counts, say), for
    // the compiler's own tool; "" when the message says it all.
    std::string detail = "";
};

struct ScriptCompileResult {
    std::vector<uint8_t> image;  // the GSX1 image (also when there were errors)
    std::vector<CompileDiag> diags;
    // Likely mistakes that are no errors: the image is the same with or
    // without them (an unterminated string, an EndIf or EndSwitch without
    // its opening, an If2 or Switch never closed, a message block opened
    // inside another or never closed, a label defined twice, a register
    // outside 0..4999, a label of this file that the source does not have,
    // a string for a number, an assignment as a condition, a source written
    // in UTF-8, a text escape that the block's '}' closes).
    std::vector<CompileDiag> warnings;
    // The source looked like UTF-8 (see the warning): the lines quoted are UTF-8.
    bool utf8Source = false;
    // The parts, as the image holds them.
    std::vector<char> pool;
    std::vector<LabelEntry> labels;
    std::vector<BlockEntry> blocks;
    std::vector<ScriptCell> code;
};

// Compiles size bytes of source; 1 when there were no errors. Every error
// also goes to the debug print.
int SCRcompileSource(const char* source, size_t size, ScriptCompileResult* out);

// Compile routines of the keyword table: each takes the keyword whose name
// starts at text and returns the text position after it.
const char* SCRemitKeyword(int keyword, const char* text);
const char* SCRemitIf2(int keyword, const char* text);
const char* SCRemitSwitch(int keyword, const char* text);
const char* SCRemitElse(int keyword, const char* text);
const char* SCRemitEndIf(int keyword, const char* text);
const char* SCRemitEndSwitch(int keyword, const char* text);
const char* SCRemitCase(int keyword, const char* text);
const char* SCRemitBlockExit(int keyword, const char* text);

// Length of the candidate keyword word at text (see the tokenizer).
size_t SCRkeywordLength(const char* text);
