// Telling a workbook by its archive's entries, and the calls into the workbook reader's
// module, which is loaded only to read one.
#include "interop/spreadsheet_read.h"

#include "engine/sheet_file.h"
#include "kit/zip.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

// Defined when the executable has the reader linked in.
extern "C" const ModuleHeader *tabrix_spreadsheet_read_module() __attribute__((weak));

namespace {

const SpreadsheetReadModule *reader(std::string *error) {
    return module_table<SpreadsheetReadModule>("spreadsheet_read.so",
                                               "tabrix_spreadsheet_read_module",
                                               tabrix_spreadsheet_read_module, error);
}

// The text of record's entry in the archive at path, up to its first zero byte; false when it
// does not read whole or holds more than room bytes.
bool entry_text(const char *path, const ZipRecord &record, size_t room, std::string *text) {
    ZipEntryReader *opened = nullptr;
    if (record.size > room || zip_entry_open(path, record, &opened) != 0) {
        return false;
    }
    std::unique_ptr<ZipEntryReader, void (*)(ZipEntryReader *)> reader(opened, zip_entry_close);
    std::vector<char> bytes(room + 1);
    size_t used = 0;
    size_t got = 0;
    do {
        if (zip_entry_read(reader.get(), bytes.data() + used, bytes.size() - used, &got) != 0) {
            return false;
        }
        used += got;
    } while (got > 0 && used < bytes.size());
    if (used > room) {
        return false;
    }
    text->assign(bytes.data(), std::find(bytes.data(), bytes.data() + used, '\0'));
    return true;
}

} // namespace

// Judged here, from the archive's directory and its mimetype entry, so that opening any
// archive (Tabrix's own books among them) needs no module.
int spreadsheet_detect(const char *path) {
    if (path == nullptr) {
        return 0;
    }
    unsigned char magic[4] = {0, 0, 0, 0};
    FILE *file = std::fopen(path, "rb");
    if (file == nullptr) {
        return 0;
    }
    const size_t got = std::fread(magic, 1, 4, file);
    std::fclose(file);
    if (got != 4 || std::memcmp(magic, "PK\3\4", 4) != 0) {
        return 0;
    }
    std::vector<ZipRecord> records;
    const int listed = zip_directory(path, &records);
    if (listed == ZIP_ERR_MEMORY) {
        throw std::bad_alloc();
    }
    if (listed != 0) {
        return 0;
    }
    bool types = false;
    bool workbook = false;
    const ZipRecord *mimetype = nullptr;
    for (const ZipRecord &record : records) {
        const std::string &n = record.name;
        types = types || n == "[Content_Types].xml";
        workbook = workbook || n == "xl/workbook.xml";
        if (mimetype == nullptr && n == "mimetype") {
            mimetype = &record;
        }
    }
    if (types && workbook) {
        return FILE_TYPE_XLSX;
    }
    // The mimetype entry is a few dozen bytes; a larger one is no OpenDocument file.
    std::string text;
    if (mimetype == nullptr || !entry_text(path, *mimetype, 254, &text)) {
        return 0;
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.pop_back();
    }
    return text == "application/vnd.oasis.opendocument.spreadsheet" ? FILE_TYPE_ODS : 0;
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
