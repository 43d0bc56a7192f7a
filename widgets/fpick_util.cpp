// The file picker's display-free parts.
#include "widgets/fpick_util.h"

#include <glib.h>

#include <cstdio>
#include <cstring>

// Turns directory entries into text, does path arithmetic on plain char buffers, and keeps the
// directory history and the row order of the list. The pieces lean on each other through their
// formats: the padded size text lets the comparison order sizes with strcmp, and its being empty
// marks a directory. Callers own every buffer; the path and history functions count on
// FPICK_PATH_MAX bytes.
char *fpick_size_text(char *buffer, size_t size, long long bytes) {
    if (buffer == nullptr || size == 0) {
        return buffer;
    }
    char digits[32];
    snprintf(digits, sizeof digits, "%lld", bytes < 0 ? 0 : bytes);
    char grouped[48];
    int n = int(strlen(digits));
    int out = 0;
    for (int i = 0; i < n; i++) {
        // A comma goes in where a multiple of three digits remains: 1234567 has 7 digits, so
        // commas precede indexes 1 and 4, giving "1,234,567".
        if (i > 0 && (n - i) % 3 == 0) {
            grouped[out++] = ',';
        }
        grouped[out++] = digits[i];
    }
    grouped[out] = '\0';
    snprintf(buffer, size, "%*s", FPICK_SIZE_WIDTH, grouped);
    return buffer;
}

char *fpick_type_text(char *buffer, size_t size, const char *name) {
    if (buffer == nullptr || size == 0) {
        return buffer;
    }
    buffer[0] = '\0';
    const char *dot = name != nullptr ? strrchr(name, '.') : nullptr;
    // A leading dot alone marks a hidden name, so ".profile" has no type, while "a.tar.gz" gives
    // "GZ".
    if (dot == nullptr || dot == name) {
        return buffer;
    }
    size_t i = 0;
    for (const char *p = dot + 1; *p != '\0' && i + 1 < size; p++) {
        buffer[i++] = (*p >= 'a' && *p <= 'z') ? char(*p - 'a' + 'A') : *p;
    }
    buffer[i] = '\0';
    return buffer;
}

void fpick_collapse_slashes(char *path) {
    if (path == nullptr) {
        return;
    }
    char *out = path;
    for (const char *p = path; *p != '\0'; p++) {
        // The test looks at the last character kept, and out > path keeps it from reading before
        // the buffer.
        if (*p == '/' && out > path && out[-1] == '/') {
            continue;
        }
        *out++ = *p;
    }
    *out = '\0';
}

void fpick_parent_dir(char *dir) {
    if (dir == nullptr) {
        return;
    }
    size_t n = strlen(dir);
    if (n > 0 && dir[n - 1] == '/') {
        dir[--n] = '\0';
    }
    char *slash = strrchr(dir, '/');
    if (slash != nullptr) {
        *slash = '\0';
    } else {
        dir[0] = '\0';
    }
    // "/usr/" and "/" both end up empty here and become "/", so dir needs room for two bytes even
    // when it comes in empty.
    if (dir[0] == '\0') {
        strcpy(dir, "/");
    }
}

char *fpick_path_join(char *dst, const char *a, const char *b) {
    // dst must not overlap a or b, since snprintf reads them while writing.
    snprintf(dst, FPICK_PATH_MAX, "%s%s", a != nullptr ? a : "", b != nullptr ? b : "");
    return dst;
}

void fpick_path_split(const char *path, char *dir, char *name) {
    dir[0] = '\0';
    name[0] = '\0';
    if (path == nullptr) {
        return;
    }
    const char *slash = strrchr(path, '/');
    if (slash == nullptr) {
        g_strlcpy(name, path, FPICK_PATH_MAX);
        return;
    }
    size_t n = size_t(slash - path);
    if (n >= size_t(FPICK_PATH_MAX)) {
        n = FPICK_PATH_MAX - 1;
    }
    memcpy(dir, path, n);
    dir[n] = '\0';
    g_strlcpy(name, slash + 1, FPICK_PATH_MAX);
}

int fpick_history_push(char (*history)[FPICK_PATH_MAX], const char *entry) {
    int pos = FPICK_HISTORY - 1;
    for (int i = 0; i < FPICK_HISTORY - 1; i++) {
        if (strcmp(history[i], entry) == 0) {
            pos = i;
            break;
        }
    }
    // entry may point into the history itself: copy it out before moving rows.
    char copy[FPICK_PATH_MAX];
    g_strlcpy(copy, entry, sizeof copy);
    // Only the rows above pos move down. A match at 2 shifts rows 0 and 1 to 1 and 2 and leaves
    // the rest alone.
    for (int i = pos; i > 0; i--) {
        memcpy(history[i], history[i - 1], FPICK_PATH_MAX);
    }
    memcpy(history[0], copy, FPICK_PATH_MAX);
    return pos;
}

static int compare_column(const FpickRowKeys &a, const FpickRowKeys &b, int column,
                          bool case_insensitive) {
    switch (column) {
    case 0:
        if (case_insensitive) {
            int r = strcmp(a.name_fold, b.name_fold);
            if (r != 0) {
                return r;
            }
        }
        return strcmp(a.name_key, b.name_key);
    case 1:
        // Padding with spaces, which sort below digits, makes text order agree with numeric order:
        // "999" comes before "1,000".
        return strcmp(a.size, b.size);
    case 2:
        return g_utf8_collate(a.type, b.type);
    case 3:
        // Exchanged so that the newest time comes first in the ascending order.
        return strcmp(b.modified, a.modified);
    default:
        return 0;
    }
}

int fpick_row_compare(const FpickRowKeys &a, const FpickRowKeys &b, int column, bool descending,
                      bool case_insensitive) {
    const int flip = descending ? -1 : 1;
    if (a.dotdot != b.dotdot) {
        return (a.dotdot ? -1 : 1) * flip;
    }
    const bool a_dir = a.size[0] == '\0';
    const bool b_dir = b.size[0] == '\0';
    if (a_dir != b_dir) {
        return (a_dir ? -1 : 1) * flip;
    }
    int r = compare_column(a, b, column, case_insensitive);
    // Ties go to name, then modified, then size, leaving out the column already compared; equal
    // sizes are thus settled by name first.
    static const int fallback[3] = {0, 3, 1};
    for (int i = 0; i < 3 && r == 0; i++) {
        if (fallback[i] != column) {
            r = compare_column(a, b, fallback[i], case_insensitive);
        }
    }
    return r;
}
