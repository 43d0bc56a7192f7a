// tabrix-cli chart: a chart of a block of cells (or a sheet's saved chart) as PNG, SVG or PDF.
#include "chart/chart_draw.h"
#include "cli/cli_book.h"
#include "cli/cli_commands.h"
#include "engine/chart.h"
#include "engine/sheet.h"
#include "kit/safe_save.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

enum { MAX_SIDE = 20000 };

// Callback that safe_save hands the open descriptor. write may take only part of the data: if it
// accepts 4096 of 10000 bytes, the next round offers the remaining 5904.
int write_bytes(const char *, int fd, void *user_data) {
    const std::string &bytes = *static_cast<const std::string *>(user_data);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        // A signal that arrived before any byte was written is no failure, so the same range is
        // tried again.
        if (n < 0 && errno == EINTR) {
            continue;
        }
        // Zero counts as a failure too, as repeating a write that makes no progress could loop
        // forever.
        if (n <= 0) {
            return 1;
        }
        done += static_cast<size_t>(n);
    }
    return 0;
}

// "WIDTHxHEIGHT" with both sides 1 ... MAX_SIDE.
bool parse_size(const char *text, int *width, int *height) {
    char *end = nullptr;
    long w = std::strtol(text, &end, 10);
    if (end == text || (*end != 'x' && *end != 'X')) {
        return false;
    }
    const char *rest = end + 1;
    long h = std::strtol(rest, &end, 10);
    // For "800x500" the first number ends at the x and the second at the terminator; "800x" fails
    // because no digits follow. A number too large for long comes back from strtol as LONG_MAX,
    // which the MAX_SIDE test refuses before the casts to int.
    if (end == rest || *end != '\0' || w < 1 || h < 1 || w > MAX_SIDE || h > MAX_SIDE) {
        return false;
    }
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}

} // namespace

// Checks the arguments first, so that a usage error costs no loading, then builds a chart, renders
// it into memory and only then touches the output file.
int cli_chart(const CliArgs &args) {
    if (args.files.empty() || args.files.size() > 2) {
        cli_error("chart: expected FILE [RANGE] (see tabrix-cli --help)");
        return CLI_EXIT_USAGE;
    }
    if (args.output == nullptr) {
        cli_error("chart: missing -o OUTPUT (.png, .svg or .pdf)");
        return CLI_EXIT_USAGE;
    }
    int format = chart_format_for_path(args.output);
    if (format < 0) {
        cli_error("chart: %s: the output must end in .png, .svg or .pdf", args.output);
        return CLI_EXIT_USAGE;
    }
    // -1 stands for "not given", so that a saved chart keeps its own kind.
    int kind = -1;
    if (args.kind != nullptr && (kind = chart_kind_parse(args.kind)) < 0) {
        cli_error("chart: unknown kind \"%s\" (line, column, bar, scatter or pie)", args.kind);
        return CLI_EXIT_USAGE;
    }
    int width = 0;
    int height = 0;
    if (args.size != nullptr && !parse_size(args.size, &width, &height)) {
        cli_error("chart: bad size \"%s\" (WIDTHxHEIGHT, such as 800x500)", args.size);
        return CLI_EXIT_USAGE;
    }
    // rows stays 0 without a RANGE, and that is what later selects the saved chart.
    int row = 0, col = 0, rows = 0, cols = 0;
    if (args.files.size() == 2 &&
        chart_range_parse(args.files[1].c_str(), &row, &col, &rows, &cols) != 0) {
        cli_error("chart: bad range \"%s\" (such as r1c1:r10c3)", args.files[1].c_str());
        return CLI_EXIT_USAGE;
    }
    const char *file = args.files[0].c_str();
    int status = 0;
    BookPtr book(cli_load_args(args, file, false, nullptr, &status));
    if (book == nullptr) {
        return status;
    }
    Sheet *sheet = cli_pick_sheet(book.get(), args.sheet);
    if (sheet == nullptr) {
        if (args.sheet != nullptr) {
            cli_error("no sheet named \"%s\" in %s", args.sheet, file);
        } else {
            cli_error("%s holds no sheet", file);
        }
        return CLI_EXIT_USAGE;
    }
    // Without a range the sheet's first saved chart is drawn; options override its own.
    Chart *chart = nullptr;
    if (rows > 0) {
        chart = chart_new(kind >= 0 ? kind : CHART_KIND_LINE, row, col, rows, cols);
    } else if (sheet->charts != nullptr) {
        // A copy lets the kind, title and legend options change the chart without touching the
        // sheet's own, and makes both branches end with a chart that is freed here.
        chart = chart_copy(sheet->charts);
        if (chart != nullptr && kind >= 0) {
            chart->kind = kind;
        }
    } else {
        cli_error("chart: %s has no saved chart on this sheet: give a RANGE", file);
        return CLI_EXIT_USAGE;
    }
    if (chart == nullptr || (args.title != nullptr && chart_set_text(&chart->title, args.title))) {
        chart_free(chart);
        cli_error("chart: out of memory");
        return CLI_EXIT_SAVE;
    }
    if (args.no_legend) {
        chart->legend = 0;
    }
    // parse_size accepts no side below 1, so 0 can only mean that no size was given; both sides
    // then come from the chart.
    if (width == 0) {
        width = chart->width;
        height = chart->height;
    }
    ChartData data;
    std::string bytes;
    // Rendering is skipped when the data cannot be read. The chart is needed no longer than this,
    // so it is freed before the result is looked at and no error path below has to do it.
    int failed = chart_data_read(chart, sheet, &data) != 0 ||
                 chart_render(*chart, data, width, height, format, &bytes) != 0;
    chart_free(chart);
    std::string missing;
    // Asked only after a failure, to tell a drawing facility that is not ready, with its reason,
    // from any other error.
    if (failed && !chart_draw_ready(&missing)) {
        cli_error("cannot draw the chart for %s: %s", args.output, missing.c_str());
        return CLI_EXIT_SAVE;
    }
    if (failed) {
        cli_error("cannot draw the chart for %s", args.output);
        return CLI_EXIT_SAVE;
    }
    int error_number = 0;
    // bytes already holds the complete picture, so a failed rendering never gets as far as
    // replacing the output.
    int r = safe_save(args.output, write_bytes, &bytes, &error_number);
    if (r != SAFE_SAVE_OK) {
        cli_error("cannot save %s: %s", args.output, safe_save_reason(r, error_number));
        return CLI_EXIT_SAVE;
    }
    return CLI_EXIT_OK;
}
