// The benchmarks' sample sheet text: rows x cols cells as TSV, numbers ("12345.67") and
// short words alternating by column, the same bytes on every run.
#pragma once

#include <cstdio>
#include <string>

inline std::string tsv_grid_text(int rows, int cols) {
    static const char *const words[] = {"alpha", "beta", "gamma", "delta", "kilo", "x"};
    std::string t;
    t.reserve(static_cast<size_t>(rows) * static_cast<size_t>(cols) * 8);
    char number[32];
    for (int r = 0; r < rows; r++) {
        for (int c = 0; c < cols; c++) {
            if (c > 0) {
                t += '\t';
            }
            if (c % 2 == 0) {
                std::snprintf(number, sizeof number, "%d.%02d", (r * 37 + c * 11) % 100000,
                              (r + c) % 100);
                t += number;
            } else {
                t += words[(r + c) % 6];
            }
        }
        t += '\n';
    }
    return t;
}
