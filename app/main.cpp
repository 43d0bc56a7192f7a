// tabrix: the spreadsheet program's entry point.
#include <cstdio>
#include <cstring>

namespace {
const char *const PROGRAM_VERSION = "Tabrix 1.0.0";
const char *const PROGRAM_NAME = "tabrix";
} // namespace

int main(int argc, char **argv) {
    if (argc > 1 && strcmp(argv[1], "--version") == 0) {
        printf("%s\n\n", PROGRAM_VERSION);
        return 0;
    }
    if (argc > 1 && strcmp(argv[1], "--help") == 0) {
        printf("%s\n\nUsage: %s [option] [file]\n\nOptions:\n  --help          Output this help\n"
               "  --version       Output version information\n",
               PROGRAM_VERSION, PROGRAM_NAME);
        return 0;
    }
    fprintf(stderr, "%s: the main window is not built yet\n", PROGRAM_NAME);
    return 1;
}
