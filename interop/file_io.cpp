/*
 * Turns a path into a Book and writes a Book or one of its sheets back to disk. When opening,
 * io_open resets the result and hands over to open_path, which copies streams into a temporary
 * file, sniffs the first bytes and picks one reader: book, foreign workbook, CSV or sheet text.
 * The readers share one IoOpenResult, in which they leave a failure code and sometimes a reason;
 * io_open fills in whatever is still blank. When saving, io_save first runs the checks that need
 * no file, then passes a SaveJob through safe_save to write_job, which picks the writer by type.
 */
#include "interop/file_io.h"

#include "engine/book.h"
#include "engine/book_file.h"
#include "engine/sheet.h"
#include "engine/sheet_file.h"
#include "interop/csv.h"
#include "interop/ods_write.h"
#include "interop/office_map.h"
#include "interop/sheet_print.h"
#include "interop/spreadsheet_read.h"
#include "interop/xlsx_write.h"
#include "kit/file_util.h"
#include "kit/safe_save.h"
#include "kit/text_util.h"
#include "kit/zip.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// How much of a file's start is looked at to tell text from binary data.
constexpr size_t SNIFF_SIZE = 64 * 1024;

// Why path cannot be read at all, or none when it can be opened for reading. *regular
// tells whether it is a regular file.
const char *unreadable_reason(const char *path, bool regular_only, bool *regular) {
    struct stat st;
    if (stat(path, &st) != 0) {
        // The text may sit in a buffer that a later strerror call overwrites, so the caller has to
        // copy it at once, as open_path does into r.reason. On this return and the directory one
        // *regular is left untouched.
        return std::strerror(errno);
    }
    if (S_ISDIR(st.st_mode)) {
        return std::strerror(EISDIR);
    }
    *regular = S_ISREG(st.st_mode);
    // A FIFO would block the program for good and a device such as /dev/zero would be
    // read until memory runs out.
    if (regular_only && !*regular) {
        return "not a regular file";
    }
    if (!*regular) {
        return nullptr; // opened (and so perhaps blocking) only when it is copied
    }
    // A trial open, since stat succeeds even on a file the user has no permission to read.
    // O_NONBLOCK keeps the open from hanging should the path have become a FIFO since the stat.
    int fd = open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        return std::strerror(errno);
    }
    close(fd);
    return nullptr;
}

// A copy of a pipe, a device or standard input in a private temporary file, so that every
// reader sees a regular file; removed with the object.
struct Spill {
    // Empty until the temporary file exists, so that a Spill that was never filled removes
    // nothing.
    std::string path;
    ~Spill() {
        if (!path.empty()) {
            unlink(path.c_str());
        }
    }
};

// Copies fd to its end into spill, up to limit bytes. IO_OPEN_OK, or the failure with
// r.reason set.
int spill_stream(int fd, int64_t limit, Spill *spill, IoOpenResult &r) {
    // A TMPDIR that is set but empty counts as unset; otherwise the file would land in the root
    // directory.
    const char *dir = std::getenv("TMPDIR");
    std::string name =
        std::string(dir != nullptr && dir[0] != '\0' ? dir : "/tmp") + "/tabrix-input-XXXXXX";
    // mkstemp replaces the X characters in place, so it needs a writable array ending in a zero
    // byte, not the string's constant data.
    std::vector<char> path(name.begin(), name.end());
    path.push_back('\0');
    int out = mkstemp(path.data());
    if (out < 0) {
        r.reason = std::string("cannot store the input: ") + std::strerror(errno);
        return IO_OPEN_ERR_UNREADABLE;
    }
    // Noted as soon as the file exists, so that the destructor removes it on each later failure
    // too, including an exception from the buffer below.
    spill->path = path.data();
    std::vector<char> buffer(1 << 16);
    int64_t total = 0;
    int failure = IO_OPEN_OK;
    for (;;) {
        ssize_t n = read(fd, buffer.data(), buffer.size());
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0) {
            r.reason = std::strerror(errno);
            failure = IO_OPEN_ERR_UNREADABLE;
            break;
        }
        if (n == 0) {
            break;
        }
        // Counted before anything is written, so the temporary file never grows past the limit.
        // With a limit of 100, a total of 100 passes and 101 fails. A negative limit means no
        // limit.
        total += n;
        if (limit >= 0 && total > limit) {
            failure = IO_OPEN_ERR_TOO_LARGE;
            break;
        }
        // write may take only part of what it is given, for instance 4096 of 10000 bytes; done
        // then moves on to 4096 and the next round offers the remaining 5904.
        for (ssize_t done = 0; done < n;) {
            ssize_t w = write(out, buffer.data() + done, static_cast<size_t>(n - done));
            if (w < 0 && errno == EINTR) {
                continue;
            }
            if (w <= 0) {
                r.reason = std::string("cannot store the input: ") + std::strerror(errno);
                failure = IO_OPEN_ERR_UNREADABLE;
                break;
            }
            done += w;
        }
        // The break after a failed write leaves only the inner loop; this one ends the reading as
        // well.
        if (failure != IO_OPEN_OK) {
            break;
        }
    }
    // Only the output is closed here. The input descriptor stays the caller's, because it may be
    // standard input.
    close(out);
    return failure;
}

// What the first bytes of a file say about it.
enum Kind { KIND_TEXT, KIND_UTF16, KIND_ZIP, KIND_GZIP, KIND_BINARY };

// Judges by content alone; the name plays no part. The signatures are tested before the zero bytes
// are counted, because archives and UTF-16 text normally hold many zeros and would otherwise pass
// for binary data. An empty file matches nothing and counts as text.
Kind sniff(const char *path) {
    FILE *f = std::fopen(path, "rb");
    if (f == nullptr) {
        return KIND_TEXT; // the reader reports why
    }
    std::vector<unsigned char> head(SNIFF_SIZE);
    size_t n = std::fread(head.data(), 1, head.size(), f);
    std::fclose(f);
    // "PK" 3 4 starts the first entry of an archive; "PK" 5 6 is the end record, which comes first
    // when the archive has no entries. Testing n first keeps short files from being matched
    // against the buffer's zero filling.
    if (n >= 4 && head[0] == 'P' && head[1] == 'K' &&
        ((head[2] == 3 && head[3] == 4) || (head[2] == 5 && head[3] == 6))) {
        return KIND_ZIP;
    }
    if (n >= 2 && head[0] == 0x1F && head[1] == 0x8B) {
        return KIND_GZIP;
    }
    // The two byte order marks of UTF-16, little-endian and big-endian. The letter A after the
    // first one is stored as 41 00, so plain English text would soon reach two zeros below.
    if (n >= 2 && ((head[0] == 0xFF && head[1] == 0xFE) || (head[0] == 0xFE && head[1] == 0xFF))) {
        return KIND_UTF16;
    }
    // One stray zero byte is a damaged character in a text; more is binary data.
    size_t zeros = 0;
    // Stops at the second zero, as further ones would not change the answer.
    for (size_t i = 0; i < n && zeros < 2; i++) {
        if (head[i] == 0) {
            zeros++;
        }
    }
    return zeros >= 2 ? KIND_BINARY : KIND_TEXT;
}

// The book route: 0 with the book, or the failure.
Book *open_book(const char *path, const IoOpenOptions &options, IoOpenResult &r) {
    BookLoadOptions book_options;
    // The limit is unsigned from here on, so a negative one is passed as 0; cast directly, -1
    // would become 2^64 - 1.
    book_options.max_total =
        options.max_load_size >= 0 ? static_cast<uint64_t>(options.max_load_size) : 0;
    book_options.recover = options.recover;
    BookLoadResult loaded;
    BookPtr book(book_load_checked(path, book_options, &loaded));
    switch (loaded.status) {
    case BOOK_LOAD_OK:
        break;
    // Recovery counts as success: failure stays IO_OPEN_OK and the damage is told in the warning
    // instead.
    case BOOK_LOAD_RECOVERED: {
        r.recovered = true;
        std::string lost;
        // Joins the items with commas: lost items A and B end up as " Lost: A, B." after the first
        // sentence.
        for (const std::string &item : loaded.lost) {
            lost += (lost.empty() ? "" : ", ") + item;
        }
        r.warning = "The file is damaged (" + loaded.reason + ").";
        if (!lost.empty()) {
            r.warning += " Lost: " + lost + ".";
        }
        break;
    }
    // This case, the size case and the not-a-book case set no reason; io_open adds the standard
    // text for the code.
    case BOOK_LOAD_ERR_MEMORY:
        r.failure = IO_OPEN_ERR_MEMORY;
        break;
    case BOOK_LOAD_ERR_TOO_LARGE:
        r.failure = IO_OPEN_ERR_TOO_LARGE;
        break;
    case BOOK_LOAD_ERR_DAMAGED:
        r.failure = IO_OPEN_ERR_DAMAGED;
        r.reason = loaded.reason;
        break;
    case BOOK_LOAD_ERR_NOT_BOOK:
        r.failure = IO_OPEN_ERR_NOT_SHEET;
        break;
    default:
        r.failure = IO_OPEN_ERR_UNREADABLE;
        r.reason = "cannot be read";
        break;
    }
    if (book != nullptr) {
        r.type = loaded.type;
    }
    return book.release();
}

// Puts a loaded sheet into a new book and takes ownership of it at once: on failure both the sheet
// and the book are freed here, so callers must not free the sheet after a null result.
Book *book_of_sheet(Sheet *loaded, const char *name) {
    SheetPtr sheet(loaded);
    BookPtr book(book_new());
    if (book == nullptr || book_add_sheet(book.get(), sheet.get(), name) != 0) {
        return nullptr;
    }
    // The sheet is given up only once the book has accepted it. Released earlier, it would leak on
    // failure; not released at all, it would be freed while the book still holds it.
    Sheet *s = sheet.release();
    // Both corners of the cursor are set, so the selection is the single cell r1c1 whatever the
    // file had stored.
    s->prefs.cursor_r1 = s->prefs.cursor_r2 = 1;
    s->prefs.cursor_c1 = s->prefs.cursor_c2 = 1;
    return book.release();
}

// The text route: a sheet text (plain or gzip) put into a new book.
Book *open_text(const char *path, const char *charset, bool gzip, const IoOpenOptions &options,
                IoOpenResult &r) {
    SheetLoadOptions sheet_options;
    sheet_options.charset = charset;
    sheet_options.max_size = options.max_load_size;
    SheetLoadResult loaded;
    Sheet *sheet = sheet_load_checked(path, sheet_options, &loaded);
    // Only the OK case goes on past the switch; each other status returns at once, with its code
    // translated for io_open.
    switch (loaded.status) {
    case SHEET_LOAD_OK:
        break;
    case SHEET_LOAD_ERR_TOO_LARGE:
        r.failure = IO_OPEN_ERR_TOO_LARGE;
        return nullptr;
    case SHEET_LOAD_ERR_MEMORY:
        r.failure = IO_OPEN_ERR_MEMORY;
        return nullptr;
    case SHEET_LOAD_ERR_GZIP:
        r.failure = IO_OPEN_ERR_DAMAGED;
        r.reason = "the gzip stream does not decompress to its declared size";
        return nullptr;
    case SHEET_LOAD_ERR_READ:
        r.failure = IO_OPEN_ERR_UNREADABLE;
        r.reason = loaded.file.error_number != 0 ? std::strerror(loaded.file.error_number)
                                                 : "reading failed";
        return nullptr;
    default:
        r.failure = IO_OPEN_ERR_NOT_SHEET;
        return nullptr;
    }
    // sniff saw the gzip signature, yet the loader did not treat the file as gzip, so the sheet
    // was made from the compressed bytes themselves. It is dropped rather than shown as text.
    if (gzip && loaded.file.kind != FILE_KIND_GZIP) {
        // The gzip signature on a file too short to hold a gzip stream.
        sheet_free(sheet);
        r.failure = IO_OPEN_ERR_DAMAGED;
        r.reason = "the gzip stream is truncated";
        return nullptr;
    }
    r.settled = loaded.settled;
    r.type = loaded.type;
    // The sheet belongs to book_of_sheet from here on, which is why a null book needs no
    // sheet_free.
    Book *book = book_of_sheet(sheet, options.sheet_name);
    if (book == nullptr) {
        r.failure = IO_OPEN_ERR_MEMORY;
    }
    return book;
}

// The CSV route: the text read as CSV into a new book.
Book *open_csv(const char *path, const char *charset, const IoOpenOptions &options,
               IoOpenResult &r) {
    FileLoadOptions load;
    load.flags = FILE_LOAD_TERMINATE;
    load.max_size = options.max_load_size;
    FileLoadResult loaded;
    char *text = file_load_checked(path, load, &loaded);
    if (text == nullptr) {
        // Size and memory failures keep their own codes; any other load failure counts as
        // unreadable.
        r.failure = loaded.status == FILE_LOAD_ERR_TOO_LARGE ? IO_OPEN_ERR_TOO_LARGE
                    : loaded.status == FILE_LOAD_ERR_MEMORY  ? IO_OPEN_ERR_MEMORY
                                                             : IO_OPEN_ERR_UNREADABLE;
        r.reason = loaded.error_number != 0 ? std::strerror(loaded.error_number) : "reading failed";
        return nullptr;
    }
    CsvReadOptions csv;
    csv.separator = options.csv_separator;
    csv.decimal_comma = options.csv_decimal_comma;
    // Null when no UTF-16 mark was found, which leaves the choice of charset to csv_parse;
    // open_text is given ISO-8859-1 in the same situation.
    csv.charset = charset;
    Sheet *sheet = csv_parse(text, static_cast<size_t>(loaded.length), csv, &r.settled);
    // Freed before the sheet is examined, so success and failure share this one call.
    std::free(text);
    // Only memory fails a parse of a text within the load limit.
    Book *book = sheet != nullptr ? book_of_sheet(sheet, options.sheet_name) : nullptr;
    if (book == nullptr) {
        r.failure = IO_OPEN_ERR_MEMORY;
        return nullptr;
    }
    r.type = FILE_TYPE_CSV;
    return book;
}

// Carries the arguments of a save through safe_save's untyped user_data pointer to write_job, and
// brings the writer's code and report back to io_save.
struct SaveJob {
    const Book *book;
    const Sheet *sheet;
    const char *path; // the final name, on which a book's entry names are based
    int type;
    int result;
    bool clip;               // leave out cells beyond the file's grid
    OfficeSaveReport office; // what an office writer could not carry exactly
};

// The callback that safe_save runs to fill the temporary file. The order of the tests matters:
// io_type_is_book is also true for XLSX and ODS, so those two must be caught before it or they
// would go to the program's own book writer. Types that match nothing end up at sheet_save.
int write_job(const char *temp_path, int, void *user_data) {
    SaveJob &job = *static_cast<SaveJob *>(user_data);
    if (job.type == FILE_TYPE_CSV) {
        job.result = csv_save(job.sheet, temp_path);
    } else if (job.type == FILE_TYPE_XLSX) {
        job.result = xlsx_save(job.book, temp_path, job.clip, &job.office);
    } else if (job.type == FILE_TYPE_ODS) {
        job.result = ods_save(job.book, temp_path, &job.office);
    } else if (io_type_is_book(job.type)) {
        // The only writer that also gets the final path, because the temporary name must not show
        // up in the entry names inside the book.
        job.result = book_save_named(job.book, temp_path, job.path, job.type);
    } else if (job.type == FILE_TYPE_PDF) {
        job.result = print_write_pdf(job.sheet, sheet_name(job.sheet), temp_path);
    } else {
        job.result = sheet_save(job.sheet, temp_path, job.type);
    }
    return job.result;
}

// Relies on the numbering of the FILE_TYPE constants: everything from TSV_CONTENT to CSV_VALUE
// counts. FILE_TYPE_CSV lies outside that range and is added by hand.
bool tsv_layout(int type) {
    return (type >= FILE_TYPE_TSV_CONTENT && type <= FILE_TYPE_CSV_VALUE) || type == FILE_TYPE_CSV;
}

// Sheets a print would cut into more pages than anyone prints.
bool too_large_to_print(const Sheet *sheet) {
    PrintBlock block;
    PrintPlan plan;
    // A sheet without a block to print stops at the first test and is not too large; print_plan is
    // asked only about a block that was found.
    return print_block_of(sheet, false, &block) &&
           !print_plan(sheet, block, print_setup_of(sheet), 0, 0, &plan);
}

} // namespace

namespace {

Book *open_workbook(const char *path, int type, const IoOpenOptions &options, IoOpenResult &r) {
    SpreadsheetReadReport report;
    Book *book = spreadsheet_read(path, type, options.max_load_size, &report);
    // Type and warning are set before the null check, so a failed open still tells which format
    // was tried.
    r.type = type;
    r.warning = report.warning;
    if (book == nullptr) {
        // The first flag that is set wins, so the size limit goes before memory. With none set,
        // the file itself is taken to be damaged.
        r.failure = report.too_large       ? IO_OPEN_ERR_TOO_LARGE
                    : report.out_of_memory ? IO_OPEN_ERR_MEMORY
                    : report.unavailable   ? IO_OPEN_ERR_UNREADABLE
                                           : IO_OPEN_ERR_DAMAGED;
        r.reason = report.reason;
    }
    return book;
}

Book *open_path(const char *path, const IoOpenOptions &options, IoOpenResult &r) {
    // Asked for, or named so (a copied stream keeps the name it came by).
    const bool csv =
        options.from_type == FILE_TYPE_CSV || (options.from_type == 0 && csv_path_is_csv(path));
    // Must live until the function returns, because path may point into it and the readers open
    // the temporary file by that name. The file is removed after the chosen reader has finished.
    Spill spill;
    bool regular = true;
    // Without dash_is_stdin, "-" is an ordinary file name and goes through the checks below.
    const bool from_stdin = options.dash_is_stdin && std::strcmp(path, "-") == 0;
    if (!from_stdin) {
        if (const char *reason = unreadable_reason(path, options.regular_only, &regular)) {
            r.failure = IO_OPEN_ERR_UNREADABLE;
            r.reason = reason;
            return nullptr;
        }
    }
    if (from_stdin || !regular) {
        // Pipes, devices and standard input are read to their end (within the limit) once.
        int fd = from_stdin ? 0 : open(path, O_RDONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0) {
            r.failure = IO_OPEN_ERR_UNREADABLE;
            r.reason = std::strerror(errno);
            return nullptr;
        }
        r.failure = spill_stream(fd, options.max_load_size, &spill, r);
        // Descriptor 0 was not opened here, so it is left open for the rest of the program.
        if (!from_stdin) {
            close(fd);
        }
        if (r.failure != IO_OPEN_OK) {
            return nullptr;
        }
        path = spill.path.c_str();
    }
    const Kind kind = sniff(path);
    // Without a from_type both flags are true and the content decides. With one, exactly one is
    // true: asking for CSV rules out book archives, and asking for a book type rules out plain and
    // gzip text.
    const bool any_book = options.from_type == 0 || io_type_is_book(options.from_type);
    const bool any_text = options.from_type == 0 || !io_type_is_book(options.from_type);
    if (kind == KIND_ZIP) {
        // The declared total bounds every reader of archives, whatever the archive holds.
        uint64_t total = 0;
        const int declared = options.max_load_size >= 0 ? zip_declared_total(path, &total) : 0;
        // Only running out of memory ends the open here. With other errors the total is unknown,
        // and the reader chosen below gets to judge the archive.
        if (declared == ZIP_ERR_MEMORY) {
            r.failure = IO_OPEN_ERR_MEMORY;
            return nullptr;
        }
        // With a negative limit the total was not asked for and is still 0. The cast turns -1 into
        // 2^64 - 1, so the comparison is false and nothing is refused.
        if (declared == 0 && total > static_cast<uint64_t>(options.max_load_size)) {
            r.failure = IO_OPEN_ERR_TOO_LARGE;
            return nullptr;
        }
        // Workbooks of other programs are told by their archive entries, whatever the name.
        const int workbook =
            options.from_type == 0 ? spreadsheet_detect(path)
            : options.from_type == FILE_TYPE_XLSX || options.from_type == FILE_TYPE_ODS
                ? options.from_type
                : 0;
        // Zero stands for no foreign workbook: either none was detected, or from_type names
        // another type. The archive then goes to the program's own book reader, if a book is
        // acceptable.
        if (workbook != 0) {
            return open_workbook(path, workbook, options, r);
        }
        if (!any_book) {
            r.failure = IO_OPEN_ERR_NOT_SHEET;
            return nullptr;
        }
        return open_book(path, options, r);
    }
    if (!any_text || kind == KIND_BINARY) {
        r.failure = IO_OPEN_ERR_NOT_SHEET;
        return nullptr;
    }
    // Whichever reader takes a plain text, it never sees one over the limit.
    struct stat st;
    // A gzip file's size on disk says nothing about its unpacked size, so it is left to the limit
    // open_text hands to the loader. If stat fails the check is skipped and the reader reports the
    // trouble.
    if (kind != KIND_GZIP && options.max_load_size >= 0 && stat(path, &st) == 0 &&
        st.st_size > options.max_load_size) {
        r.failure = IO_OPEN_ERR_TOO_LARGE;
        return nullptr;
    }
    // A gzip file goes to open_text even when its name or from_type says CSV, since open_csv
    // parses the loaded bytes without a gzip check.
    if (csv && (kind == KIND_TEXT || kind == KIND_UTF16)) {
        return open_csv(path, kind == KIND_UTF16 ? "UTF-16" : nullptr, options, r);
    }
    return open_text(path, kind == KIND_UTF16 ? "UTF-16" : "ISO-8859-1", kind == KIND_GZIP, options,
                     r);
}

} // namespace

Book *io_open(const char *path, const IoOpenOptions &options, IoOpenResult *result) {
    // Stands in when the caller passes no result, so the code below can write to r without testing
    // for null.
    IoOpenResult scratch;
    IoOpenResult &r = result != nullptr ? *result : scratch;
    // Clears what an earlier call left in a reused result; a stale failure or reason would
    // otherwise be taken for this one's.
    r = IoOpenResult();
    if (path == nullptr || path[0] == '\0') {
        r.failure = IO_OPEN_ERR_UNREADABLE;
        r.reason = "no file name";
        return nullptr;
    }
    Book *book = nullptr;
    try {
        book = open_path(path, options, r);
        // A reader that returned nothing without naming a failure is put down to memory, so a null
        // book always comes with a failure code.
        if (book == nullptr && r.failure == IO_OPEN_OK) {
            r.failure = IO_OPEN_ERR_MEMORY;
        }
        if (book == nullptr && r.reason.empty()) {
            // Indexed by the IO_OPEN_* codes, so the order must follow that enum: 3 gives "larger
            // than the load limit". A new code needs its text here, or the index runs past the
            // end.
            static const char *const reasons[] = {
                "",        "cannot be read",     "out of memory", "larger than the load limit",
                "damaged", "not a sheet or book"};
            r.reason = reasons[r.failure];
        }
    } catch (const std::bad_alloc &) {
        book = nullptr; // open_path owns what it made until it returns
        r.failure = IO_OPEN_ERR_MEMORY;
        r.reason = "out of memory"; // short enough to need no allocation
    }
    return book;
}

// Meant for a result whose open failed: IO_OPEN_OK would fall into the default case and read as an
// error. The reason is shown only for damaged and unreadable files; the other messages are
// complete without it.
std::string io_open_message(const char *path, const IoOpenOptions &options,
                            const IoOpenResult &result, const char *limit_name) {
    const std::string file = path != nullptr ? path : "";
    switch (result.failure) {
    case IO_OPEN_ERR_MEMORY:
        return file + ": not enough memory to load it";
    case IO_OPEN_ERR_TOO_LARGE: {
        // The shift divides by 1,048,576 and rounds down; the default limit of 2,147,483,648 bytes
        // prints as 2048 MB.
        std::string message = file + " is larger than the load limit of " +
                              std::to_string(options.max_load_size >> 20) + " MB";
        if (limit_name != nullptr && limit_name[0] != '\0') {
            message += std::string(" (") + limit_name + ")";
        }
        return message;
    }
    case IO_OPEN_ERR_DAMAGED:
        return file + " is damaged: " + result.reason;
    case IO_OPEN_ERR_NOT_SHEET:
        return file + " is not a sheet or book";
    default:
        return "cannot load " + file + ": " + result.reason;
    }
}

int io_save(const Book *book, const Sheet *sheet, const char *path, int type, IoSaveResult *result,
            bool clip) {
    IoSaveResult scratch;
    IoSaveResult &r = result != nullptr ? *result : scratch;
    r = IoSaveResult();
    // The type decides which pointer is needed: a book type needs book, any other needs sheet.
    // Later steps count on this and do not test the pointer again.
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
    // book may be null here for a single-sheet type, which is fine because io_cells_beyond returns
    // 0 for such types without touching it.
    long long beyond = io_cells_beyond(book, type);
    if (beyond > 0 && !clip) {
        r.safe_save = SAFE_SAVE_ERR_WRITE;
        r.cells_beyond = beyond;
        r.reason = office_beyond_message(beyond, file_type_name(type));
        return 1;
    }
    // The writer's module is loaded before the target is touched, so that a missing one
    // fails the save with its own reason.
    std::string missing;
    if ((type == FILE_TYPE_XLSX && !xlsx_write_ready(&missing)) ||
        (type == FILE_TYPE_PDF && !print_draw_ready(&missing))) {
        r.safe_save = SAFE_SAVE_ERR_WRITE;
        r.reason = missing;
        return 1;
    }
    // The initialisers follow the order of SaveJob's fields, so a field added there must be added
    // here in the same place.
    SaveJob job{book, sheet, path, type, 0, clip, OfficeSaveReport()};
    r.safe_save = safe_save(path, write_job, &job, &r.error_number);
    // Filled in before the outcome is looked at, so a failed save can carry a warning too.
    r.warning = office_report_warning(job.office, file_type_name(type));
    if (r.safe_save == SAFE_SAVE_OK) {
        return 0;
    }
    r.writer_code = job.result;
    // No errno means the writer gave up by itself, and its own code is the best clue. Failures
    // with an errno or at another stage are worded by safe_save_reason.
    if (r.safe_save == SAFE_SAVE_ERR_WRITE && r.error_number == 0) {
        r.reason = std::string("writing the ") + file_type_name(type) + " file failed (code " +
                   std::to_string(job.result) + ")";
    } else {
        r.reason = safe_save_reason(r.safe_save, r.error_number);
    }
    return 1;
}

// Also usable before a save, without io_save's pointer checks: a missing sheet for PDF or a
// missing book for the TSV books counts as too large. Types outside these groups have no such
// check and give 0.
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
            // The lambda captures nothing so that it can serve as a plain callback; the answer
            // travels through user_data. A single oversized sheet is enough to refuse the whole
            // book.
            return sheet_too_large_for_tsv(s) ? (*static_cast<int *>(user_data) = 1) : 0;
        },
        &too_large);
    return too_large;
}

// The range depends on the book types being numbered without a gap; a type numbered in between
// would count as a book. XLSX and ODS lie outside it and are named one by one.
int io_type_is_book(int type) {
    return (type >= FILE_TYPE_TSV_BOOK && type <= FILE_TYPE_LEDGER_BOOK_VALUE) ||
           type == FILE_TYPE_XLSX || type == FILE_TYPE_ODS;
}

int io_type_can_save(int type) {
    return (type >= FILE_TYPE_TSV_CONTENT && type <= FILE_TYPE_LEDGER_BOOK_VALUE) ||
           type == FILE_TYPE_CSV || type == FILE_TYPE_XLSX || type == FILE_TYPE_ODS ||
           type == FILE_TYPE_PDF;
}

int io_type_can_open_as(int type) {
    return type == FILE_TYPE_CSV;
}

int io_type_export_only(int type) {
    return type == FILE_TYPE_PDF;
}

long long io_cells_beyond(const Book *book, int type) {
    // Returning early also means a null book is allowed for all types but XLSX.
    if (type != FILE_TYPE_XLSX) {
        return 0;
    }
    return office_book_cells_beyond(book, OFFICE_XLSX_ROWS, OFFICE_XLSX_COLS);
}

int io_type_parse(const char *text) {
    if (text == nullptr) {
        return 0;
    }
    int number = 0;
    // Numbers are tried first, and text_to_int gives 0 on success. A number that is no savable
    // type ends the search with 0 instead of being looked up as a name.
    if (text_to_int(text, &number, nullptr, 1) == 0) {
        return io_type_can_save(number) ? number : 0;
    }
    // Starts at 1 because 0 is the answer for no type. IO_TYPE_LAST has to grow with each new
    // type, or its name would not be found here. Names must match exactly, including case.
    for (int t = 1; t <= IO_TYPE_LAST; t++) {
        if (io_type_can_save(t) && std::strcmp(text, file_type_name(t)) == 0) {
            return t;
        }
    }
    return 0;
}
