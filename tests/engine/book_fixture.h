// A test fixture holding a book, with helpers to add named sheets and to type cells that
// must be stored.
#pragma once

#include "engine/book.h"
#include "engine/sheet.h"

#include <gtest/gtest.h>

class BookFixture : public ::testing::Test {
protected:
    void SetUp() override {
        book.reset(book_new());
        ASSERT_NE(book, nullptr);
    }

    // A new empty sheet, added to the book under name.
    Sheet *add_sheet(const char *name) {
        Sheet *sheet = sheet_new();
        EXPECT_NE(sheet, nullptr);
        EXPECT_EQ(book_add_sheet(book.get(), sheet, name), 0);
        return sheet;
    }

    // sheet_set_cell, failing the test when nothing was stored.
    static void set(Sheet *sheet, int row, int col, const char *text) {
        ASSERT_NE(sheet_set_cell(sheet, row, col, text), nullptr) << text;
    }

    BookPtr book;
};
