// Reading a file in a child process: a library reader that aborts on a hostile file (some
// stop the process on a failed assertion) then takes only the child down. What the child
// read comes back to the parent as bytes, through a private temporary file.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

// Reads in the child, writing what the parent is to have to out; false when writing failed.
using IsolatedWork = bool (*)(void *context, FILE *out);

// The failure text when a sanitizer (in builds that have them) stopped the child: a fault of
// this program, which tests and fuzzing must see as such.
constexpr const char *ISOLATED_READ_SANITIZER = "the reader failed a memory check";

// The bytes a child wrote, mapped read-only (released on destruction).
class IsolatedBytes {
public:
    IsolatedBytes() = default;
    IsolatedBytes(const IsolatedBytes &) = delete;
    IsolatedBytes &operator=(const IsolatedBytes &) = delete;
    ~IsolatedBytes() { release(); }
    const char *data() const { return data_; }
    size_t size() const { return size_; }
    void release();

private:
    friend bool isolated_read(IsolatedWork, void *, IsolatedBytes *, std::string *);
    const char *data_ = nullptr;
    size_t size_ = 0;
    bool mapped_ = false;
};

// Runs work in a child process. true with the bytes it wrote in *out; false when the child did
// not finish, with *failure saying why.
bool isolated_read(IsolatedWork work, void *context, IsolatedBytes *out, std::string *failure);
