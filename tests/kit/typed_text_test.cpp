// Typed text recognition on byte spans: only the given bytes count, whatever follows them.
#include "kit/typed_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace {

struct KindCase {
    std::string bytes; // the span is the first `length` bytes
    size_t length;
    int kind;
    double value;
};

TEST(TypedText, OnlyTheSpanCounts) {
    const std::string tiny = "0." + std::string(150, '0') + "1"; // past the stack copy
    const KindCase cases[] = {
        {"12abc", 2, TYPED_NUMBER, 12},
        {"12345.6789", 7, TYPED_NUMBER, 12345.6},
        {"1e3x", 3, TYPED_NUMBER, 1000},
        {"1/2/2004 junk", 8, TYPED_DATETIME, 731977},
        {"alpha", 5, TYPED_TEXT, 0},
        {"12", 0, TYPED_TEXT, 0},
        {std::string("12\0"
                     "9",
                     4),
         4, TYPED_NUMBER, 12}, // a zero byte ends the text
        {std::string("\0"
                     "12",
                     3),
         3, TYPED_TEXT, 0},
        {"nan", 3, TYPED_TEXT, 0},
        {"-Inf", 4, TYPED_TEXT, 0},
        {"1e999", 5, TYPED_TEXT, 0},
        {tiny + "junk", tiny.size(), TYPED_NUMBER, std::strtod(tiny.c_str(), nullptr)},
        {tiny + "junk", tiny.size() + 4, TYPED_TEXT, 0},
        {" 42 ", 4, TYPED_NUMBER, 42},
    };
    for (const KindCase &c : cases) {
        SCOPED_TRACE(c.bytes.substr(0, 40));
        // Exactly the span in a buffer of its own, so that a read past it is caught by ASan.
        char *span = static_cast<char *>(std::malloc(c.length > 0 ? c.length : 1));
        std::memcpy(span, c.bytes.data(), c.length);
        double value = -1;
        EXPECT_EQ(typed_text_kind(span, c.length, &value), c.kind);
        EXPECT_EQ(value, c.value);
        std::free(span);
    }
}

} // namespace
