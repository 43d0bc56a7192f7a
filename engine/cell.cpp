// Cell records and their preference copies.
#include "engine/cell.h"

#include <cstdlib>
#include <cstring>

namespace {

const CellPrefs default_prefs = {
    0, CELL_COLOR_BACKGROUND_DEFAULT, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr,
};

// The four string fields, in record order.
char **pref_strings(CellPrefs *p, int i) {
    switch (i) {
    case 0:
        return &p->format_datetime;
    case 1:
        return &p->num_thousands;
    case 2:
        return &p->text_prefix;
    default:
        return &p->text_suffix;
    }
}

const char *pref_string(const CellPrefs *p, int i) {
    return *pref_strings(const_cast<CellPrefs *>(p), i);
}

void release_pref_strings(CellPrefs *p) {
    for (int i = 0; i < 4; i++) {
        char **s = pref_strings(p, i);
        std::free(*s);
        *s = nullptr;
    }
}

} // namespace

Cell *cell_new() {
    auto *cell = static_cast<Cell *>(std::malloc(sizeof(Cell)));
    if (cell == nullptr) {
        return nullptr;
    }
    cell->text = nullptr;
    cell->value = 0;
    cell->type = CELL_TYPE_NONE;
    cell->prefs = default_prefs;
    return cell;
}

int cell_free(Cell *cell) {
    if (cell == nullptr) {
        return 1;
    }
    release_pref_strings(&cell->prefs);
    std::free(cell->text);
    std::free(cell);
    return 0;
}

const CellPrefs *cell_prefs_default() {
    return &default_prefs;
}

int cell_prefs_is_default(const CellPrefs *p) {
    if (p == nullptr) {
        return 1;
    }
    for (int i = 0; i < 4; i++) {
        if (pref_string(p, i) != nullptr) {
            return 0;
        }
    }
    return p->align_horizontal == default_prefs.align_horizontal &&
           p->color_background == default_prefs.color_background &&
           p->color_foreground == default_prefs.color_foreground &&
           p->format == default_prefs.format && p->width == default_prefs.width &&
           p->num_decimal_places == default_prefs.num_decimal_places &&
           p->num_zeros == default_prefs.num_zeros && p->bold_text == default_prefs.bold_text &&
           p->locked == default_prefs.locked;
}

int cell_prefs_set(Cell *cell, const CellPrefs *prefs) {
    if (cell == nullptr) {
        return 1;
    }
    if (prefs == nullptr) {
        prefs = &default_prefs;
    }
    // The copies are made before the old strings go, so prefs may be the cell's own.
    CellPrefs next = *prefs;
    int result = 0;
    for (int i = 0; i < 4; i++) {
        const char *s = pref_string(prefs, i);
        char *copy = nullptr;
        if (s != nullptr && s[0] != '\0') {
            copy = strdup(s);
            if (copy == nullptr) {
                result = -1;
            }
        }
        *pref_strings(&next, i) = copy;
    }
    release_pref_strings(&cell->prefs);
    cell->prefs = next;
    return result;
}

Cell *cell_copy(const Cell *cell) {
    if (cell == nullptr) {
        return nullptr;
    }
    Cell *copy = cell_new();
    if (copy == nullptr) {
        return nullptr;
    }
    copy->type = cell->type;
    copy->value = cell->value;
    if (cell->text != nullptr) {
        copy->text = strdup(cell->text);
        if (copy->text == nullptr) {
            cell_free(copy);
            return nullptr;
        }
    }
    if (cell_prefs_set(copy, &cell->prefs) != 0) {
        cell_free(copy);
        return nullptr;
    }
    return copy;
}
