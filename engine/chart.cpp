/*
 * Keeps a sheet's charts as a singly linked list, saves and loads that list as attribute text, and
 * turns a chart's block of cells into plottable series. Two tables of member pointers drive saving
 * and loading, and the text table also drives copying and freeing, so these stay in step. Charts
 * are found by id; copies keep the id, which is what lets saved blocks be matched to live charts
 * again. Reading data first gathers the cells present in the block, then decides whether the first
 * lines are names, labels or x values, and last fills in the numbers.
 */
#include "engine/chart.h"

#include "engine/cell_format.h"
#include "engine/cell_ref.h"
#include "engine/sheet.h"
#include "kit/attr_tree.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Ids only need to tell live charts apart within one process.
int next_chart_id = 1;

// Indexed by the CHART_KIND values, so the order must match the enum. The same words go into saved
// charts, and loading skips a chart whose word is not found here.
const char *const KIND_NAMES[CHART_KIND_COUNT] = {"line", "column", "bar", "scatter", "pie"};

// Name of an attribute and the int member it is stored in; the writer and the parser both loop
// over the table below.
struct IntOption {
    const char *name;
    int Chart::*field;
};
const IntOption INT_OPTIONS[] = {
    {"by_rows", &Chart::by_rows}, {"headers", &Chart::headers}, {"legend", &Chart::legend},
    {"width", &Chart::width},     {"height", &Chart::height},
};

struct TextOption {
    const char *name;
    char *Chart::*field;
};
// A text member added to Chart must be listed here too: chart_copy would otherwise leave both
// charts pointing at one string, and chart_free would not release it.
const TextOption TEXT_OPTIONS[] = {
    {"title", &Chart::title},
    {"x_title", &Chart::x_title},
    {"y_title", &Chart::y_title},
};

// Moves the span [*first, *first + *count) as inserting (n > 0) or deleting (n < 0) lines
// at `at` moves the lines; an emptied span gets count 0.
void shift_span(int *first, int *count, int at, int n) {
    if (*count <= 0) {
        return;
    }
    // Wider than int, so that adding n cannot overflow before the limit is checked.
    long long lo = *first;
    long long hi = lo + *count - 1;
    if (n > 0) {
        if (at <= lo) {
            lo += n;
            hi += n;
        } else if (at <= hi) {
            hi += n;
        }
        if (lo > SHEET_MAX_ROW) {
            *count = 0;
            return;
        }
        hi = std::min<long long>(hi, SHEET_MAX_ROW);
    } else {
        long long d1 = at;
        long long d2 = d1 - n - 1;
        if (d2 < lo) {
            lo += n;
            hi += n;
        } else if (d1 <= hi) {
            // Counts the deleted lines that lie inside the span. Deleting 2 to 4 from a span of 3
            // to 6 removes 2 and leaves 2.
            long long removed = std::min(d2, hi) - std::max(d1, lo) + 1;
            long long left = hi - lo + 1 - removed;
            if (left <= 0) {
                *count = 0;
                return;
            }
            // The survivors close up at the deletion point if it lies before the span, otherwise
            // the start stays. In the example above the span becomes 2 to 3; deleting 5 to 8 from
            // 3 to 6 gives 3 to 4.
            lo = std::min(lo, d1);
            hi = lo + left - 1;
        }
    }
    *first = static_cast<int>(lo);
    *count = static_cast<int>(hi - lo + 1);
}

// Formulas count by their computed value. Infinities and NaN are refused, which leaves NaN free to
// mark a gap in the chart data; *value is left untouched on false.
bool numeric_cell(const Cell *cell, double *value) {
    if (cell == nullptr) {
        return false;
    }
    switch (cell->type) {
    case CELL_TYPE_NUMBER:
    case CELL_TYPE_DATETIME:
    case CELL_TYPE_FORMULA:
    case CELL_TYPE_FORMULA_LIVE:
        if (!std::isfinite(cell->value)) {
            return false;
        }
        *value = cell->value;
        return true;
    default:
        return false;
    }
}

// The cell format code of Datetime (cell.h numbers the formats 0 General ... 7 Datetime).
const int FORMAT_DATETIME = 7;

// Cells that name a point rather than measure one: texts and dates.
bool label_cell(const Cell *cell) {
    // A cell of another type, such as a number or a formula, also counts as a label when its
    // format is Datetime.
    return cell_has_text(cell) &&
           (cell->type == CELL_TYPE_TEXT || cell->type == CELL_TYPE_DATETIME ||
            (cell_prefs(cell)->format == FORMAT_DATETIME && cell->type != CELL_TYPE_NONE));
}

// The result is copied into a string because the formatted text lives in the local buffer; a cell
// without display text gives "".
std::string shown_text(const Cell *cell) {
    CellFormatBuffer buffer;
    const char *text = cell_format_text(cell, nullptr, &buffer);
    return text != nullptr ? text : "";
}

// The block's cells by (point, series) position.
struct Grid {
    int points = 0, series = 0;
    std::vector<const Cell *> cells; // points x series, row-major by point
    const Cell *at(int i, int j) const {
        // Checks the upper bounds only, so i and j must not be negative. With 3 series, position
        // (2, 1) is element 7.
        return i < points && j < series ? cells[static_cast<size_t>(i * series + j)] : nullptr;
    }
};

// Cells are collected before the grid is allocated, because its size depends on the furthest cell
// found. The maxima start at -1 so that an empty block gives 0 points and 0 series.
struct GridScan {
    const Chart *chart;
    std::vector<std::pair<std::pair<int, int>, const Cell *>> found;
    int max_i = -1, max_j = -1;
};

int grid_visit(Sheet *, Cell *cell, int row, int col, void *user_data) {
    GridScan &s = *static_cast<GridScan *>(user_data);
    int dr = row - s.chart->row;
    int dc = col - s.chart->col;
    // Puts both directions into one (point, series) layout. For a block starting at r2c2, cell
    // r3c5 is point 3 of series 1 with by_rows set, and point 1 of series 3 without.
    int i = s.chart->by_rows ? dc : dr;
    int j = s.chart->by_rows ? dr : dc;
    // One line beyond each limit is kept, since the first may turn out to hold names or labels
    // instead of values.
    if (i >= CHART_MAX_POINTS + 1 || j >= CHART_MAX_SERIES + 1) {
        return 0;
    }
    s.found.push_back({{i, j}, cell});
    s.max_i = std::max(s.max_i, i);
    s.max_j = std::max(s.max_j, j);
    return 0;
}

} // namespace

Chart *chart_new(int kind, int row, int col, int rows, int cols) {
    // Zeroed memory leaves the titles and next null and by_rows at 0; the fields below are those
    // that need another value.
    auto *chart = static_cast<Chart *>(std::calloc(1, sizeof(Chart)));
    if (chart == nullptr) {
        return nullptr;
    }
    chart->id = next_chart_id++;
    chart->kind = kind;
    chart->row = row;
    chart->col = col;
    chart->rows = rows;
    chart->cols = cols;
    chart->headers = 1;
    chart->legend = 1;
    chart->width = CHART_DEFAULT_WIDTH;
    chart->height = CHART_DEFAULT_HEIGHT;
    return chart;
}

void chart_free(Chart *chart) {
    if (chart == nullptr) {
        return;
    }
    for (const TextOption &t : TEXT_OPTIONS) {
        std::free(chart->*t.field);
    }
    std::free(chart);
}

void chart_list_free(Chart *first) {
    while (first != nullptr) {
        // The link has to be read before the chart holding it is freed.
        Chart *next = first->next;
        chart_free(first);
        first = next;
    }
}

int chart_set_text(char **slot, const char *text) {
    char *copy = nullptr;
    if (text != nullptr && text[0] != '\0') {
        // The copy is made before the old text is freed, so text may point into *slot, and running
        // out of memory leaves the old text in place.
        copy = strdup(text);
        if (copy == nullptr) {
            return 1;
        }
    }
    std::free(*slot);
    *slot = copy;
    return 0;
}

Chart *chart_copy(const Chart *chart) {
    if (chart == nullptr) {
        return nullptr;
    }
    auto *copy = static_cast<Chart *>(std::malloc(sizeof(Chart)));
    if (copy == nullptr) {
        return nullptr;
    }
    *copy = *chart;
    copy->next = nullptr;
    // The struct assignment also copied the source's text pointers. All are cleared before the
    // first duplication, because chart_free on a half-made copy would otherwise free texts the
    // source still owns.
    for (const TextOption &t : TEXT_OPTIONS) {
        copy->*t.field = nullptr;
    }
    for (const TextOption &t : TEXT_OPTIONS) {
        if (chart_set_text(&(copy->*t.field), chart->*t.field) != 0) {
            chart_free(copy);
            return nullptr;
        }
    }
    return copy;
}

Chart *chart_list_copy(const Chart *first) {
    Chart *head = nullptr;
    // Points at the link to fill next, so the first chart needs no special case and order is kept.
    Chart **tail = &head;
    for (const Chart *c = first; c != nullptr; c = c->next) {
        *tail = chart_copy(c);
        if (*tail == nullptr) {
            chart_list_free(head);
            return nullptr;
        }
        tail = &(*tail)->next;
    }
    return head;
}

void sheet_insert_chart(Sheet *sheet, Chart *chart, int index) {
    if (sheet == nullptr || chart == nullptr) {
        return;
    }
    // Walks the links rather than the charts, so inserting at the head, in the middle and at the
    // end is the same assignment. An index of 0 or less inserts first.
    Chart **link = &sheet->charts;
    for (int k = 0; k < index && *link != nullptr; k++) {
        link = &(*link)->next;
    }
    chart->next = *link;
    *link = chart;
}

void sheet_add_chart(Sheet *sheet, Chart *chart) {
    sheet_insert_chart(sheet, chart, std::numeric_limits<int>::max());
}

int sheet_chart_index(const Sheet *sheet, int id) {
    int k = 0;
    for (const Chart *c = sheet != nullptr ? sheet->charts : nullptr; c != nullptr;
         c = c->next, k++) {
        if (c->id == id) {
            return k;
        }
    }
    return -1;
}

int sheet_remove_chart(Sheet *sheet, int id) {
    if (sheet == nullptr) {
        return 1;
    }
    // Holding the link that leads to the chart lets the head be unlinked like any other.
    for (Chart **link = &sheet->charts; *link != nullptr; link = &(*link)->next) {
        if ((*link)->id == id) {
            Chart *gone = *link;
            *link = gone->next;
            chart_free(gone);
            return 0;
        }
    }
    return 1;
}

Chart *sheet_find_chart(const Sheet *sheet, int id) {
    for (Chart *c = sheet != nullptr ? sheet->charts : nullptr; c != nullptr; c = c->next) {
        if (c->id == id) {
            return c;
        }
    }
    return nullptr;
}

// Needed when a copied list is to live beside its source: chart_copy keeps ids, and lookups by id
// would not tell the two apart.
void chart_list_renumber(Chart *first) {
    for (Chart *c = first; c != nullptr; c = c->next) {
        c->id = next_chart_id++;
    }
}

const char *chart_kind_name(int kind) {
    return kind >= 0 && kind < CHART_KIND_COUNT ? KIND_NAMES[kind] : nullptr;
}

int chart_kind_parse(const char *name) {
    for (int k = 0; name != nullptr && k < CHART_KIND_COUNT; k++) {
        if (std::strcmp(name, KIND_NAMES[k]) == 0) {
            return k;
        }
    }
    return -1;
}

void chart_range_text(const Chart *chart, char *buffer, size_t size) {
    if (buffer == nullptr || size == 0) {
        return;
    }
    buffer[0] = '\0';
    if (chart == nullptr || chart->rows <= 0 || chart->cols <= 0) {
        return;
    }
    // The second corner is inclusive: row 2 with 3 rows ends at r4.
    std::snprintf(buffer, size, "r%dc%d:r%dc%d", chart->row, chart->col,
                  chart->row + chart->rows - 1, chart->col + chart->cols - 1);
}

// The outputs are written only on success. "R5C3:R2C1" gives row 2, column 1, 4 rows and 3
// columns.
int chart_range_parse(const char *text, int *row, int *col, int *rows, int *cols) {
    if (text == nullptr) {
        return 1;
    }
    CellRef a;
    CellRef b;
    const char *end = nullptr;
    // Not strict, so that parsing may stop at the colon; the second corner is parsed strictly and
    // must end the text.
    if (cell_ref_parse(text, &a, &end, 0) != 0) {
        return 1;
    }
    while (*end == ' ') {
        end++;
    }
    if (*end == '\0') {
        b = a;
    } else if (*end != ':' || cell_ref_parse(end + 1, &b, nullptr, 1) != 0) {
        return 1;
    }
    // Relative parts are refused because a chart has no holding cell to resolve them against.
    if (a.row_relative || a.col_relative || b.row_relative || b.col_relative || a.row < 1 ||
        a.col < 1 || b.row < 1 || b.col < 1 || a.row > SHEET_MAX_ROW || b.row > SHEET_MAX_ROW ||
        a.col > SHEET_MAX_COL || b.col > SHEET_MAX_COL) {
        return 1;
    }
    *row = std::min(a.row, b.row);
    *col = std::min(a.col, b.col);
    *rows = std::max(a.row, b.row) - *row + 1;
    *cols = std::max(a.col, b.col) - *col + 1;
    return 0;
}

int chart_list_write(const Chart *first, char **text, size_t *length) {
    *text = nullptr;
    *length = 0;
    if (first == nullptr) {
        return 0;
    }
    AttrTreePtr root(attr_tree_new());
    if (root == nullptr) {
        return 1;
    }
    for (const Chart *c = first; c != nullptr; c = c->next) {
        AttrNode *e = attr_element_add(root.get(), "chart");
        char range[64];
        chart_range_text(c, range, sizeof range);
        const char *kind = chart_kind_name(c->kind);
        // An unknown kind is written as "line", since the parser would drop a chart with a kind it
        // cannot name.
        if (e == nullptr || attr_set(e, "kind", kind != nullptr ? kind : "line") != 0) {
            return 1;
        }
        // A deleted block has no range text, so the attribute is left out, and loading takes that
        // absence to mean an empty block.
        if (range[0] != '\0' && attr_set(e, "range", range) != 0) {
            return 1;
        }
        // Zeros are written too: headers and legend start at 1 in chart_new, so a switched-off
        // option has to be stated.
        for (const IntOption &o : INT_OPTIONS) {
            if (attr_set_int(e, o.name, c->*o.field) != 0) {
                return 1;
            }
        }
        for (const TextOption &t : TEXT_OPTIONS) {
            const char *value = c->*t.field;
            if (value != nullptr && attr_set(e, t.name, value) != 0) {
                return 1;
            }
        }
    }
    *text = attr_tree_text(root.get(), ATTR_WRITE_INDENT | ATTR_WRITE_NEWLINES, length);
    return *text != nullptr ? 0 : 1;
}

int chart_list_parse(char *text, size_t length, Chart **list) {
    *list = nullptr;
    if (text == nullptr || length == 0) {
        return 0;
    }
    AttrTreePtr root(attr_tree_parse(nullptr, text, static_cast<long>(length), nullptr));
    if (root == nullptr) {
        return 1;
    }
    Chart *head = nullptr;
    Chart **tail = &head;
    for (AttrNode *e = attr_child_find(root.get(), "chart", ATTR_NODE_ELEMENT); e != nullptr;
         e = attr_sibling_find(e, "chart", ATTR_NODE_ELEMENT)) {
        const char *kind_text = nullptr;
        const char *range = nullptr;
        // Without the attribute kind_text stays null, chart_kind_parse returns -1 and the chart is
        // skipped.
        attr_get(e, "kind", &kind_text);
        int kind = chart_kind_parse(kind_text);
        if (kind < 0) {
            continue;
        }
        int row = 1, col = 1, rows = 0, cols = 0;
        // A block deleted away is saved without a range and comes back empty.
        if (attr_get(e, "range", &range) == 0 &&
            chart_range_parse(range, &row, &col, &rows, &cols) != 0) {
            continue;
        }
        // Ids are not part of the saved text, so each loaded chart gets a new one.
        Chart *c = chart_new(kind, row, col, rows, cols);
        if (c == nullptr) {
            chart_list_free(head);
            return 1;
        }
        *tail = c;
        // The chart is linked before its texts are read, so freeing head on a failure below
        // releases it as well.
        tail = &c->next;
        for (const IntOption &o : INT_OPTIONS) {
            attr_get_int(e, o.name, &(c->*o.field));
        }
        // Sizes come from the text, so zero and negative ones are raised to 1.
        c->width = std::max(c->width, 1);
        c->height = std::max(c->height, 1);
        for (const TextOption &t : TEXT_OPTIONS) {
            const char *value = nullptr;
            if (attr_get(e, t.name, &value) == 0 && chart_set_text(&(c->*t.field), value) != 0) {
                chart_list_free(head);
                return 1;
            }
        }
    }
    *list = head;
    return 0;
}

void chart_list_shift_rows(Chart *first, int at, int n) {
    for (Chart *c = first; c != nullptr; c = c->next) {
        shift_span(&c->row, &c->rows, at, n);
    }
}

void chart_list_shift_columns(Chart *first, int at, int n) {
    for (Chart *c = first; c != nullptr; c = c->next) {
        shift_span(&c->col, &c->cols, at, n);
    }
}

// Relies on saved holding copies with unchanged ids. Just the four block fields are taken back;
// titles and options keep their present values, and charts without a match are left alone.
void chart_list_restore_blocks(Chart *list, const Chart *saved) {
    for (const Chart *s = saved; s != nullptr; s = s->next) {
        for (Chart *c = list; c != nullptr; c = c->next) {
            if (c->id == s->id) {
                c->row = s->row;
                c->col = s->col;
                c->rows = s->rows;
                c->cols = s->cols;
            }
        }
    }
}

std::string chart_format_value(const Cell *format, double value) {
    if (format == nullptr) {
        char text[64];
        std::snprintf(text, sizeof text, "%.8g", value);
        return text;
    }
    // A borrowed view of the template: its preferences with this value, never freed.
    Cell view = *format;
    // A cell without text has no display text, so the view needs some stored text; the number to
    // show comes from value.
    view.stored_text = "0";
    view.value = value;
    // Dates stay dates; any other template, a formula included, is shown as a plain number in its
    // own format.
    view.type = format->type == CELL_TYPE_DATETIME ? CELL_TYPE_DATETIME : CELL_TYPE_NUMBER;
    return shown_text(&view);
}

// The result is rebuilt from scratch on each call. Running out of memory part-way empties it
// again, so a caller never sees half a chart.
int chart_data_read(const Chart *chart, const Sheet *sheet, ChartData *data) {
    if (chart == nullptr || sheet == nullptr || data == nullptr) {
        return 1;
    }
    try {
        *data = ChartData();
        data->kind = chart->kind;
        // A deleted block is a success with no series, not an error.
        if (chart->rows <= 0 || chart->cols <= 0) {
            return 0;
        }
        GridScan scan;
        scan.chart = chart;
        sheet_scan(const_cast<Sheet *>(sheet), chart->row, chart->col, chart->rows, chart->cols,
                   grid_visit, &scan);
        Grid g;
        // Sized by the cells found, not by the block: a block of 1000 rows with cells in the first
        // 10 gives 10 points.
        g.points = std::min(scan.max_i + 1, CHART_MAX_POINTS + 1);
        g.series = std::min(scan.max_j + 1, CHART_MAX_SERIES + 1);
        g.cells.assign(static_cast<size_t>(g.points * g.series), nullptr);
        for (const auto &f : scan.found) {
            g.cells[static_cast<size_t>(f.first.first * g.series + f.first.second)] = f.second;
        }
        const bool scatter = chart->kind == CHART_KIND_SCATTER;
        bool names = false;
        // With several series the corner cell is passed over, since it may just head the label
        // column; text there alone does not make the line a row of names. One text in any other
        // place does.
        for (int j = g.series > 1 ? 1 : 0; chart->headers && j < g.series; j++) {
            const Cell *c = g.at(0, j);
            names = names || (c != nullptr && c->type == CELL_TYPE_TEXT);
        }
        const int i0 = names ? 1 : 0;
        // A scatter chart takes its x values from the first line when it holds numbers;
        // otherwise (and for the other kinds) that line names the points when it holds texts.
        bool x_values = false;
        // One number is enough to make the first line x values, whether or not headers is set.
        for (int i = i0; scatter && g.series > 1 && i < g.points; i++) {
            double x = 0;
            x_values = x_values || numeric_cell(g.at(i, 0), &x);
        }
        bool first_line = x_values;
        for (int i = i0; !x_values && chart->headers && g.series > 1 && i < g.points; i++) {
            first_line = first_line || label_cell(g.at(i, 0));
        }
        // From here i0 and j0 are the offsets of the first value. A grid of 4 points by 3 series
        // with names and labels has both at 1, leaving 3 points in 2 series.
        const int j0 = first_line ? 1 : 0;
        const int points = std::max(0, std::min(g.points - i0, int{CHART_MAX_POINTS}));
        const int count = std::max(0, std::min(g.series - j0, int{CHART_MAX_SERIES}));
        const double nan = std::numeric_limits<double>::quiet_NaN();
        for (int p = 0; p < points; p++) {
            const Cell *c = g.at(i0 + p, 0);
            if (scatter) {
                // Without an x line the points are placed at 1, 2, 3 and so on; with one, a cell
                // that holds no number gives NaN.
                double x = p + 1;
                if (x_values && !numeric_cell(c, &x)) {
                    x = nan;
                }
                data->xs.push_back(x);
                if (x_values && data->x_format == nullptr && numeric_cell(c, &x)) {
                    // The template is a copy held by data, so it does not depend on the sheet's
                    // cell staying in place.
                    data->x_format.reset(cell_copy(c));
                }
            } else {
                data->categories.push_back(first_line ? shown_text(c) : std::to_string(p + 1));
            }
        }
        for (int s = 0; s < count; s++) {
            ChartSeries series;
            if (names) {
                series.name = shown_text(g.at(0, j0 + s));
            }
            // Covers both a missing name line and an empty name cell. Numbering follows the
            // position, so an unnamed second series is "Series 2".
            if (series.name.empty()) {
                series.name = "Series " + std::to_string(s + 1);
            }
            // Starts all points as gaps; the loop below overwrites those that have a number.
            series.values.assign(static_cast<size_t>(points), nan);
            data->series.push_back(std::move(series));
        }
        // Values in the block's own row-major order, so the format template is the first
        // number a reader of the sheet sees.
        for (const auto &f : scan.found) {
            int p = f.first.first - i0;
            int s = f.first.second - j0;
            double v = 0;
            // Negative positions are cells of the name or label line. In the 4 by 3 example, grid
            // position (2, 1) becomes point 1 of series 0, while (0, 1) is skipped as a name.
            if (p < 0 || s < 0 || p >= points || s >= count || !numeric_cell(f.second, &v)) {
                continue;
            }
            data->series[static_cast<size_t>(s)].values[static_cast<size_t>(p)] = v;
            if (data->value_format == nullptr) {
                data->value_format.reset(cell_copy(f.second));
            }
        }
        return 0;
    } catch (const std::bad_alloc &) {
        *data = ChartData();
        return 1;
    }
}
