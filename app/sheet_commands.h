// Sheet, row and column commands: new, duplicate, rename and delete sheets, moving
// between sheets, the sheet lock, frozen panes, inserting and deleting rows and
// columns, and column widths. The menu handlers are declared in app/commands.h.
#pragma once

#include <string>

struct Book;

// Largest counter tried for new and duplicated sheet names.
enum { SHEET_NAME_COUNTER_MAX = 9999 };

// The first free name "Sheet %i" (i = 1 ... 9999) of book; empty when all are taken.
std::string sheet_new_name(const Book *book);
// The name a duplicate of the sheet named name gets: base " (%i)" with the first free
// counter. A name ending in " (N)" with N >= 2 continues from N on the text before it.
// Empty when no counter up to 9999 is free.
std::string sheet_duplicate_name(const Book *book, const char *name);
// After a sheet was added: a single-sheet file type becomes a book type that keeps
// values (1-6 give 12, 7-10 give 14) and the book becomes untitled.
void switch_to_book_type();
