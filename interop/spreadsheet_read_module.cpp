// The calls into the workbook reader's module, which is loaded only for an archive whose
// directory names a workbook's entries: Tabrix's own books open without it.
#include "interop/spreadsheet_read.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

// Defined when the executable has the reader linked in.
extern "C" const ModuleHeader *tabrix_spreadsheet_read_module() __attribute__((weak));

namespace {

const SpreadsheetReadModule *reader(std::string *error) {
    return module_table<SpreadsheetReadModule>("spreadsheet_read.so",
                                               "tabrix_spreadsheet_read_module",
                                               tabrix_spreadsheet_read_module, error);
}

uint32_t bytes_le(const unsigned char *p, int n) {
    uint32_t v = 0;
    for (int i = n - 1; i >= 0; i--) {
        v = (v << 8) | p[i];
    }
    return v;
}

bool contains(const std::vector<unsigned char> &bytes, const char *text) {
    const size_t n = std::strlen(text);
    return bytes.size() >= n && memmem(bytes.data(), bytes.size(), text, n) != nullptr;
}

// Whether the ZIP archive at path may be an XLSX or ODS workbook: false only when its central
// directory reads and names neither "[Content_Types].xml" nor "mimetype".
bool may_be_workbook(const char *path) {
    std::unique_ptr<FILE, int (*)(FILE *)> file(std::fopen(path, "rb"), std::fclose);
    if (file == nullptr || std::fseek(file.get(), 0, SEEK_END) != 0) {
        return false;
    }
    const long size = std::ftell(file.get());
    // The end record sits in the last 22 bytes plus a comment of up to 65535 bytes.
    const long tail = std::min<long>(size, 22 + 65535);
    std::vector<unsigned char> buf(static_cast<size_t>(std::max(tail, 0L)));
    if (tail < 22 || std::fseek(file.get(), size - tail, SEEK_SET) != 0 ||
        std::fread(buf.data(), 1, buf.size(), file.get()) != buf.size()) {
        return true;
    }
    for (long i = tail - 22; i >= 0; i--) {
        const unsigned char *e = &buf[static_cast<size_t>(i)];
        if (bytes_le(e, 4) != 0x06054b50) {
            continue;
        }
        const uint32_t dir_size = bytes_le(e + 12, 4);
        const uint32_t dir_offset = bytes_le(e + 16, 4);
        if (static_cast<uint64_t>(dir_offset) + dir_size > static_cast<uint64_t>(size)) {
            return true;
        }
        std::vector<unsigned char> dir(dir_size);
        if (std::fseek(file.get(), static_cast<long>(dir_offset), SEEK_SET) != 0 ||
            std::fread(dir.data(), 1, dir.size(), file.get()) != dir.size()) {
            return true;
        }
        return contains(dir, "[Content_Types].xml") || contains(dir, "mimetype");
    }
    return true;
}

} // namespace

int spreadsheet_detect(const char *path) {
    if (path == nullptr || !may_be_workbook(path)) {
        return 0;
    }
    std::string error;
    const SpreadsheetReadModule *m = reader(&error);
    return m != nullptr ? m->detect(path) : SPREADSHEET_UNAVAILABLE;
}

Book *spreadsheet_read(const char *path, int type, int64_t max_load_size,
                       SpreadsheetReadReport *report) {
    // Loaded here, in the program, before the module forks the child that parses: the child
    // then runs code already mapped and never loads anything itself.
    std::string error;
    const SpreadsheetReadModule *m = reader(&error);
    if (m != nullptr) {
        return m->read(path, type, max_load_size, report);
    }
    if (report != nullptr) {
        *report = SpreadsheetReadReport();
        report->unavailable = true;
        report->reason = error;
    }
    return nullptr;
}
