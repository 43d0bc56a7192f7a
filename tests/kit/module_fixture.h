// The table of the loader tests' module (module_fixture.so).
#pragma once

#include "kit/module_loader.h"

constexpr const char *FIXTURE_STAMP = "fixture stamp";
constexpr const char *FIXTURE_ENTRY = "fixture_entry";

struct FixtureTable {
    ModuleHeader header;
    int (*answer)();
};
