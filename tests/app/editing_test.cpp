// Texts the main window shows, formed without a display.
#include "app/editing.h"
#include "app/icon.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST(WindowTitle, NamesTypeChangedFlagAndDirectory) {
    struct Case {
        const char *name;
        int type;
        int changed;
        const char *title;
    } cases[] = {
        {"", 12, 0, "Untitled [TSV Book (+value)]     Tabrix 1.0.0"},
        {"/home/u/b.tsv", 11, 1, "b.tsv (Modified) [TSV Book]  - /home/u/    Tabrix 1.0.0"},
        {"plain.txt", 1, 0, "plain.txt [TSV content]  -     Tabrix 1.0.0"},
    };
    for (const Case &c : cases) {
        char title[2048];
        // A name without a slash still gets the dash, with an empty directory after it.
        format_window_title(title, sizeof title, c.name, c.type, c.changed);
        EXPECT_STREQ(title, c.title);
    }
    char small[12];
    // The 12-byte buffer holds 11 characters and the terminator, so the long title is cut to
    // "very-long-n" and still ends in a null.
    format_window_title(small, sizeof small, "/a/very-long-name", 12, 1);
    EXPECT_STREQ(small, "very-long-n");
}

TEST(CellRefEntry, SingleCellAndOrderedBlock) {
    char text[64];
    format_selection_ref(text, sizeof text, 3, 4, 3, 4);
    EXPECT_STREQ(text, "r3c4");
    // Rows and columns are ordered separately: rows 5 and 2 swap to 2 and 5, while columns 4 and 9
    // already stand in order.
    format_selection_ref(text, sizeof text, 5, 4, 2, 9);
    EXPECT_STREQ(text, "r2c4 : r5c9");
}

TEST(ClickReference, RelativeAbsoluteAndRangeEnd) {
    char text[64];
    format_click_ref(text, sizeof text, 3, 2, 1, 1, 0, 0, 0);
    EXPECT_STREQ(text, "R[2]C[1]");
    format_click_ref(text, sizeof text, 3, 2, 1, 1, 1, 0, 0);
    EXPECT_STREQ(text, "R3C[1]");
    // A relative row equal to the origin's has offset 0, which is left out, giving R and not R[0].
    // The last flag puts the colon of a range in front.
    format_click_ref(text, sizeof text, 1, 1, 1, 1, 0, 1, 1);
    EXPECT_STREQ(text, ":RC1");
}

// The installed icon file holds the same image as the window icon.
TEST(Icon, InstalledFileMatchesWindowIcon) {
    std::ifstream in(std::string(TABRIX_SOURCE_DIR) + "/data/tabrix.xpm");
    std::stringstream all;
    all << in.rdbuf();
    std::string file = all.str();
    size_t pos = 0;
    for (const char *line : TABRIX_ICON_XPM) {
        std::string quoted = std::string("\"") + line + "\"";
        size_t at = file.find(quoted, pos);
        ASSERT_NE(at, std::string::npos) << line;
        // Searching on from the end of the last match makes the order of the lines count, not just
        // their presence.
        pos = at + quoted.size();
    }
    // Pixel row 11 (after the header and four colours): the sigma's top bar.
    EXPECT_EQ(std::string(TABRIX_ICON_XPM[5 + 11]).substr(10, 12), "033333333330");
}

} // namespace
