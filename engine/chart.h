// Charts: the record a sheet keeps per chart (kind, data block, titles, options and the
// window size), its attribute-tree text, the way its block follows row and column inserts
// and deletes, and the series a chart reads from its sheet.
#pragma once

#include "engine/cell.h"

#include <cstddef>
#include <string>
#include <vector>

struct Sheet;

enum {
    CHART_KIND_LINE = 0,
    CHART_KIND_COLUMN = 1,
    CHART_KIND_BAR = 2, // horizontal bars
    CHART_KIND_SCATTER = 3,
    CHART_KIND_PIE = 4,
    CHART_KIND_COUNT = 5,
};

// Limits of what one chart reads from its block.
enum {
    CHART_MAX_SERIES = 64,
    CHART_MAX_POINTS = 100000,
    CHART_DEFAULT_WIDTH = 640,
    CHART_DEFAULT_HEIGHT = 400,
};

// One chart of a sheet. Texts are owned (free) or none; a block with rows or cols 0 has
// been deleted away and shows no data.
struct Chart {
    int id; // unique within the process while the chart lives; copies keep it
    int kind;
    int row, col, rows, cols; // the data block
    int by_rows;              // 1: each row is a series; 0: each column
    int headers;              // 1: the block's first row/column gives names when it holds text
    int legend;               // 1: draw the legend
    int width, height;        // window size in pixels
    char *title;
    char *x_title;
    char *y_title;
    Chart *next;
};

// New chart of kind over the block with default options (legend and headers on, default
// window size) and a fresh id; none without memory. Not yet in any list.
Chart *chart_new(int kind, int row, int col, int rows, int cols);
// Releases the chart's texts and the chart (not the rest of its list).
void chart_free(Chart *chart);
// Releases a whole list.
void chart_list_free(Chart *first);
// Deep copy of one chart (same id, next none) / of a whole list; none when memory runs out
// (for a list: also for an empty list).
Chart *chart_copy(const Chart *chart);
Chart *chart_list_copy(const Chart *first);
// Appends chart to the sheet's list (the sheet owns it from then on).
void sheet_add_chart(Sheet *sheet, Chart *chart);
// Puts chart at place index of the sheet's list (0 first; past the end appends).
void sheet_insert_chart(Sheet *sheet, Chart *chart, int index);
// The place of the sheet's chart with this id in its list, or -1.
int sheet_chart_index(const Sheet *sheet, int id);
// Unlinks and frees the sheet's chart with this id. 0; 1 when there is none.
int sheet_remove_chart(Sheet *sheet, int id);
// The sheet's chart with this id, or none.
Chart *sheet_find_chart(const Sheet *sheet, int id);
// Gives every chart of the list a fresh id (for a sheet copy the user made).
void chart_list_renumber(Chart *first);
// Replaces *slot by a copy of text (none or empty clears it). 0; 1 without memory.
int chart_set_text(char **slot, const char *text);

// Kind names as the chart text and tabrix-cli spell them ("line", "column", "bar",
// "scatter", "pie"); none for an unknown kind. chart_kind_parse: the kind, or -1.
const char *chart_kind_name(int kind);
int chart_kind_parse(const char *name);

// The block as "r%dc%d:r%dc%d" ("" for a deleted block) into buffer.
void chart_range_text(const Chart *chart, char *buffer, size_t size);
// Reads "rAcB:rCcD" (corners in any order) or a single "rAcB" with rows and columns from 1.
// 0; 1 when the text is no such range.
int chart_range_parse(const char *text, int *row, int *col, int *rows, int *cols);

// The list as attribute-tree text (one "chart" element per chart, write flags 3); new
// malloc'd text in *text with its length, none for an empty list. 0; 1 without memory.
int chart_list_write(const Chart *first, char **text, size_t *length);
// Parses chart text (the buffer is scratch space, as for attr_tree_parse) into a new list
// in file order, in *list (none when nothing was read); charts with an unknown kind or no
// readable block are skipped. 0; 1 when memory ran out (*list none: a chart is never
// dropped or cut short silently).
int chart_list_parse(char *text, size_t length, Chart **list);

// Moves every chart block of the list as inserting (n > 0) or deleting (n < 0) |n| rows at
// row `at` moves the cells: blocks after the place move, blocks across it grow or shrink,
// and a block deleted whole is left empty. chart_list_shift_columns is the same for columns.
void chart_list_shift_rows(Chart *first, int at, int n);
void chart_list_shift_columns(Chart *first, int at, int n);
// For every chart of list that has a chart of the same id in saved, takes saved's block
// back (undoing a delete, which a shift alone cannot always reverse).
void chart_list_restore_blocks(Chart *list, const Chart *saved);

// ---- The data a chart reads ----

struct ChartSeries {
    std::string name;
    std::vector<double> values; // one per point; NaN for an empty or non-numeric cell
};

struct ChartData {
    int kind = CHART_KIND_LINE;
    std::vector<std::string> categories; // one label per point (line, column, bar, pie)
    std::vector<double> xs;              // scatter: one x per point (NaN when empty)
    std::vector<ChartSeries> series;
    // Format templates: the first numeric cell of the values and of the x values (scatter)
    // or categories; tick labels are formatted as these cells would show them.
    CellPtr value_format;
    CellPtr x_format;
};

// Reads the chart's block from sheet into data: series by the chart's direction, names and
// category labels from the first row/column when headers is on and it holds texts (or dates,
// for categories), the x values of a scatter chart from its first column (row). Cost follows
// the cells present in the block. 0; 1 for a missing argument or without memory.
int chart_data_read(const Chart *chart, const Sheet *sheet, ChartData *data);
// A value as the template cell shows it (the plain "%.8g" number when there is none).
std::string chart_format_value(const Cell *format, double value);
