// The calls into the XLSX writer's module, loaded on the first save.
#include "interop/xlsx_write.h"

// Defined when the executable has the writer linked in.
extern "C" const ModuleHeader *tabrix_xlsx_write_module() __attribute__((weak));

namespace {

const XlsxWriteModule *writer(std::string *error) {
    return module_table<XlsxWriteModule>("xlsx_write.so", "tabrix_xlsx_write_module",
                                         tabrix_xlsx_write_module, error);
}

} // namespace

bool xlsx_write_ready(std::string *why) {
    return writer(why) != nullptr;
}

int xlsx_save(const Book *book, const char *path, bool clip, OfficeSaveReport *report) {
    std::string error;
    const XlsxWriteModule *m = writer(&error);
    return m != nullptr ? m->save(book, path, clip, report) : XLSX_ERR_MODULE;
}
