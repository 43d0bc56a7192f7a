// What the office writers make of a cell's preferences (a shared format, a style name, the
// kind of number format), remembered for the preferences seen last so that the cells of a
// run or of a formatted column do not work it out again. Keyed on the address of the
// preference record and on the kind of cell, which together decide a cell's style, except
// for General with a thousands separator, whose decimals follow the value: those cells are
// worked out every time.
#pragma once

#include "engine/cell.h"

#include <cstdint>

template <typename Style> class OfficeStyleMemo {
public:
    // The style of cell, whose preferences are prefs: make() -> Style on a miss. Valid
    // until the next call; the preference records must not move or change meanwhile.
    template <typename Make> const Style &get(const Cell &cell, const CellPrefs *prefs, Make make) {
        int kind = cell.type == CELL_TYPE_TEXT            ? 1
                   : cell.type == CELL_TYPE_DATETIME      ? 2
                   : cell.type == CELL_TYPE_FORMULA_ERROR ? 3
                                                          : 0;
        if (kind == 0 && prefs->num_thousands != nullptr) {
            fresh_ = make();
            return fresh_;
        }
        if (cell_prefs_is_default(prefs)) {
            prefs = cell_prefs_default(); // one key for every cell without preferences
        }
        uintptr_t address = reinterpret_cast<uintptr_t>(prefs);
        Slot &slot =
            slots_[((address >> 4) ^ (address >> 12) ^ static_cast<uintptr_t>(kind)) % SLOTS];
        if (slot.prefs != prefs || slot.kind != kind) {
            slot.style = make();
            slot.prefs = prefs;
            slot.kind = kind;
        }
        return slot.style;
    }

private:
    static constexpr unsigned SLOTS = 16;
    struct Slot {
        const CellPrefs *prefs = nullptr;
        int kind = -1;
        Style style{};
    };
    Slot slots_[SLOTS];
    Style fresh_{};
};
