// File commands: the window-free rules (start paths, size check, recent list, type after
// import, reading and safely writing files) and, with the real main window on the test
// display, the commands with every message they show.
#include "engine/cell_text_of.h"
#include "widgets/gui_util.h"

#include "app/app_state.h"
#include "app/commands.h"
#include "app/editing.h"
#include "app/file_commands.h"
#include "app/main_window.h"
#include "engine/book.h"
#include "engine/book_file.h"
#include "engine/sheet.h"
#include "engine/sheet_file.h"
#include "kit/file_util.h"
#include "kit/prefs.h"
#include "kit/safe_save.h"
#include "kit/zip.h"
#include "widgets/fpick.h"

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

std::string read_file(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string &path, const std::string &data) {
    std::ofstream out(path, std::ios::binary);
    out << data;
}

bool exists(const std::string &path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// HOME must be set, since a null pointer cannot become a std::string. The result of mkdir is not
// looked at, so a directory that is already there is used again with whatever it holds.
std::string scratch_dir(const char *name) {
    std::string dir = std::string(getenv("HOME")) + "/" + name;
    mkdir(dir.c_str(), 0700);
    return dir;
}

// A null sheet is treated like a missing cell and gives "", so the result of book_get_sheet can be
// passed in unchecked and a missing sheet shows as a failed comparison.
std::string cell_text(Sheet *sheet, int row, int col) {
    Cell *cell = sheet != nullptr ? sheet_get_cell(sheet, row, col) : nullptr;
    return TextOf(cell).or_else("");
}

// ----- window-free rules

TEST(FileDialogStart, PathByKindAndFileName) {
    struct Case {
        int kind;
        const char *file_name, *last_dir, *expected;
    } cases[] = {
        {FILE_KIND_SAVE, "/d/book.tbx", "/last", "/d/book.tbx"},
        {FILE_KIND_LOAD, "/d/e/book.tbx", "/last", "/d/e/"},
        {FILE_KIND_SAVE, "", "/last", "/last/"},
        {FILE_KIND_LOAD, "", nullptr, "/home/u/"},
        {FILE_KIND_IMPORT, "/d/book.tbx", "/last", "/last/"},
        {FILE_KIND_EXPORT, "/d/book.tbx", "", "/home/u/"},
    };
    for (const Case &c : cases) {
        char out[2048];
        // Saving starts at the full current name and loading at its directory, so "/d/e/book.tbx"
        // gives "/d/e/". Import and export ignore the current name and use the last directory, as
        // do save and load for an untitled book. A null or empty last directory falls back to the
        // home directory.
        file_dialog_start_path(out, sizeof out, c.kind, c.file_name, c.last_dir, "/home/u");
        EXPECT_STREQ(out, c.expected) << c.kind << " " << c.file_name;
    }
}

TEST(SizeCheck, RowsColumnsAndAreaLimitsForTsvTypesOnly) {
    struct Case {
        int row, col, too_large;
    } cases[] = {
        {1000000, 10, 0}, {1000001, 1, 1},  {1, 100000, 0},
        {1, 100001, 1},   {100000, 100, 0}, {100001, 100, 1},
    };
    for (const Case &c : cases) {
        SheetPtr sheet(sheet_new());
        // One far cell is enough to give the sheet its size. Rows may reach 1,000,000 and columns
        // 100,000, and the area counts as well: 100000 x 100 is 10,000,000 cells and fits, while
        // 100001 x 100 is 100 cells more and does not.
        sheet_set_cell(sheet.get(), c.row, c.col, "1");
        EXPECT_EQ(sheet_too_large_for_tsv(sheet.get()), c.too_large) << c.row << "x" << c.col;
    }
    // The oversized sheet is refused by TSV, CSV and TSV books, but not by ledger types.
    BookPtr book(book_new());
    Sheet *big = sheet_new();
    sheet_set_cell(big, 1000001, 1, "x");
    ASSERT_EQ(book_add_sheet(book.get(), sheet_new(), "A"), 0);
    ASSERT_EQ(book_add_sheet(book.get(), big, "B"), 0);
    for (int type = 1; type <= 15; type++) {
        // Types 7 to 10, 13 and 14 must accept the very sheet that the others refuse, so the
        // answer hangs on the file type and not on the book alone.
        bool refused = type <= 6 || type == 11 || type == 12 || type == 15;
        EXPECT_EQ(project_too_large(book.get(), big, type), refused ? 1 : 0) << type;
    }
}

TEST(SingleSheetSave, WhatEachTypeWouldDropAndTheQuestion) {
    struct Case {
        int sheets; // in the book
        bool bold;  // a preference on the saved sheet
        int type, loses, others, formatting;
    } cases[] = {
        {1, false, 1, 0, 0, 0}, {1, false, 10, 0, 0, 0}, {1, true, 5, 1, 0, 1},
        {1, true, 12, 0, 0, 0}, {3, false, 7, 1, 2, 0},  {3, true, 3, 1, 2, 1},
        {2, false, 4, 1, 1, 0}, {3, true, 11, 0, 0, 0},  {3, true, 14, 0, 0, 0},
    };
    for (const Case &c : cases) {
        BookPtr book(book_new());
        Sheet *saved = sheet_new();
        // The preference is written in both cases, as 0 when not bold, so the rows without bold
        // also show that a preference set to 0 does not count as formatting.
        cell_prefs_change(sheet_set_cell(saved, 1, 1, "kept"),
                          [&](CellPrefs &p) { p.bold_text = c.bold ? 1 : 0; });
        book_add_sheet(book.get(), saved, "Budget");
        for (int n = 2; n <= c.sheets; n++) {
            book_add_sheet(book.get(), sheet_new(), ("Other " + std::to_string(n)).c_str());
        }
        // Both start at -1, a value no row expects, so a result of 0 proves that the function
        // wrote them even when nothing would be lost.
        int others = -1;
        int formatting = -1;
        EXPECT_EQ(single_sheet_losses(book.get(), saved, c.type, &others, &formatting), c.loses)
            << c.sheets << " sheets, type " << c.type;
        EXPECT_EQ(others, c.others) << c.type;
        EXPECT_EQ(formatting, c.formatting) << c.type;
    }
    struct Message {
        int others, formatting;
        const char *text;
    } messages[] = {
        {2, 1,
         "This file type keeps only the contents of sheet 'Budget'. The other 2 sheets and the "
         "formatting will not be saved."},
        {1, 0,
         "This file type keeps only the contents of sheet 'Budget'. The other sheet will not be "
         "saved."},
        {1, 1,
         "This file type keeps only the contents of sheet 'Budget'. The other sheet and the "
         "formatting will not be saved."},
        {0, 1,
         "This file type keeps only the contents of sheet 'Budget'. The formatting will not be "
         "saved."},
    };
    for (const Message &m : messages) {
        char out[512];
        // The number is left out for one sheet and given for two. With no other sheets the
        // formatting starts the sentence and takes the capital.
        sheet_only_message(out, sizeof out, "Budget", m.others, m.formatting);
        EXPECT_STREQ(out, m.text);
    }
}

// The chooser's entries as types, in order, for kind.
std::vector<int> chooser_types(int kind) {
    std::vector<int> types;
    // A negative type marks the end of the list. Zero must not end it, as it is a real entry of
    // the load and import choosers.
    for (int i = 0, t = 0; (t = file_chooser_type(kind, i)) >= 0; i++) {
        // Mapping the type straight back must give the entry it came from, so no type may appear
        // twice in a chooser.
        EXPECT_EQ(file_chooser_index(kind, t), i) << kind << " " << t;
        types.push_back(t);
    }
    return types;
}

TEST(FileChooser, EntriesMapToTypesAndBack) {
    for (int kind : {FILE_KIND_SAVE, FILE_KIND_EXPORT}) {
        std::vector<int> types = chooser_types(kind);
        ASSERT_GE(types.size(), 15u);
        for (int t = 1; t <= 15; t++) {
            EXPECT_EQ(types[static_cast<size_t>(t - 1)], t)
                << kind; // the types 1-15 keep their places
        }
        EXPECT_EQ(file_chooser_index(kind, 0), 0);
    }
    for (int kind : {FILE_KIND_LOAD, FILE_KIND_IMPORT}) {
        std::vector<int> types = chooser_types(kind);
        ASSERT_GE(types.size(), 2u);
        EXPECT_EQ(types[0], 0) << kind; // detect first
        EXPECT_NE(std::find(types.begin(), types.end(), FILE_TYPE_CSV), types.end());
        EXPECT_EQ(std::find(types.begin(), types.end(), FILE_TYPE_TSV_BOOK), types.end());
    }
}

TEST(FileTypeAfterImport, SingleSheetTypesBecomeValueBooks) {
    // Slot 0 is filler so that the type is the index. Types 1 to 6 and 15 become 12, types 7 to 10
    // become 14, and the book types 11 to 14 stay as they are.
    const int expected[16] = {0, 12, 12, 12, 12, 12, 12, 14, 14, 14, 14, 11, 12, 13, 14, 12};
    for (int type = 1; type <= 15; type++) {
        EXPECT_EQ(file_type_after_import(type), expected[type]) << type;
    }
}

// A store with the program's recent-file rows.
struct RecentStore {
    // These strings own the characters that the rows point to, so they must outlive the rows.
    std::vector<std::string> keys;
    std::vector<PrefTable> rows;
    PrefStore *store = nullptr;
    RecentStore() {
        keys.push_back("main_last_dir");
        for (int i = 1; i <= RECENT_FILE_COUNT; i++) {
            keys.push_back("main_file" + std::to_string(i));
        }
        // The keys are complete before the first row is made: a push_back that grows the vector
        // may move the strings, and c_str() pointers taken earlier would then dangle.
        for (const std::string &k : keys) {
            rows.push_back({k.c_str(), PREF_TYPE_FILENAME, nullptr, nullptr, nullptr, 0, nullptr});
        }
        rows.push_back({nullptr, 0, nullptr, nullptr, nullptr, 0, nullptr});
        store = pref_store_new(rows.data());
    }
    // The body runs before the members are destroyed, so the store is freed while the rows and
    // keys it was built from still exist.
    ~RecentStore() { pref_store_free(store); }
    std::string get(const std::string &key) const {
        const char *v = nullptr;
        pref_get_string(store, key.c_str(), &v);
        return v != nullptr ? v : "";
    }
    std::string entry(int i) const { return get("main_file" + std::to_string(i)); }
};

TEST(RecentFiles, NewFilePushesDownKnownFileMovesToFront) {
    RecentStore r;
    ASSERT_NE(r.store, nullptr);
    // Counting down makes f1 the last file noted, so it ends in front and the entry numbers match
    // the file numbers.
    for (int i = 20; i >= 1; i--) {
        recent_files_note(r.store, ("/d/f" + std::to_string(i)).c_str());
    }
    for (int i = 1; i <= 20; i++) {
        EXPECT_EQ(r.entry(i), "/d/f" + std::to_string(i));
    }
    EXPECT_EQ(r.get("main_last_dir"), "/d");

    recent_files_note(r.store, "/d/f5"); // entry 5 to the front, 1-4 down, 6-20 stay
    const char *after[] = {"", "f5", "f1", "f2", "f3", "f4", "f6"};
    for (int i = 1; i <= 6; i++) {
        EXPECT_EQ(r.entry(i), std::string("/d/") + after[i]) << i;
    }
    EXPECT_EQ(r.entry(20), "/d/f20");

    recent_files_note(r.store, "/d/f5"); // already first: nothing moves
    EXPECT_EQ(r.entry(2), "/d/f1");

    recent_files_note(r.store, "/x/y/new"); // a new file drops the twentieth
    EXPECT_EQ(r.entry(1), "/x/y/new");
    EXPECT_EQ(r.entry(2), "/d/f5");
    EXPECT_EQ(r.entry(20), "/d/f19");
    EXPECT_EQ(r.get("main_last_dir"), "/x/y");

    // The twentieth entry counts as absent: noting it again puts it first once more.
    recent_files_note(r.store, "/d/f19");
    // Entries 1 to 19 move down one, so the old nineteenth, f18, takes the last place and f19
    // appears once.
    EXPECT_EQ(r.entry(1), "/d/f19");
    EXPECT_EQ(r.entry(20), "/d/f18");

    recent_files_note(r.store, "bare"); // no "/": the last directory stays
    EXPECT_EQ(r.get("main_last_dir"), "/d");
}

TEST(ReadProject, BookFileThenSheetTextElseNothing) {
    std::string dir = scratch_dir("read");
    BookPtr book(book_new());
    Sheet *s = sheet_new();
    sheet_set_cell(s, 1, 1, "=1+2");
    book_add_sheet(book.get(), s, "Data");
    ASSERT_EQ(book_save(book.get(), (dir + "/b.tbx").c_str(), 14), 0);
    write_file(dir + "/plain.txt", "a\tb\n1\t2\n");
    write_file(dir + "/latin.tsv", "caf\xe9\n");

    int type = 0;
    // The name passed in is for files without sheet names of their own. A book brings its own, so
    // the sheet is found as "Data" and "ignored" has no effect.
    BookPtr loaded(file_read_project((dir + "/b.tbx").c_str(), "ignored", &type));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(type, 14);
    EXPECT_EQ(cell_text(book_get_sheet(loaded.get(), "Data"), 1, 1), "=1+2");

    loaded.reset(file_read_project((dir + "/plain.txt").c_str(), "plain.txt", &type));
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(type, 1);
    Sheet *plain = book_get_sheet(loaded.get(), "plain.txt");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(cell_text(plain, 2, 2), "2");
    EXPECT_EQ(plain->prefs.cursor_r1, 1);
    EXPECT_EQ(plain->prefs.cursor_c2, 1);

    loaded.reset(file_read_project((dir + "/latin.tsv").c_str(), "Sheet 1", &type));
    ASSERT_NE(loaded, nullptr);
    // The file holds the single byte E9, an e with acute accent in Latin-1. Before a newline that
    // byte is not valid UTF-8, so the text is converted and the cell holds the two bytes C3 A9.
    EXPECT_EQ(cell_text(book_get_sheet(loaded.get(), "Sheet 1"), 1, 1), "caf\xc3\xa9");

    EXPECT_EQ(file_read_project((dir + "/missing").c_str(), "Sheet 1", &type), nullptr);
    EXPECT_EQ(file_read_project(dir.c_str(), "Sheet 1", &type), nullptr);
    // Reading these would block for good or never end.
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0600), 0);
    EXPECT_EQ(file_read_project((dir + "/fifo").c_str(), "Sheet 1", &type), nullptr);
    EXPECT_EQ(file_read_project("/dev/zero", "Sheet 1", &type), nullptr);
}

// A book with a sheet "S" holding a formula, for the writers.
BookPtr formula_book() {
    BookPtr book(book_new());
    Sheet *s = sheet_new();
    sheet_set_cell(s, 1, 1, "7");
    // The formula gives 7 * 6 = 42, which lets a test tell a stored result from a stored formula.
    sheet_set_cell(s, 2, 1, "=r1c1*6");
    book_add_sheet(book.get(), s, "S");
    return book;
}

TEST(WriteProject, EveryTypeReadsBackThroughTheSafeSave) {
    std::string dir = scratch_dir("types");
    BookPtr book = formula_book();
    Sheet *sheet = book_get_sheet(book.get(), "S");
    for (int type = 1; type <= 14; type++) {
        std::string path = dir + "/t" + std::to_string(type);
        write_file(path, "old contents");
        ASSERT_EQ(file_write_project(book.get(), sheet, path.c_str(), type, nullptr), SAFE_SAVE_OK)
            << type;
        if (type == 5 || type == 6) {
            continue; // CSV is written only
        }
        int found = 0;
        BookPtr back(file_read_project(path.c_str(), "Sheet 1", &found));
        ASSERT_NE(back, nullptr) << type;
        // Types from 11 up store the sheet's name. The lower ones hold one sheet without a name,
        // which takes the name given to file_read_project.
        Sheet *first =
            type >= 11 ? book_get_sheet(back.get(), "S") : book_get_sheet(back.get(), "Sheet 1");
        ASSERT_NE(first, nullptr) << type;
        // Types 3, 4, 9 and 10 write results instead of formulas, so r2c1 comes back as 42.
        bool values = type == 3 || type == 4 || type == 9 || type == 10;
        EXPECT_EQ(cell_text(first, 2, 1), values ? "42" : "=r1c1*6") << type;
    }
}

TEST(WriteProject, BookEntriesNamedAfterTheTargetAndOtherFilesKept) {
    std::string dir = scratch_dir("names");
    std::string path = dir + "/My Book.tbx";
    // A file with this suffix exists before the save, which must leave it alone whatever working
    // files it needs itself.
    write_file(path + "_000", "someone else's file");
    BookPtr book = formula_book();
    ASSERT_EQ(file_write_project(book.get(), nullptr, path.c_str(), 12, nullptr), SAFE_SAVE_OK);
    EXPECT_EQ(read_file(path + "_000"), "someone else's file");
    std::string archive = read_file(path);
    // ZIP keeps entry names uncompressed, so they can be found in the raw bytes. Their prefix is
    // the target's name without its directory and extension.
    EXPECT_NE(archive.find("My Book/sheet/S"), std::string::npos);
    EXPECT_EQ(archive.find("tabrix-"), std::string::npos);
}

TEST(WriteProject, SheetExportAsBookHoldsOnlyThatSheetUnderItsName) {
    std::string dir = scratch_dir("export");
    BookPtr book = formula_book();
    Sheet *other = sheet_new();
    book_add_sheet(book.get(), other, "Other");
    Sheet *sheet = book_get_sheet(book.get(), "S");
    std::string path = dir + "/one.tbx";
    // The sheet still belongs to the book while it is exported, so the writer has to leave it
    // there with its formula, as the last check confirms.
    ASSERT_EQ(file_write_sheet(sheet, "S", path.c_str(), 11, nullptr), 0);
    BookPtr back(book_load(path.c_str(), nullptr));
    ASSERT_NE(back, nullptr);
    EXPECT_NE(book_get_sheet(back.get(), "S"), nullptr);
    EXPECT_EQ(book_get_sheet(back.get(), "Other"), nullptr);
    EXPECT_EQ(cell_text(book_get_sheet(book.get(), "S"), 2, 1), "=r1c1*6"); // source kept
}

// Runs a write in a child whose files may grow to limit bytes (writes past it fail with
// EFBIG, as on a full disk); the child's exit status is the safe-save result.
int write_with_size_limit(const Book *book, const std::string &path, int type, rlim_t limit) {
    // The limit is set in a child because an unprivileged process cannot raise a hard limit again
    // once it is lowered, and it would bind the tests that follow.
    pid_t pid = fork();
    if (pid == 0) {
        // The default action of SIGXFSZ ends the process. Ignored, it lets the write fail with
        // EFBIG, so the writer's own error path runs.
        signal(SIGXFSZ, SIG_IGN);
        struct rlimit rl = {limit, limit};
        setrlimit(RLIMIT_FSIZE, &rl);
        // _exit leaves without running exit handlers or flushing stdio buffers copied from the
        // parent. The parent sees just the low 8 bits of the result.
        _exit(file_write_project(book, book_get_sheet(book, "S"), path.c_str(), type, nullptr));
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(WriteProject, FullDiskAndReadOnlyPlacesLeaveTheOldFile) {
    std::string dir = scratch_dir("full");
    BookPtr book = formula_book();
    Sheet *s = book_get_sheet(book.get(), "S");
    // The 2997 texts have at least 22 characters each, over 65,000 in all and far beyond the 1024
    // bytes allowed below. They go to column 2, away from the formula in column 1.
    for (int r = 3; r < 3000; r++) {
        sheet_set_cell(s, r, 2, ("row " + std::to_string(r) + " of a longer text").c_str());
    }
    for (int type : {1, 2, 7, 12, 13}) {
        std::string path = dir + "/f" + std::to_string(type);
        write_file(path, "the old file");
        int rc = write_with_size_limit(book.get(), path, type, 1024);
        EXPECT_NE(rc, SAFE_SAVE_OK) << type;
        // A writer that opened the target directly would have emptied it before running out of
        // room, so the old bytes show that the new data went elsewhere first.
        EXPECT_EQ(read_file(path), "the old file") << type;
    }

    if (geteuid() != 0) { // permissions do not bind the superuser
        std::string ro = scratch_dir("readonly");
        write_file(ro + "/b.tbx", "the old file");
        // Without write permission on the directory no new file can be made in it, so the save
        // fails at creation.
        chmod(ro.c_str(), 0500);
        EXPECT_EQ(file_write_project(book.get(), s, (ro + "/b.tbx").c_str(), 12, nullptr),
                  SAFE_SAVE_ERR_CREATE);
        EXPECT_EQ(read_file(ro + "/b.tbx"), "the old file");
        // With the directory writable again, just the file's own mode stands in the way. Replacing
        // a file by rename does not look at that mode, so a read-only target needs a check of its
        // own.
        chmod(ro.c_str(), 0700);
        chmod((ro + "/b.tbx").c_str(), 0400);
        EXPECT_EQ(file_write_project(book.get(), s, (ro + "/b.tbx").c_str(), 12, nullptr),
                  SAFE_SAVE_ERR_TARGET);
        EXPECT_EQ(read_file(ro + "/b.tbx"), "the old file");
    }
    EXPECT_NE(file_write_project(book.get(), s, dir.c_str(), 12, nullptr), SAFE_SAVE_OK);
}

// ----- the commands with the real main window

struct Seen {
    std::string title, message;
};

// Answers every alert that comes up with the next queued button (1 when the queue is
// empty) and records its title and message.
struct AlertAnswers {
    std::vector<int> buttons;
    std::vector<Seen> seen;
    guint source = 0;
};
// Global because the timer callback gets no user data. Tests fill buttons, and the callback uses
// them up from the front and fills seen.
AlertAnswers answers;

// Takes the first label packed straight into the dialog's vbox, or "" when there is none. Labels
// deeper down, such as those of the buttons, are not met. Freeing the list frees no widgets.
std::string dialog_message(GtkWidget *dialog) {
    GList *kids = gtk_container_get_children(GTK_CONTAINER(GTK_DIALOG(dialog)->vbox));
    std::string text;
    for (GList *l = kids; l != nullptr; l = l->next) {
        if (GTK_IS_LABEL(l->data)) {
            text = gtk_label_get_text(GTK_LABEL(l->data));
            break;
        }
    }
    g_list_free(kids);
    return text;
}

// The timer runs this every 20 ms, also while a command waits inside an alert for its answer. That
// is how a blocking call gets its click without a second thread.
gboolean answer_alerts(gpointer) {
    GList *list = gtk_window_list_toplevels();
    for (GList *l = list; l != nullptr; l = l->next) {
        GtkWidget *w = GTK_WIDGET(l->data);
        // Without the mark, a dialog still up at the next tick would be recorded twice and use up
        // a second button.
        if (!GTK_IS_DIALOG(w) || !GTK_WIDGET_MAPPED(w) ||
            g_object_get_data(G_OBJECT(w), "test.answered") != nullptr) {
            continue;
        }
        // Marked on the widget: a later alert may reuse a freed one's address.
        g_object_set_data(G_OBJECT(w), "test.answered", w);
        // Title and message are read before the click, which may destroy the dialog.
        answers.seen.push_back({gtk_window_get_title(GTK_WINDOW(w)), dialog_message(w)});
        int button = 1;
        if (!answers.buttons.empty()) {
            button = answers.buttons.front();
            answers.buttons.erase(answers.buttons.begin());
        }
        GList *kids = gtk_container_get_children(GTK_CONTAINER(GTK_DIALOG(w)->action_area));
        // Buttons count from 1 and the list from 0. Past the end g_list_nth_data returns null, so
        // too large a number clicks nothing and the dialog stays up.
        GtkWidget *b = GTK_WIDGET(g_list_nth_data(kids, guint(button - 1)));
        g_list_free(kids);
        if (b != nullptr) {
            gtk_button_clicked(GTK_BUTTON(b));
        }
        // One dialog is answered per tick: the click may have destroyed other windows in the list,
        // which holds no references to them.
        break;
    }
    g_list_free(list);
    return TRUE;
}

class FileCommands : public ::testing::Test {
protected:
    // The order matters: GTK must be up before widgets are made, app is reset before it is filled,
    // and the preferences exist before the font setup reads them. Each test then starts with an
    // untitled book.
    void SetUp() override {
        gui_init();
        app = AppState();
        ASSERT_EQ(app_prefs_create(), 0);
        ASSERT_EQ(main_window_build(), 0);
        apply_font_prefs(nullptr, 0, app.prefs);
        start_new_book();
        dir = scratch_dir("cmd");
        // Reset before the timer is added, as this assignment would otherwise wipe the timer's id.
        answers = AlertAnswers();
        answers.source = g_timeout_add(20, answer_alerts, nullptr);
    }
    // Without this each test would leave its timer running, and alerts in later tests would be
    // answered by several.
    void TearDown() override { g_source_remove(answers.source); }

    // Compares the alerts since the last check and then clears them, so the next call sees new
    // ones alone. An empty list asserts that nothing was asked. A wrong count returns from this
    // helper at once, keeping the records, and the calling test goes on.
    void expect_alerts(const std::vector<Seen> &expected) {
        ASSERT_EQ(answers.seen.size(), expected.size());
        for (size_t i = 0; i < expected.size(); i++) {
            EXPECT_EQ(answers.seen[i].title, expected[i].title) << i;
            EXPECT_EQ(answers.seen[i].message, expected[i].message) << i;
        }
        answers.seen.clear();
    }
    std::string title() const { return gtk_window_get_title(GTK_WINDOW(app.window)); }

    std::string dir;
};

TEST_F(FileCommands, LoseChangesAndOverwriteAskOnlyWhenNeeded) {
    // Here -10 means that nothing had to be asked. It cannot be mistaken for a button, whose
    // numbers start at 1.
    EXPECT_EQ(confirm_lose_changes(), -10);
    std::string absent = dir + "/absent";
    EXPECT_EQ(confirm_overwrite(absent.c_str()), 0);
    expect_alerts({});

    app.changed = 1;
    answers.buttons = {1, 2};
    EXPECT_EQ(confirm_lose_changes(), 1);
    EXPECT_EQ(confirm_lose_changes(), 2);
    const char *lose = "This project contains changes that have not been saved.  Do you really "
                       "want to lose these changes?";
    expect_alerts({{"Warning", lose}, {"Warning", lose}});

    std::string there = dir + "/caf\xc3\xa9 here.tbx";
    write_file(there, "x");
    answers.buttons = {1, 2};
    EXPECT_NE(confirm_overwrite(there.c_str()), 0);
    // For overwriting, 0 means go ahead: button 2 gives it, as does an absent file without a
    // question, while button 1 gives another value.
    EXPECT_EQ(confirm_overwrite(there.c_str()), 0);
    std::string found = "File: " + there + " already exists. Do you want to overwrite it?";
    expect_alerts({{"File Found", found}, {"File Found", found}});
}

TEST_F(FileCommands, FailedLoadLeavesTheBookAndReportsTheAbsolutePath) {
    sheet_set_cell(app_sheet(), 1, 1, "kept");
    app.changed = 1;
    // Moving into dir lets the load get a relative name, while the alert must show the absolute
    // one.
    ASSERT_EQ(chdir(dir.c_str()), 0);
    mkdir((dir + "/a directory").c_str(), 0700);
    EXPECT_EQ(load_project("a directory"), 1);
    EXPECT_EQ(load_project(""), 1); // silently
    expect_alerts(
        {{"Error", "Unable to load project file: " + dir + "/a directory\n\nIs a directory"}});
    EXPECT_EQ(cell_text(app_sheet(), 1, 1), "kept");
    EXPECT_EQ(app.changed, 1);
    EXPECT_STREQ(app.file_name, "");
    EXPECT_EQ(app.file_type, 12);
}

TEST_F(FileCommands, LoadRecalculatesUnlessValuesAreKeptAndWarnsOfDisabledLocks) {
    // A book saved with stale values and auto_recalc off keeps them; as TSV it is recomputed.
    BookPtr book(book_new());
    Sheet *s = sheet_new();
    sheet_set_cell(s, 1, 1, "2");
    sheet_set_cell(s, 2, 1, "=r1c1*10");
    sheet_set_cell(s, 1, 1, "3"); // the formula still holds 20
    book_add_sheet(book.get(), s, "S");
    book->prefs.auto_recalc = 0;
    book->prefs.disable_locks = 1;
    std::string kept = dir + "/kept.tbx";
    ASSERT_EQ(book_save(book.get(), kept.c_str(), 12), 0);
    ASSERT_EQ(sheet_save(s, (dir + "/plain.tsv").c_str(), 1), 0);

    ASSERT_EQ(load_project(kept.c_str()), 0);
    expect_alerts(
        {{"Warning", "This book has the disable_locks flag set, which is potentially dangerous."}});
    // The auto_recalc setting travels in the book file, so the stored 20 is kept although r1c1
    // holds 3.
    EXPECT_DOUBLE_EQ(sheet_get_cell(app_sheet(), 2, 1)->value, 20);
    EXPECT_EQ(app.file_type, 12);
    EXPECT_EQ(app.changed, 0);
    EXPECT_EQ(title(), "kept.tbx [TSV Book (+value)]  - " + dir + "/    Tabrix 1.0.0");

    ASSERT_EQ(load_project((dir + "/plain.tsv").c_str()), 0);
    // The TSV file carries no auto_recalc setting, so the load recomputes the formula: 3 * 10 =
    // 30.
    EXPECT_DOUBLE_EQ(sheet_get_cell(app_sheet(), 2, 1)->value, 30);
    EXPECT_EQ(app.file_type, 1);
    EXPECT_EQ(std::string(app.file_name), dir + "/plain.tsv");
    const char *first = nullptr;
    pref_get_string(app.prefs, "main_file1", &first);
    EXPECT_STREQ(first, (dir + "/plain.tsv").c_str());
}

TEST_F(FileCommands, CsvOpensByNameOrWhenAskedWithTheSeparatorPreferences) {
    std::string text = dir + "/euro.txt";
    write_file(text, "a;1,5;\"x;y\"\nb;2;3\n");
    // Read as TSV, a line without tabs is one cell, and its semicolons and quotes are plain
    // characters.
    ASSERT_EQ(load_project(text.c_str()), 0); // not a CSV name: TSV
    EXPECT_EQ(app.file_type, 1);
    EXPECT_EQ(cell_text(app_sheet(), 1, 1), "a;1,5;\"x;y\"");

    ASSERT_EQ(load_project(text.c_str(), FILE_TYPE_CSV), 0); // detected ";"
    EXPECT_EQ(app.file_type, FILE_TYPE_CSV);
    EXPECT_EQ(cell_text(app_sheet(), 1, 2), "1,5");
    EXPECT_EQ(cell_text(app_sheet(), 1, 3), "x;y");

    // The preference acts when a file is read, hence the second load: the field "1,5" now becomes
    // the number 1.5.
    pref_set_int(app.prefs, "csv_decimal_comma", 1);
    ASSERT_EQ(load_project(text.c_str(), FILE_TYPE_CSV), 0);
    EXPECT_DOUBLE_EQ(sheet_get_cell(app_sheet(), 1, 2)->value, 1.5);

    // A set separator wins over detection. Split at its comma, the line gives two cells, and the
    // quotes in the second stay as they are because they do not open the field. The extension is
    // recognised in capitals too.
    pref_set_string(app.prefs, "csv_separator", ",");
    std::string named = dir + "/euro.CSV";
    write_file(named, "a;1,5;\"x;y\"\n");
    ASSERT_EQ(load_project(named.c_str()), 0);
    EXPECT_EQ(app.file_type, FILE_TYPE_CSV);
    EXPECT_EQ(cell_text(app_sheet(), 1, 1), "a;1");
    EXPECT_EQ(cell_text(app_sheet(), 1, 2), "5;\"x;y\"");

    // Saved back as CSV (the loaded type), quotes are doubled and put only where needed.
    ASSERT_EQ(save_project(named.c_str(), app.file_type), 0);
    // The first field goes out bare, as a semicolon is not the separator now. The second holds
    // quotes, so it is wrapped in quotes and its own are doubled.
    EXPECT_EQ(read_file(named), "a;1,\"5;\"\"x;y\"\"\"\n");
}

TEST_F(FileCommands, SaveRefusesOversizedSheetsAndKeepsStateOnFailure) {
    sheet_set_cell(app_sheet(), 1000001, 1, "far");
    app.changed = 1;
    std::string path = dir + "/big.tsv";
    EXPECT_EQ(save_project(path.c_str(), 1), 1);
    expect_alerts({{"Error", "The sheet geometry is too large to save in this file format."}});
    EXPECT_FALSE(exists(path));
    EXPECT_FALSE(exists(path + "_000"));

    std::string ledger = dir + "/big.ledger";
    // Type 7 has no such size limit, so the same sheet is saved, and name, type and changed flag
    // follow the file written.
    EXPECT_EQ(save_project(ledger.c_str(), 7), 0);
    expect_alerts({});
    EXPECT_EQ(app.changed, 0);
    EXPECT_EQ(app.file_type, 7);
    EXPECT_EQ(std::string(app.file_name), ledger);

    app.changed = 1;
    std::string nowhere = dir + "/no such dir/b.tbx";
    EXPECT_EQ(save_project(nowhere.c_str(), 13), 1);
    expect_alerts(
        {{"Error", "Unable to save project file: " + nowhere + "\n\nNo such file or directory"}});
    // A failed save takes over neither the new path nor type 13, so the book stays bound to the
    // ledger file and marked as changed.
    EXPECT_EQ(app.changed, 1);
    EXPECT_EQ(app.file_type, 7);
    EXPECT_EQ(std::string(app.file_name), ledger);
}

TEST_F(FileCommands, SingleSheetSaveAsksFirstAndLeavesTheBookMarkedChanged) {
    sheet_set_cell(app_sheet(), 1, 1, "x");
    book_add_sheet(app_book(), sheet_new(), "Two");
    app.changed = 1;
    const std::string question = "This file type keeps only the contents of sheet 'Sheet 1'. The "
                                 "other sheet will not be saved.";
    std::string path = dir + "/one.tsv";
    answers.buttons = {1};
    EXPECT_EQ(save_project(path.c_str(), 1), 1);
    expect_alerts({{"Warning", question}});
    EXPECT_FALSE(exists(path));
    EXPECT_STREQ(app.file_name, "");

    answers.buttons = {2};
    ASSERT_EQ(save_project(path.c_str(), 1), 0);
    expect_alerts({{"Warning", question}});
    EXPECT_EQ(read_file(path), "'x\n");
    // The file lacks the sheet "Two", so the flag stays set although name and type now follow the
    // file. Cleared, it would let the book be closed and that sheet lost without a question.
    EXPECT_EQ(app.changed, 1);
    EXPECT_EQ(app.file_type, 1);
    EXPECT_EQ(std::string(app.file_name), path);
    EXPECT_EQ(title(), "one.tsv (Modified) [TSV content]  - " + dir + "/    Tabrix 1.0.0");

    // The whole book in a book file asks nothing and is saved.
    std::string book = dir + "/all.tbx";
    ASSERT_EQ(save_project(book.c_str(), 12), 0);
    expect_alerts({});
    EXPECT_EQ(app.changed, 0);
    // Once the book holds nothing more than the text file can, nothing is asked either.
    book_remove_sheet(app_book(), "Two");
    app.changed = 1;
    // Type 7 keeps a single sheet too, but the book now has just one, without formatting, so there
    // is nothing to lose.
    ASSERT_EQ(save_project(path.c_str(), 7), 0);
    expect_alerts({});
    EXPECT_EQ(app.changed, 0);
}

// Holds the argument of the last note_resume call. While it is 0, the operation handed to
// may_lose_changes has not been run.
int resumed = 0;
void note_resume(int arg) {
    resumed = arg;
}

// The search does not stop at a match, so the last visible window with the title wins, and null
// means that none is shown. A window's title may be null, which is tested before strcmp.
GtkWidget *shown_window(const char *title) {
    GtkWidget *found = nullptr;
    GList *list = gtk_window_list_toplevels();
    for (GList *l = list; l != nullptr; l = l->next) {
        const char *t = gtk_window_get_title(GTK_WINDOW(l->data));
        if (GTK_WIDGET_VISIBLE(l->data) && t != nullptr && strcmp(t, title) == 0) {
            found = GTK_WIDGET(l->data);
        }
    }
    g_list_free(list);
    return found;
}

TEST_F(FileCommands, SaveAtTheLoseChangesPromptSavesOrStopsTheOperation) {
    const char *lose = "This project contains changes that have not been saved.  Do you really "
                       "want to lose these changes?";
    resumed = 0;
    // A result of 1 tells the caller to go on by itself, and the callback is not run. 0 means
    // stop, or wait for the callback to be run later.
    EXPECT_EQ(may_lose_changes(note_resume, 7), 1); // nothing to lose, nothing asked
    expect_alerts({});
    sheet_set_cell(app_sheet(), 1, 1, "5");
    app.changed = 1;
    // Button 1 stops the operation, 2 gives up the changes and 3 saves first. After 2 the flag is
    // still set: dropping the book is left to the operation.
    answers.buttons = {1};
    EXPECT_EQ(may_lose_changes(note_resume, 7), 0);
    answers.buttons = {2};
    EXPECT_EQ(may_lose_changes(note_resume, 7), 1);
    expect_alerts({{"Warning", lose}, {"Warning", lose}});
    EXPECT_EQ(app.changed, 1);

    // A named book is saved under its name and type, and the operation goes on.
    std::string named = dir + "/named.tbx";
    ASSERT_EQ(save_project(named.c_str(), 12), 0);
    sheet_set_cell(app_sheet(), 1, 1, "6");
    app.changed = 1;
    answers.buttons = {3};
    EXPECT_EQ(may_lose_changes(note_resume, 7), 1);
    expect_alerts({{"Warning", lose}});
    EXPECT_EQ(app.changed, 0);
    BookPtr saved(book_load(named.c_str(), nullptr));
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(cell_text(book_get_sheet(saved.get(), "Sheet 1"), 1, 1), "6");
    // A save that fails stops it, with the book still marked.
    std::string nowhere = dir + "/gone/named.tbx";
    snprintf(app.file_name, sizeof app.file_name, "%s", nowhere.c_str());
    app.changed = 1;
    // The 3 answers the question, and the 1 closes the error that the failed save shows.
    answers.buttons = {3, 1};
    EXPECT_EQ(may_lose_changes(note_resume, 7), 0);
    expect_alerts(
        {{"Warning", lose},
         {"Error", "Unable to save project file: " + nowhere + "\n\nNo such file or directory"}});
    EXPECT_EQ(app.changed, 1);

    // An untitled book asks for a name first; cancelling the picker runs nothing.
    app.file_name[0] = '\0';
    answers.buttons = {3};
    // The 0 comes back while the picker is still open; whether the operation runs now depends on
    // how the picker is closed.
    EXPECT_EQ(may_lose_changes(note_resume, 7), 0);
    expect_alerts({{"Warning", lose}});
    GtkWidget *picker = shown_window("Save Project File");
    ASSERT_NE(picker, nullptr);
    gtk_button_clicked(GTK_BUTTON(fpick_part(picker, FPICK_PART_CANCEL)));
    EXPECT_EQ(shown_window("Save Project File"), nullptr);
    // Still 0 after the sequence so far: neither the direct answers nor the cancelled picker ran
    // the callback.
    EXPECT_EQ(resumed, 0);
    // With a name given the save runs and then the operation.
    answers.buttons = {3};
    EXPECT_EQ(may_lose_changes(note_resume, 7), 0);
    picker = shown_window("Save Project File");
    ASSERT_NE(picker, nullptr);
    std::string chosen = dir + "/chosen.tbx";
    fpick_set_path(picker, chosen.c_str(), 0);
    // gtk_button_clicked emits its signal synchronously, so the save and the callback have both
    // run when it returns.
    gtk_button_clicked(GTK_BUTTON(fpick_part(picker, FPICK_PART_OK)));
    expect_alerts({{"Warning", lose}});
    EXPECT_EQ(resumed, 7);
    EXPECT_TRUE(exists(chosen));
    EXPECT_EQ(std::string(app.file_name), chosen);
    EXPECT_EQ(app.changed, 0);

    // Open after such a save: the load picker follows the save picker, in the new name's
    // directory.
    start_new_book();
    sheet_set_cell(app_sheet(), 1, 1, "7");
    app.changed = 1;
    answers.buttons = {3};
    // The save picker comes up first; showing the load picker is the operation that waits for the
    // save.
    menu_file_open(nullptr, nullptr, 0);
    picker = shown_window("Save Project File");
    ASSERT_NE(picker, nullptr);
    std::string second = dir + "/second.tbx";
    fpick_set_path(picker, second.c_str(), 0);
    gtk_button_clicked(GTK_BUTTON(fpick_part(picker, FPICK_PART_OK)));
    EXPECT_TRUE(exists(second));
    GtkWidget *loader = shown_window("Load Project File");
    ASSERT_NE(loader, nullptr);
    EXPECT_EQ(std::string(fpick_current_dir(loader)), dir + "/");
    gtk_button_clicked(GTK_BUTTON(fpick_part(loader, FPICK_PART_CANCEL)));
    EXPECT_EQ(shown_window("Load Project File"), nullptr);
}

TEST_F(FileCommands, ExportLeavesNameTypeAndFlagButEntersTheRecentList) {
    sheet_set_cell(app_sheet(), 1, 1, "=2+3");
    app.changed = 1;
    update_window_title();
    std::string before = title();
    std::string path = dir + "/out.tsv";
    // Type 3 writes results, so =2+3 leaves 5 in the file.
    ASSERT_EQ(export_sheet(path.c_str(), 3), 0);
    EXPECT_EQ(read_file(path), "5\n");
    EXPECT_EQ(title(), before);
    EXPECT_STREQ(app.file_name, "");
    EXPECT_EQ(app.file_type, 12);
    EXPECT_EQ(app.changed, 1);
    const char *first = nullptr;
    pref_get_string(app.prefs, "main_file1", &first);
    EXPECT_STREQ(first, path.c_str());

    // A PDF is only exported, never the book's type or name.
    std::string pdf = dir + "/out.pdf";
    ASSERT_EQ(export_sheet(pdf.c_str(), FILE_TYPE_PDF), 0);
    EXPECT_EQ(read_file(pdf).substr(0, 5), "%PDF-");
    EXPECT_EQ(app.file_type, 12);
    EXPECT_STREQ(app.file_name, "");

    std::string bad = dir + "/missing/out.tsv";
    EXPECT_EQ(export_sheet(bad.c_str(), 1), 1);
    expect_alerts(
        {{"Error", "Unable to export sheet file: " + bad + "\n\nNo such file or directory"}});
}

TEST_F(FileCommands, ImportCountsSheetsAndTurnsSingleSheetBooksIntoValueBooks) {
    BookPtr other(book_new());
    for (const char *name : {"Sheet 1", "Two", "Three"}) {
        Sheet *s = sheet_new();
        sheet_set_cell(s, 1, 1, name);
        book_add_sheet(other.get(), s, name);
    }
    std::string three = dir + "/three.tbx";
    ASSERT_EQ(book_save(other.get(), three.c_str(), 11), 0);
    write_file(dir + "/data.csv", "1\t2\n");
    ASSERT_EQ(load_project((dir + "/data.csv").c_str()), 0);
    EXPECT_EQ(app.file_type, 15);
    EXPECT_EQ(cell_text(app_sheet(), 1, 2), "2"); // the tab was detected as the separator
    sheet_set_cell(app_sheet(), 1, 1, "mine");

    // Of the three sheets Two and Three come in. "Sheet 1" is already taken by the loaded CSV
    // sheet, so it is skipped and the cell "mine" survives.
    ASSERT_EQ(import_project(three.c_str()), 0);
    expect_alerts({{"Information", "2 sheets imported.  1 sheets not imported due to identical "
                                   "names."}});
    EXPECT_EQ(cell_text(book_get_sheet(app_book(), "Sheet 1"), 1, 1), "mine");
    EXPECT_EQ(cell_text(book_get_sheet(app_book(), "Three"), 1, 1), "Three");
    // A CSV file (type 15) holds one sheet, so the type becomes 12. The name is cleared as well,
    // which keeps a later save from landing on data.csv.
    EXPECT_EQ(app.file_type, 12);
    EXPECT_STREQ(app.file_name, "");
    EXPECT_EQ(app.changed, 1);

    // A text file comes in as one sheet named after the file; importing it twice skips it.
    write_file(dir + "/notes.txt", "a\n");
    ASSERT_EQ(import_project((dir + "/notes.txt").c_str()), 0);
    ASSERT_EQ(import_project((dir + "/notes.txt").c_str()), 0);
    expect_alerts(
        {{"Information", "1 sheets imported.  0 sheets not imported due to identical names."},
         {"Information", "0 sheets imported.  1 sheets not imported due to identical names."}});
    EXPECT_NE(book_get_sheet(app_book(), "notes.txt"), nullptr);

    std::string missing = dir + "/missing.tbx";
    EXPECT_EQ(import_project(missing.c_str()), 1);
    expect_alerts({{"Error", "Unable to load project (for import) file: " + missing +
                                 "\n\nNo such file or directory"}});
}

} // namespace

namespace {

// A book of the sheets A, B and C saved at path, with one byte of B's CRC changed.
void write_damaged_book(const std::string &path) {
    BookPtr book(book_new());
    for (const char *name : {"A", "B", "C"}) {
        Sheet *s = sheet_new();
        sheet_set_cell(s, 1, 1, name);
        book_add_sheet(book.get(), s, name);
    }
    ASSERT_EQ(book_save(book.get(), path.c_str(), 11), 0);
    std::string bytes = read_file(path);
    // The first match is the name in B's local header, since a ZIP's central directory, with its
    // copy of the name, comes last. The prefix "dmg" comes from the file name, so path must end in
    // dmg.tbx.
    size_t name = bytes.find("dmg/sheet/B");
    ASSERT_NE(name, std::string::npos);
    // The name follows a fixed header of 30 bytes with the CRC at offset 14, so the changed byte
    // lies 16 before the name. XOR with a nonzero value is sure to change it. Sizes and data stay
    // whole, so A and C can still be read.
    bytes[name - 30 + 14] ^= 0x5A;
    write_file(path, bytes);
}

} // namespace

TEST_F(FileCommands, DamagedBookIsReportedAndItsIntactSheetsRecoveredUntitled) {
    std::string mine = dir + "/mine.tbx";
    sheet_set_cell(app_sheet(), 1, 1, "mine");
    ASSERT_EQ(save_project(mine.c_str(), 12), 0);
    std::string damaged = dir + "/dmg.tbx";
    write_damaged_book(damaged);
    const std::string bytes = read_file(damaged);
    const std::string report = damaged + " is damaged: entry \"dmg/sheet/B\" fails its CRC check";
    const std::string offer =
        report + "\n\nOpen the sheets that are intact in a new untitled book?";

    answers.buttons = {1}; // Cancel: nothing changes
    EXPECT_EQ(load_project(damaged.c_str()), 1);
    expect_alerts({{"Error", offer}});
    EXPECT_STREQ(app.file_name, mine.c_str());
    EXPECT_EQ(cell_text(app_sheet(), 1, 1), "mine");

    answers.buttons = {2, 1}; // Recover, then OK on the warning
    // Returns 0 although a sheet was lost: an accepted recovery counts as a load.
    EXPECT_EQ(load_project(damaged.c_str()), 0);
    expect_alerts({{"Error", offer},
                   {"Warning", "The file is damaged (entry \"dmg/sheet/B\" fails its CRC check). "
                               "Lost: sheet \"B\"."}});
    EXPECT_EQ(cell_text(book_get_sheet(app_book(), "A"), 1, 1), "A");
    EXPECT_EQ(cell_text(book_get_sheet(app_book(), "C"), 1, 1), "C");
    EXPECT_EQ(book_get_sheet(app_book(), "B"), nullptr);
    // Never bound to the damaged file: a save asks for a name, and the file stays as it was.
    EXPECT_STREQ(app.file_name, "");
    EXPECT_EQ(app.file_type, 12);
    // Marked as changed because the recovered book is not in a file of its own yet.
    EXPECT_EQ(app.changed, 1);
    EXPECT_EQ(read_file(damaged), bytes);
}

TEST_F(FileCommands, HostileImportsAreRefusedAndTheUnsavedWorkSurvives) {
    sheet_set_cell(app_sheet(), 1, 1, "unsaved work");
    app.changed = 1;
    write_damaged_book(dir + "/dmg.tbx");
    std::string binary;
    for (int i = 0; i < 4096; i++) {
        binary += static_cast<char>(i % 256);
    }
    write_file(dir + "/binary.dat", binary);
    // 3 MiB of a single letter would read as text, so its size is what gets it refused under the
    // limit of 2 MB.
    write_file(dir + "/big.tsv", std::string(3 << 20, 'x'));
    ASSERT_EQ(pref_set_int(app.prefs, "main_max_load_size", 2), 0);
    std::string gz = dir + "/lying.tsv.gz";
    ASSERT_EQ(file_save(gz.c_str(), "a\tb\n", 4, FILE_SAVE_GZIP), 0);
    std::string packed = read_file(gz);
    // A gzip file ends with the unpacked length in four bytes, low byte first. Changing the fourth
    // byte from the end turns the 4 into 99, while the data still unpacks to 4 bytes.
    packed[packed.size() - 4] = 99; // the size trailer now lies
    write_file(gz, packed);
    const struct {
        const char *file;
        std::string message;
    } cases[] = {
        {"dmg.tbx", " is damaged: entry \"dmg/sheet/B\" fails its CRC check"},
        {"binary.dat", " is not a sheet or book"},
        {"big.tsv", " is larger than the load limit of 2 MB (preference main_max_load_size)"},
        {"lying.tsv.gz", " is damaged: the gzip stream does not decompress to its declared size"},
    };
    for (const auto &c : cases) {
        std::string path = dir + "/" + c.file;
        // Unlike a load, the import of the damaged book offers no recovery. It shows the bare
        // report, which the empty queue closes with button 1.
        EXPECT_EQ(import_project(path.c_str()), 1) << c.file;
        expect_alerts({{"Error", path + c.message}});
        EXPECT_EQ(cell_text(app_sheet(), 1, 1), "unsaved work") << c.file;
        EXPECT_EQ(app.changed, 1);
        // The lambda adds one for each sheet and, through the comma operator, returns 0. A count
        // of 1 shows that the refused import left no sheet behind.
        int sheets = 0;
        book_for_each_sheet(
            app_book(), [](Sheet *, const char *, void *n) { return ++*static_cast<int *>(n), 0; },
            &sheets);
        EXPECT_EQ(sheets, 1) << c.file;
    }
}

TEST_F(FileCommands, SavingOverAFileChangedOnDiskAsksFirst) {
    std::string path = dir + "/shared.tbx";
    sheet_set_cell(app_sheet(), 1, 1, "ours");
    ASSERT_EQ(save_project(path.c_str(), 12), 0);
    // The first save must have renewed what is remembered of the file, or the program would take
    // its own write for a foreign one.
    ASSERT_EQ(save_project(path.c_str(), 12), 0); // unchanged since our save: no question
    expect_alerts({});
    write_file(path, "written by another window");
    const std::string question = "The file has changed on disk since it was opened. Overwrite it?";
    answers.buttons = {1};
    EXPECT_EQ(save_project(path.c_str(), 12), 1);
    expect_alerts({{"Warning", question}});
    EXPECT_EQ(read_file(path), "written by another window");
    answers.buttons = {2};
    EXPECT_EQ(save_project(path.c_str(), 12), 0);
    expect_alerts({{"Warning", question}});
    // The file held plain text a moment ago, so reading back a book with our cell shows that
    // button 2 really replaced it.
    BookPtr back(file_read_project(path.c_str(), "Sheet 1", nullptr));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(cell_text(book_get_sheet(back.get(), "Sheet 1"), 1, 1), "ours");
}
