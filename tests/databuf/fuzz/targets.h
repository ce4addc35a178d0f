// Fuzz target of the text-table reader: the input is a row format, a zero
// byte and the text (without a zero byte: the whole input is text, read by
// a fixed format and by the lookup-table format). Must neither crash nor
// touch memory outside what it was given and made.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include "draw/databuf.h"
#include "scene/fdbtext.h"

inline int FUZZfdbText(const uint8_t* data, size_t size)
{
    static FdbFormat format;
    const char* text = reinterpret_cast<const char*>(data);
    const void* zero = size ? std::memchr(data, 0, size) : nullptr;
    char fmt[512];
    size_t textSize = size;
    if (zero) {
        const size_t n = size_t(static_cast<const uint8_t*>(zero) - data);
        const size_t keep = n < sizeof fmt - 1 ? n : sizeof fmt - 1;
        std::memcpy(fmt, data, keep);
        fmt[keep] = 0;
        text += n + 1;
        textSize = size - n - 1;
    } else {
        std::strcpy(fmt, "%d%f%8s%d%5s");
    }
    for (int pass = 0; pass < 2; pass++) {
        if (pass == 0) {
            if (!FDBparseFormat(fmt, &format)) continue;
        } else {
            FDBlookupFormat(&format);
        }
        // The text gets no zero byte of its own: the reader must stop at its size.
        char* copy = static_cast<char*>(std::malloc(textSize ? textSize : 1));
        if (!copy) return 0;
        if (textSize) std::memcpy(copy, text, textSize);
        uint32_t* rows = nullptr;
        uint64_t count = 0;
        // A small cap, so that the cap's refusal is reached too.
        if (FDBparseRows(copy, textSize, &format, 1 << 16, &rows, &count)) {
            uint32_t sum = 0;
            for (uint64_t i = 0; i < count * format.rowWords; i++) sum += rows[i];
            if (count * format.rowWords * 4 > (1 << 16)) std::abort();
            (void)sum;
        }
        std::free(rows);
        std::free(copy);
    }
    return 0;
}
