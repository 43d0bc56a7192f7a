// Reading a file in a child process: a library reader that aborts on a hostile file (some
// stop the process on a failed assertion) then takes only the child down. What the child
// read comes back to the parent as bytes, through a private temporary file.
#pragma once

#include <string>

// Reads in the child, putting what the parent is to have into *out.
using IsolatedWork = void (*)(void *context, std::string *out);

// The failure text when a sanitizer (in builds that have them) stopped the child: a fault of
// this program, which tests and fuzzing must see as such.
constexpr const char *ISOLATED_READ_SANITIZER = "the reader failed a memory check";

// Runs work in a child process. true with the bytes it wrote in *out; false when the child did
// not finish, with *failure saying why.
bool isolated_read(IsolatedWork work, void *context, std::string *out, std::string *failure);
