// Cell records, their texts and the shared preference records.
#include "engine/cell.h"

#include "kit/slot_pool.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace {

// Debug builds check the quick decisions about number texts against the writing.
#ifdef NDEBUG
const bool CHECKED_BUILD = false;
#else
const bool CHECKED_BUILD = true;
#endif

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

const double POWERS_OF_TEN[] = {1e0, 1e1, 1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// The eight decimal digits of x < 10^8 as byte values 0 ... 9, the first in the lowest
// byte. Each step splits every lane at once (halves of four digits, pairs, digits) with a
// multiply and shift that divides exactly for the lane's range: 5243 / 2^19 by 100 below
// 10^4, 103 / 2^10 by 10 below 100, with no carry crossing a lane.
uint64_t digit_bytes(uint32_t x) {
    uint64_t v = x / 10000 | uint64_t{x % 10000} << 32;
    const uint64_t hundreds = (v * 5243 >> 19) & 0x0000007F0000007Fu;
    v = hundreds | (v - hundreds * 100) << 16;
    const uint64_t tens = (v * 103 >> 10) & 0x000F000F000F000Fu;
    return tens | (v - tens * 10) << 8;
}

// Parts of a writing are built in registers and stored whole, eight or sixteen bytes at a
// time, the first in the lowest byte: a text read back right after narrow stores of its
// pieces would wait for them.
const uint64_t ASCII_ZEROS = 0x3030303030303030u;

void store_word(char *out, uint64_t bytes) {
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    std::memcpy(out, &bytes, sizeof bytes);
#else
    for (size_t i = 0; i < sizeof bytes; i++) {
        out[i] = static_cast<char>(bytes >> (8 * i));
    }
#endif
}

using Bytes16 = unsigned __int128;

void store_bytes(char *out, Bytes16 bytes) {
    store_word(out, static_cast<uint64_t>(bytes));
    store_word(out + 8, static_cast<uint64_t>(bytes >> 64));
}

// fixed_writing for m of more than eight digits or eight places and more.
__attribute__((noinline)) size_t wide_fixed_writing(uint64_t m, bool negative, unsigned places,
                                                    char *out) {
    const uint64_t high = digit_bytes(static_cast<uint32_t>(m / 100000000));
    const uint64_t low = digit_bytes(static_cast<uint32_t>(m % 100000000));
    const unsigned zeros = high != 0  ? static_cast<unsigned>(__builtin_ctzll(high)) / 8
                           : low != 0 ? 8 + static_cast<unsigned>(__builtin_ctzll(low)) / 8
                                      : 15; // "0"
    // m as sixteen digits with leading zeros.
    const Bytes16 digits = Bytes16{low + ASCII_ZEROS} << 64 | (high + ASCII_ZEROS);
    const unsigned count = 16 - zeros;
    char *p = out;
    if (negative) {
        *p++ = '-';
    }
    if (count > places) {
        Bytes16 text = digits >> (8 * zeros);
        if (places == 0) {
            store_bytes(p, text);
            return static_cast<size_t>(p - out) + count;
        }
        const unsigned whole = count - places;
        const Bytes16 whole_bytes = (Bytes16{1} << (8 * whole)) - 1;
        text = (text & whole_bytes) | Bytes16{'.'} << (8 * whole) | (text & ~whole_bytes) << 8;
        store_bytes(p, text);
        return static_cast<size_t>(p - out) + count + 1;
    }
    // "0.00ddd": the last places digits, leading zeros included.
    p[0] = '0';
    p[1] = '.';
    store_bytes(p + 2, digits >> (8 * (16 - places)));
    return static_cast<size_t>(p - out) + 2 + places;
}

// Writes the decimal of |value| * 10^places, an integer below 10^15, with places digits
// after the point, signed as value, into out (CELL_NUMBER_TEXT_MAX bytes, of which those
// past the writing may change); its length.
size_t fixed_writing(double value, unsigned places, char *out) {
    static_assert(CELL_NUMBER_TEXT_MAX >= 1 + 2 + 16, "room for the widest store");
    // The product is within a quarter of the integer: value is the double nearest to it
    // divided by 10^places, both of at most 15 digits.
    const auto m =
        static_cast<uint64_t>(static_cast<int64_t>(std::fabs(value) * POWERS_OF_TEN[places] + 0.5));
    const bool negative = std::signbit(value);
    if (m >= 100000000 || places >= 8) {
        return wide_fixed_writing(m, negative, places, out);
    }
    // Most numbers: eight digits with leading zeros hold m, and the whole digits, the point
    // and the places go in two stores, the second over the end of the first.
    const uint64_t values = digit_bytes(static_cast<uint32_t>(m));
    const unsigned zeros = values != 0 ? static_cast<unsigned>(__builtin_ctzll(values)) / 8 : 7;
    const uint64_t digits = values + ASCII_ZEROS;
    const unsigned count = 8 - zeros;
    char *p = out;
    if (negative) {
        *p++ = '-';
    }
    if (count > places) {
        store_word(p, digits >> (8 * zeros));
        if (places == 0) {
            return static_cast<size_t>(p - out) + count;
        }
        store_word(p + count - places, '.' | (digits >> (8 * (8 - places))) << 8);
        return static_cast<size_t>(p - out) + count + 1;
    }
    p[0] = '0';
    p[1] = '.';
    store_word(p + 2, digits >> (8 * (8 - places)));
    return static_cast<size_t>(p - out) + 2 + places;
}

// Copies length bytes, from one to two Words, as two Word loads that overlap in the middle.
template <typename Word> void copy_overlapping(char *to, const char *from, size_t length) {
    Word head;
    Word tail;
    std::memcpy(&head, from, sizeof head);
    std::memcpy(&tail, from + length - sizeof tail, sizeof tail);
    std::memcpy(to, &head, sizeof head);
    std::memcpy(to + length - sizeof tail, &tail, sizeof tail);
}

// memcpy for the few bytes most cell texts have, where calling it costs more than the copy.
void copy_text(char *to, const char *from, size_t length) {
    if (length >= 16) {
        std::memcpy(to, from, length);
    } else if (length >= 8) {
        copy_overlapping<uint64_t>(to, from, length);
    } else if (length >= 4) {
        copy_overlapping<uint32_t>(to, from, length);
    } else if (length > 0) {
        to[0] = from[0];
        to[length / 2] = from[length / 2];
        to[length - 1] = from[length - 1];
    }
}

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

int prefs_equal(const CellPrefs *a, const CellPrefs *b) {
    for (int i = 0; i < 4; i++) {
        const char *x = pref_string(a, i);
        const char *y = pref_string(b, i);
        if ((x == nullptr) != (y == nullptr) || (x != nullptr && std::strcmp(x, y) != 0)) {
            return 0;
        }
    }
    return a->align_horizontal == b->align_horizontal &&
           a->color_background == b->color_background &&
           a->color_foreground == b->color_foreground && a->format == b->format &&
           a->width == b->width && a->num_decimal_places == b->num_decimal_places &&
           a->num_zeros == b->num_zeros && a->bold_text == b->bold_text && a->locked == b->locked;
}

size_t prefs_hash(const CellPrefs *p) {
    const int ints[] = {
        p->align_horizontal,   p->color_background, p->color_foreground, p->format, p->width,
        p->num_decimal_places, p->num_zeros,        p->bold_text,        p->locked};
    size_t h = std::hash<std::string_view>()(
        std::string_view(reinterpret_cast<const char *>(ints), sizeof ints));
    for (int i = 0; i < 4; i++) {
        const char *s = pref_string(p, i);
        size_t part = s != nullptr ? std::hash<std::string_view>()(s) : static_cast<size_t>(i);
        h ^= part + 0x9e3779b97f4a7c15ULL + (h << 6) + (h >> 2);
    }
    return h;
}

// One shared record: preferences with owned strings, never the defaults, counted by the
// cells that hold its handle.
struct PrefsRecord {
    CellPrefs prefs;
    size_t hash;
    uint64_t refs;
};

// The process's records by handle (slot 0, the defaults, stays empty), the handles given
// back for reuse, and the handles by content hash. Records stay reachable from here, so
// books kept until exit do not read as leaks; a reference dropped twice or a handle used
// after its record went fails the debug assertions instead.
struct PrefsTable {
    std::vector<PrefsRecord *> records{nullptr};
    std::vector<uint32_t> free_ids;
    std::unordered_multimap<size_t, uint32_t> by_hash;
    size_t live = 0;
    uint32_t last = 0; // the record interned last: loaders set runs of equal preferences
};

// Made with the first record and never destroyed, so cells released during exit still
// find it. A plain pointer rather than a function's static: every read goes through it.
PrefsTable *prefs_table = nullptr;

// The record of a handle other than 0: one exists only once the table does.
PrefsRecord *prefs_record(uint32_t id) {
    assert(prefs_table != nullptr);
    const PrefsTable &t = *prefs_table;
    assert(id != 0 && id < t.records.size() && t.records[id] != nullptr);
    PrefsRecord *r = t.records[id];
    assert(r->refs > 0);
    return r;
}

// Handle of the record equal to p (taking a reference), made when there is none; 0 for
// the defaults, or when memory runs out (*failed set).
uint32_t prefs_intern(const CellPrefs *p, bool *failed) {
    *failed = false;
    // Empty strings count as none: a borrowed copy with those cleared is the key.
    CellPrefs key = *p;
    for (int i = 0; i < 4; i++) {
        char **s = pref_strings(&key, i);
        if (*s != nullptr && (*s)[0] == '\0') {
            *s = nullptr;
        }
    }
    if (cell_prefs_is_default(&key)) {
        return 0;
    }
    if (prefs_table == nullptr) {
        try {
            prefs_table = new PrefsTable();
        } catch (const std::bad_alloc &) {
            *failed = true;
            return 0;
        }
    }
    PrefsTable &t = *prefs_table;
    if (t.last != 0) {
        PrefsRecord *r = prefs_record(t.last);
        if (prefs_equal(&r->prefs, &key)) {
            r->refs++;
            return t.last;
        }
    }
    const size_t hash = prefs_hash(&key);
    auto range = t.by_hash.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it) {
        PrefsRecord *r = prefs_record(it->second);
        if (prefs_equal(&r->prefs, &key)) {
            r->refs++;
            t.last = it->second;
            return it->second;
        }
    }
    auto *r = new (std::nothrow) PrefsRecord{key, hash, 1};
    if (r == nullptr) {
        *failed = true;
        return 0;
    }
    for (int i = 0; i < 4; i++) {
        char **s = pref_strings(&r->prefs, i);
        if (*s != nullptr && (*s = strdup(*s)) == nullptr) {
            *failed = true;
        }
    }
    uint32_t id = 0;
    try {
        if (!*failed) {
            if (t.free_ids.empty()) {
                if (t.records.size() > UINT32_MAX) {
                    throw std::bad_alloc();
                }
                // Room for every handle to come back, so giving one back cannot fail.
                t.free_ids.reserve(t.records.size() + 1);
                t.records.push_back(nullptr);
                id = static_cast<uint32_t>(t.records.size() - 1);
            } else {
                id = t.free_ids.back();
                t.free_ids.pop_back();
            }
            t.by_hash.emplace(hash, id);
        }
    } catch (const std::bad_alloc &) {
        if (id != 0) {
            t.free_ids.push_back(id);
        }
        *failed = true;
    }
    if (*failed) {
        release_pref_strings(&r->prefs);
        delete r;
        return 0;
    }
    t.records[id] = r;
    t.live++;
    t.last = id;
    return id;
}

void prefs_ref(uint32_t id) {
    if (id != 0) {
        prefs_record(id)->refs++;
    }
}

void prefs_unref(uint32_t id) {
    if (id == 0) {
        return;
    }
    PrefsRecord *r = prefs_record(id);
    if (--r->refs != 0) {
        return;
    }
    PrefsTable &t = *prefs_table;
    auto range = t.by_hash.equal_range(r->hash);
    for (auto it = range.first; it != range.second; ++it) {
        if (it->second == id) {
            t.by_hash.erase(it);
            break;
        }
    }
    t.records[id] = nullptr;
    if (t.last == id) {
        t.last = 0;
    }
    // Sanitizer builds never hand a handle out again, so a stale one always fails the
    // assertions instead of reading another record.
    if (SLOT_POOL_RECORDS) {
        t.free_ids.push_back(id);
    }
    t.live--;
    release_pref_strings(&r->prefs);
    delete r;
}

} // namespace

Cell *cell_new() {
    Cell *cell = cell_alloc();
    if (cell == nullptr) {
        return nullptr;
    }
    cell->stored_text = nullptr;
    cell->value = 0;
    cell->type = CELL_TYPE_NONE;
    cell->prefs_id = 0;
    return cell;
}

void cell_reserve([[maybe_unused]] size_t count) {
#if SLOT_POOL_RECORDS
    slot_pool_reserve(&cell_pool, count);
#endif
}

int cell_free(Cell *cell) {
    if (cell == nullptr) {
        return 1;
    }
    cell_prefs_release(cell);
    cell_text_release(cell);
    cell_release(cell);
    return 0;
}

const char cell_number_markers[CELL_NUMBER_ANY + 1] = {};

size_t cell_number_text(double value, CellTextBuffer *out) {
    const std::to_chars_result r =
        std::to_chars(out->bytes, out->bytes + sizeof out->bytes - 1, value);
    const auto length = static_cast<size_t>(r.ptr - out->bytes);
    out->bytes[length] = '\0';
    return length;
}

size_t cell_number_marked_put(double value, unsigned places, char *out) {
    if (places >= CELL_NUMBER_ANY) {
        return static_cast<size_t>(std::to_chars(out, out + CELL_NUMBER_TEXT_MAX - 1, value).ptr -
                                   out);
    }
    const size_t length = fixed_writing(value, places, out);
#ifndef NDEBUG
    CellTextBuffer check;
    assert(cell_number_text(value, &check) == length && std::memcmp(check.bytes, out, length) == 0);
#endif
    return length;
}

size_t cell_number_marked_text(double value, unsigned places, CellTextBuffer *out) {
    const size_t length = cell_number_marked_put(value, places, out->bytes);
    out->bytes[length] = '\0';
    return length;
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
        copy_text(copy, text, length);
        copy[length] = '\0';
    }
    cell_text_release(cell);
    cell->stored_text = copy;
    return 0;
}

int cell_text_set_number(Cell *cell, const char *text, size_t length, double value, int shortest) {
    if (cell == nullptr) {
        return 1;
    }
    int places = shortest;
    if (places == -2 || CHECKED_BUILD) {
        CellTextBuffer writing;
        const bool same = cell_number_text(value, &writing) == length &&
                          std::memcmp(writing.bytes, text, length) == 0;
        assert(places == -2 || same == (places >= 0));
        if (places == -2) {
            places = same ? CELL_NUMBER_ANY : -1;
        }
    }
    if (places >= 0) {
        cell_text_release(cell);
        cell->stored_text = cell_number_markers + places;
    } else if (cell_text_set(cell, text, length) != 0) {
        return -1;
    }
    cell->type = CELL_TYPE_NUMBER;
    cell->value = value;
    return 0;
}

int cell_content_copy(Cell *to, const Cell *from) {
    if (to == nullptr) {
        return 1;
    }
    if (to == from) {
        return 0;
    }
    if (from == nullptr) {
        cell_text_release(to);
        to->type = CELL_TYPE_NONE;
        to->value = 0;
        return 0;
    }
    if (cell_number_marker_places(from->stored_text) <= CELL_NUMBER_ANY) {
        cell_text_release(to);
        to->stored_text = from->stored_text;
    } else if (cell_text_set(to, from->stored_text,
                             from->stored_text != nullptr ? std::strlen(from->stored_text) : 0) !=
               0) {
        return -1;
    }
    to->type = from->type;
    to->value = from->value;
    return 0;
}

void cell_text_release(Cell *cell) {
    if (cell == nullptr || cell->stored_text == nullptr) {
        return;
    }
    if (cell_number_marker_places(cell->stored_text) > CELL_NUMBER_ANY) {
        text_release(const_cast<char *>(cell->stored_text));
    }
    cell->stored_text = nullptr;
}

const CellPrefs *cell_prefs_default() {
    return &default_prefs;
}

const CellPrefs *cell_prefs(const Cell *cell) {
    if (cell == nullptr || cell->prefs_id == 0) {
        return &default_prefs;
    }
    return &prefs_record(cell->prefs_id)->prefs;
}

int cell_has_default_prefs(const Cell *cell) {
    return cell == nullptr || cell->prefs_id == 0;
}

int cell_prefs_is_default(const CellPrefs *p) {
    return p == nullptr || p == &default_prefs || prefs_equal(p, &default_prefs);
}

int cell_prefs_set(Cell *cell, const CellPrefs *prefs) {
    if (cell == nullptr) {
        return 1;
    }
    if (prefs == nullptr) {
        prefs = &default_prefs;
    }
    // The new reference is taken before the old one goes, so prefs may be the cell's own.
    bool failed = false;
    const uint32_t id = prefs_intern(prefs, &failed);
    if (failed) {
        return -1;
    }
    prefs_unref(cell->prefs_id);
    cell->prefs_id = id;
    return 0;
}

int cell_prefs_share(Cell *to, const Cell *from) {
    if (to == nullptr) {
        return 1;
    }
    const uint32_t id = from != nullptr ? from->prefs_id : 0;
    prefs_ref(id);
    prefs_unref(to->prefs_id);
    to->prefs_id = id;
    return 0;
}

void cell_prefs_release(Cell *cell) {
    if (cell == nullptr) {
        return;
    }
    prefs_unref(cell->prefs_id);
    cell->prefs_id = 0;
}

size_t cell_prefs_records() {
    return prefs_table != nullptr ? prefs_table->live : 0;
}

Cell *cell_copy(const Cell *cell) {
    if (cell == nullptr) {
        return nullptr;
    }
    Cell *copy = cell_new();
    if (copy == nullptr) {
        return nullptr;
    }
    if (cell_content_copy(copy, cell) != 0) {
        cell_free(copy);
        return nullptr;
    }
    cell_prefs_share(copy, cell);
    return copy;
}
