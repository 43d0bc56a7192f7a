// The undo history: the undo and redo lists, their trimming to the limit, and the replay
// of a step backwards (undo) or forwards (redo).
#include "engine/undo_private.h"

#include <algorithm>
#include <cassert>
#include <cstdlib>

using namespace undo_detail;

namespace {

// Frees a step and every step beyond it through link.
void free_chain(UndoStep *step, UndoStep *UndoStep::*link) {
    while (step != nullptr) {
        UndoStep *next = step->*link;
        step_free(step);
        step = next;
    }
}

// Keeps the keep steps nearest the head of one list. The undo list runs through the older
// links, the redo list through the newer ones.
void trim_list(UndoHistory *h, List list, int keep) {
    bool undo = list == UNDO_LIST;
    UndoStep *&head = undo ? h->undo_head : h->redo_head;
    int &count = undo ? h->undo_count : h->redo_count;
    UndoStep *UndoStep::*away = undo ? &UndoStep::older : &UndoStep::newer;
    if (keep <= 0) {
        free_chain(head, away);
        head = nullptr;
        count = 0;
        UndoStep *other = undo ? h->redo_head : h->undo_head;
        if (other != nullptr) {
            other->*(undo ? &UndoStep::older : &UndoStep::newer) = nullptr;
        }
        return;
    }
    UndoStep *s = head;
    for (int i = 1; i < keep && s != nullptr; i++) {
        s = s->*away;
    }
    if (s != nullptr && s->*away != nullptr) {
        free_chain(s->*away, away);
        s->*away = nullptr;
    }
    count = std::min(count, keep);
}

#ifndef NDEBUG
// The number of steps from head through link, or -1 when a step's link back (back) does
// not lead to the step it came from.
int list_length(const UndoStep *head, UndoStep *UndoStep::*link, UndoStep *UndoStep::*back) {
    int n = 0;
    for (const UndoStep *s = head; s != nullptr; s = s->*link) {
        if (s->*link != nullptr && s->*link->*back != s) {
            return -1;
        }
        n++;
    }
    return n;
}

// Each count is its list's length, each list links both ways, and the two heads meet.
bool lists_match_counts(const UndoHistory *h) {
    return list_length(h->undo_head, &UndoStep::older, &UndoStep::newer) == h->undo_count &&
           list_length(h->redo_head, &UndoStep::newer, &UndoStep::older) == h->redo_count &&
           (h->undo_head == nullptr || h->undo_head->newer == h->redo_head) &&
           (h->redo_head == nullptr || h->redo_head->older == h->undo_head);
}
#endif

int replay_failed(UndoHistory *h) {
    undo_history_clear(h);
    report_undo_error(UNDO_ERR_CORRUPTION);
    return HISTORY_FAILED;
}

// Replays the step at the head of one list (the undo list backwards, the redo list
// forwards) and moves it to the head of the other.
int replay(UndoHistory *h, List from) {
    if (h == nullptr || h->book == nullptr) {
        return HISTORY_NOTHING;
    }
    bool undo = from == UNDO_LIST;
    UndoStep *step = undo ? h->undo_head : h->redo_head;
    if (step == nullptr) {
        return HISTORY_NOTHING;
    }
    Sheet *sheet = nullptr;
    if (step->sheet_name != nullptr) {
        sheet = book_get_sheet(h->book, step->sheet_name);
        if (sheet == nullptr) {
            return replay_failed(h);
        }
    }
    // Items of the sheet kinds replace the active name as they are replayed; the names
    // point into the step's items (or the selector) and are copied at the end.
    const char *active = step->sheet_name;
    for (UndoItem *it = undo ? step->last : step->first; it != nullptr;
         it = undo ? it->prev : it->next) {
        if (!replay_item(h->book, sheet, it, from, &active)) {
            return replay_failed(h);
        }
    }
    if (sheet != nullptr) {
        restore_view(step, &sheet->prefs);
    }
    set_active(h->book, active);
    if (undo) {
        h->undo_head = step->older;
        h->redo_head = step;
        h->undo_count--;
        h->redo_count++;
    } else {
        h->redo_head = step->newer;
        h->undo_head = step;
        h->redo_count--;
        h->undo_count++;
    }
    assert(lists_match_counts(h));
    return HISTORY_DONE;
}

} // namespace

namespace undo_detail {

void push_step(UndoHistory *h, UndoStep *step) {
    trim_list(h, REDO_LIST, 0);
    trim_list(h, UNDO_LIST, h->limit - 1);
    step->older = h->undo_head;
    step->newer = nullptr;
    if (h->undo_head != nullptr) {
        h->undo_head->newer = step;
    }
    h->undo_head = step;
    h->undo_count++;
    assert(lists_match_counts(h));
}

} // namespace undo_detail

UndoHistory *undo_history_new() {
    auto *h = static_cast<UndoHistory *>(std::calloc(1, sizeof(UndoHistory)));
    if (h != nullptr) {
        h->limit = UNDO_DEFAULT_LIMIT;
    }
    return h;
}

void undo_history_free(UndoHistory *history) {
    if (history == nullptr) {
        return;
    }
    undo_history_clear(history);
    book_free(history->book);
    std::free(history);
}

void undo_history_set_limit(UndoHistory *history, int n) {
    if (history == nullptr) {
        return;
    }
    history->limit = std::max(n, 0);
    trim_list(history, UNDO_LIST, history->limit);
    trim_list(history, REDO_LIST, history->limit);
    assert(lists_match_counts(history));
}

void undo_history_clear(UndoHistory *history) {
    if (history == nullptr) {
        return;
    }
    int limit = history->limit;
    undo_history_set_limit(history, 0);
    history->limit = limit;
}

int history_undo(UndoHistory *history) {
    return replay(history, UNDO_LIST);
}

int history_redo(UndoHistory *history) {
    return replay(history, REDO_LIST);
}
