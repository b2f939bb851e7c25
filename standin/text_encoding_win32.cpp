// Names and settings on Windows. The tool hands the library its names in the
// system's ANSI code page (CP_ACP), as the C runtime gave them to it; the
// library works in UTF-8, which SQLite takes, and the file system is reached
// through wide (UTF-16) names. So every name the code page can hold opens.
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <string>

#include "standin/paths.h"

namespace nn {

namespace {

std::string utf8_from_wide(const wchar_t* wide, int length) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, wide, length, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0) {
        WideCharToMultiByte(CP_UTF8, 0, wide, length, utf8.data(), size, nullptr, nullptr);
    }
    return utf8;
}

} // namespace

std::string utf8_from_ansi(const char* text) {
    const int length = static_cast<int>(std::char_traits<char>::length(text));
    if (length == 0) {
        return {};
    }
    const int size = MultiByteToWideChar(CP_ACP, 0, text, length, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) {
        MultiByteToWideChar(CP_ACP, 0, text, length, wide.data(), size);
    }
    return utf8_from_wide(wide.data(), static_cast<int>(wide.size()));
}

std::string environment_utf8(const char* name) {
    // The variable's own (wide) text, not its ANSI form, which loses what
    // the code page cannot hold.
    std::wstring wide_name(name, name + std::char_traits<char>::length(name));
    const wchar_t* value = _wgetenv(wide_name.c_str());
    return value != nullptr ? utf8_from_wide(value, static_cast<int>(wcslen(value))) : "";
}

} // namespace nn
