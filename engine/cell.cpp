// Cell records, their texts and their preference copies.
#include "engine/cell.h"

#include "kit/slot_pool.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>

namespace {

// A sheet holds a cell and a short text per position; the C allocator's per-block
// header and minimum block would cost a third of that, so release builds carve both
// from pools. Sanitizer builds allocate each record and text with operator new, so a
// stray free() is reported as a mismatch, a use after release as such, and a lost
// text as a leak.
#if SLOT_POOL_RECORDS
SlotPool cell_pool{sizeof(Cell)};

Cell *cell_alloc() {
    return static_cast<Cell *>(slot_pool_take(&cell_pool));
}

void cell_release(Cell *cell) {
    slot_pool_give(cell);
}

// Texts up to TEXT_POOL_MAX bytes with their zero take a slot of exactly that size (8
// at least): size classes of one byte keep a typical number text at 9 or 10 bytes.
// Longer texts come from malloc; the pool tells its own slots from those.
const size_t TEXT_POOL_MAX = 64;
const size_t TEXT_CLASSES = TEXT_POOL_MAX - SLOT_POOL_MIN_SLOT + 1;

// A constant initialiser, so the pools are ready before any constructor runs.
constexpr std::array<SlotPool, TEXT_CLASSES> text_pool_sizes() {
    std::array<SlotPool, TEXT_CLASSES> pools = {};
    for (size_t i = 0; i < TEXT_CLASSES; i++) {
        pools[i].slot_size = i + SLOT_POOL_MIN_SLOT;
    }
    return pools;
}
std::array<SlotPool, TEXT_CLASSES> text_pools = text_pool_sizes();

char *text_alloc(size_t size) {
    if (size > TEXT_POOL_MAX) {
        return static_cast<char *>(std::malloc(size));
    }
    size_t text_class = size > SLOT_POOL_MIN_SLOT ? size - SLOT_POOL_MIN_SLOT : 0;
    return static_cast<char *>(slot_pool_take(&text_pools[text_class]));
}

void text_release(char *text) {
    if (slot_pool_owns(text)) {
        slot_pool_give(text);
    } else {
        std::free(text);
    }
}
#else
Cell *cell_alloc() {
    return static_cast<Cell *>(::operator new(sizeof(Cell), std::nothrow));
}

void cell_release(Cell *cell) {
    ::operator delete(cell);
}

// Texts made here; any other text a cell holds came from malloc. Never destroyed, so
// cells released during exit still find it.
std::unordered_set<const char *> &own_texts() {
    static auto *texts = new std::unordered_set<const char *>();
    return *texts;
}

char *text_alloc(size_t size) {
    auto *text = new (std::nothrow) char[size];
    if (text == nullptr) {
        return nullptr;
    }
    try {
        own_texts().insert(text);
    } catch (const std::bad_alloc &) {
        delete[] text;
        return nullptr;
    }
    return text;
}

void text_release(char *text) {
    if (own_texts().erase(text) != 0) {
        delete[] text;
    } else {
        std::free(text);
    }
}
#endif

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
        if (*s != nullptr) {
            std::free(*s);
            *s = nullptr;
        }
    }
}

} // namespace

Cell *cell_new() {
    Cell *cell = cell_alloc();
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
    cell_text_release(cell);
    cell_release(cell);
    return 0;
}

int cell_text_set(Cell *cell, const char *text, size_t length) {
    if (cell == nullptr) {
        return 1;
    }
    char *copy = nullptr;
    if (text != nullptr) {
        copy = text_alloc(length + 1);
        if (copy == nullptr) {
            return -1;
        }
        std::memcpy(copy, text, length);
        copy[length] = '\0';
    }
    cell_text_release(cell);
    cell->text = copy;
    return 0;
}

void cell_text_release(Cell *cell) {
    if (cell == nullptr || cell->text == nullptr) {
        return;
    }
    text_release(const_cast<char *>(cell->text));
    cell->text = nullptr;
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
    if (cell->text != nullptr && cell_text_set(copy, cell->text, std::strlen(cell->text)) != 0) {
        cell_free(copy);
        return nullptr;
    }
    if (cell_prefs_set(copy, &cell->prefs) != 0) {
        cell_free(copy);
        return nullptr;
    }
    return copy;
}
