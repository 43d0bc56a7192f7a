// Books of named sheets and the recalculation passes over them.
#include "engine/book.h"

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

namespace {

// A node that still holds a sheet frees it; sheet_detach empties data first.
void destroy_sheet_node(OrderedTreeNode *node) {
    // The key came from strdup in book_add_sheet, so it is released with free.
    std::free(node->key);
    auto *sheet = static_cast<Sheet *>(node->data);
    if (sheet != nullptr) {
        // The links are cleared before the free, so sheet_free gets a sheet that is in no book and
        // names no node that is being destroyed.
        sheet->book = nullptr;
        sheet->book_node = nullptr;
        sheet_free(sheet);
    }
}

// Carries the caller's visitor and its argument through the tree walk's single user pointer.
struct SheetWalk {
    BookSheetVisit visit;
    void *user_data;
};

// Adapts a tree node to a BookSheetVisit call; the visitor's result goes back unchanged, so
// nonzero ends the tree walk.
int visit_sheet_node(OrderedTreeNode *node, void *ud) {
    auto *w = static_cast<SheetWalk *>(ud);
    return w->visit(static_cast<Sheet *>(node->data), static_cast<const char *>(node->key),
                    w->user_data);
}

} // namespace

Book *book_new() {
    auto *book = static_cast<Book *>(std::malloc(sizeof(Book)));
    if (book == nullptr) {
        return nullptr;
    }
    book->sheets = ordered_tree_new(ordered_tree_compare_string, destroy_sheet_node);
    if (book->sheets == nullptr) {
        std::free(book);
        return nullptr;
    }
    // malloc leaves the fields unset, so each one must get its value here, a newly added one too:
    // book_free passes the strings and the graph on for release.
    book->prefs.active_sheet = nullptr;
    book->prefs.author = nullptr;
    book->prefs.comment = nullptr;
    book->prefs.disable_locks = 0;
    book->prefs.auto_recalc = 1;
    book->recalc = nullptr;
    return book;
}

int book_free(Book *book) {
    if (book == nullptr) {
        return 1;
    }
    ordered_tree_free(book->sheets);
    recalc_graph_free(book->recalc);
    std::free(book->prefs.active_sheet);
    std::free(book->prefs.author);
    std::free(book->prefs.comment);
    std::free(book);
    return 0;
}

// The result is borrowed: it stays the book's, and removing the name or adding another sheet under
// it frees the sheet.
Sheet *book_get_sheet(const Book *book, const char *name) {
    if (book == nullptr || name == nullptr) {
        return nullptr;
    }
    OrderedTreeNode *n = ordered_tree_find(book->sheets, name);
    return n != nullptr ? static_cast<Sheet *>(n->data) : nullptr;
}

const char *sheet_name(const Sheet *sheet) {
    if (sheet == nullptr || sheet->book_node == nullptr) {
        return nullptr;
    }
    return static_cast<const char *>(sheet->book_node->key);
}

// Refuses a sheet that already has a book, since two trees holding it would each free it. On
// success the book owns the sheet; on failure it stays the caller's, still detached.
int book_add_sheet(Book *book, Sheet *sheet, const char *name) {
    if (book == nullptr || sheet == nullptr || name == nullptr || sheet->book != nullptr) {
        return 1;
    }
    char *key = strdup(name);
    if (key == nullptr) {
        return 1;
    }
    // On a taken name the node is reused: its destroy frees the old name and sheet.
    const int stored = ordered_tree_insert(book->sheets, key, sheet);
    // The tree owns key only after one of these two results; otherwise it is still ours to free.
    if (stored != ORDERED_TREE_ADDED && stored != ORDERED_TREE_REPLACED) {
        std::free(key);
        return 1;
    }
    // Formulas naming the sheet read it from now on.
    recalc_note_book(book);
    sheet->book = book;
    // The node is looked up because the insert returns only a status; sheet_name and sheet_detach
    // depend on this link.
    sheet->book_node = ordered_tree_find(book->sheets, key);
    return 0;
}

int book_remove_sheet(Book *book, const char *name) {
    if (book == nullptr || name == nullptr) {
        return 1;
    }
    if (ordered_tree_remove(book->sheets, name) != 1) {
        return 1;
    }
    recalc_note_book(book);
    return 0;
}

int sheet_detach(Sheet *sheet) {
    if (sheet == nullptr || sheet->book == nullptr || sheet->book_node == nullptr) {
        return 1;
    }
    // Emptying data makes the destroy callback free only the name. Pointers from sheet_name dangle
    // after this, so a caller that needs the name must copy it first.
    OrderedTreeNode *node = sheet->book_node;
    recalc_note_book(sheet->book);
    node->data = nullptr;
    // The tree compares no more keys once it has found the match, so the stored name can
    // serve as the search key although the destroy callback frees it.
    ordered_tree_remove(sheet->book->sheets, node->key);
    sheet->book = nullptr;
    sheet->book_node = nullptr;
    return 0;
}

int sheet_rename(Sheet *sheet, const char *new_name) {
    if (sheet == nullptr || new_name == nullptr || sheet->book == nullptr) {
        return 1;
    }
    Book *book = sheet->book;
    // Checked before the detach because book_add_sheet would free another sheet held under
    // new_name. Renaming "A" to "A" also ends here with 2.
    if (ordered_tree_find(book->sheets, new_name) != nullptr) {
        return 2;
    }
    sheet_detach(sheet);
    return book_add_sheet(book, sheet, new_name) == 0 ? 0 : -1;
}

int book_for_each_sheet(Book *book, BookSheetVisit visit, void *user_data) {
    if (book == nullptr || visit == nullptr) {
        return 1;
    }
    SheetWalk w{visit, user_data};
    // A visitor that stops with 1 looks the same as a missing argument, so callers needing the
    // difference must record it themselves, as book_import_sheets does in answer.
    return ordered_tree_walk(book->sheets, visit_sheet_node, &w, ORDERED_TREE_ASCENDING);
}

int book_import_sheets(Book *target, Book *source, BookImportDecide decide, void *user_data) {
    if (target == nullptr || source == nullptr || decide == nullptr) {
        return 1;
    }
    // Moving sheets during the walk would change the tree being walked, so the walk only fills
    // chosen. For sheets A, B and C, answers 0, 1, 0 leave A and C in it, moved afterwards in that
    // order.
    struct Collect {
        Book *target;
        Book *source;
        BookImportDecide decide;
        void *user_data;
        std::vector<Sheet *> chosen;
        int answer;
    } c{target, source, decide, user_data, {}, 0};
    int r = book_for_each_sheet(
        source,
        [](Sheet *sheet, const char *name, void *ud) {
            auto *collect = static_cast<Collect *>(ud);
            Sheet *same = book_get_sheet(collect->target, name);
            collect->answer = collect->decide(collect->target, collect->source, sheet, same, name,
                                              collect->user_data);
            if (collect->answer == 1) {
                return 0;
            }
            if (collect->answer != 0) {
                return 1;
            }
            // The exception is turned into answer -1 here so that it does not pass through the
            // tree walk; the import then returns 1 with nothing moved.
            try {
                collect->chosen.push_back(sheet);
            } catch (const std::bad_alloc &) {
                collect->answer = -1;
                return 1;
            }
            return 0;
        },
        &c);
    if (r != 0) {
        // Each stop makes the walk return 1, so answer tells them apart: 2 gives 3, while -1 or an
        // unknown answer such as 5 gives 1.
        return c.answer == 2 ? 3 : 1;
    }
    for (Sheet *sheet : c.chosen) {
        // Copied because sheet_detach frees the stored name, which is still needed to add the
        // sheet to target or back to source.
        char *name = strdup(sheet_name(sheet));
        if (name == nullptr) {
            return 2;
        }
        sheet_detach(sheet);
        // A sheet of the same name in target is freed by this call, so decide must answer 1 to
        // keep it.
        if (book_add_sheet(target, sheet, name) != 0) {
            // Put it back rather than orphan it; should that fail too, it is released.
            if (book_add_sheet(source, sheet, name) != 0) {
                sheet_free(sheet);
            }
            std::free(name);
            return 2;
        }
        std::free(name);
    }
    return 0;
}

int sheet_recalc(Sheet *sheet, int *changed, int pass) {
    return sheet_recalc_using(sheet, changed, pass, formula_evaluate);
}

int sheet_recalc_using(Sheet *sheet, int *changed, int pass, RecalcEvaluate evaluate) {
    if (sheet == nullptr) {
        return 1;
    }
    // Any pass other than 1 counts as a full pass over the sheet. The book may be none here, for a
    // detached sheet.
    return recalc_run(sheet->book, sheet, pass == 1 ? RECALC_CHANGES : RECALC_SHEET, evaluate,
                      changed);
}

int book_recalc(Book *book, int pass) {
    if (book == nullptr) {
        return 1;
    }
    return recalc_run(book, nullptr, pass == 1 ? RECALC_CHANGES : RECALC_BOOK, nullptr, nullptr);
}

int book_recalc_changes(Book *book, const Sheet *shown) {
    if (book == nullptr) {
        return 1;
    }
    // The cast only fits recalc_run's parameter type. With no shown sheet the mode widens to the
    // whole book.
    return recalc_run(book, const_cast<Sheet *>(shown),
                      shown != nullptr ? RECALC_VOLATILE : RECALC_VOLATILE_BOOK, nullptr, nullptr);
}
