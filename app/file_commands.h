// File commands: the lose-changes question and loading a book or sheet file.
#pragma once

// -10 when there are no unsaved changes; otherwise the alert's answer (2 = lose them).
int confirm_lose_changes();
// Loads path as the open book (sheet text files). 0; 1 after "Unable to load project file".
int load_project(const char *path);
// "Unable to %s file: %s" alert.
void report_file_error(const char *verb, const char *path);
