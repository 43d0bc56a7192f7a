// File commands: New, Open, Save, Save As, the recent files, Import and Export, the
// prompts that guard them, the file picker with its file type chooser, and the messages
// of failed file operations. Files the user owns are only replaced through the safe
// save, so a failed or interrupted save leaves the old file whole.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

struct Book;
struct PrefStore;
struct Sheet;

// Kinds of the file dialog.
enum {
    FILE_KIND_LOAD = 1,
    FILE_KIND_SAVE = 2,
    FILE_KIND_IMPORT = 3,
    FILE_KIND_EXPORT = 4,
};

// Recent-file entries kept in "main_file1" ... "main_file20".
enum { RECENT_FILE_COUNT = 20 };

// --- Window-free parts (no display needed) ---

// path made absolute against the working directory (unless it starts with "/"), cut to
// size - 1 bytes.
void file_absolute_path(char *out, size_t size, const char *path);

// The path the file dialog starts at: the full file name when saving one, its directory
// when loading one, otherwise last_dir (or home when last_dir is empty or none) and "/".
void file_dialog_start_path(char *out, size_t size, int kind, const char *file_name,
                            const char *last_dir, const char *home);

// 1 when the size check (sheet_too_large_for_tsv of each sheet the type writes as TSV)
// refuses saving book (or, for types 1-6 and CSV, sheet) as type.
int project_too_large(Book *book, const Sheet *sheet, int type);

// Reads path as a book file, else as one sheet of text (ISO-8859-1 when not UTF-8) put
// into a new book under sheet_name with its cursor at r1c1; a ".csv" name, or from_type
// FILE_TYPE_CSV, reads it as CSV with the "csv_separator" and "csv_decimal_comma"
// preferences. The new book (caller frees) and its type in *type, or none when it is
// neither or no regular file. What the load could not carry over is shown in one Warning
// alert.
Book *file_read_project(const char *path, const char *sheet_name, int *type, int from_type = 0);

// The file type the file picker's type chooser offers at index for kind: the types that
// can be saved when saving (export-only ones too when exporting); when loading or
// importing, 0 (detect) first and then the types a file can be read as. -1 when index is
// beyond the list.
int file_chooser_type(int kind, int index);
// The index of type in that list, or 0 when it is not there.
int file_chooser_index(int kind, int type);

// The load limit in bytes: the preference "main_max_load_size" (MB), else 2 GiB.
int64_t file_load_limit();

// Writes book (book types) or sheet (the other types) to path through the safe save; with
// clip, cells beyond the type's grid are left out. *warning (when given) receives what the
// file could not carry exactly. A SAFE_SAVE_* result; *error_number as safe_save.
int file_write_project(const Book *book, const Sheet *sheet, const char *path, int type,
                       int *error_number, bool clip = false, std::string *warning = nullptr);
// As file_write_project for one sheet: book types write a book holding a copy of sheet
// under name. 0 on success; 1 without memory; else the safe-save result.
int file_write_sheet(const Sheet *sheet, const char *name, const char *path, int type,
                     int *error_number, bool clip = false, std::string *warning = nullptr);

// Moves path to the front of "main_file1" ... "main_file20" in store (a new path pushes
// the others down, dropping the twentieth) and stores its directory as "main_last_dir".
void recent_files_note(PrefStore *store, const char *path);

// What saving as type would drop: for a single-sheet type the number of sheets besides
// sheet in book and whether sheet has preferences (sheet_has_prefs). 1 when anything
// would be lost, else 0 (always for book types).
int single_sheet_losses(Book *book, const Sheet *sheet, int type, int *other_sheets,
                        int *formatting);
// The question asked before such a save, naming the sheet that is kept and what is lost.
void sheet_only_message(char *out, size_t size, const char *name, int other_sheets, int formatting);

// The file type a book keeps after sheets were imported into it: single-sheet types
// become books keeping values (1-6 and CSV -> 12, 7-10 -> 14); book types stay.
int file_type_after_import(int type);

// --- Commands (need the main window) ---

// -10 when there are no unsaved changes (nothing asked); otherwise the answer of the
// "Warning" alert (1 cancel, 2 lose them, 3 save them).
int confirm_lose_changes();
// The guard of quitting, New and Open: 1 when the operation may go on now (nothing to
// lose, the changes dropped, or saved under the book's name). For "Save" on an untitled
// book it opens the save picker and returns 0; resume(arg) then runs once that save
// succeeds, and nothing runs when it fails or is cancelled.
int may_lose_changes(void (*resume)(int), int arg);
// 0 to go on: the file cannot be opened for reading, or the user answered "YES".
int confirm_overwrite(const char *path);
// "Unable to %s file: %s" error alert (path shown in UTF-8), with reason (when given and
// not empty) on a line of its own.
void report_file_error(const char *verb, const char *path, const char *reason = nullptr);
// 0 to go on: path is not the current file, or it is still as this window loaded or last
// saved it (device, inode, size, modification time), or the user chose to overwrite it.
int confirm_unchanged_on_disk(const char *path);

// Replaces the open book by the file at path (read as from_type when not 0). 0; 1 after
// the error (the open book, its name and type stay); an empty path fails silently. For a
// damaged book the alert offers to open its intact sheets in a new untitled book (then 0,
// and a warning lists the rest).
int load_project(const char *path, int from_type = 0);
// Saves the book (types 11-14) or the current sheet as type to path. 0; 1 after the
// message, the old file then untouched and the changed flag kept. A single-sheet type
// that cannot hold the whole book first asks; the book then stays marked changed.
int save_project(const char *path, int type);
// Writes the current sheet to path as type; the file name, type and changed flag stay.
int export_sheet(const char *path, int type);
// Adds the sheets of the file at path (read as from_type when not 0) that the book lacks,
// then tells the counts.
int import_project(const char *path, int from_type = 0);
// Records path in the recent list and the last directory; with set_current it becomes
// the current file name.
void note_recent_file(const char *path, int set_current);
// Opens the file picker of kind (FILE_KIND_*) starting at file_name (may be none).
void open_file_dialog(int kind, const char *file_name);
