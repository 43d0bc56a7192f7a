// Saving books as XLSX: what the library reports when it cannot write the file.
#include "engine/book.h"
#include "engine/sheet.h"
#include "engine/sheet_file.h"
#include "interop/office_map.h"
#include "interop/xlsx_write.h"

#include <gtest/gtest.h>
#include <xlsxwriter.h>

#include <cstdio>
#include <string>

namespace {

TEST(XlsxWrite, AFileThatCannotBeCreatedFailsTheSaveWithTheLibrarysCode) {
    // Both sheets have rows streamed to the library's row files before the close finds it
    // cannot create the file; the C library still flushes those files, whose buffers must
    // outlive the save.
    BookPtr book(book_new());
    ASSERT_NE(book, nullptr);
    for (const char *name : {"A", "B"}) {
        std::string text = "1\tone\n2\ttwo\n3\tthree\n";
        Sheet *sheet = sheet_parse(text.data(), text.size(), nullptr, nullptr);
        ASSERT_NE(sheet, nullptr);
        ASSERT_EQ(book_add_sheet(book.get(), sheet, name), 0);
    }
    OfficeSaveReport report;
    EXPECT_EQ(xlsx_save(book.get(), "/nonexistent-tabrix-dir/book.xlsx", false, &report),
              XLSX_ERR_WRITE + LXW_ERROR_CREATING_XLSX_FILE);
    EXPECT_EQ(std::fflush(nullptr), 0);
}

} // namespace
