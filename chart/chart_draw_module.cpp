// The chart's colours and file formats, and the calls into the chart drawing's module.
#include "chart/chart_draw.h"

#include <cstring>
#include <strings.h>

// Defined when the executable has the drawing linked in.
extern "C" const ModuleHeader *tabrix_chart_draw_module() __attribute__((weak));

namespace {

// The position in this list is the series index. Its length must match CHART_PALETTE_SIZE, since
// missing entries would become 0x000000, the colour of the axes.
const unsigned PALETTE[CHART_PALETTE_SIZE] = {
    0x1f77b4, 0xff7f0e, 0x2ca02c, 0xd62728, 0x9467bd,
    0x8c564b, 0xe377c2, 0x7f7f7f, 0xbcbd22, 0x17becf,
};

// The four calls below that need the module get its table here. The weak tabrix_chart_draw_module
// is a null pointer unless the executable links the drawing in.
const ChartDrawModule *drawing(std::string *error) {
    return module_table<ChartDrawModule>("chart_draw.so", "tabrix_chart_draw_module",
                                         tabrix_chart_draw_module, error);
}

} // namespace

// A negative index counts as 0, because % would keep its sign and read before the table. Index 12
// gives 12 % 10 = 2, so 0x2ca02c.
unsigned chart_series_colour(int index) {
    if (index < 0) {
        index = 0;
    }
    return PALETTE[index % CHART_PALETTE_SIZE];
}

int chart_format_for_path(const char *path) {
    const char *dot = path != nullptr ? std::strrchr(path, '.') : nullptr;
    if (dot == nullptr) {
        return -1;
    }
    // The position found here is returned as the CHART_FORMAT_ value, so the order must follow
    // that enum.
    static const char *const NAMES[] = {".png", ".svg", ".pdf"};
    for (int k = 0; k < 3; k++) {
        if (strcasecmp(dot, NAMES[k]) == 0) {
            return k;
        }
    }
    return -1;
}

bool chart_draw_ready(std::string *why) {
    return drawing(why) != nullptr;
}

ChartLayout chart_draw_layout(const Chart &chart, const ChartData &data, double width,
                              double height) {
    std::string error;
    const ChartDrawModule *m = drawing(&error);
    return m != nullptr ? m->layout(chart, data, width, height) : ChartLayout();
}

void chart_draw(cairo_t *cr, const Chart &chart, const ChartData &data, double width, double height,
                std::vector<ChartText> *texts) {
    std::string error;
    if (const ChartDrawModule *m = drawing(&error)) {
        m->draw(cr, chart, data, width, height, texts);
    }
}

int chart_render(const Chart &chart, const ChartData &data, int width, int height, int format,
                 std::string *out) {
    std::string error;
    const ChartDrawModule *m = drawing(&error);
    // A module that did not load gives the same 1 as a cairo failure and leaves out untouched;
    // chart_draw_ready is the call that passes the reason on.
    return m != nullptr ? m->render(chart, data, width, height, format, out) : 1;
}
