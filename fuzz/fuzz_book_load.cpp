// Book files: any bytes as a book file, or an archive built from a list of entries. A loaded book
// saved (as one of the four book types) and loaded again keeps its sheets, preferences and cells;
// saved and loaded once more from the program's own file, it comes back identical.
#include "engine/book.h"
#include "engine/book_file.h"
#include "engine/sheet_file.h"
#include "fuzz/fuzz_common.h"
#include "kit/zip.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct SheetCopy {
    std::string name;
    SheetPrefs prefs;
    std::vector<fuzz::CellCopy> cells;                                // cells with text
    std::vector<std::pair<std::pair<int, int>, const Cell *>> styled; // non-default prefs
};

struct BookCopy {
    std::vector<SheetCopy> sheets;
};

int styled_visit(Sheet *, Cell *cell, int row, int col, void *user_data) {
    auto *out = static_cast<SheetCopy *>(user_data);
    if (!cell_has_default_prefs(cell)) {
        out->styled.push_back({{row, col}, cell});
    }
    CellTextBuffer buffer;
    if (const char *text = cell_text(cell, &buffer)) {
        FUZZ_CHECK(row >= 1 && col >= 1);
        out->cells.push_back(fuzz::CellCopy{row, col, cell->type, cell->value, text, true});
    }
    return 0;
}

int copy_sheet(Sheet *sheet, const char *name, void *user_data) {
    auto *out = static_cast<BookCopy *>(user_data);
    SheetCopy copy;
    copy.name = name;
    copy.prefs = sheet->prefs;
    sheet_scan(sheet, 0, 0, 0, 0, styled_visit, &copy);
    out->sheets.push_back(std::move(copy));
    return 0;
}

BookCopy copy_book(Book *book) {
    BookCopy out;
    FUZZ_CHECK(book_for_each_sheet(book, copy_sheet, &out) == 0);
    return out;
}

bool same_text(const char *a, const char *b) {
    return (a == nullptr || b == nullptr) ? a == b : std::strcmp(a, b) == 0;
}

bool same_prefs(const CellPrefs &a, const CellPrefs &b) {
    return a.align_horizontal == b.align_horizontal && a.color_background == b.color_background &&
           a.color_foreground == b.color_foreground && a.format == b.format && a.width == b.width &&
           a.num_decimal_places == b.num_decimal_places && a.num_zeros == b.num_zeros &&
           a.bold_text == b.bold_text && a.locked == b.locked &&
           same_text(a.format_datetime, b.format_datetime) &&
           same_text(a.num_thousands, b.num_thousands) && same_text(a.text_prefix, b.text_prefix) &&
           same_text(a.text_suffix, b.text_suffix);
}

void check_same_book_prefs(const Book *a, const Book *b) {
    FUZZ_CHECK(same_text(a->prefs.active_sheet, b->prefs.active_sheet));
    FUZZ_CHECK(same_text(a->prefs.author, b->prefs.author));
    FUZZ_CHECK(same_text(a->prefs.comment, b->prefs.comment));
    FUZZ_CHECK(a->prefs.disable_locks == b->prefs.disable_locks);
    FUZZ_CHECK(a->prefs.auto_recalc == b->prefs.auto_recalc);
}

// A sheet preference is written only when it is not 0, so a 0 read from a file comes
// back as a new sheet's value (the cursor and the first shown cell start at 1).
bool same_sheet_prefs(const SheetPrefs &a, const SheetPrefs &b) {
    static const SheetPrefs fresh = [] {
        SheetPtr sheet(sheet_new());
        FUZZ_CHECK(sheet != nullptr);
        return sheet->prefs;
    }();
    const int *fa = &a.cursor_r1;
    const int *fb = &b.cursor_r1;
    const int *ff = &fresh.cursor_r1;
    for (size_t i = 0; i < sizeof(SheetPrefs) / sizeof(int); i++) {
        if (fa[i] != fb[i] && !(fa[i] == 0 && fb[i] == ff[i])) {
            std::fprintf(stderr, "sheet preference %zu: %d read back as %d\n", i, fa[i], fb[i]);
            return false;
        }
    }
    return true;
}

// Sheets, sheet and cell preferences, and (with cells) the positions of cells with text.
void check_same_layout(const BookCopy &a, const BookCopy &b, bool cells) {
    FUZZ_CHECK(a.sheets.size() == b.sheets.size());
    for (size_t i = 0; i < a.sheets.size(); i++) {
        const SheetCopy &sa = a.sheets[i];
        const SheetCopy &sb = b.sheets[i];
        FUZZ_CHECK(sa.name == sb.name);
        FUZZ_CHECK(same_sheet_prefs(sa.prefs, sb.prefs));
        FUZZ_CHECK(sa.styled.size() == sb.styled.size());
        for (size_t j = 0; j < sa.styled.size(); j++) {
            FUZZ_CHECK(sa.styled[j].first == sb.styled[j].first);
            FUZZ_CHECK(
                same_prefs(*cell_prefs(sa.styled[j].second), *cell_prefs(sb.styled[j].second)));
        }
        if (!cells) {
            continue;
        }
        FUZZ_CHECK(sa.cells.size() == sb.cells.size());
        for (size_t j = 0; j < sa.cells.size(); j++) {
            FUZZ_CHECK(sa.cells[j].row == sb.cells[j].row && sa.cells[j].col == sb.cells[j].col);
        }
    }
}

std::string strip_final_cr(const std::string &text) {
    return !text.empty() && text.back() == '\r' ? text.substr(0, text.size() - 1) : text;
}

// The text a cell comes back with from a sheet entry of the given sheet text type: TSV
// marks text cells and keeps everything its fields can hold; a ledger line loses a final
// carriage return and a leading apostrophe.
std::string kept_text(const fuzz::CellCopy &c, bool ledger) {
    if (!ledger) {
        return c.text;
    }
    std::string out = strip_final_cr(c.text);
    return !out.empty() && out[0] == '\'' ? out.substr(1) : out;
}

bool is_formula(int type) {
    return type >= CELL_TYPE_FORMULA && type <= CELL_TYPE_FORMULA_ERROR;
}

// Saved values are written with 14 significant digits.
bool close_value(double a, double b) {
    if (fuzz::same_value(a, b)) {
        return true;
    }
    return std::isfinite(a) && std::isfinite(b) && std::fabs(a - b) <= 1e-13 * std::fabs(a);
}

// Aborts unless every cell of b has the text a's cell keeps through the sheet entry
// type; true when some text or text type changed on the way.
bool check_kept_texts(const BookCopy &a, const BookCopy &b, bool ledger) {
    bool changed = false;
    for (size_t i = 0; i < a.sheets.size(); i++) {
        const auto &ca = a.sheets[i].cells;
        const auto &cb = b.sheets[i].cells;
        for (size_t j = 0; j < ca.size(); j++) {
            if (cb[j].text != kept_text(ca[j], ledger)) {
                fuzz::print_cell("first ", ca[j]);
                fuzz::print_cell("second", cb[j]);
                FUZZ_CHECK(false);
            }
            changed = changed || cb[j].text != ca[j].text ||
                      (ca[j].type == CELL_TYPE_TEXT && cb[j].type != CELL_TYPE_TEXT);
        }
    }
    return changed;
}

void check_same_cells(const BookCopy &a, const BookCopy &b, bool ledger, bool values) {
    if (check_kept_texts(a, b, ledger)) {
        return; // a changed text may change what every later formula reads
    }
    for (size_t i = 0; i < a.sheets.size(); i++) {
        const auto &ca = a.sheets[i].cells;
        const auto &cb = b.sheets[i].cells;
        for (size_t j = 0; j < ca.size(); j++) {
            bool same = ca[j].type == cb[j].type;
            if (same && !is_formula(ca[j].type)) {
                same = fuzz::same_value(ca[j].value, cb[j].value);
            } else if (same && ca[j].type != CELL_TYPE_FORMULA_LIVE) {
                same = values ? close_value(ca[j].value, cb[j].value)
                              : fuzz::same_value(ca[j].value, cb[j].value);
            }
            if (!same) {
                fuzz::print_cell("first ", ca[j]);
                fuzz::print_cell("second", cb[j]);
                FUZZ_CHECK(same);
            }
        }
    }
}

Book *save_and_load(const Book *book, int type) {
    std::string path = fuzz::scratch_path("again.tbx");
    unlink(path.c_str());
    int saved = book_save(book, path.c_str(), type);
    if (saved != 0) {
        std::fprintf(stderr, "book_save as %d gave %d\n", type, saved);
        FUZZ_CHECK(saved == 0);
    }
    int loaded_type = 0;
    Book *again = book_load(path.c_str(), &loaded_type);
    FUZZ_CHECK(again != nullptr);
    // An empty book has no sheet entry to tell its layout by.
    FUZZ_CHECK(loaded_type == type ||
               (ordered_tree_count(again->sheets) == 0 && loaded_type >= 11));
    return again;
}

struct Part {
    std::string name;
    std::string data;
};

int supply_part(ZipEntry *entry, void *user_data) {
    auto *parts = static_cast<std::vector<Part> *>(user_data);
    size_t &next = *reinterpret_cast<size_t *>(&parts->back().data[0]);
    if (next + 1 == parts->size()) {
        return ZIP_STOP;
    }
    Part &part = (*parts)[next++];
    entry->name = &part.name[0];
    entry->data = &part.data[0];
    entry->size = part.data.size();
    entry->compress = 1;
    return 0;
}

// An input that is no archive describes one, so that the fuzzer reaches the entry
// readers without forging checksums: entries are separated by \x01, and each is its name,
// \x02, and its bytes.
std::string input_archive(const uint8_t *data, size_t size) {
    if (size >= 2 && data[0] == 'P' && data[1] == 'K') {
        return fuzz::scratch_write("input.tbx", data, size);
    }
    std::vector<Part> parts;
    std::string all(reinterpret_cast<const char *>(data), size);
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find('\x01', start);
        if (end == std::string::npos) {
            end = all.size();
        }
        std::string piece = all.substr(start, end - start);
        size_t cut = piece.find('\x02');
        if (cut != std::string::npos) {
            parts.push_back(Part{piece.substr(0, cut), piece.substr(cut + 1)});
            parts.back().name.resize(std::strlen(parts.back().name.c_str()));
        }
        start = end + 1;
    }
    parts.push_back(Part{"", std::string(sizeof(size_t), '\0')}); // the next-entry counter
    std::string path = fuzz::scratch_path("input.tbx");
    unlink(path.c_str());
    FUZZ_CHECK(zip_write(path.c_str(), supply_part, &parts) == 0);
    return path;
}

int too_large_for_tsv(Sheet *sheet, const char *, void *) {
    return sheet_too_large_for_tsv(sheet);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string path = input_archive(data, size);
    int type = 0;
    BookPtr book(book_load(path.c_str(), &type));
    if (!book) {
        return 0;
    }
    FUZZ_CHECK(type >= FILE_TYPE_TSV_BOOK && type <= FILE_TYPE_LEDGER_BOOK_VALUE);
    int save_type = FILE_TYPE_TSV_BOOK + static_cast<int>(size % 4);
    // The program refuses to write a sheet as TSV when its empty rows and columns alone
    // would make the text huge; such books are saved as ledger books instead.
    bool tsv_too_large = book_for_each_sheet(book.get(), too_large_for_tsv, nullptr) != 0;
    if (tsv_too_large && save_type < FILE_TYPE_LEDGER_BOOK) {
        save_type += FILE_TYPE_LEDGER_BOOK - FILE_TYPE_TSV_BOOK;
    }
    const bool ledger = save_type >= FILE_TYPE_LEDGER_BOOK;
    const bool values =
        save_type == FILE_TYPE_TSV_BOOK_VALUE || save_type == FILE_TYPE_LEDGER_BOOK_VALUE;

    BookPtr second(save_and_load(book.get(), save_type));
    BookCopy first_copy = copy_book(book.get());
    BookCopy second_copy = copy_book(second.get());
    check_same_book_prefs(book.get(), second.get());
    // A TSV field ends at a tab or a line end: a text holding one (read from a ledger
    // entry) splits into more cells.
    bool splits = false;
    for (const SheetCopy &sheet : first_copy.sheets) {
        for (const fuzz::CellCopy &c : sheet.cells) {
            splits = splits || (!ledger && c.text.find_first_of("\t\r\n") != std::string::npos);
        }
    }
    check_same_layout(first_copy, second_copy, !splits);
    if (!splits) {
        check_kept_texts(first_copy, second_copy, ledger);
    }

    BookPtr third(save_and_load(second.get(), save_type));
    BookCopy third_copy = copy_book(third.get());
    check_same_book_prefs(second.get(), third.get());
    check_same_layout(second_copy, third_copy, true);
    check_same_cells(second_copy, third_copy, ledger, values);
    return 0;
}
