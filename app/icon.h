// The program icon image in XPM form (header, four colours, 32 rows).
#pragma once

enum { TABRIX_ICON_XPM_LINES = 37 };

extern const char *const TABRIX_ICON_XPM[TABRIX_ICON_XPM_LINES];
