// A module for the loader's tests: a table whose one function answers 42.
#include "tests/kit/module_fixture.h"

static int answer() {
    return 42;
}

extern "C" const ModuleHeader *fixture_entry() {
    static const FixtureTable table = {{FIXTURE_STAMP, sizeof(FixtureTable)}, answer};
    return &table.header;
}
