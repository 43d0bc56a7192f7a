// The sheet view driven as a real widget in a window under a virtual X server.
#include "widgets/gui_util.h"

#include "display/font.h"
#include "display/sheet_view.h"
#include "engine/sheet.h"

#include <cstring>
#include <vector>

namespace {

// Gives each test a fresh view in a shown 400 x 330 window, with a 16 pixel font and an empty
// sheet that is not attached yet. Tests fill in the sheet, call show() and then read results from
// the view record and from sheet->prefs, which holds cursor, split and scroll position.
class SheetViewTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_NO_FATAL_FAILURE(gui_init()); }
    void SetUp() override {
        font = font_open(nullptr, 16);
        sheet = sheet_new();
        window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_default_size(GTK_WINDOW(window), 400, 330);
        widget = sheet_view_new();
        gtk_container_add(GTK_CONTAINER(window), widget);
        sheet_view_set_font(widget, font);
        gtk_widget_show_all(window);
        sheet_view_set_split(widget, 0, 0, 0, 0);
        gui_pump();
        view = sheet_view_get(widget);
    }
    void TearDown() override {
        // The window goes first: the view works on the sheet and font it was given, so both must
        // outlive it.
        gtk_widget_destroy(window);
        gui_pump();
        sheet_free(sheet);
        font_close(font);
    }
    // Attaches a sheet, or detaches with null, and runs pending events so that layout and
    // scrollbar ranges are up to date for the checks.
    void show(Sheet *s) {
        sheet_view_set_sheet(widget, s);
        gui_pump();
    }
    TextFont *font = nullptr;
    Sheet *sheet = nullptr;
    GtkWidget *window = nullptr;
    GtkWidget *widget = nullptr;
    SheetView *view = nullptr;
};

TEST_F(SheetViewTest, NewSheetStartsAtRowOneWithSmallRanges) {
    sheet->prefs.start_row = 0;
    sheet->prefs.start_col = 0;
    show(sheet);
    EXPECT_EQ(sheet->prefs.start_row, 1);
    EXPECT_EQ(sheet->prefs.start_col, 1);
    EXPECT_EQ(view->vadj->lower, 1);
    // An empty sheet still offers 20 rows past row 1: 1 + 20 = 21.
    EXPECT_EQ(view->vadj->upper, 21);
    EXPECT_EQ(view->vadj->page_size, 20);
    // 8x16 font: (88 + 5) / 11 = 8 pixels a unit, 21 + 20 has two digits -> 5 units.
    EXPECT_EQ(view->geometry.column_unit, 8);
    EXPECT_EQ(view->geometry.row_header_width, 40);
}

TEST_F(SheetViewTest, ExtentDrivesRangeAndRowHeaderWidth) {
    sheet_set_cell(sheet, 999, 1, "x");
    sheet_set_cell(sheet, 2, 30, "y");
    show(sheet);
    // The upper bound is the last used row or column plus 20: 999 + 20 = 1019 and 30 + 20 = 50.
    EXPECT_EQ(view->vadj->upper, 1019);
    EXPECT_EQ(view->hadj->upper, 50);
    // 1019 + 20 = 1039 needs four digits, which widens the header from 5 units to 6.
    EXPECT_EQ(view->geometry.row_header_width, 6 * 8);
    GtkRequisition req;
    gtk_widget_size_request(view->area[8], &req);
    EXPECT_EQ(req.width, 48);
    // The selection also extends the range.
    sheet_view_set_cursor(widget, 5000, 1, 0, 0);
    // 5000 + 20, though no cell exists there. There is no pump in between, so the range must be
    // updated within the cursor call itself.
    EXPECT_EQ(view->vadj->upper, 5020);
}

TEST_F(SheetViewTest, SelectionIsClampedAndUnchangedSelectionDoesNothing) {
    show(sheet);
    // Input corners followed by the expected ones. Coordinates are forced into 1 to 1000000000, so
    // 2000000000 becomes 1000000000 and -5 becomes 1. The corners are not sorted: the second case
    // keeps its first row larger than its second.
    struct Case {
        int r1, c1, r2, c2, er1, ec1, er2, ec2;
    } cases[] = {
        {0, 0, 0, 0, 1, 1, 1, 1},
        {2000000000, 3, -5, 1000000001, 1000000000, 3, 1, 1000000000},
        {4, 5, 6, 7, 4, 5, 6, 7},
    };
    for (const Case &c : cases) {
        sheet_view_set_selection(widget, c.r1, c.c1, c.r2, c.c2, 0, 1);
        const SheetPrefs &p = sheet->prefs;
        EXPECT_EQ(p.cursor_r1, c.er1);
        EXPECT_EQ(p.cursor_c1, c.ec1);
        EXPECT_EQ(p.cursor_r2, c.er2);
        EXPECT_EQ(p.cursor_c2, c.ec2);
    }
    // The last loop case left exactly this selection. With a last argument of 0 the unchanged
    // selection is reported as 1; with 1 there the call goes through and returns 0.
    EXPECT_EQ(sheet_view_set_selection(widget, 4, 5, 6, 7, 0, 0), 1);
    EXPECT_EQ(sheet_view_set_selection(widget, 4, 5, 6, 7, 0, 1), 0);
    EXPECT_EQ(sheet_view_set_cursor(widget, 3, 3, 0, 0), 0);
    // Setting the cursor collapses the selection, so the second corner moves from row 6 to row 3
    // as well.
    EXPECT_EQ(sheet->prefs.cursor_r2, 3);
}

TEST_F(SheetViewTest, ShowCellScrollsOnlyWhenNeeded) {
    show(sheet);
    int rows = sheet_view_rows_per_page(view);
    ASSERT_GT(rows, 3);
    // Fully visible: no scrolling.
    sheet_view_show_cell(view, rows - 1, 1);
    EXPECT_EQ(sheet->prefs.start_row, 1);
    // Below the pane: the row becomes the bottom-most fully visible one.
    sheet_view_set_cursor(widget, 100, 1, 1, 0);
    gui_pump();
    // With 15 full rows, for example, the pane would run from row 86 to row 100.
    EXPECT_EQ(sheet->prefs.start_row, 100 - rows + 1);
    // Above the pane: the row becomes the top row.
    sheet_view_set_cursor(widget, 10, 1, 1, 0);
    EXPECT_EQ(sheet->prefs.start_row, 10);
    // Row 0 and a null view are both refused with 1.
    EXPECT_EQ(sheet_view_show_cell(view, 0, 1), 1);
    EXPECT_EQ(sheet_view_show_cell(nullptr, 1, 1), 1);
}

TEST_F(SheetViewTest, FrozenRowsLimitTheScrollbarAndShowTheirPanes) {
    show(sheet);
    // A range whose last row precedes its first is refused with 1.
    EXPECT_EQ(sheet_view_set_split(widget, 5, 3, 0, 0), 1);
    ASSERT_EQ(sheet_view_set_split(widget, 3, 5, 0, 0), 0);
    gui_pump();
    // Scrolling starts after the last frozen row, 5 + 1 = 6, and the start row is pushed there
    // from 1.
    EXPECT_EQ(view->vadj->lower, 6);
    EXPECT_EQ(sheet->prefs.start_row, 6);
    EXPECT_EQ(sheet->prefs.split_r1, 3);
    EXPECT_EQ(sheet->prefs.split_r2, 5);
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(view->area[1]));
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(view->area[7]));
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(view->area[0]));
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(view->area[2]));
    EXPECT_EQ(view->area[1]->allocation.height, 3 * 16);
    int row = 0;
    int col = 0;
    sheet_view_area_origin(view, 1, &row, &col);
    EXPECT_EQ(row, 3);
    // Frozen rows never scroll away; a frozen row needs no scrolling.
    sheet_view_set_cursor(widget, 200, 1, 1, 0);
    // Row 4 is inside the frozen block, so moving there from row 200 must not give the scrolled
    // pane a start row under 6.
    sheet_view_set_cursor(widget, 4, 1, 1, 0);
    sheet_view_area_origin(view, 1, &row, &col);
    EXPECT_EQ(row, 3);
    EXPECT_GE(sheet->prefs.start_row, 6);

    // Freezing columns 1 and 2 too brings up area 0, two columns of 80 pixels wide, and moves the
    // horizontal lower bound to 2 + 1 = 3.
    ASSERT_EQ(sheet_view_set_split(widget, 2, 4, 1, 2), 0);
    gui_pump();
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(view->area[0]));
    EXPECT_EQ(view->area[0]->allocation.width, 2 * 80);
    EXPECT_EQ(view->hadj->lower, 3);
    sheet_view_set_split(widget, 0, 0, 0, 0);
    gui_pump();
    for (int i : {0, 1, 2, 5, 7, 9, 15}) {
        EXPECT_FALSE(GTK_WIDGET_VISIBLE(view->area[i])) << i;
    }
}

TEST_F(SheetViewTest, TwoCopiesRestoreTheLightGrey) {
    show(sheet);
    EXPECT_EQ(view->grey_shown, 230);
    sheet_view_flip_copy_grey(view);
    EXPECT_EQ(view->grey_shown, 150);
    sheet_view_flip_copy_grey(view);
    EXPECT_EQ(view->grey_shown, 230);
}

TEST_F(SheetViewTest, EachSheetKeepsItsScrollPosition) {
    Sheet *other = sheet_new();
    show(sheet);
    sheet_view_set_cursor(widget, 300, 40, 1, 0);
    int start_row = sheet->prefs.start_row;
    int start_col = sheet->prefs.start_col;
    show(other);
    EXPECT_EQ(other->prefs.start_row, 1);
    show(sheet);
    EXPECT_EQ(sheet->prefs.start_row, start_row);
    EXPECT_EQ(sheet->prefs.start_col, start_col);
    show(nullptr);
    sheet_free(other);
}

TEST_F(SheetViewTest, MainPaneCellsUnderThePointer) {
    sheet_set_cell(sheet, 0, 2, nullptr);
    show(sheet);
    int row = 0;
    int col = 0;
    sheet_view_cell_at(view, 3, -4, -4, &row, &col);
    EXPECT_EQ(row, 1);
    EXPECT_EQ(col, 1);
    // x = 80 is the first pixel of column 2, and y = 48 is three full rows down, the first pixel
    // of row 4.
    sheet_view_cell_at(view, 3, 80, 16 * 3, &row, &col);
    EXPECT_EQ(row, 4);
    EXPECT_EQ(col, 2);
    EXPECT_EQ(sheet_view_get(window), nullptr);
}

// Collects the renderer's blocks into one w x h RGB image at the origin.
struct Capture {
    int w, h;
    // Row by row, 3 bytes a pixel. It must already hold w * h * 3 bytes, since capture_block
    // writes by index and never grows it.
    std::vector<unsigned char> rgb;
};

// Renderer callback; data is the Capture. The incoming block is tightly packed with width * 3
// bytes a row. A block may reach past the image, so each pixel is tested: one at x = 200 with
// width 80 keeps 40 columns in a 240 pixel wide image.
void capture_block(void *data, int x, int y, int width, int height, const unsigned char *rgb) {
    Capture *c = static_cast<Capture *>(data);
    for (int row = 0; row < height; row++) {
        for (int col = 0; col < width; col++) {
            int cx = x + col;
            int cy = y + row;
            if (cx >= 0 && cy >= 0 && cx < c->w && cy < c->h) {
                memcpy(&c->rgb[static_cast<size_t>((cy * c->w + cx) * 3)],
                       rgb + (row * width + col) * 3, 3);
            }
        }
    }
}

TEST_F(SheetViewTest, MainPaneShowsTheRenderersPixelsWithOverflow) {
    sheet_set_cell(sheet, 1, 1, "A text much longer than its column");
    sheet_set_cell(sheet, 2, 2, "12.5");
    show(sheet);
    sheet_view_set_cursor(widget, 3, 3, 0, 0);
    gtk_widget_queue_draw(view->area[SHEET_VIEW_MAIN_PANE]);
    gui_pump();
    const int w = 240;
    const int h = 48;
    Capture want{w, h, std::vector<unsigned char>(static_cast<size_t>(w) * h * 3, 0)};
    RenderArea area{capture_block, &want};
    ASSERT_EQ(draw_cells(&area, 1, 1, &view->geometry, 0, 0, w, h), 0);
    GdkPixbuf *shot = gdk_pixbuf_get_from_drawable(
        nullptr, view->area[SHEET_VIEW_MAIN_PANE]->window, nullptr, 0, 0, 0, 0, w, h);
    ASSERT_NE(shot, nullptr);
    int mismatches = 0;
    const guchar *pixels = gdk_pixbuf_get_pixels(shot);
    // Pixbuf rows may be padded and may carry an alpha channel, so the offset uses stride and
    // channels while the captured image is packed.
    int stride = gdk_pixbuf_get_rowstride(shot);
    int channels = gdk_pixbuf_get_n_channels(shot);
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            if (memcmp(pixels + y * stride + x * channels,
                       &want.rgb[static_cast<size_t>((y * w + x) * 3)], 3) != 0) {
                mismatches++;
            }
        }
    }
    g_object_unref(shot);
    EXPECT_EQ(mismatches, 0);
    // The long text reaches into column 3 (pixels 160 ...) of row 1.
    bool inked = false;
    // Row 1 is y 0 to 15 and its column 3 is empty, so a dark pixel there must come from the text
    // in column 1.
    for (int y = 0; y < 16; y++) {
        for (int x = 160; x < 240; x++) {
            inked = inked || want.rgb[static_cast<size_t>((y * w + x) * 3)] < 128;
        }
    }
    EXPECT_TRUE(inked);
}

// The colour of every pixel of an area's window, or -1 when they differ (0xRRGGBB otherwise).
int plain_colour(GtkWidget *area) {
    const int w = area->allocation.width;
    const int h = area->allocation.height;
    GdkPixbuf *shot =
        gdk_pixbuf_get_from_drawable(nullptr, area->window, nullptr, 0, 0, 0, 0, w, h);
    if (shot == nullptr) {
        return -2;
    }
    const guchar *pixels = gdk_pixbuf_get_pixels(shot);
    int stride = gdk_pixbuf_get_rowstride(shot);
    int channels = gdk_pixbuf_get_n_channels(shot);
    int colour = (pixels[0] << 16) | (pixels[1] << 8) | pixels[2];
    for (int y = 0; y < h && colour >= 0; y++) {
        for (int x = 0; x < w; x++) {
            const guchar *p = pixels + y * stride + x * channels;
            if (((p[0] << 16) | (p[1] << 8) | p[2]) != colour) {
                colour = -1;
                break;
            }
        }
    }
    g_object_unref(shot);
    return colour;
}

TEST_F(SheetViewTest, WithoutSheetOrFontEveryAreaIsGreyAndTheCornerShowsTheCopies) {
    show(sheet);
    sheet_view_set_split(widget, 2, 3, 1, 1);
    gui_pump();
    // Repaints the visible areas at once instead of waiting for the main loop. gdk_flush then
    // waits until the X server has done the drawing, so that a read-back sees it.
    auto expose = [this]() {
        for (GtkWidget *area : view->area) {
            if (GTK_WIDGET_VISIBLE(area)) {
                gdk_window_invalidate_rect(area->window, nullptr, FALSE);
                gdk_window_process_updates(area->window, FALSE);
            }
        }
        gdk_flush();
    };
    expose();
    // 230 is 0xE6; the flip below gives 150, which is 0x96.
    EXPECT_EQ(plain_colour(view->area[SHEET_VIEW_CORNER]), 0xE6E6E6);
    EXPECT_EQ(plain_colour(view->area[15]), 0);
    EXPECT_EQ(plain_colour(view->area[13]), 0);
    sheet_view_flip_copy_grey(view);
    expose();
    EXPECT_EQ(plain_colour(view->area[SHEET_VIEW_CORNER]), 0x969696);
    sheet_view_flip_copy_grey(view);

    show(nullptr);
    expose();
    // Without a sheet the plain grey covers each visible area, the corner included.
    for (int i = 0; i < SHEET_VIEW_AREAS; i++) {
        if (GTK_WIDGET_VISIBLE(view->area[i])) {
            EXPECT_EQ(plain_colour(view->area[i]), 0xB6B6B6) << i;
        }
    }
    show(sheet);
    sheet_view_set_font(widget, nullptr);
    expose();
    EXPECT_EQ(plain_colour(view->area[SHEET_VIEW_MAIN_PANE]), 0xB6B6B6);
    EXPECT_EQ(plain_colour(view->area[SHEET_VIEW_CORNER]), 0xB6B6B6);
    sheet_view_set_font(widget, font);
}

TEST_F(SheetViewTest, ShowingASheetRestoresItsOwnSplitAndKeepsScrollingBelowIt) {
    Sheet *other = sheet_new();
    sheet->prefs.split_r1 = 3;
    sheet->prefs.split_r2 = 5;
    // Row 2 lies above the frozen rows 3 to 5, so showing the sheet must move the start to 6.
    sheet->prefs.start_row = 2;
    sheet->prefs.cursor_r1 = sheet->prefs.cursor_r2 = 40;
    show(sheet);
    EXPECT_EQ(sheet->prefs.start_row, 6);
    EXPECT_EQ(view->vadj->lower, 6);
    EXPECT_EQ(view->vadj->upper, 60);
    EXPECT_TRUE(GTK_WIDGET_VISIBLE(view->area[1]));
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(view->area[2]));
    // The selection kept in the sheet is shown without scrolling to it.
    EXPECT_EQ(sheet->prefs.cursor_r1, 40);
    show(other);
    EXPECT_FALSE(GTK_WIDGET_VISIBLE(view->area[1]));
    EXPECT_EQ(view->vadj->lower, 1);
    EXPECT_EQ(other->prefs.split_r1, 0);
    show(sheet);
    EXPECT_EQ(sheet->prefs.split_r2, 5);
    EXPECT_EQ(sheet->prefs.start_row, 6);
    show(nullptr);
    sheet_free(other);
}

} // namespace
