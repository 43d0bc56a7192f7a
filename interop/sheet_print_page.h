// What the layout of a sheet's pages and their drawing share (private to the sheet print).
#pragma once

#include "interop/sheet_print.h"

namespace sheet_print_page {

constexpr double FONT_PX = 12;
constexpr double FOOTER_POINTS = 18;
constexpr double PAD_PX = 3;
constexpr const char *FONT_FAMILY = "DejaVu Sans";

inline bool has_titles(const PrintPlan &plan) {
    const PrintSetup &s = plan.setup;
    return s.title_r1 >= 1 && s.title_r2 >= s.title_r1;
}

// Whether the band of rows starting at first repeats the title rows above it.
inline bool repeats_titles(const PrintPlan &plan, int first) {
    return has_titles(plan) && first > plan.setup.title_r2;
}

} // namespace sheet_print_page
