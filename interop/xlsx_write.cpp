#include "interop/xlsx_write.h"

#include "engine/book.h"
#include "engine/cell.h"
#include "engine/sheet.h"
#include "interop/office_map.h"
#include "interop/office_style_memo.h"
#include "interop/serial_date.h"
#include "module_build.h"

#include <xlsxwriter.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// The longest text a cell of the file holds, in characters.
constexpr long MAX_TEXT_CHARS = 32767;
// The stdio buffer of the file the library streams a sheet's rows to: with the default
// 4 KiB, one write system call in 4 KiB cost about 4% of writing a large sheet.
constexpr size_t ROW_BUFFER_BYTES = 256 * 1024;

// What a cell's preferences come to in the file.
struct CellStyle {
    lxw_format *format = nullptr; // none for the default look
    OfficeFormatKind kind = OFFICE_FORMAT_GENERAL;
    bool approximated = false;
};

struct Writer {
    lxw_workbook *workbook = nullptr;
    lxw_worksheet *worksheet = nullptr;
    OfficeSaveReport report;
    std::unordered_map<std::string, lxw_format *> formats; // by style key
    OfficeStyleMemo<CellStyle> styles;
    std::vector<std::string> renamed; // Tabrix names of the sheets renamed for the file
    // The sheets' row buffers, which the library uses until it packs the sheets.
    std::vector<std::unique_ptr<char[]>> row_buffers;
    std::string scratch;
    std::string formula;
    lxw_error error = LXW_NO_ERROR;
};

// The shared format for a cell's look, or none for the default look.
lxw_format *format_for(Writer &w, const CellPrefs &prefs, const OfficeFormat &number) {
    std::string code = office_format_code(number);
    bool general = code == "General";
    OfficeLook look = office_look_of(prefs);
    if (general && look.plain()) {
        return nullptr;
    }
    std::string key = office_look_key(look, code);
    auto it = w.formats.find(key);
    if (it != w.formats.end()) {
        return it->second;
    }
    lxw_format *format = workbook_add_format(w.workbook);
    if (format == nullptr) {
        return nullptr;
    }
    if (look.bold) {
        format_set_bold(format);
    }
    static const uint8_t ALIGNS[] = {LXW_ALIGN_NONE, LXW_ALIGN_LEFT, LXW_ALIGN_CENTER,
                                     LXW_ALIGN_RIGHT};
    if (look.align != 0) {
        format_set_align(format, ALIGNS[look.align]);
    }
    if (look.foreground != 0) {
        format_set_font_color(format, static_cast<lxw_color_t>(look.foreground));
    }
    if (look.background >= 0) {
        // The library takes 0 for "no colour"; black has its own code.
        format_set_bg_color(format, look.background == 0
                                        ? static_cast<lxw_color_t>(LXW_COLOR_BLACK)
                                        : static_cast<lxw_color_t>(look.background));
    }
    if (!general) {
        format_set_num_format(format, code.c_str());
    }
    w.formats.emplace(key, format);
    return format;
}

// text cut to the longest text a cell holds, counted in characters.
const char *fitting_text(Writer &w, const char *text) {
    long chars = 0;
    const char *p = text;
    while (*p != '\0' && chars < MAX_TEXT_CHARS) {
        unsigned char c = static_cast<unsigned char>(*p);
        p += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        chars++;
    }
    if (*p == '\0') {
        return text;
    }
    w.report.truncated_texts++;
    w.scratch.assign(text, static_cast<size_t>(p - text));
    return w.scratch.c_str();
}

void write_text(Writer &w, int row, int col, const char *text, lxw_format *format) {
    int changed = 0;
    const char *clean = office_clean_text(text, w.scratch, &changed);
    w.report.cleaned_texts += changed;
    std::string copy;
    if (changed) {
        copy = clean; // fitting_text reuses the scratch
        clean = copy.c_str();
    }
    w.error =
        worksheet_write_string(w.worksheet, static_cast<lxw_row_t>(row - 1),
                               static_cast<lxw_col_t>(col - 1), fitting_text(w, clean), format);
}

int write_cell(Sheet *, Cell *cell, int row, int col, void *user_data) {
    Writer &w = *static_cast<Writer *>(user_data);
    const CellPrefs *prefs = cell_prefs(cell);
    const CellStyle &style = w.styles.get(*cell, prefs, [&] {
        OfficeFormat number = office_format_of(*cell);
        return CellStyle{format_for(w, *prefs, number), number.kind, number.approximated};
    });
    w.report.approximated += style.approximated;
    lxw_format *format = style.format;
    OfficeFormatKind kind = style.kind;
    lxw_row_t r = static_cast<lxw_row_t>(row - 1);
    lxw_col_t c = static_cast<lxw_col_t>(col - 1);
    double value = cell->value;
    if (kind == OFFICE_FORMAT_DATETIME) {
        value = serial_date_from_day(value, SERIAL_DATE_1900);
    }
    // A number's text goes out only where it shows as text, so it is written only then.
    CellTextBuffer buffer;
    const char *text =
        cell->type != CELL_TYPE_NUMBER || kind == OFFICE_FORMAT_TEXT || !std::isfinite(value)
            ? cell_text(cell, &buffer)
            : nullptr;
    switch (cell->type) {
    case CELL_TYPE_TEXT:
        write_text(w, row, col, text, format);
        break;
    case CELL_TYPE_NUMBER:
    case CELL_TYPE_DATETIME:
        // A number shown by its text (the Text format), or one the file cannot write as a
        // number (infinities, not-a-number), keeps its typed text.
        if (text != nullptr && (kind == OFFICE_FORMAT_TEXT || !std::isfinite(value))) {
            write_text(w, row, col, text, format);
        } else {
            w.error = worksheet_write_number(w.worksheet, r, c, value, format);
        }
        break;
    case CELL_TYPE_FORMULA:
    case CELL_TYPE_FORMULA_LIVE:
    case CELL_TYPE_FORMULA_ERROR: {
        bool failed = cell->type == CELL_TYPE_FORMULA_ERROR;
        if (!std::isfinite(value)) {
            value = 0;
        }
        if (text != nullptr &&
            office_formula_text(text, row, col, OFFICE_DIALECT_XLSX, w.renamed, &w.formula)) {
            w.report.formulas++;
            // A failed formula has no value to cache; readers compute it again.
            w.error = worksheet_write_formula_num(w.worksheet, r, c, w.formula.c_str(), format,
                                                  failed ? 0 : value);
        } else if (failed) {
            w.report.formula_values++;
            w.error = worksheet_write_blank(w.worksheet, r, c, format);
        } else {
            w.report.formula_values++;
            w.error = worksheet_write_number(w.worksheet, r, c, value, format);
        }
        break;
    }
    default:
        w.error = worksheet_write_blank(w.worksheet, r, c, format);
        break;
    }
    return w.error != LXW_NO_ERROR ? 1 : 0;
}

int write_width(Sheet *, Cell *cell, int, int col, void *user_data) {
    Writer &w = *static_cast<Writer *>(user_data);
    int width = cell_prefs(cell)->width;
    if (width == 0) {
        return 0;
    }
    lxw_col_t c = static_cast<lxw_col_t>(col - 1);
    lxw_row_col_options hidden = {1, 0, 0};
    w.error = width < 0
                  ? worksheet_set_column_opt(w.worksheet, c, c, LXW_DEF_COL_WIDTH, nullptr, &hidden)
                  : worksheet_set_column(w.worksheet, c, c, office_width_chars(width), nullptr);
    return w.error != LXW_NO_ERROR ? 1 : 0;
}

int clamp(int value, int low, int high) {
    return std::max(low, std::min(value, high));
}

void write_view(Writer &w, const Sheet &sheet) {
    const SheetPrefs &p = sheet.prefs;
    int last_row = OFFICE_XLSX_ROWS - 1;
    int last_col = OFFICE_XLSX_COLS - 1;
    // The file freezes the rows above and the columns left of one cell; a frozen block that
    // starts further down freezes the rows from the top to its end.
    int rows = p.split_r1 != 0 ? clamp(p.split_r2, 0, last_row) : 0;
    int cols = p.split_c1 != 0 ? clamp(p.split_c2, 0, last_col) : 0;
    if (rows > 0 || cols > 0) {
        int top = clamp(std::max(p.start_row - 1, rows), 0, last_row);
        int left = clamp(std::max(p.start_col - 1, cols), 0, last_col);
        worksheet_freeze_panes_opt(w.worksheet, static_cast<lxw_row_t>(rows),
                                   static_cast<lxw_col_t>(cols), static_cast<lxw_row_t>(top),
                                   static_cast<lxw_col_t>(left), 0);
    }
    worksheet_set_selection(w.worksheet,
                            static_cast<lxw_row_t>(clamp(p.cursor_r1 - 1, 0, last_row)),
                            static_cast<lxw_col_t>(clamp(p.cursor_c1 - 1, 0, last_col)),
                            static_cast<lxw_row_t>(clamp(p.cursor_r2 - 1, 0, last_row)),
                            static_cast<lxw_col_t>(clamp(p.cursor_c2 - 1, 0, last_col)));
}

struct SheetJob {
    Writer *writer;
    const std::vector<std::string> *names;
    const char *active;
    size_t index;
};

int write_sheet_cells(Sheet *sheet, const char *name, SheetJob &job) {
    Writer &w = *job.writer;
    const std::string &file_name = (*job.names)[job.index++];
    w.worksheet = workbook_add_worksheet(w.workbook, file_name.c_str());
    if (w.worksheet == nullptr) {
        w.error = LXW_ERROR_MEMORY_MALLOC_FAILED;
        return 1;
    }
    // The sheet's row file is open but not yet written to, so its buffer may still change.
    // Without memory for a larger one it keeps its own. row_buffers has room for every
    // sheet (reserved), so keeping the buffer cannot fail once the stream has it.
    FILE *rows = w.worksheet->optimize_tmpfile;
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[ROW_BUFFER_BYTES]);
    if (rows != nullptr && buffer != nullptr && w.row_buffers.size() < w.row_buffers.capacity()) {
        w.row_buffers.push_back(std::move(buffer));
        setvbuf(rows, w.row_buffers.back().get(), _IOFBF, ROW_BUFFER_BYTES);
    }
    if (job.active != nullptr && std::string(job.active) == name) {
        worksheet_activate(w.worksheet);
    }
    if (sheet_scan(sheet, 0, 1, 1, OFFICE_XLSX_COLS, write_width, &w) == SHEET_SCAN_STOPPED ||
        sheet_scan(sheet, 1, 1, OFFICE_XLSX_ROWS, OFFICE_XLSX_COLS, write_cell, &w) ==
            SHEET_SCAN_STOPPED) {
        return 1;
    }
    write_view(w, *sheet);
    w.report.charts += office_sheet_charts(sheet);
    return 0;
}

// One sheet into the workbook; memory running out on our side (the styles, the formulas'
// texts) stops the walk so that the workbook is still closed and the save fails cleanly.
int write_sheet(Sheet *sheet, const char *name, void *user_data) {
    SheetJob &job = *static_cast<SheetJob *>(user_data);
    try {
        return write_sheet_cells(sheet, name, job);
    } catch (const std::bad_alloc &) {
        job.writer->error = LXW_ERROR_MEMORY_MALLOC_FAILED;
        return 1;
    }
}

} // namespace

static int write_xlsx(const Book *book, const char *path, bool clip, OfficeSaveReport *report) {
    if (book == nullptr || path == nullptr) {
        return XLSX_ERR_ARGUMENT;
    }
    Writer w;
    w.report.cells_left_out = office_book_cells_beyond(book, OFFICE_XLSX_ROWS, OFFICE_XLSX_COLS);
    if (w.report.cells_left_out > 0 && !clip) {
        if (report != nullptr) {
            *report = w.report;
        }
        return XLSX_ERR_BEYOND;
    }
    std::vector<std::string> names;
    try {
        names = office_sheet_names(*book, 31, &w.report.renamed_sheets, &w.renamed);
        w.row_buffers.reserve(names.size());
    } catch (const std::bad_alloc &) {
        return XLSX_ERR_MEMORY;
    }
    Book *b = const_cast<Book *>(book);
    // Rows go to the file as they are written (cells come in row order), texts inline: the
    // library then holds one row at a time instead of the whole book a second time.
    lxw_workbook_options options = {};
    options.constant_memory = 1;
    w.workbook = workbook_new_opt(path, &options);
    if (w.workbook == nullptr) {
        return XLSX_ERR_MEMORY;
    }
    SheetJob job{&w, &names, book->prefs.active_sheet, 0};
    int walked = book_for_each_sheet(b, write_sheet, &job);
    lxw_error closed = workbook_close(w.workbook); // frees the workbook whatever happens
    if (closed != LXW_NO_ERROR) {
        // A close that fails before it reaches a sheet leaves that sheet's row file open
        // (the library closes it only when it packs the sheet), and the C library flushes
        // open files at exit: their buffers must stay.
        for (std::unique_ptr<char[]> &buffer : w.row_buffers) {
            (void)buffer.release();
        }
    }
    if (report != nullptr) {
        *report = w.report;
    }
    if (walked != 0 && w.error == LXW_NO_ERROR) {
        w.error = LXW_ERROR_MEMORY_MALLOC_FAILED;
    }
    if (w.error != LXW_NO_ERROR) {
        return XLSX_ERR_WRITE + static_cast<int>(w.error);
    }
    return closed == LXW_NO_ERROR ? 0 : XLSX_ERR_WRITE + static_cast<int>(closed);
}

extern "C" const ModuleHeader *tabrix_xlsx_write_module() {
    static const XlsxWriteModule table = {{TABRIX_BUILD_STAMP, sizeof(XlsxWriteModule)},
                                          write_xlsx};
    return &table.header;
}
