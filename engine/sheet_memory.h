// Sheet text files built in memory: the bytes sheet_save would write, without a named
// scratch file that someone else could replace between writing and reading it back.
#pragma once

#include <cstddef>

struct Sheet;

// New malloc'd buffer (caller frees) holding the sheet written as file type 1-10, exactly
// as sheet_save writes it; *length receives its size. None when an argument is missing,
// the type is not 1-10, or writing fails.
char *sheet_save_memory(const Sheet *sheet, int type, size_t *length);
