// Loadable parts of the program. The parts that need a large library (the office workbook
// reader, the XLSX writer, drawing on cairo) are shared modules that the programs load on
// first use, so that a run that needs none of them starts without mapping those libraries.
//
// A module links its library only: everything of ours it calls resolves to the program's own
// copy (the programs export their symbols), so there is one cell pool and one preference table
// whichever code runs. A module hands back a table of functions headed by a ModuleHeader whose
// stamp names the build that made it; a module of another build is refused. Executables that
// link a module's code directly (tests, fuzzing, the GUI for drawing) hand its table over
// through module_table without loading anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The first member of every module's table.
struct ModuleHeader {
    const char *stamp; // TABRIX_BUILD_STAMP of the build the module comes from
    uint32_t size;     // sizeof the whole table
};

// A module's entry point: extern "C" const ModuleHeader *ENTRY(void), for the module's own name.
using ModuleEntry = const ModuleHeader *(*)();

// This build's stamp (the one every module of this build carries).
const char *module_build_stamp();

// The directory modules are loaded from: module_dir_for this program's file and the
// directories the build was configured with. Never taken from the environment.
std::string module_dir();
// The rule module_dir applies: install_dir when the file exe lies in install_bindir (links
// resolved), else build_dir.
std::string module_dir_for(const char *exe, const char *install_bindir, const char *install_dir,
                           const char *build_dir);

// Opens the module file at path with every symbol bound now and calls its entry; the table
// when its stamp is stamp and its size is size, else none with *error naming the module and
// the reason (a relative path, the loader's message, or that it is of another build).
// A module once loaded stays loaded.
const ModuleHeader *module_open(const char *path, const char *entry, const char *stamp,
                                uint32_t size, std::string *error);

// The table of module file (for example "xlsx_write.so"): from linked when the executable has
// the module's code linked in (linked non-null), else loaded once from module_dir(). Later
// calls return the same table, or the same failure in *error. Safe from any thread.
const ModuleHeader *module_load(const char *file, const char *entry, ModuleEntry linked,
                                uint32_t size, std::string *error);

// Whether address lies in the code of a module loaded by module_open.
bool module_owns(const void *address);

// module_load for a table type Table whose first member is its ModuleHeader.
template <class Table>
const Table *module_table(const char *file, const char *entry, ModuleEntry linked,
                          std::string *error) {
    static_assert(offsetof(Table, header) == 0, "a module's table starts with its header");
    return reinterpret_cast<const Table *>(
        module_load(file, entry, linked, static_cast<uint32_t>(sizeof(Table)), error));
}
