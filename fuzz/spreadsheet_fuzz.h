// What the workbook fuzz targets share: an input becomes an archive (an input that is no
// archive lists entries, so the fuzzer reaches the parts' parsers without forging checksums),
// the archive is read under a small load limit, and the book that comes back is checked and
// recalculated.
#pragma once

#include "engine/book.h"
#include "engine/sheet.h"
#include "fuzz/fuzz_common.h"
#include "interop/isolated_read.h"
#include "interop/spreadsheet_read.h"
#include "kit/zip.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace fuzz {

using Parts = std::vector<std::pair<std::string, std::string>>;

// Entries are separated by \x01; each is its name, \x02 and its bytes. Entries named in
// skeleton and not in the input keep the skeleton's bytes.
inline std::string workbook_archive(const uint8_t *data, size_t size, const Parts &skeleton) {
    if (size >= 2 && data[0] == 'P' && data[1] == 'K') {
        return scratch_write("input.zip", data, size);
    }
    Parts parts = skeleton;
    std::string all(reinterpret_cast<const char *>(data), size);
    for (size_t start = 0; start <= all.size();) {
        size_t end = all.find('\x01', start);
        end = end == std::string::npos ? all.size() : end;
        const std::string piece = all.substr(start, end - start);
        const size_t cut = piece.find('\x02');
        if (cut != std::string::npos) {
            std::string name = piece.substr(0, cut);
            name.resize(std::strlen(name.c_str()));
            bool replaced = false;
            for (auto &p : parts) {
                if (p.first == name) {
                    p.second = piece.substr(cut + 1);
                    replaced = true;
                }
            }
            if (!replaced && !name.empty()) {
                parts.push_back({name, piece.substr(cut + 1)});
            }
        }
        start = end + 1;
    }
    struct State {
        Parts *parts;
        size_t next;
    } state{&parts, 0};
    const std::string path = scratch_path("input.zip");
    unlink(path.c_str());
    FUZZ_CHECK(zip_write(
                   path.c_str(),
                   [](ZipEntry *e, void *ud) {
                       State &s = *static_cast<State *>(ud);
                       if (s.next == s.parts->size()) {
                           return ZIP_STOP;
                       }
                       auto &p = (*s.parts)[s.next++];
                       e->name = &p.first[0];
                       e->data = p.second.empty() ? nullptr : &p.second[0];
                       e->size = p.second.size();
                       e->compress = 1;
                       return 0;
                   },
                   &state) == 0);
    return path;
}

// Reads path as type; a book that comes back has named sheets, cells in range and counts
// that add up, and survives a recalculation.
inline void read_and_check(const std::string &path, int type) {
    SpreadsheetReadReport report;
    BookPtr book(spreadsheet_read(path.c_str(), type, int64_t{1} << 20, &report));
    if (book == nullptr) {
        FUZZ_CHECK(!report.reason.empty());
        // liborcus may stop on an assertion (signal 6) or fault inside itself (signal 11: a
        // fault at an instruction of this program is reported as a failed memory check);
        // anything else is this program's fault (the file's own text may appear in the
        // reason, so only the reader's phrases count).
        const std::string stopped = "the reader stopped on it (signal ";
        const bool ours = report.reason.find(ISOLATED_READ_SANITIZER) != std::string::npos ||
                          report.reason.find("the reader could not hand") != std::string::npos ||
                          report.reason.find("did not come back") != std::string::npos ||
                          (report.reason.find(stopped) != std::string::npos &&
                           report.reason.find(stopped + "6)") == std::string::npos &&
                           report.reason.find(stopped + "11)") == std::string::npos);
        if (ours) {
            std::fprintf(stderr, "%s\n", report.reason.c_str());
            FUZZ_CHECK(!ours);
        }
        return;
    }
    FUZZ_CHECK(report.formulas_kept >= 0 && report.formulas_kept <= report.formulas);
    FUZZ_CHECK(book->prefs.active_sheet != nullptr);
    FUZZ_CHECK(book_get_sheet(book.get(), book->prefs.active_sheet) != nullptr);
    book_for_each_sheet(
        book.get(),
        [](Sheet *sheet, const char *name, void *) {
            FUZZ_CHECK(name != nullptr && name[0] != '\0');
            sheet_scan(
                sheet, 0, 0, 0, 0,
                [](Sheet *, Cell *cell, int row, int col, void *) {
                    FUZZ_CHECK(row >= 0 && col >= 0);
                    CellTextBuffer buffer;
                    const char *text = cell_text(cell, &buffer);
                    FUZZ_CHECK(text == nullptr || text[0] != '\0');
                    return 0;
                },
                nullptr);
            return 0;
        },
        nullptr);
    book_recalc(book.get(), 0);
}

} // namespace fuzz
