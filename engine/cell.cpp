// Cell records, their texts and their preference copies.
#include "engine/cell.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_set>
#include <vector>

namespace {

// A sheet holds a cell and a short text per position; the C allocator's per-block
// header and minimum block would cost a third of that, so release builds carve both
// from pools. Sanitizer builds allocate each record and text with operator new, so a
// stray free() is reported as a mismatch, a use after release as such, and a lost
// text as a leak.
#if defined(__SANITIZE_ADDRESS__)
#define TABRIX_CELL_POOL 0
#else
#define TABRIX_CELL_POOL 1
#endif

#if TABRIX_CELL_POOL
// Fixed-size slots handed out from large blocks, recycled through a free list kept in
// the released slots themselves. A fresh block is used from its start, so its pages are
// touched only as slots are taken. Blocks stay with the process, as the C allocator
// keeps its arenas.
struct SlotPool {
    size_t slot_size;
    char *next; // unused part of the newest block
    char *end;
    void *free_list; // oldest released slot first
    void *free_last;
};

// Released slots are reused oldest first: a sheet releases its cells and texts in
// storage order, so refilling it walks the blocks nearly in address order rather than
// backwards by jumps. The next slot's link is fetched ahead, as reading it would
// otherwise stall the following allocation on a cache miss.
void *pool_take_free(SlotPool &pool) {
    void *slot = pool.free_list;
    std::memcpy(&pool.free_list, slot, sizeof pool.free_list);
    if (pool.free_list == nullptr) {
        pool.free_last = nullptr;
    } else {
        __builtin_prefetch(pool.free_list, 1);
    }
    return slot;
}

void pool_give(SlotPool &pool, void *slot) {
    void *none = nullptr;
    std::memcpy(slot, &none, sizeof none);
    if (pool.free_last != nullptr) {
        std::memcpy(pool.free_last, &slot, sizeof slot);
    } else {
        pool.free_list = slot;
    }
    pool.free_last = slot;
}

const size_t CELL_BLOCK_BYTES = size_t{4} << 20;

SlotPool cell_pool = {sizeof(Cell), nullptr, nullptr, nullptr, nullptr};

Cell *cell_alloc() {
    if (cell_pool.free_list != nullptr) {
        return static_cast<Cell *>(pool_take_free(cell_pool));
    }
    if (cell_pool.next == cell_pool.end) {
        auto *block = static_cast<char *>(std::malloc(CELL_BLOCK_BYTES));
        if (block == nullptr) {
            return nullptr;
        }
        cell_pool.next = block;
        cell_pool.end = block + CELL_BLOCK_BYTES / sizeof(Cell) * sizeof(Cell);
    }
    void *slot = cell_pool.next;
    cell_pool.next += sizeof(Cell);
    return static_cast<Cell *>(slot);
}

void cell_release(Cell *cell) {
    pool_give(cell_pool, cell);
}

// Texts up to TEXT_POOL_MAX bytes with their zero take a slot of exactly that size (8
// at least, room for the free-list link): size classes of one byte keep a typical
// number text at 9 or 10 bytes. Each block serves one slot size and is aligned to its
// own size, so a text's block, and with it whether the pool owns the text, follows from
// its address.
const size_t TEXT_SLOT_MIN = 8;
const size_t TEXT_POOL_MAX = 64;
const size_t TEXT_CLASSES = TEXT_POOL_MAX - TEXT_SLOT_MIN + 1;
const size_t TEXT_BLOCK_BYTES = size_t{1} << 20;

SlotPool text_pools[TEXT_CLASSES];

struct TextBlock {
    uintptr_t base;
    size_t text_class;
};

// Every text block, ordered by address.
std::vector<TextBlock> text_blocks;

bool text_pool_grow(SlotPool &pool, size_t text_class) {
    void *block = std::aligned_alloc(TEXT_BLOCK_BYTES, TEXT_BLOCK_BYTES);
    if (block == nullptr) {
        return false;
    }
    TextBlock entry{reinterpret_cast<uintptr_t>(block), text_class};
    auto at =
        std::upper_bound(text_blocks.begin(), text_blocks.end(), entry,
                         [](const TextBlock &a, const TextBlock &b) { return a.base < b.base; });
    try {
        text_blocks.insert(at, entry);
    } catch (const std::bad_alloc &) {
        std::free(block);
        return false;
    }
    pool.slot_size = text_class + TEXT_SLOT_MIN;
    pool.next = static_cast<char *>(block);
    pool.end = pool.next + TEXT_BLOCK_BYTES / pool.slot_size * pool.slot_size;
    return true;
}

char *text_alloc(size_t size) {
    if (size > TEXT_POOL_MAX) {
        return static_cast<char *>(std::malloc(size));
    }
    size_t text_class = size > TEXT_SLOT_MIN ? size - TEXT_SLOT_MIN : 0;
    SlotPool &pool = text_pools[text_class];
    if (pool.free_list != nullptr) {
        return static_cast<char *>(pool_take_free(pool));
    }
    if (pool.next == pool.end && !text_pool_grow(pool, text_class)) {
        return nullptr;
    }
    char *slot = pool.next;
    pool.next += pool.slot_size;
    return slot;
}

void text_release(char *text) {
    uintptr_t base = reinterpret_cast<uintptr_t>(text) & ~(uintptr_t{TEXT_BLOCK_BYTES} - 1);
    auto at = std::lower_bound(text_blocks.begin(), text_blocks.end(), base,
                               [](const TextBlock &a, uintptr_t b) { return a.base < b; });
    if (at != text_blocks.end() && at->base == base) {
        pool_give(text_pools[at->text_class], text);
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
    text_release(cell->text);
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
