#include "cli/cli_book.h"

#include "engine/book_file.h"
#include "engine/cell_ref.h"
#include "engine/sheet.h"
#include "engine/sheet_file.h"
#include "kit/safe_save.h"
#include "kit/text_util.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Why path cannot be read at all, or none when it can be opened for reading.
const char *unreadable_reason(const char *path) {
    struct stat st;
    if (stat(path, &st) != 0) {
        return std::strerror(errno);
    }
    if (S_ISDIR(st.st_mode)) {
        return std::strerror(EISDIR);
    }
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return std::strerror(errno);
    }
    close(fd);
    return nullptr;
}

int first_sheet(Sheet *sheet, const char *, void *user_data) {
    *static_cast<Sheet **>(user_data) = sheet;
    return 1;
}

struct SaveJob {
    Book *book;
    Sheet *sheet;
    const char *path;
    int type;
    int result;
};

int write_job(const char *temp_path, int, void *user_data) {
    SaveJob &job = *static_cast<SaveJob *>(user_data);
    if (job.type >= FILE_TYPE_TSV_BOOK) {
        job.result = book_save_named(job.book, temp_path, job.path, job.type);
    } else {
        job.result = sheet_save(job.sheet, temp_path, job.type);
    }
    return job.result;
}

} // namespace

void cli_error(const char *format, ...) {
    std::fputs("tabrix-cli: ", stderr);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
    std::fputc('\n', stderr);
}

Book *cli_load_book(const char *path, bool force_recalc, int *type) {
    if (const char *reason = unreadable_reason(path)) {
        cli_error("cannot load %s: %s", path, reason);
        return nullptr;
    }
    int detected = 0;
    // A sheet text whose formulas read only cells before them holds its final values
    // already: both recalculation passes would evaluate every formula to the same result.
    int settled = 0;
    BookPtr book(book_load(path, &detected));
    if (book == nullptr) {
        SheetPtr sheet(sheet_load_settled(path, "ISO-8859-1", &detected, &settled));
        if (sheet == nullptr) {
            cli_error("cannot load %s: not a book file or sheet text file", path);
            return nullptr;
        }
        book.reset(book_new());
        if (book == nullptr || book_add_sheet(book.get(), sheet.get(), "Sheet 1") != 0) {
            cli_error("cannot load %s: out of memory", path);
            return nullptr;
        }
        Sheet *s = sheet.release();
        s->prefs.cursor_r1 = s->prefs.cursor_r2 = 1;
        s->prefs.cursor_c1 = s->prefs.cursor_c2 = 1;
    }
    bool keeps_values =
        detected == FILE_TYPE_TSV_BOOK_VALUE || detected == FILE_TYPE_LEDGER_BOOK_VALUE;
    if (settled == 0 && (force_recalc || !keeps_values || book->prefs.auto_recalc != 0)) {
        book_recalc(book.get(), 0);
        book_recalc(book.get(), 1);
    }
    if (type != nullptr) {
        *type = detected;
    }
    return book.release();
}

Sheet *cli_pick_sheet(Book *book, const char *name) {
    if (name != nullptr) {
        return book_get_sheet(book, name);
    }
    if (book->prefs.active_sheet != nullptr) {
        if (Sheet *active = book_get_sheet(book, book->prefs.active_sheet)) {
            return active;
        }
    }
    Sheet *first = nullptr;
    book_for_each_sheet(book, first_sheet, &first);
    return first;
}

int cli_save(Book *book, Sheet *sheet, const char *path, int type) {
    if (type <= FILE_TYPE_CSV_VALUE || type == FILE_TYPE_TSV_BOOK ||
        type == FILE_TYPE_TSV_BOOK_VALUE) {
        Sheet *too_big = nullptr;
        if (type >= FILE_TYPE_TSV_BOOK) {
            book_for_each_sheet(
                book,
                [](Sheet *s, const char *, void *ud) {
                    return sheet_too_large_for_tsv(s) ? (*static_cast<Sheet **>(ud) = s, 1) : 0;
                },
                &too_big);
        } else if (sheet_too_large_for_tsv(sheet)) {
            too_big = sheet;
        }
        if (too_big != nullptr) {
            cli_error("cannot save %s: The sheet geometry is too large to save in this file "
                      "format.",
                      path);
            return 1;
        }
    }
    SaveJob job{book, sheet, path, type, 0};
    int error = 0;
    int rc = safe_save(path, write_job, &job, &error);
    if (rc == SAFE_SAVE_OK) {
        return 0;
    }
    if (rc == SAFE_SAVE_ERR_WRITE && error == 0) {
        cli_error("cannot save %s: writing the %s file failed (code %d)", path,
                  file_type_name(type), job.result);
    } else {
        cli_error("cannot save %s: %s", path, safe_save_reason(rc, error));
    }
    return 1;
}

int cli_parse_type(const char *text) {
    int number = 0;
    if (text_to_int(text, &number, nullptr, 1) == 0) {
        return number >= 1 && number <= 14 ? number : 0;
    }
    for (int t = 1; t <= 14; t++) {
        if (std::strcmp(text, file_type_name(t)) == 0) {
            return t;
        }
    }
    return 0;
}

int cli_parse_ref(const char *text, int *row, int *col) {
    CellRef ref;
    if (cell_ref_parse(text, &ref, nullptr, 1) != 0 || ref.row_relative || ref.col_relative ||
        ref.row < 1 || ref.col < 1 || ref.row > SHEET_MAX_ROW || ref.col > SHEET_MAX_COL) {
        return 1;
    }
    *row = ref.row;
    *col = ref.col;
    return 0;
}
