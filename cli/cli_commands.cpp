/*
 * Runs the convert, print, get, eval, info and functions subcommands, and supplies the
 * argument-aware loading that they share. A command checks its arguments first, loads the book
 * through cli_load_args, settles on a sheet where it needs one, and then writes its result.
 * Results go to standard output or to the output file, messages to standard error, so the output
 * can be piped. Loaded books are held in CliBookPtr, whose deleter parks them until the process
 * ends instead of freeing them. Texts such as file names are borrowed from CliArgs, which must
 * outlive the call.
 */
#include "cli/cli_commands.h"

#include "cli/cli_book.h"
#include "engine/book.h"
#include "engine/cell.h"
#include "engine/cell_format.h"
#include "engine/formula.h"
#include "engine/function_table.h"
#include "engine/sheet.h"
#include "engine/sheet_file.h"
#include "interop/csv.h"
#include "interop/file_io.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace {

// The type convert writes without --type: a book type that stores values, which a later load can
// keep instead of recalculating.
enum { DEFAULT_TYPE = 12 };

// The sheet the command works on, or none after reporting why.
Sheet *chosen_sheet(Book *book, const CliArgs &args, const char *file) {
    Sheet *sheet = cli_pick_sheet(book, args.sheet);
    if (sheet == nullptr) {
        if (args.sheet != nullptr) {
            cli_error("no sheet named \"%s\" in %s", args.sheet, file);
        } else {
            cli_error("%s holds no sheet", file);
        }
    }
    return sheet;
}

// The reading options given by --from, --separator and --decimal-comma; false after
// reporting an invalid one.
bool open_options(const CliArgs &args, IoOpenOptions *options) {
    // "csv" in any letter case is mapped here directly; other texts go through io_type_parse, and
    // the result must still be a type that io_type_can_open_as allows.
    if (args.from != nullptr) {
        int type = strcasecmp(args.from, "csv") == 0 ? FILE_TYPE_CSV : io_type_parse(args.from);
        if (!io_type_can_open_as(type)) {
            cli_error("invalid --from \"%s\": give csv", args.from);
            return false;
        }
        options->from_type = type;
    }
    if (args.separator != nullptr &&
        csv_separator_parse(args.separator, &options->csv_separator) != 0) {
        cli_error("invalid --separator \"%s\": give one character, tab or auto", args.separator);
        return false;
    }
    options->csv_decimal_comma = args.decimal_comma;
    return true;
}

// Loads the first FILE argument and picks the sheet; 0, or the exit status after a message.
int load_sheet(const CliArgs &args, CliBookPtr *book, Sheet **sheet) {
    // The caller must have checked that there is at least one FILE argument.
    const char *file = args.files[0].c_str();
    int status = 0;
    // The caller's pointer owns the book from here on, also when no sheet is found afterwards.
    book->reset(cli_load_args(args, file, false, nullptr, &status));
    if (*book == nullptr) {
        return status;
    }
    *sheet = chosen_sheet(book->get(), args, file);
    return *sheet != nullptr ? 0 : CLI_EXIT_USAGE;
}

// TSV of the display texts: the layout of the TSV writer, with formatted texts, written
// as the cells are visited so that a far cell costs its gap in output, never in memory.
struct DisplayState {
    // row and col are the place the output has reached, counted from 1, not the last cell's own
    // text end. Once failed is set it stays set, and nothing more is written. buffer is reused
    // from cell to cell, so a text has to be written out before the next one is formatted.
    FILE *out;
    long long row = 1;
    long long col = 1;
    CellFormatBuffer buffer;
    bool failed = false;
};

// Writes in blocks, so the memory used does not grow with count: 10000 characters go out as 4096,
// 4096 and 1808. A count of 0 writes nothing and succeeds.
bool put_repeated(FILE *out, char c, long long count) {
    char block[4096];
    std::memset(block, c, sizeof block);
    while (count > 0) {
        size_t n = count < static_cast<long long>(sizeof block) ? static_cast<size_t>(count)
                                                                : sizeof block;
        if (std::fwrite(block, 1, n, out) != n) {
            return false;
        }
        count -= static_cast<long long>(n);
    }
    return true;
}

// Turns the gap since the last cell into line breaks and tabs, which relies on cells arriving row
// by row and from left to right. With "a" in r1c1, "b" in r1c3 and "c" in r3c2 it writes a, two
// tabs, b, two line breaks, one tab, c.
int display_visit(Sheet *, Cell *cell, int row, int col, void *user_data) {
    DisplayState &s = *static_cast<DisplayState *>(user_data);
    // A new row starts at column 1 again, so col must be reset before the tabs are counted.
    if (row > s.row) {
        s.failed = s.failed || !put_repeated(s.out, '\n', row - s.row);
        s.row = row;
        s.col = 1;
    }
    if (col > s.col) {
        s.failed = s.failed || !put_repeated(s.out, '\t', col - s.col);
        s.col = col;
    }
    // A cell without a text writes nothing, but the tabs before it are already out and s.col has
    // moved, so later cells keep their columns.
    if (const char *text = cell_format_text(cell, nullptr, &s.buffer)) {
        s.failed = s.failed || std::fputs(text, s.out) < 0;
    }
    return s.failed ? 1 : 0;
}

// The flush belongs to the test: stdout is buffered, so an error such as a full disk may show only
// when the buffer is written out.
bool write_stdout(const char *data, size_t length) {
    return std::fwrite(data, 1, length, stdout) == length && std::fflush(stdout) == 0;
}

// printf has no defined behaviour for a null %s argument.
const char *text_or_empty(const char *text) {
    return text != nullptr ? text : "";
}

} // namespace

// *status has a meaning only when the result is null. After a successful load it still holds
// CLI_EXIT_LOAD, so callers must test the pointer and not the status.
Book *cli_load_args(const CliArgs &args, const char *file, bool force_recalc, int *type,
                    int *status) {
    IoOpenOptions options;
    if (!open_options(args, &options)) {
        *status = CLI_EXIT_USAGE;
        return nullptr;
    }
    *status = CLI_EXIT_LOAD;
    return cli_load_book(file, options, force_recalc, type);
}

int cli_convert(const CliArgs &args) {
    if (args.files.size() != 2) {
        cli_error("convert needs INPUT and OUTPUT (see tabrix-cli --help)");
        return CLI_EXIT_USAGE;
    }
    int type = DEFAULT_TYPE;
    // io_type_parse gives 0 for a text that names no type.
    if (args.type != nullptr && (type = io_type_parse(args.type)) == 0) {
        cli_error("invalid file type \"%s\": give a number 1 to %d or a type name", args.type,
                  IO_TYPE_LAST);
        return CLI_EXIT_USAGE;
    }
    const char *input = args.files[0].c_str();
    const char *output = args.files[1].c_str();
    // Refused before loading, so that standard input is not consumed for an output that cannot be
    // written.
    if (std::strcmp(output, "-") == 0 && !cli_type_streams(type)) {
        cli_error("standard output takes only the uncompressed text types (1, 3, 5, 6, 7, 9)");
        return CLI_EXIT_USAGE;
    }
    int status = 0;
    CliBookPtr book(cli_load_args(args, input, args.recalc, nullptr, &status));
    if (book == nullptr) {
        return status;
    }
    Sheet *sheet = nullptr;
    SheetPtr empty;
    // Book types are saved from the whole book and get a null sheet. The null name asks
    // cli_pick_sheet for the active sheet, else the first.
    if (!io_type_is_book(type)) {
        sheet = cli_pick_sheet(book.get(), nullptr);
        if (sheet == nullptr) {
            empty.reset(sheet_new()); // a book without sheets writes as an empty sheet
            sheet = empty.get();
        }
    }
    // cli_save's own failure value 1 would read as CLI_EXIT_USAGE, so it is translated to the save
    // status.
    return cli_save(book.get(), sheet, output, type, args.clip) == 0 ? CLI_EXIT_OK : CLI_EXIT_SAVE;
}

int cli_print(const CliArgs &args) {
    if (args.files.size() != 1) {
        cli_error("print needs exactly one FILE (see tabrix-cli --help)");
        return CLI_EXIT_USAGE;
    }
    // Both options choose what is printed for a cell, so neither could be given precedence
    // silently.
    if (args.values && args.display) {
        cli_error("print takes --values or --display, not both");
        return CLI_EXIT_USAGE;
    }
    CliBookPtr book;
    Sheet *sheet = nullptr;
    if (int status = load_sheet(args, &book, &sheet)) {
        return status;
    }
    bool ok;
    if (args.display) {
        DisplayState state;
        state.out = stdout;
        sheet_scan(sheet, 1, 1, 0, 0, display_visit, &state);
        // display_visit writes line breaks only between rows, so the last line is ended here. A
        // sheet with no cells to visit prints a single empty line.
        ok = !state.failed && std::fputc('\n', stdout) != EOF && std::fflush(stdout) == 0;
    } else {
        ok = sheet_save_stream(sheet, stdout,
                               args.values ? FILE_TYPE_TSV_VALUE : FILE_TYPE_TSV_CONTENT) == 0 &&
             std::fflush(stdout) == 0;
    }
    if (!ok) {
        cli_error("cannot write the sheet to standard output");
        return CLI_EXIT_SAVE;
    }
    return CLI_EXIT_OK;
}

int cli_get(const CliArgs &args) {
    if (args.files.size() < 2) {
        cli_error("get needs FILE and at least one REF (see tabrix-cli --help)");
        return CLI_EXIT_USAGE;
    }
    // Every reference is parsed before the file is loaded, so one bad reference fails the command
    // before any line is printed.
    std::vector<std::pair<int, int>> places;
    // Index 0 is the FILE, so places[i] belongs to files[i + 1]: in "get FILE r2c3 r5c1",
    // places[0] is (2, 3) and its text is files[1].
    for (size_t i = 1; i < args.files.size(); i++) {
        int row = 0;
        int col = 0;
        if (cli_parse_ref(args.files[i].c_str(), &row, &col) != 0) {
            cli_error("invalid cell reference \"%s\": use the form r3c2", args.files[i].c_str());
            return CLI_EXIT_USAGE;
        }
        places.emplace_back(row, col);
    }
    CliBookPtr book;
    Sheet *sheet = nullptr;
    if (int status = load_sheet(args, &book, &sheet)) {
        return status;
    }
    // Two buffers, because the display text and the plain text of a cell are both in use in the
    // same printf call.
    CellFormatBuffer buffer;
    CellTextBuffer number;
    for (size_t i = 0; i < places.size(); i++) {
        const Cell *cell = sheet_get_cell(sheet, places[i].first, places[i].second);
        const char *ref = args.files[i + 1].c_str();
        // An empty cell still gets a line with all five fields, so the output has one line per
        // reference in the order given.
        if (cell == nullptr) {
            std::printf("%s\t\t\t\t\n", ref);
            continue;
        }
        // 17 significant digits are enough to read the same double back, at the price of output
        // such as 0.10000000000000001 for 0.1.
        std::printf("%s\t%d\t%.17g\t%s\t%s\n", ref, cell->type, cell->value,
                    text_or_empty(cell_format_text(cell, nullptr, &buffer)),
                    text_or_empty(cell_text(cell, &number)));
    }
    return std::fflush(stdout) == 0 ? CLI_EXIT_OK : CLI_EXIT_SAVE;
}

// With one argument the formula runs on a fresh book with an empty sheet, with two on a sheet of
// the loaded FILE. In both cases the formula is the last argument.
int cli_eval(const CliArgs &args) {
    if (args.files.empty() || args.files.size() > 2) {
        cli_error("eval needs [FILE] FORMULA (see tabrix-cli --help)");
        return CLI_EXIT_USAGE;
    }
    // The outputs of cli_parse_ref are untouched without --at, which leaves r1c1 as the place.
    int row = 1;
    int col = 1;
    if (args.at != nullptr && cli_parse_ref(args.at, &row, &col) != 0) {
        cli_error("invalid cell reference \"%s\": use the form r3c2", args.at);
        return CLI_EXIT_USAGE;
    }
    const bool has_file = args.files.size() == 2;
    const char *file = has_file ? args.files[0].c_str() : nullptr;
    int status = CLI_EXIT_EVAL;
    CliBookPtr book(has_file ? cli_load_args(args, file, false, nullptr, &status) : book_new());
    if (book == nullptr) {
        return status;
    }
    Sheet *sheet = nullptr;
    if (has_file) {
        sheet = chosen_sheet(book.get(), args, file);
        if (sheet == nullptr) {
            return CLI_EXIT_USAGE;
        }
    } else {
        if (args.sheet != nullptr) {
            cli_error("--sheet needs a FILE");
            return CLI_EXIT_USAGE;
        }
        sheet = sheet_new();
        // The sheet is freed here only because it was not added to the book; once added it is left
        // to the book.
        if (sheet == nullptr || book_add_sheet(book.get(), sheet, "Sheet 1") != 0) {
            sheet_free(sheet);
            cli_error("out of memory");
            return CLI_EXIT_EVAL;
        }
    }
    const std::string &formula = args.files.back();
    // Evaluated as if typed into the cell, so error positions match what the cell shows.
    std::string text = formula.compare(0, 1, "=") == 0 ? formula : "=" + formula;
    // A scratch cell receives the result. It is not put into the sheet, so evaluating at an
    // occupied place leaves that cell as it was; row and col only tell the formula where it
    // stands.
    CellPtr cell(cell_new());
    if (cell == nullptr) {
        cli_error("out of memory");
        return CLI_EXIT_EVAL;
    }
    FormulaResult r = formula_evaluate(sheet, row, col, text.c_str(), cell.get());
    // A failed formula is a result as well: its error code and position go to standard output, and
    // only the exit status marks the failure.
    if (r.flags & FORMULA_FLAG_FAILED) {
        std::printf("Err:%d,%d\n", r.error, r.position);
        return CLI_EXIT_EVAL;
    }
    std::printf("%.17g\n", cell->value);
    return CLI_EXIT_OK;
}

int cli_info(const CliArgs &args) {
    if (args.files.size() != 1) {
        cli_error("info needs exactly one FILE (see tabrix-cli --help)");
        return CLI_EXIT_USAGE;
    }
    int type = 0;
    int status = 0;
    CliBookPtr book(cli_load_args(args, args.files[0].c_str(), false, &type, &status));
    if (book == nullptr) {
        return status;
    }
    std::printf("%d\t%s\n", type, file_type_name(type));
    // The callbacks are plain function pointers, so the lambdas capture nothing and the counter
    // travels through the user data pointer.
    book_for_each_sheet(
        book.get(),
        [](Sheet *sheet, const char *name, void *) {
            int rows = 0;
            int cols = 0;
            sheet_extent(sheet, &rows, &cols);
            long long cells = 0;
            // The cells are counted by visiting them, as the extent gives only the last row and
            // column. Returning 0 lets the walk go on.
            sheet_scan(
                sheet, 0, 0, 0, 0,
                [](Sheet *, Cell *, int, int, void *ud) {
                    ++*static_cast<long long *>(ud);
                    return 0;
                },
                &cells);
            std::printf("%s\t%d\t%d\t%lld\n", name, rows, cols, cells);
            return 0;
        },
        nullptr);
    return CLI_EXIT_OK;
}

int cli_functions(const CliArgs &args) {
    if (!args.files.empty()) {
        cli_error("functions takes no FILE (see tabrix-cli --help)");
        return CLI_EXIT_USAGE;
    }
    size_t count = 0;
    const FunctionEntry *table = function_table(&count);
    std::string out;
    if (args.markdown) {
        out = "| name | arguments | result | fails when |\n|---|---|---|---|\n";
    }
    for (size_t i = 0; i < count; i++) {
        const FunctionEntry &f = table[i];
        if (args.markdown) {
            // An empty failures text becomes "never"; the pointer itself must not be null, since
            // it is read without a test.
            out += std::string("| `") + f.name + "` | " + f.arguments + " | " + f.result + " | " +
                   (*f.failures != '\0' ? f.failures : "never") + " |\n";
            continue;
        }
        std::string call = std::string(f.name) + "(" + f.arguments + ")";
        // Results line up at column 24 unless the call is too long, and at least two spaces always
        // separate them: a call of 10 characters is padded to 24, one of 30 to 32.
        call.resize(std::max<size_t>(call.size() + 2, 24), ' ');
        out += call + f.result + "\n";
    }
    if (!write_stdout(out.data(), out.size())) {
        cli_error("cannot write to standard output");
        return CLI_EXIT_SAVE;
    }
    return CLI_EXIT_OK;
}
