#include "interop/file_io.h"

#include "engine/book.h"
#include "engine/book_file.h"
#include "engine/sheet.h"
#include "engine/sheet_file.h"
#include "interop/sheet_print.h"
#include "interop/spreadsheet_read.h"
#include "kit/safe_save.h"
#include "kit/text_util.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Why path cannot be read at all, or none when it can be opened for reading.
const char *unreadable_reason(const char *path, bool regular_only) {
    struct stat st;
    if (stat(path, &st) != 0) {
        return std::strerror(errno);
    }
    if (S_ISDIR(st.st_mode)) {
        return std::strerror(EISDIR);
    }
    // A FIFO would block the program for good and a device such as /dev/zero would be
    // read until memory runs out.
    if (regular_only && !S_ISREG(st.st_mode)) {
        return "not a regular file";
    }
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return std::strerror(errno);
    }
    close(fd);
    return nullptr;
}

Book *book_of_sheet(Sheet *loaded, const char *name) {
    SheetPtr sheet(loaded);
    BookPtr book(book_new());
    if (book == nullptr || book_add_sheet(book.get(), sheet.get(), name) != 0) {
        return nullptr;
    }
    Sheet *s = sheet.release();
    s->prefs.cursor_r1 = s->prefs.cursor_r2 = 1;
    s->prefs.cursor_c1 = s->prefs.cursor_c2 = 1;
    return book.release();
}

struct SaveJob {
    const Book *book;
    const Sheet *sheet;
    const char *path; // the final name, on which a book's entry names are based
    int type;
    int result;
};

int write_job(const char *temp_path, int, void *user_data) {
    SaveJob &job = *static_cast<SaveJob *>(user_data);
    if (io_type_is_book(job.type)) {
        job.result = book_save_named(job.book, temp_path, job.path, job.type);
    } else if (job.type == FILE_TYPE_PDF) {
        job.result = print_write_pdf(job.sheet, sheet_name(job.sheet), temp_path);
    } else {
        job.result = sheet_save(job.sheet, temp_path, job.type);
    }
    return job.result;
}

bool tsv_layout(int type) {
    return type >= FILE_TYPE_TSV_CONTENT && type <= FILE_TYPE_CSV_VALUE;
}

// Sheets a print would cut into more pages than anyone prints.
bool too_large_to_print(const Sheet *sheet) {
    PrintBlock block;
    PrintPlan plan;
    return print_block_of(sheet, false, &block) &&
           !print_plan(sheet, block, print_setup_of(sheet), 0, 0, &plan);
}

} // namespace

Book *io_open(const char *path, const IoOpenOptions &options, IoOpenResult *result) {
    IoOpenResult scratch;
    IoOpenResult &r = result != nullptr ? *result : scratch;
    r = IoOpenResult();
    if (path == nullptr || path[0] == '\0') {
        r.reason = "no file name";
        return nullptr;
    }
    if (const char *reason = unreadable_reason(path, options.regular_only)) {
        r.reason = reason;
        return nullptr;
    }
    // Workbooks of other programs are told by their archive entries, whatever the name.
    const int workbook = options.from_type == 0 ? spreadsheet_detect(path)
                         : options.from_type == FILE_TYPE_XLSX || options.from_type == FILE_TYPE_ODS
                             ? options.from_type
                             : 0;
    if (workbook != 0) {
        SpreadsheetReadReport report;
        Book *read = spreadsheet_read(path, workbook, int64_t{2048} << 20, &report);
        r.type = workbook;
        r.reason = report.reason;
        r.warning = report.warning;
        return read;
    }
    int detected = 0;
    BookPtr book(options.from_type == 0 || io_type_is_book(options.from_type)
                     ? book_load(path, &detected)
                     : nullptr);
    if (book == nullptr) {
        Sheet *sheet = sheet_load_settled(path, "ISO-8859-1", &detected, &r.settled);
        if (sheet == nullptr) {
            r.reason = "not a book file or sheet text file";
            return nullptr;
        }
        book.reset(book_of_sheet(sheet, options.sheet_name));
        if (book == nullptr) {
            r.reason = "out of memory";
            return nullptr;
        }
    }
    r.type = detected;
    return book.release();
}

int io_save(const Book *book, const Sheet *sheet, const char *path, int type,
            IoSaveResult *result) {
    IoSaveResult scratch;
    IoSaveResult &r = result != nullptr ? *result : scratch;
    r = IoSaveResult();
    if (!io_type_can_save(type) || (io_type_is_book(type) ? book == nullptr : sheet == nullptr)) {
        r.safe_save = SAFE_SAVE_ERR_ARGUMENT;
        r.reason = "nothing to save as this file type";
        return 1;
    }
    if (io_too_large(book, sheet, type)) {
        r.safe_save = SAFE_SAVE_ERR_WRITE;
        r.reason = "The sheet geometry is too large to save in this file format.";
        return 1;
    }
    SaveJob job{book, sheet, path, type, 0};
    r.safe_save = safe_save(path, write_job, &job, &r.error_number);
    if (r.safe_save == SAFE_SAVE_OK) {
        return 0;
    }
    r.writer_code = job.result;
    if (r.safe_save == SAFE_SAVE_ERR_WRITE && r.error_number == 0) {
        r.reason = std::string("writing the ") + file_type_name(type) + " file failed (code " +
                   std::to_string(job.result) + ")";
    } else {
        r.reason = safe_save_reason(r.safe_save, r.error_number);
    }
    return 1;
}

int io_too_large(const Book *book, const Sheet *sheet, int type) {
    if (tsv_layout(type)) {
        return sheet_too_large_for_tsv(sheet);
    }
    if (type == FILE_TYPE_PDF) {
        return sheet == nullptr || too_large_to_print(sheet) ? 1 : 0;
    }
    if (type != FILE_TYPE_TSV_BOOK && type != FILE_TYPE_TSV_BOOK_VALUE) {
        return 0;
    }
    if (book == nullptr) {
        return 1;
    }
    int too_large = 0;
    book_for_each_sheet(
        const_cast<Book *>(book),
        [](Sheet *s, const char *, void *user_data) {
            return sheet_too_large_for_tsv(s) ? (*static_cast<int *>(user_data) = 1) : 0;
        },
        &too_large);
    return too_large;
}

int io_type_is_book(int type) {
    return (type >= FILE_TYPE_TSV_BOOK && type <= FILE_TYPE_LEDGER_BOOK_VALUE) ||
           type == FILE_TYPE_XLSX || type == FILE_TYPE_ODS;
}

int io_type_can_save(int type) {
    return (type >= FILE_TYPE_TSV_CONTENT && type <= FILE_TYPE_LEDGER_BOOK_VALUE) ||
           type == FILE_TYPE_PDF;
}

int io_type_export_only(int type) {
    return type == FILE_TYPE_PDF;
}

int io_type_parse(const char *text) {
    if (text == nullptr) {
        return 0;
    }
    int number = 0;
    if (text_to_int(text, &number, nullptr, 1) == 0) {
        return io_type_can_save(number) ? number : 0;
    }
    for (int t = 1; t <= IO_TYPE_LAST; t++) {
        if (io_type_can_save(t) && std::strcmp(text, file_type_name(t)) == 0) {
            return t;
        }
    }
    return 0;
}
