// Safe save: a file the user owns is replaced only by a complete new file. The new
// contents go to a fresh file beside the target ("<path>.tabrix-" and ten random letters
// and digits, created exclusively so no planted file or link is ever written through, and
// locked while the save runs), are flushed to disk and then renamed over the target. A
// successful save removes the unlocked temporary files earlier saves of the same target
// left behind when they were interrupted.
#pragma once

// Writes the new contents. temp_path names the fresh file and fd is open on it for
// writing; the writer may use either (reopening temp_path by name is fine as long as it
// truncates rather than replaces the file). Returns 0 on success, anything else fails
// the save.
typedef int (*SafeSaveWriter)(const char *temp_path, int fd, void *user_data);

// Results of safe_save.
enum {
    SAFE_SAVE_OK = 0,
    SAFE_SAVE_ERR_ARGUMENT = 1, // missing path or writer, or a path too long
    SAFE_SAVE_ERR_TARGET = 2,   // the target exists and cannot be written (or is no file)
    SAFE_SAVE_ERR_NO_NAME = 3,  // no fresh temporary name was found
    SAFE_SAVE_ERR_CREATE = 4,   // the temporary file cannot be created
    SAFE_SAVE_ERR_WRITE = 5,    // the writer failed
    SAFE_SAVE_ERR_SYNC = 6,     // flushing the temporary file failed
    SAFE_SAVE_ERR_RENAME = 7,   // the temporary file was replaced or cannot be renamed
};

// Replaces the file at path with what writer produces. A symbolic link as target is
// followed: the file it points at is replaced and the link stays. On any failure the
// temporary file is removed and the target is untouched. Returns a SAFE_SAVE_* code;
// *error_number (when given) receives the errno of a failed system call, else 0.
int safe_save(const char *path, SafeSaveWriter writer, void *user_data, int *error_number);

// A short English reason for a safe_save result (and the errno it stored).
const char *safe_save_reason(int result, int error_number);
