// Names and settings on POSIX: bytes, used as they came. A name is handed to
// the file system and SQLite as the tool was given it.
#include <cstdlib>

#include "standin/paths.h"

namespace nn {

std::string utf8_from_ansi(const char* text) {
    return text;
}

std::string environment_utf8(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

} // namespace nn
