// tabrix-cli: the spreadsheet engine from the command line.
#include <cstdio>
#include <cstring>

int main(int argc, char **argv) {
    if (argc > 1 && strcmp(argv[1], "--version") == 0) {
        printf("tabrix-cli 1.0.0\n");
        return 0;
    }
    fprintf(stderr, "usage: tabrix-cli --version\n");
    return 1;
}
