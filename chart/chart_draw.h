// Chart drawing on cairo: one chart read from its sheet (ChartData) drawn into a cairo
// context of a given size, for the chart window, or rendered whole into PNG, SVG or PDF
// bytes. Where things go comes from chart_layout; this module measures texts and paints.
// The drawing is a loadable module (chart_draw.so, see kit/module_loader.h).
#pragma once

#include "chart/chart_layout.h"
#include "kit/module_loader.h"

#include <cairo.h>

#include <string>
#include <vector>

struct Chart;
struct ChartData;

enum {
    CHART_FORMAT_PNG = 0,
    CHART_FORMAT_SVG = 1,
    CHART_FORMAT_PDF = 2,
};

// Colours of the chart's parts (0xRRGGBB). Series (and pie sectors) take the fixed palette
// in turn; the axes are black and the grid a light grey, colours no series has.
enum {
    CHART_PALETTE_SIZE = 10,
    CHART_COLOUR_AXIS = 0x000000,
    CHART_COLOUR_GRID = 0xdcdcdc,
    CHART_COLOUR_BACKGROUND = 0xffffff,
};
// The colour of series (or sector) index, repeating after CHART_PALETTE_SIZE.
unsigned chart_series_colour(int index);

// A label handed over instead of drawn: its anchor point (x, baseline y), alignment
// (0 start, 1 middle, 2 end of the text at x), size in pixels, angle in degrees
// (counter-clockwise), colour and weight.
struct ChartText {
    double x = 0, y = 0;
    std::string text;
    double size = 10;
    int anchor = 0;
    double angle = 0;
    unsigned colour = 0;
    bool bold = false;
};

// The layout chart_draw uses for this chart at that size (texts measured with cairo).
ChartLayout chart_draw_layout(const Chart &chart, const ChartData &data, double width,
                              double height);
// Paints the chart into the box (0, 0, width, height) of cr. With texts given, every label
// is appended there instead of being drawn (the SVG writer puts them in as text).
void chart_draw(cairo_t *cr, const Chart &chart, const ChartData &data, double width, double height,
                std::vector<ChartText> *texts);

// The format a file name asks for by its extension (.png, .svg, .pdf, any case), or -1.
int chart_format_for_path(const char *path);
// The whole chart at width x height pixels (points, for PDF) in *out. SVG keeps every label
// as a text element. 0; 1 when cairo fails.
int chart_render(const Chart &chart, const ChartData &data, int width, int height, int format,
                 std::string *out);

// Loads the drawing's module: true, or false with *why naming the module and the reason
// (chart_draw then draws nothing, chart_render fails and chart_draw_layout is empty).
bool chart_draw_ready(std::string *why);

// The drawing module's table, and its entry point.
struct ChartDrawModule {
    ModuleHeader header;
    ChartLayout (*layout)(const Chart &chart, const ChartData &data, double width, double height);
    void (*draw)(cairo_t *cr, const Chart &chart, const ChartData &data, double width,
                 double height, std::vector<ChartText> *texts);
    int (*render)(const Chart &chart, const ChartData &data, int width, int height, int format,
                  std::string *out);
};
extern "C" const ModuleHeader *tabrix_chart_draw_module();
