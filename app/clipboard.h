// The clipboard: copied blocks of cells travel through the X CLIPBOARD selection. Inside
// one instance the block stays in memory as a sheet; other instances receive a 32-byte
// identity token under a private target and read the block from a book file in the
// user's private clipboard directory; other programs exchange tab-separated text with us
// in both directions.
#pragma once

#include <cstddef>
#include <string>

struct Sheet;

#define CLIPBOARD_TARGET "application/x-tabrix-clipboard"
#define CLIPBOARD_FILE ".tabrix_clip0"
#define CLIPBOARD_TSV_ERROR "Tabrix error - get_clip_func: unable to create TSV data\n"

enum {
    CLIPBOARD_TOKEN_SIZE = 32,
    CLIPBOARD_TARGET_INFO = 123456, // info number of the private target
};

// Copies the current sheet's selection into a new clipboard block and takes the CLIPBOARD
// selection. 0; 1 without a current sheet, or when the copy or the ownership fails.
int clipboard_copy();
// Gives up the CLIPBOARD selection when the main window owns it (GTK then forgets the
// block), else forgets the block directly. Called once more at program end.
void clipboard_release();
// Removes the clipboard file this instance wrote and drops the block and its text.
void clipboard_forget();
// Makes the newest block available: ours, another instance's (read from the clipboard
// file unless its token is the one we hold), or another program's text. True when a
// clipboard block exists after the call. Runs nested main loops while waiting.
bool clipboard_fetch();

// Identity token: zero-padded decimal seconds, then the process id and a per-process
// counter, so that two blocks written in the same second by one or two instances differ.
void clipboard_make_token(char token[CLIPBOARD_TOKEN_SIZE], long long seconds, long pid,
                          unsigned long counter);
// Rows and columns of a text block: lines end at "\n", "\r" or "\r\n" (a final line end
// starts no row); columns are the most tab-separated fields on one line. Counts above
// the sheet's edge are cut there. 0; 1 for no text.
int clipboard_count_text(const char *text, size_t length, int *rows, int *cols);
// Turns every formula cell that holds a number into a number cell whose text is its value
// printed with "%.14g". Returns how many cells changed.
int clipboard_formulas_to_values(Sheet *sheet);
// Saves the block (sheet is borrowed and left detached) as the "Ledger Book" file at path
// with one sheet "clipboard" whose cursor holds height and width. Written to a fresh file
// beside path and renamed over it, so a reader never sees half a file. 0 on success.
int clipboard_write_file(Sheet *sheet, int height, int width, const char *path);
// Reads a block written by clipboard_write_file: the detached sheet (caller frees) with its
// height and width (1 ... 1,000,000,000), or none when the file or sheet is unusable.
Sheet *clipboard_read_file(const char *path, int *height, int *width);
// The block as "TSV content" text (malloc'd, zero-terminated, caller frees), built in
// memory; none on failure.
char *clipboard_sheet_text(const Sheet *sheet);
// The directory that holds the clipboard file: "$XDG_RUNTIME_DIR/tabrix", else
// "~/.cache/tabrix"; created with mode 0700 when missing. Empty when it cannot be made, or
// is a link, someone else's or open to others (the file exchange is then left out).
std::string clipboard_directory();
// Parses another program's text (taken as ISO-8859-1 when it is not UTF-8) into a new
// sheet with the block's height and width (the text's counts, at least 1); none when the
// text cannot be parsed.
Sheet *clipboard_parse_text(const char *text, size_t length, int *height, int *width);
