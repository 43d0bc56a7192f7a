// Date and time text, the UTF-8 helpers and wildcard matching. A date that reads must
// split into parts that give the same day number back; every decoded UTF-8 character
// must encode to the same bytes; a pattern without wildcards matches only itself.
#include "fuzz/fuzz_common.h"
#include "kit/date_util.h"
#include "kit/text_util.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

void check_datetime(const char *text) {
    double value = -1;
    int result = text_to_datetime(text, &value);
    FUZZ_CHECK(result >= DATETIME_ERR_NO_NUMBER && result <= DATETIME_ERR_TRAILING);
    if (result != 0) {
        return;
    }
    FUZZ_CHECK(std::isfinite(value) && value >= 0);
    int day, month, year, hour, minute, second;
    if (date_from_day_number(value, &day, &month, &year, &hour, &minute, &second) != 0) {
        // Only a day beyond an int can fail to split.
        FUZZ_CHECK(value >= 2147483647.0);
        return;
    }
    double again = -1;
    FUZZ_CHECK(date_to_day_number(day, month, year, hour, minute, second, &again) == 0);
    // The split rounds to the nearest second.
    FUZZ_CHECK(std::fabs(again - value) <= 0.5 / 86400 + 1e-9 * std::fabs(value));
    FUZZ_CHECK(date_weekday(value) >= 0 && date_weekday(value) <= 6);
}

void check_utf8(const char *text, size_t length) {
    bool valid = true;
    size_t i = 0;
    while (i < length) {
        if (static_cast<unsigned char>(text[i]) < 0x80) {
            i++;
            continue;
        }
        int code = -1;
        int n = utf8_char_decode(text + i, &code);
        if (n < 0) {
            valid = false;
            break;
        }
        FUZZ_CHECK(n >= 2 && n <= 4);
        const size_t bytes = static_cast<size_t>(n);
        FUZZ_CHECK(i + bytes <= length);
        char buffer[5];
        FUZZ_CHECK(utf8_char_encode(buffer, code) == n);
        FUZZ_CHECK(std::memcmp(buffer, text + i, bytes) == 0 && buffer[bytes] == 0);
        FUZZ_CHECK(utf8_char_legal(text + i, n) == 1);
        i += bytes;
    }
    FUZZ_CHECK(utf8_text_valid(text, 0) == (valid ? 1 : 0));
    FUZZ_CHECK(utf8_text_valid(text, static_cast<int>(length)) == (valid ? 1 : 0));
}

bool has_wildcard(const std::string &pattern) {
    return pattern.find_first_of("?*\\") != std::string::npos;
}

void check_wildcard(const std::string &text, const std::string &pattern) {
    for (int flags : {0, static_cast<int>(TEXT_WILDCARD_CASE)}) {
        int result = text_wildcard_match(text.c_str(), pattern.c_str(), flags);
        FUZZ_CHECK(result >= -3 && result != -2);
        FUZZ_CHECK(result <= static_cast<int>(text.size()));
        if (!has_wildcard(pattern) && flags == TEXT_WILDCARD_CASE) {
            FUZZ_CHECK((result >= 0) == (text == pattern));
        }
        if (pattern == "*") {
            FUZZ_CHECK(result >= 0);
        }
    }
    const char *found = text_find_nocase(text.c_str(), pattern.c_str());
    if (found != nullptr) {
        FUZZ_CHECK(found >= text.c_str() && found <= text.c_str() + text.size());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string all(reinterpret_cast<const char *>(data), size);
    // Text up to the first zero byte; the pattern is what follows it.
    std::string text(all.c_str());
    std::string pattern =
        text.size() < all.size() ? std::string(all.c_str() + text.size() + 1) : "";

    check_datetime(text.c_str());
    check_utf8(text.c_str(), text.size());
    check_wildcard(text, pattern);
    return 0;
}
