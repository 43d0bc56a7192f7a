// tabrix-cli: the spreadsheet engine from the command line.
#include "cli/cli_book.h"
#include "cli/cli_commands.h"
#include "engine/sheet_file.h"
#include "interop/file_io.h"

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

const char USAGE[] =
    "Usage: tabrix-cli COMMAND [ARGUMENTS] [OPTIONS]\n"
    "\n"
    "Commands:\n"
    "  convert INPUT OUTPUT [--type T] [--recalc] [--clip]\n"
    "      Write INPUT as file type T (a number or name below; default 12, \"TSV Book\n"
    "      (+value)\"). Single-sheet types take the active sheet. --recalc recalculates even\n"
    "      a book whose saved values would otherwise be kept. XLSX holds 1,048,576 rows x\n"
    "      16,384 columns: a book with cells beyond fails unless --clip leaves them out.\n"
    "      XLSX and ODS are written without charts (the warning counts them).\n"
    "  print FILE [--sheet NAME] [--values | --display]\n"
    "      The sheet as TSV: its contents, its values, or the texts its cells display.\n"
    "  get FILE REF... [--sheet NAME]\n"
    "      Per reference (such as r2c3): reference, cell type, value, display text, text.\n"
    "  eval [FILE] FORMULA [--sheet NAME] [--at REF]\n"
    "      The value of FORMULA for the cell REF (default r1c1) of the sheet.\n"
    "  info FILE\n"
    "      The file type, then per sheet: name, last row, last column, cell count.\n"
    "  functions [--markdown]\n"
    "      Every built-in function: its call and result, or with --markdown the table of\n"
    "      name, arguments, result and failures.\n"
    "  chart FILE [RANGE] -o OUTPUT [--kind K] [--sheet NAME] [--size WxH] [--title T]\n"
    "        [--no-legend]\n"
    "      Draw the chart of RANGE (such as r1c1:r10c3; default: the sheet's first saved\n"
    "      chart) as PNG, SVG or PDF by OUTPUT's extension. K: line (default), column,\n"
    "      bar, scatter or pie. Size in pixels, default 640x400 or the saved chart's.\n"
    "\n"
    "Options:\n"
    "  --help     show this help\n"
    "  --version  show the version\n"
    "\n"
    "Exit status: 0 success, 1 usage error, 2 a file cannot be loaded, 3 a file cannot be\n"
    "saved, 4 the formula failed.\n"
    "\n"
    "File types:\n";

struct Command {
    const char *name;
    int (*run)(const CliArgs &);
    const char *options; // accepted options, each followed by a space
};

const Command COMMANDS[] = {
    {"convert", cli_convert, "--type --recalc --clip "},
    {"print", cli_print, "--sheet --values --display "},
    {"get", cli_get, "--sheet "},
    {"eval", cli_eval, "--sheet --at "},
    {"info", cli_info, ""},
    {"functions", cli_functions, "--markdown "},
    {"chart", cli_chart, "--sheet --kind -o --output --size --title --no-legend "},
};

bool accepts(const Command &command, const char *option) {
    std::string key = std::string(option) + " ";
    return std::strstr(command.options, key.c_str()) != nullptr;
}

void print_usage() {
    std::fputs(USAGE, stdout);
    for (int t = 1; t <= IO_TYPE_LAST; t++) {
        if (!io_type_can_save(t)) {
            continue;
        }
        std::printf("  %2d  %s\n", t, file_type_name(t));
    }
}

} // namespace

int main(int argc, char **argv) {
    // Numbers in files and formulas always use the full stop.
    std::setlocale(LC_ALL, "C");
    if (argc < 2) {
        cli_error("missing command (see tabrix-cli --help)");
        return CLI_EXIT_USAGE;
    }
    if (std::strcmp(argv[1], "--help") == 0) {
        print_usage();
        return CLI_EXIT_OK;
    }
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("tabrix-cli 1.0.0\n");
        return CLI_EXIT_OK;
    }
    const Command *command = nullptr;
    for (const Command &c : COMMANDS) {
        if (std::strcmp(argv[1], c.name) == 0) {
            command = &c;
        }
    }
    if (command == nullptr) {
        cli_error("unknown command \"%s\" (see tabrix-cli --help)", argv[1]);
        return CLI_EXIT_USAGE;
    }
    CliArgs args;
    bool options_done = false;
    for (int i = 2; i < argc; i++) {
        const char *a = argv[i];
        if (options_done || a[0] != '-' || a[1] == '\0') {
            args.files.push_back(a);
            continue;
        }
        if (std::strcmp(a, "--") == 0) {
            options_done = true;
            continue;
        }
        if (std::strcmp(a, "--help") == 0) {
            print_usage();
            return CLI_EXIT_OK;
        }
        // A formula such as -1+2 is not an option.
        if (a[1] != '-' && std::strcmp(command->name, "eval") == 0) {
            args.files.push_back(a);
            continue;
        }
        if (!accepts(*command, a)) {
            cli_error("%s: unknown option \"%s\" (see tabrix-cli --help)", command->name, a);
            return CLI_EXIT_USAGE;
        }
        const char **value = std::strcmp(a, "--type") == 0    ? &args.type
                             : std::strcmp(a, "--sheet") == 0 ? &args.sheet
                             : std::strcmp(a, "--at") == 0    ? &args.at
                             : std::strcmp(a, "--kind") == 0  ? &args.kind
                             : std::strcmp(a, "-o") == 0 || std::strcmp(a, "--output") == 0
                                 ? &args.output
                             : std::strcmp(a, "--size") == 0  ? &args.size
                             : std::strcmp(a, "--title") == 0 ? &args.title
                                                              : nullptr;
        if (value != nullptr) {
            if (i + 1 >= argc) {
                cli_error("%s: option \"%s\" needs a value", command->name, a);
                return CLI_EXIT_USAGE;
            }
            *value = argv[++i];
        } else if (std::strcmp(a, "--recalc") == 0) {
            args.recalc = true;
        } else if (std::strcmp(a, "--clip") == 0) {
            args.clip = true;
        } else if (std::strcmp(a, "--no-legend") == 0) {
            args.no_legend = true;
        } else if (std::strcmp(a, "--values") == 0) {
            args.values = true;
        } else if (std::strcmp(a, "--markdown") == 0) {
            args.markdown = true;
        } else {
            args.display = true;
        }
    }
    return command->run(args);
}
