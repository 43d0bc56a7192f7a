// tabrix-cli: the spreadsheet engine from the command line.
#include "cli/cli_book.h"
#include "cli/cli_commands.h"
#include "engine/sheet_file.h"
#include "interop/file_io.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>
#include <string>
#include <unistd.h>

namespace {

// print_usage appends the list of types after the last line, so "File types:" has to stay at the
// end. The defaults quoted here are set elsewhere, such as DEFAULT_TYPE in cli_commands.cpp, and
// need changing together with the text.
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
    "  --from csv       read every FILE as CSV, whatever its name (a name ending in\n"
    "                   .csv reads as CSV anyway)\n"
    "  --separator C    the CSV field separator: one character, tab, or auto (the\n"
    "                   default: the one of , ; tab | that splits the first lines evenly)\n"
    "  --decimal-comma  read CSV numbers such as 1,5 or 1.234,5 as 1.5 or 1234.5\n"
    "  --max-load-size MB  refuse a file that holds more than MB megabytes once\n"
    "                   uncompressed (default 2048)\n"
    "  --seed N         start the random numbers of rand() from N (default: from the time\n"
    "                   and the process id)\n"
    "  --help           show this help\n"
    "  --version        show the version\n"
    "\n"
    "FILE or INPUT \"-\" reads standard input, OUTPUT \"-\" writes standard output (types 1,\n"
    "3, 5, 6, 7, 9). Pipes and devices are read to their end, within the load limit.\n"
    "\n"
    "Exit status: 0 success, 1 usage error, 2 a file cannot be loaded (or memory ran out), 3\n"
    "a file cannot be saved, 4 the formula failed.\n"
    "\n"
    "File types:\n";

// Options of every command that reads a file.
#define READ_OPTIONS "--from --separator --decimal-comma "

// One row of the command table: main finds it by name, checks options against its list and calls
// run with the parsed arguments.
struct Command {
    const char *name;
    int (*run)(const CliArgs &);
    const char *options; // accepted options, each followed by a space
};

// READ_OPTIONS is joined on by literal concatenation, so the text before it must end with a space,
// or two option names would run together and neither would be found.
const Command COMMANDS[] = {
    {"convert", cli_convert, "--type --recalc --clip " READ_OPTIONS},
    {"print", cli_print, "--sheet --values --display " READ_OPTIONS},
    {"get", cli_get, "--sheet " READ_OPTIONS},
    {"eval", cli_eval, "--sheet --at " READ_OPTIONS},
    {"info", cli_info, READ_OPTIONS},
    {"functions", cli_functions, "--markdown "},
    {"chart", cli_chart, "--sheet --kind -o --output --size --title --no-legend " READ_OPTIONS},
};

// Options every command takes.
const char COMMON_OPTIONS[] = "--max-load-size --seed ";

// The space added to the key makes the end of a name count: "--value " is not found in "--values
// ", although "--value" would be.
bool accepts(const Command &command, const char *option) {
    std::string key = std::string(option) + " ";
    return std::strstr(command.options, key.c_str()) != nullptr ||
           std::strstr(COMMON_OPTIONS, key.c_str()) != nullptr;
}

// A whole number from 0 to max, or -1.
long long parse_count(const char *text, long long max) {
    char *end = nullptr;
    // strtoll reports overflow through errno but does not clear it on success, so an old error
    // would otherwise reject a good number.
    errno = 0;
    long long v = std::strtoll(text, &end, 10);
    // strtoll itself would skip leading spaces and take a sign. Asking for a digit first refuses "
    // 5", "+5" and "-1" as well as an empty text, and leaves -1 free as the error result.
    if (text[0] < '0' || text[0] > '9' || *end != '\0' || errno != 0 || v > max) {
        return -1;
    }
    return v;
}

// Applies the common options: 0, or the exit status after a message.
int apply_common(const CliArgs &args, const char *command) {
    if (args.max_load_size != nullptr) {
        // The cap keeps the shift below in range: 2^40 megabytes become 2^60 bytes, which still
        // fits in 64 bits. The default of 2048 written out as an option gives 2147483648 bytes.
        long long mb = parse_count(args.max_load_size, 1LL << 40);
        if (mb < 0) {
            cli_error("%s: --max-load-size takes a number of megabytes", command);
            return CLI_EXIT_USAGE;
        }
        cli_set_max_load_size(mb << 20);
    }
    // The process id is mixed in because the time counts whole seconds, and two runs started
    // within the same second would otherwise draw the same numbers.
    unsigned seed = static_cast<unsigned>(std::time(nullptr)) ^
                    (static_cast<unsigned>(getpid()) << 16) ^ static_cast<unsigned>(getpid());
    if (args.seed != nullptr) {
        // The limit is the largest 32-bit unsigned value, so the cast below does not change the
        // number.
        long long n = parse_count(args.seed, 0xFFFFFFFFLL);
        if (n < 0) {
            cli_error("%s: --seed takes a whole number from 0 to 4294967295", command);
            return CLI_EXIT_USAGE;
        }
        seed = static_cast<unsigned>(n);
    }
    // Seeding has to come before the command runs, since loading a file may already evaluate its
    // formulas.
    std::srand(seed);
    return 0;
}

// Lists the file types from the same functions the commands use, leaving out those that cannot be
// saved, because the list serves to choose a --type.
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

// Finds the command, sorts the remaining arguments into files and options, applies the common
// options and then runs the command, whose result becomes the exit status. An argument error
// returns before any file is opened.
int main(int argc, char **argv) {
    // Numbers in files and formulas always use the full stop.
    std::setlocale(LC_ALL, "C");
    if (argc < 2) {
        cli_error("missing command (see tabrix-cli --help)");
        return CLI_EXIT_USAGE;
    }
    // These two are recognised in place of a command; --help is also taken after one, in the loop
    // below.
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
        // A lone "-" is a file name standing for standard input or output, not an option. An empty
        // argument is kept as a positional one too, as its first character is not a dash.
        if (options_done || a[0] != '-' || a[1] == '\0') {
            args.files.push_back(a);
            continue;
        }
        // Only the first "--" is dropped; a second one is caught by the test above and counts as a
        // positional argument.
        if (std::strcmp(a, "--") == 0) {
            options_done = true;
            continue;
        }
        // Tested before accepts, because --help appears in none of the option lists.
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
        // Selects the field that takes the option's value, or null for an option without one. A
        // new option has to be added here or to the flags below, as well as to the list of its
        // command or to COMMON_OPTIONS.
        const char **value = std::strcmp(a, "--type") == 0    ? &args.type
                             : std::strcmp(a, "--sheet") == 0 ? &args.sheet
                             : std::strcmp(a, "--at") == 0    ? &args.at
                             : std::strcmp(a, "--kind") == 0  ? &args.kind
                             : std::strcmp(a, "-o") == 0 || std::strcmp(a, "--output") == 0
                                 ? &args.output
                             : std::strcmp(a, "--size") == 0          ? &args.size
                             : std::strcmp(a, "--title") == 0         ? &args.title
                             : std::strcmp(a, "--max-load-size") == 0 ? &args.max_load_size
                             : std::strcmp(a, "--seed") == 0          ? &args.seed
                             : std::strcmp(a, "--from") == 0          ? &args.from
                             : std::strcmp(a, "--separator") == 0     ? &args.separator
                                                                      : nullptr;
        if (value != nullptr) {
            // The next argument is taken whatever it looks like, so a title may begin with a dash.
            // The field only points into argv, which lasts as long as the process, and a repeated
            // option replaces the earlier value.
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
        } else if (std::strcmp(a, "--decimal-comma") == 0) {
            args.decimal_comma = true;
        } else if (std::strcmp(a, "--values") == 0) {
            args.values = true;
        } else if (std::strcmp(a, "--markdown") == 0) {
            args.markdown = true;
        } else {
            args.display = true;
        }
    }
    // Done after the whole line is parsed, so --seed and --max-load-size work at any position
    // among the options, and before run, which relies on both.
    if (int status = apply_common(args, command->name)) {
        return status;
    }
    // The last guard: no allocation failure ends the process with an abort.
    try {
        return command->run(args);
    } catch (const std::bad_alloc &) {
        // args is declared outside the try block, so the file name is still there for the message,
        // such as "big.csv: not enough memory to convert it". The load status is used for this
        // whichever step ran out, as the help text says.
        const char *file = args.files.empty() ? command->name : args.files[0].c_str();
        cli_error("%s: not enough memory to %s it", file, command->name);
        return CLI_EXIT_LOAD;
    }
}
