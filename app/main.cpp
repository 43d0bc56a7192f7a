// tabrix: the spreadsheet program's entry point.
#include "app/main_window.h"

int main(int argc, char **argv) {
    return app_run(argc, argv);
}
