#include "interop/isolated_read.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "engine/book.h"
#include "engine/cell.h"
#include "engine/sheet.h"
#include "engine/sheet_fill.h"

// Sanitizer builds: a fault the sanitizers find in the child is a fault of this program, not of
// the file, and must not pass for a damaged file.
#if defined(__SANITIZE_ADDRESS__)
#define TABRIX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TABRIX_SANITIZED 1
#endif
#endif
#ifdef TABRIX_SANITIZED
#include <sanitizer/common_interface_defs.h>
#endif

namespace {

// The child's exit status when a sanitizer stopped it.
constexpr int SANITIZER_EXIT = 99;

// The dump: a flat sequence of fixed-size integers, doubles and length-prefixed strings (a
// length of UINT32_MAX stands for none), written and read by the same binary.
class Out {
public:
    explicit Out(FILE *f) : f_(f) { buffer_.reserve(CHUNK); }
    bool ok = true;
    void u32(uint32_t v) { put(&v, sizeof v); }
    void i32(int v) { put(&v, sizeof v); }
    void f64(double v) { put(&v, sizeof v); }
    void str(const char *s) {
        if (s == nullptr) {
            u32(UINT32_MAX);
            return;
        }
        const size_t n = std::strlen(s);
        u32(static_cast<uint32_t>(n));
        put(s, n);
    }
    void str(const std::string &s) {
        u32(static_cast<uint32_t>(s.size()));
        put(s.data(), s.size());
    }

    // Writes what is buffered; call it before judging ok at the end.
    void flush() {
        ok = ok && std::fwrite(buffer_.data(), 1, buffer_.size(), f_) == buffer_.size();
        buffer_.clear();
    }

private:
    static constexpr size_t CHUNK = 1 << 20;
    void put(const void *p, size_t n) {
        buffer_.append(static_cast<const char *>(p), n);
        if (buffer_.size() >= CHUNK) {
            flush();
        }
    }
    FILE *f_;
    std::string buffer_;
};

class In {
public:
    explicit In(FILE *f) : f_(f) {}
    bool ok = true;
    uint32_t u32() {
        uint32_t v = 0;
        get(&v, sizeof v);
        return v;
    }
    int i32() {
        int v = 0;
        get(&v, sizeof v);
        return v;
    }
    double f64() {
        double v = 0;
        get(&v, sizeof v);
        return v;
    }
    // The string, or none (as a flag in *none).
    std::string str(bool *none = nullptr) {
        const uint32_t n = u32();
        if (none != nullptr) {
            *none = n == UINT32_MAX;
        }
        if (n == UINT32_MAX || !ok) {
            return std::string();
        }
        std::string s(n, '\0');
        get(&s[0], n);
        return s;
    }
    // A string preference: owned by the caller's buffer, none when none was written.
    const char *pref(std::string *keep) {
        bool none = false;
        *keep = str(&none);
        return none ? nullptr : keep->c_str();
    }

private:
    static constexpr size_t CHUNK = 1 << 20;
    void get(void *p, size_t n) {
        char *to = static_cast<char *>(p);
        while (n > 0 && ok) {
            if (at_ == buffer_.size()) {
                buffer_.resize(CHUNK);
                buffer_.resize(std::fread(&buffer_[0], 1, CHUNK, f_));
                at_ = 0;
                if (buffer_.empty()) {
                    ok = false;
                    return;
                }
            }
            const size_t take = std::min(n, buffer_.size() - at_);
            std::memcpy(to, &buffer_[at_], take);
            at_ += take;
            to += take;
            n -= take;
        }
    }
    FILE *f_;
    std::string buffer_;
    size_t at_ = 0;
};

void write_prefs(Out &out, const CellPrefs &p) {
    const bool plain = cell_prefs_is_default(&p) != 0;
    out.u32(plain ? 0 : 1);
    if (plain) {
        return;
    }
    for (int v : {p.align_horizontal, p.color_background, p.color_foreground, p.format, p.width,
                  p.num_decimal_places, p.num_zeros, p.bold_text, p.locked}) {
        out.i32(v);
    }
    out.str(p.format_datetime);
    out.str(p.num_thousands);
    out.str(p.text_prefix);
    out.str(p.text_suffix);
}

int write_cell(Sheet *, Cell *cell, int row, int col, void *ud) {
    Out &out = *static_cast<Out *>(ud);
    out.u32(1); // one more cell
    out.i32(row);
    out.i32(col);
    out.i32(cell->type);
    out.f64(cell->value);
    out.str(cell->text);
    write_prefs(out, *cell_prefs(cell));
    return out.ok ? 0 : 1;
}

int write_sheet(Sheet *sheet, const char *name, void *ud) {
    Out &out = *static_cast<Out *>(ud);
    out.u32(1); // one more sheet
    out.str(name);
    const int *prefs = &sheet->prefs.cursor_r1;
    for (size_t i = 0; i < sizeof(SheetPrefs) / sizeof(int); i++) {
        out.i32(prefs[i]);
    }
    sheet_scan(sheet, 0, 0, 0, 0, write_cell, &out);
    out.u32(0); // no more cells
    return out.ok ? 0 : 1;
}

void write_book(Out &out, Book *book) {
    out.u32(book != nullptr ? 1 : 0);
    if (book == nullptr) {
        return;
    }
    out.str(book->prefs.active_sheet);
    out.str(book->prefs.author);
    out.str(book->prefs.comment);
    out.i32(book->prefs.disable_locks);
    out.i32(book->prefs.auto_recalc);
    book_for_each_sheet(book, write_sheet, &out);
    out.u32(0); // no more sheets
}

char *dup_or_none(const char *s) {
    return s != nullptr ? strdup(s) : nullptr;
}

// A cell without a text (preferences only), stored after the filler is done.
struct Bare {
    int row, col, type;
    double value;
    bool styled;
    CellPrefs prefs;
    std::string strings[4]; // the preference strings prefs pointed to when read
};

// cell_prefs_set with the string preferences taken from strings when given (prefs' own
// pointers may point into buffers that moved).
int set_prefs(Cell *cell, CellPrefs p, const std::string *strings = nullptr) {
    if (strings != nullptr) {
        char **fields[] = {&p.format_datetime, &p.num_thousands, &p.text_prefix, &p.text_suffix};
        for (int i = 0; i < 4; i++) {
            if (*fields[i] != nullptr) {
                *fields[i] = const_cast<char *>(strings[i].c_str());
            }
        }
    }
    return cell_prefs_set(cell, &p);
}

// The book written after its presence flag (already read as present); none on failure.
Book *read_book(In &in) {
    BookPtr book(book_new());
    if (book == nullptr) {
        return nullptr;
    }
    std::string keep;
    book->prefs.active_sheet = dup_or_none(in.pref(&keep));
    book->prefs.author = dup_or_none(in.pref(&keep));
    book->prefs.comment = dup_or_none(in.pref(&keep));
    book->prefs.disable_locks = in.i32();
    book->prefs.auto_recalc = in.i32();
    while (in.ok && in.u32() == 1) {
        const std::string name = in.str();
        SheetPtr sheet(sheet_new());
        if (sheet == nullptr) {
            return nullptr;
        }
        int *prefs = &sheet->prefs.cursor_r1;
        for (size_t i = 0; i < sizeof(SheetPrefs) / sizeof(int); i++) {
            prefs[i] = in.i32();
        }
        if (!in.ok || book_add_sheet(book.get(), sheet.get(), name.c_str()) != 0) {
            return nullptr;
        }
        Sheet *s = sheet.release();
        SheetFill fill = sheet_fill_start(s);
        std::vector<Bare> bare;
        std::string text, typed, t1, t2, t3, t4;
        while (in.ok && in.u32() == 1) {
            const int row = in.i32();
            const int col = in.i32();
            const int type = in.i32();
            const double value = in.f64();
            bool no_text = false;
            text = in.str(&no_text);
            const bool styled = in.u32() != 0; // most cells carry the default preferences
            CellPrefs p{};
            if (styled) {
                int *ints[] = {&p.align_horizontal,
                               &p.color_background,
                               &p.color_foreground,
                               &p.format,
                               &p.width,
                               &p.num_decimal_places,
                               &p.num_zeros,
                               &p.bold_text,
                               &p.locked};
                for (int *v : ints) {
                    *v = in.i32();
                }
                p.format_datetime = const_cast<char *>(in.pref(&t1));
                p.num_thousands = const_cast<char *>(in.pref(&t2));
                p.text_prefix = const_cast<char *>(in.pref(&t3));
                p.text_suffix = const_cast<char *>(in.pref(&t4));
            }
            if (!in.ok) {
                return nullptr;
            }
            // A cell with a text goes through the filler as a text (stored as it is, never
            // evaluated), then takes its own type and value; one without waits for the end.
            Cell *cell = nullptr;
            if (!no_text && !text.empty() && row >= 1 && col >= 1) {
                typed.assign(1, '\'');
                typed += text;
                cell = sheet_fill_cell(&fill, row, col, typed.data(), typed.size());
            } else {
                bare.push_back({row, col, type, value, styled, p, {t1, t2, t3, t4}});
                continue;
            }
            if (cell == nullptr || (styled && set_prefs(cell, p) != 0)) {
                return nullptr;
            }
            cell->type = type;
            cell->value = value;
        }
        if (sheet_fill_finish(&fill) != 0) {
            return nullptr;
        }
        for (Bare &b : bare) {
            Cell *cell = sheet_make_cell(s, b.row, b.col);
            if (cell == nullptr || (b.styled && set_prefs(cell, b.prefs, b.strings) != 0)) {
                return nullptr;
            }
            cell->type = b.type;
            cell->value = b.value;
        }
    }
    return in.ok ? book.release() : nullptr;
}

} // namespace

Book *isolated_read(IsolatedReader read, void *context, std::string *extra, std::string *failure) {
    extra->clear();
    failure->clear();
    FILE *file = std::tmpfile(); // unnamed: nothing is left behind, whatever happens
    if (file == nullptr) {
        *failure = std::string("no temporary file: ") + std::strerror(errno);
        return nullptr;
    }
    std::fflush(nullptr); // nothing buffered is written twice
    const pid_t child = fork();
    if (child < 0) {
        std::fclose(file);
        *failure = std::string("cannot start the reader: ") + std::strerror(errno);
        return nullptr;
    }
    if (child == 0) {
        // A failed assertion ends the child plainly, whatever handlers the program installed.
        std::signal(SIGABRT, SIG_DFL);
        std::signal(SIGSEGV, SIG_DFL);
#ifdef TABRIX_SANITIZED
        __sanitizer_set_death_callback([] { _exit(SANITIZER_EXIT); });
#endif
        std::string text;
        Book *book = read(context, &text);
        Out out(file);
        out.str(text);
        write_book(out, book);
        out.flush();
        const bool ok = out.ok && std::fflush(file) == 0;
        _exit(ok ? 0 : 1); // the child's memory goes with it
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fclose(file);
        if (WIFEXITED(status) && WEXITSTATUS(status) == SANITIZER_EXIT) {
            *failure = ISOLATED_READ_SANITIZER;
            return nullptr;
        }
        *failure = WIFSIGNALED(status) ? "the reader stopped on it (signal " +
                                             std::to_string(WTERMSIG(status)) + ")"
                                       : std::string("the reader could not hand its book back");
        return nullptr;
    }
    std::rewind(file);
    In in(file);
    *extra = in.str();
    const bool present = in.u32() == 1;
    Book *book = present && in.ok ? read_book(in) : nullptr;
    const bool ok = in.ok && (book != nullptr || !present);
    std::fclose(file);
    if (!ok) {
        book_free(book);
        *failure = "the reader's book did not come back whole";
        return nullptr;
    }
    return book;
}
