// Library paths ("name" or "server!!name") and the files they stand for.
#pragma once

#include <filesystem>
#include <string>

#include "notes/notes_library.h"

namespace nn {

// Turns the library path into a file path, in UTF-8: a name in the data
// directory (or absolute), or a name inside a server's folder, which must
// exist.
NotesStatus resolve_path(const char* path, std::string* file);

// The folder under servers/ that holds a server's databases (see paths.cpp).
std::string server_folder(const std::string& server);

// A file-system path from UTF-8 text, and the UTF-8 text of one. (On POSIX,
// bytes as they are.)
std::filesystem::path path_of(const std::string& utf8);
std::string utf8_of(const std::filesystem::path& path);

// ---- text_encoding_<platform>.cpp ----
// A name as the tool passed it (on Windows in the ANSI code page), in UTF-8.
std::string utf8_from_ansi(const char* text);
// An environment variable's value in UTF-8; "" when it is not set.
std::string environment_utf8(const char* name);

} // namespace nn
