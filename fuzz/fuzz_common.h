// Helpers shared by the fuzz targets: a private scratch directory for readers that take
// a path, and cell-by-cell comparison of sheets. A failed invariant calls abort() so that
// libFuzzer keeps the input.
#pragma once

#include "engine/cell.h"
#include "engine/sheet.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace fuzz {

#define FUZZ_CHECK(cond)                                                                           \
    do {                                                                                           \
        if (!(cond)) {                                                                             \
            std::fprintf(stderr, "invariant failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__);     \
            std::abort();                                                                          \
        }                                                                                          \
    } while (0)

inline std::string &scratch_dir_slot() {
    static std::string dir;
    return dir;
}

inline void scratch_dir_remove() {
    const std::string &dir = scratch_dir_slot();
    if (dir.empty()) {
        return;
    }
    // Only the files this process made live here; remove them and the directory.
    std::string command = "rm -rf '" + dir + "'";
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "cannot remove %s\n", dir.c_str());
    }
}

// A directory only this process can reach, created once and removed at exit.
inline const std::string &scratch_dir() {
    std::string &dir = scratch_dir_slot();
    if (dir.empty()) {
        const char *base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/tabrix_fuzz_XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        dir = buffer.data();
        std::atexit(scratch_dir_remove);
    }
    return dir;
}

// Path of a scratch file called name; the file itself is not created.
inline std::string scratch_path(const char *name) {
    return scratch_dir() + "/" + name;
}

// Writes size bytes to a fresh scratch file (created exclusively, mode 0600) and returns
// its path.
inline std::string scratch_write(const char *name, const void *data, size_t size) {
    std::string path = scratch_path(name);
    unlink(path.c_str());
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
    if (fd < 0) {
        std::perror("open scratch file");
        std::abort();
    }
    const char *p = static_cast<const char *>(data);
    size_t left = size;
    while (left > 0) {
        ssize_t n = write(fd, p, left);
        if (n <= 0) {
            std::perror("write scratch file");
            std::abort();
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    close(fd);
    return path;
}

inline std::string read_whole(const std::string &path) {
    std::string out;
    FILE *f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) {
        return out;
    }
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) {
        out.append(buffer, n);
    }
    std::fclose(f);
    return out;
}

struct CellCopy {
    int row;
    int col;
    int type;
    double value;
    std::string text;
    bool has_text;
};

inline int collect_visit(Sheet *, Cell *cell, int row, int col, void *user_data) {
    auto *out = static_cast<std::vector<CellCopy> *>(user_data);
    CellTextBuffer buffer;
    const char *text = cell_text(cell, &buffer);
    out->push_back(CellCopy{row, col, cell->type, cell->value, text ? text : "", text != nullptr});
    return 0;
}

// Every cell of the sheet (row 0 and column 0 included) in row-major order.
inline std::vector<CellCopy> collect_cells(Sheet *sheet, int first = 0) {
    std::vector<CellCopy> out;
    sheet_scan(sheet, first, first, 0, 0, collect_visit, &out);
    return out;
}

inline bool same_value(double a, double b) {
    return (std::isnan(a) && std::isnan(b)) || a == b;
}

// Values of live formulas may come from volatile functions, so only their type and
// text are compared.
inline bool same_cell(const CellCopy &a, const CellCopy &b) {
    if (a.row != b.row || a.col != b.col || a.type != b.type || a.has_text != b.has_text ||
        a.text != b.text) {
        return false;
    }
    return a.type == CELL_TYPE_FORMULA_LIVE || same_value(a.value, b.value);
}

inline void print_cell(const char *label, const CellCopy &c) {
    std::fprintf(stderr, "%s r%dc%d type %d value %.17g text [%s]\n", label, c.row, c.col, c.type,
                 c.value, c.text.c_str());
}

// Aborts unless both lists hold the same cells.
inline void check_same_cells(const std::vector<CellCopy> &a, const std::vector<CellCopy> &b) {
    size_t n = a.size() < b.size() ? a.size() : b.size();
    for (size_t i = 0; i < n; i++) {
        if (!same_cell(a[i], b[i])) {
            print_cell("first ", a[i]);
            print_cell("second", b[i]);
            FUZZ_CHECK(same_cell(a[i], b[i]));
        }
    }
    if (a.size() != b.size()) {
        std::fprintf(stderr, "cell counts %zu and %zu\n", a.size(), b.size());
        if (n < a.size()) {
            print_cell("extra first ", a[n]);
        }
        if (n < b.size()) {
            print_cell("extra second", b[n]);
        }
        FUZZ_CHECK(a.size() == b.size());
    }
}

} // namespace fuzz
