// Lock checks: a locked sheet or locked cells refuse an operation with a message, unless
// the book disables locks.
#include "engine/undo_private.h"

#include <cstdio>

using namespace undo_detail;

namespace {

const char *const MSG_SHEET_LOCKED = "Sheet locked.  Operation aborted.";
const char *const MSG_CELL_LOCKED = "cell locked.  Operation aborted.";
const char *const MSG_SCAN = "Problem scanning for locked cells.";

struct LockScan {
    int row, col;
};

// Callback for sheet_scan: 0 lets the scan go on, 1 stops it at the first locked cell met, whose
// position is left in the LockScan behind ud.
int find_locked(Sheet *, Cell *cell, int row, int col, void *ud) {
    if (cell_prefs(cell)->locked == 0) {
        return 0;
    }
    auto *st = static_cast<LockScan *>(ud);
    st->row = row;
    st->col = col;
    return 1;
}

bool locks_disabled(const Sheet *sheet) {
    return sheet != nullptr && sheet->book != nullptr && sheet->book->prefs.disable_locks != 0;
}

} // namespace

namespace undo_detail {

int locks(Sheet *sheet, int row, int col, int rows, int cols) {
    // A locked sheet ends the check here, so its cells are not scanned and the user gets one
    // message rather than two.
    if (sheet_lock_check(sheet) != 0 ||
        cell_lock_check(sheet, row, col, rows, cols) != CELL_LOCK_NONE) {
        return UNDO_LOCKED;
    }
    return UNDO_OK;
}

} // namespace undo_detail

int sheet_lock_check(const Sheet *sheet) {
    if (sheet == nullptr || sheet->prefs.locked == 0 || locks_disabled(sheet)) {
        return 0;
    }
    error_alert(MSG_SHEET_LOCKED);
    return 1;
}

int cell_lock_check(Sheet *sheet, int row, int col, int rows, int cols) {
    if (locks_disabled(sheet)) {
        return CELL_LOCK_NONE;
    }
    LockScan st{0, 0};
    int r = sheet_scan(sheet, row, col, rows, cols, find_locked, &st);
    if (r == SHEET_SCAN_DONE) {
        return CELL_LOCK_NONE;
    }
    // A scan that fails cannot rule out a locked cell, and locks() refuses on anything but
    // CELL_LOCK_NONE, so the operation stops here too.
    if (r != SHEET_SCAN_STOPPED) {
        error_alert(MSG_SCAN);
        return CELL_LOCK_SCAN_FAILED;
    }
    char message[2048];
    // A locked cell at row 3, column 2 gives a message that begins with r3c2.
    std::snprintf(message, sizeof message, "r%ic%i %s", st.row, st.col, MSG_CELL_LOCKED);
    error_alert(message);
    return CELL_LOCK_FOUND;
}
