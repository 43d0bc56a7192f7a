// Reading a file in a child process: a library reader that aborts on a hostile file (some
// stop the process on a failed assertion) then takes only the child down. The child's book
// comes back whole (cells with their texts, values, types and preferences; sheets with theirs;
// the book's preferences) through a private temporary file.
#pragma once

#include <string>

struct Book;

// Reads a book: the new book (the child frees nothing of it) or none, and a text for the
// parent in *extra.
using IsolatedReader = Book *(*)(void *context, std::string *extra);

// The failure text when a sanitizer (in builds that have them) stopped the child: a fault of
// this program, which tests and fuzzing must see as such.
constexpr const char *ISOLATED_READ_SANITIZER = "the reader failed a memory check";

// Runs read in a child process. The book it made (caller frees), or none: *extra holds the
// child's text in both cases; *failure says why when the child did not finish (empty when it
// finished, even without a book).
Book *isolated_read(IsolatedReader read, void *context, std::string *extra, std::string *failure);
