// Small XPM icons of the file picker (20 x 20 pixels; Home 18 x 18).
#pragma once

extern const char *const fpick_xpm_up[];
extern const char *const fpick_xpm_home[];
extern const char *const fpick_xpm_folder[];
extern const char *const fpick_xpm_newdir[];
extern const char *const fpick_xpm_page[];
extern const char *const fpick_xpm_hidden[];
extern const char *const fpick_xpm_case[];
