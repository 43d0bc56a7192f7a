/*
 * Finds, opens and checks the program's shared modules and remembers the outcome for each file
 * name. module_load returns a linked-in table at once; otherwise it searches the cache and, on a
 * miss, joins module_dir and the file name and calls module_open. That function accepts a module
 * only if its table carries the expected stamp and size, and then records the load address that
 * module_owns compares against.
 */
#include "kit/module_loader.h"

#include "module_build.h"

#include <climits>
#include <cstdlib>
#include <dlfcn.h>
#include <mutex>
#include <vector>

namespace {

// What loading a module file gave, kept for the life of the process.
struct Loaded {
    std::string file;
    const ModuleHeader *table;
    std::string error;
};

// Held while a module's initialisers and entry function run, so these must not call module_load
// for a module that is not linked in: a std::mutex cannot be locked twice by one thread.
std::mutex loaded_lock;
std::vector<Loaded> loaded;

// The load addresses of the modules opened, for module_owns (read from signal handlers, so a
// fixed array filled before a module's code first runs).
constexpr int MAX_MODULES = 16;
const void *module_bases[MAX_MODULES];
int module_base_count = 0;

// A path that cannot be resolved, such as a directory that does not exist, comes back unchanged.
std::string real_path(const char *path) {
    char resolved[PATH_MAX];
    return realpath(path, resolved) != nullptr ? std::string(resolved) : std::string(path);
}

std::string directory_of(const std::string &path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

} // namespace

const char *module_build_stamp() {
    return TABRIX_BUILD_STAMP;
}

std::string module_dir() {
    static const std::string dir = module_dir_for("/proc/self/exe", TABRIX_INSTALL_BINDIR,
                                                  TABRIX_INSTALL_MODULEDIR, TABRIX_BUILD_MODULEDIR);
    return dir;
}

std::string module_dir_for(const char *exe, const char *install_bindir, const char *install_dir,
                           const char *build_dir) {
    // Both sides are resolved, so a symbolic link in either path does not spoil the comparison.
    // With install_bindir /usr/local/bin, /usr/local/bin/app selects install_dir and
    // /work/build/app selects build_dir.
    return directory_of(real_path(exe)) == real_path(install_bindir) ? install_dir : build_dir;
}

const ModuleHeader *module_open(const char *path, const char *entry, const char *stamp,
                                uint32_t size, std::string *error) {
    const std::string name = std::string("the module ") + path;
    if (path[0] != '/') {
        // A relative path would be looked up from wherever the program was started.
        *error = "cannot load " + name + ": not an absolute path";
        return nullptr;
    }
    void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        // The loader's message mostly starts with the path, which the name already gives.
        const char *reported = dlerror();
        // dlerror clears the message it returns, so it is called once and its result kept.
        std::string why = reported != nullptr ? reported : "unknown error";
        const std::string lead = std::string(path) + ": ";
        if (why.compare(0, lead.size(), lead) == 0) {
            why.erase(0, lead.size());
        }
        *error = "cannot load " + name + ": " + why;
        return nullptr;
    }
    auto start = reinterpret_cast<ModuleEntry>(dlsym(handle, entry));
    // A missing entry symbol and an entry that returns null both leave table null and share the
    // first refusal below.
    const ModuleHeader *table = start != nullptr ? start() : nullptr;
    if (table == nullptr) {
        *error = name + " is not a Tabrix module (it has no " + entry + ")";
    } else if (table->stamp == nullptr || std::string(table->stamp) != stamp ||
               table->size != size) {
        *error = name + " comes from another build of Tabrix and is refused";
        table = nullptr;
    }
    if (table == nullptr) {
        // Only refused modules are closed; an accepted one keeps its handle open because the
        // returned table lies in its memory.
        dlclose(handle);
        return nullptr;
    }
    Dl_info info = {};
    if (dladdr(reinterpret_cast<const void *>(start), &info) != 0 &&
        module_base_count < MAX_MODULES) {
        module_bases[module_base_count++] = info.dli_fbase;
    }
    return table;
}

const ModuleHeader *module_load(const char *file, const char *entry, ModuleEntry linked,
                                uint32_t size, std::string *error) {
    if (linked != nullptr) {
        return linked();
    }
    std::lock_guard<std::mutex> hold(loaded_lock);
    // The first call for a file name settles its result. A failure is kept as well, so a module
    // installed later is not picked up until the program restarts.
    for (const Loaded &l : loaded) {
        if (l.file == file) {
            *error = l.error;
            return l.table;
        }
    }
    Loaded l{file, nullptr, std::string()};
    const std::string path = module_dir() + "/" + file;
    l.table = module_open(path.c_str(), entry, module_build_stamp(), size, &l.error);
    *error = l.error;
    loaded.push_back(l);
    return l.table;
}

bool module_owns(const void *address) {
    Dl_info info = {};
    if (dladdr(address, &info) == 0) {
        return false;
    }
    // dladdr gives the base of the object containing address, so one comparison per recorded
    // module is enough.
    for (int i = 0; i < module_base_count; i++) {
        if (module_bases[i] == info.dli_fbase) {
            return true;
        }
    }
    return false;
}
