// Test entry point shared by every test executable: each process runs with a
// fresh temporary HOME, so preference and clipboard files never leak between
// tests or into the developer's home.
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

int main(int argc, char **argv) {
    char tmpl[] = "/tmp/tabrix-home-XXXXXX";
    const char *home = mkdtemp(tmpl);
    if (home != nullptr) {
        setenv("HOME", home, 1);
        unsetenv("XDG_RUNTIME_DIR"); // the clipboard directory follows HOME then
    }
    setlocale(LC_ALL, "C");
    ::testing::InitGoogleTest(&argc, argv);
    int rc = RUN_ALL_TESTS();
    if (home != nullptr) {
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
    return rc;
}
