/*
 * Drives the module loader against a shared object built for it and against files it must turn
 * away. The first two tests call module_open directly and check either the returned table or the
 * error text. The third hands module_dir_for real directories and links made under HOME, and the
 * last goes through module_load, which joins a bare file name to module_dir(). HOME must be set
 * and writable.
 */
#include "kit/module_loader.h"

#include "module_build.h"
#include "tests/kit/module_fixture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

namespace {

// The fixture's header carries the same sizeof, so asking for FIXTURE_SIZE + 8 is refused even
// when the stamp is right.
const uint32_t FIXTURE_SIZE = sizeof(FixtureTable);

TEST(ModuleLoader, OpensAModuleOfTheStampAskedForAndKnowsItsCode) {
    std::string error;
    const auto *table = reinterpret_cast<const FixtureTable *>(
        module_open(TABRIX_MODULE_FIXTURE, FIXTURE_ENTRY, FIXTURE_STAMP, FIXTURE_SIZE, &error));
    ASSERT_NE(table, nullptr) << error;
    EXPECT_EQ(table->answer(), 42);
    EXPECT_TRUE(module_owns(reinterpret_cast<const void *>(table->answer)));
    EXPECT_FALSE(module_owns(reinterpret_cast<const void *>(&module_open)));
}

TEST(ModuleLoader, RefusesWhatIsNoModuleOfThisBuildNamingTheFile) {
    const std::string text_file = std::string(getenv("HOME")) + "/not_a_module.so";
    std::ofstream(text_file) << "not a shared object\n";
    struct Case {
        std::string path;
        const char *entry;
        const char *stamp;
        uint32_t size;
        const char *says;
    } cases[] = {
        {"/nonexistent/dir/gone.so", FIXTURE_ENTRY, FIXTURE_STAMP, FIXTURE_SIZE,
         "cannot load the module /nonexistent/dir/gone.so: "},
        {text_file, FIXTURE_ENTRY, FIXTURE_STAMP, FIXTURE_SIZE, "cannot load the module "},
        {"module_fixture.so", FIXTURE_ENTRY, FIXTURE_STAMP, FIXTURE_SIZE,
         "cannot load the module module_fixture.so: not an absolute path"},
        {TABRIX_MODULE_FIXTURE, "other_entry", FIXTURE_STAMP, FIXTURE_SIZE,
         "is not a Tabrix module (it has no other_entry)"},
        {TABRIX_MODULE_FIXTURE, FIXTURE_ENTRY, "another stamp", FIXTURE_SIZE,
         "comes from another build of Tabrix and is refused"},
        {TABRIX_MODULE_FIXTURE, FIXTURE_ENTRY, FIXTURE_STAMP, FIXTURE_SIZE + 8,
         "comes from another build of Tabrix and is refused"},
    };
    for (const Case &c : cases) {
        std::string error;
        // Each row spoils one argument of a call that would otherwise succeed, so the refusal can
        // only come from that argument.
        EXPECT_EQ(module_open(c.path.c_str(), c.entry, c.stamp, c.size, &error), nullptr) << c.path;
        EXPECT_NE(error.find(c.says), std::string::npos) << error;
        // The full path must appear even in rows whose expected text leaves it out, such as the
        // wrong stamp.
        EXPECT_NE(error.find(c.path), std::string::npos) << error;
    }
}

TEST(ModuleLoader, TakesTheInstalledModulesOnlyForAProgramInTheInstalledBinDirectory) {
    const std::string home = getenv("HOME");
    const std::string bin = home + "/prefix/bin";
    // The commands are chained with &&, so one failure stops the test before the cases run on a
    // half-made tree. The program under other exists, so its refusal comes from where it lies.
    ASSERT_EQ(system(("mkdir -p " + bin + "/sub " + home + "/other && ln -s " + bin + " " + home +
                      "/link && touch " + bin + "/tabrix-cli " + bin + "/sub/tabrix-cli " + home +
                      "/other/tabrix-cli")
                         .c_str()),
              0);
    const struct {
        std::string exe, bindir;
        bool installed;
    } cases[] = {
        {bin + "/tabrix-cli", bin, true},
        {home + "/link/tabrix-cli", bin, true}, // run through a link to the bin directory
        {bin + "/tabrix-cli", home + "/link", true},
        {bin + "/sub/tabrix-cli", bin, false},
        {home + "/other/tabrix-cli", bin, false},
        {home + "/other/tabrix-cli", home + "/missing/bin", false},
    };
    // Lying somewhere below the bin directory is not enough: bin/sub/tabrix-cli still gets
    // "/build". A link on either side must be resolved before the two are compared.
    for (const auto &c : cases) {
        EXPECT_EQ(module_dir_for(c.exe.c_str(), c.bindir.c_str(), "/installed", "/build"),
                  c.installed ? "/installed" : "/build")
            << c.exe << " in " << c.bindir;
    }
}

TEST(ModuleLoader, LoadsFromTheBuildTreeOnceAndPrefersLinkedCode) {
    // A test runs from the build tree, not from the installed bin directory.
    EXPECT_EQ(module_dir(), TABRIX_BUILD_MODULEDIR);
    std::string first, again;
    EXPECT_EQ(module_load("missing.so", "entry", nullptr, 16, &first), nullptr);
    EXPECT_EQ(first.find("cannot load the module " + module_dir() + "/missing.so: "), 0u) << first;
    EXPECT_EQ(module_load("missing.so", "entry", nullptr, 16, &again), nullptr);
    EXPECT_EQ(again, first);

    // The header holds this build's stamp and the size asked for, 16. With linked code given, the
    // absent missing.so no longer matters.
    static const ModuleHeader linked = {module_build_stamp(), 16};
    std::string error;
    EXPECT_EQ(module_load(
                  "missing.so", "entry", [] { return &linked; }, 16, &error),
              &linked);
}

} // namespace
