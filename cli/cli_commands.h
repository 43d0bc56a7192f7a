// The subcommands of tabrix-cli. Each takes its parsed arguments and returns the
// process exit status (CLI_EXIT_*), having written its one-line message on failure.
#pragma once

#include <string>
#include <vector>

struct Book;

struct CliArgs {
    std::vector<std::string> files;      // positional arguments in order
    const char *type = nullptr;          // --type
    const char *sheet = nullptr;         // --sheet
    const char *at = nullptr;            // --at
    const char *from = nullptr;          // --from: read every FILE as this type
    const char *separator = nullptr;     // --separator: the CSV field separator
    bool decimal_comma = false;          // --decimal-comma
    bool recalc = false;                 // --recalc
    bool clip = false;                   // --clip
    bool values = false;                 // --values
    bool display = false;                // --display
    bool markdown = false;               // --markdown
    const char *kind = nullptr;          // --kind
    const char *output = nullptr;        // -o, --output
    const char *size = nullptr;          // --size
    const char *title = nullptr;         // --title
    bool no_legend = false;              // --no-legend
    const char *max_load_size = nullptr; // --max-load-size, in MB
    const char *seed = nullptr;          // --seed
};

// Loads file as cli_load_book does, read as --from, --separator and --decimal-comma say.
// None after the message, with *status the exit status (usage error or load failure).
Book *cli_load_args(const CliArgs &args, const char *file, bool force_recalc, int *type,
                    int *status);

// convert INPUT OUTPUT: writes the loaded book (or its active sheet) as another type.
int cli_convert(const CliArgs &args);
// print FILE: one sheet as TSV of its contents, values or display texts on stdout.
int cli_print(const CliArgs &args);
// get FILE REF...: one tab-separated line per reference.
int cli_get(const CliArgs &args);
// eval [FILE] FORMULA: the formula's value for a cell of a sheet.
int cli_eval(const CliArgs &args);
// info FILE: the detected type, then one line per sheet.
int cli_info(const CliArgs &args);
// functions: one line per built-in function (call and result), or with --markdown the
// documentation table (name, arguments, result, failures) that the README holds.
int cli_functions(const CliArgs &args);
// chart FILE [RANGE] -o OUT: the chart of RANGE (or the sheet's saved chart) as PNG/SVG/PDF.
int cli_chart(const CliArgs &args);
