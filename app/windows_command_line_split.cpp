#include "app/windows_command_line.h"

namespace {

bool is_blank(wchar_t c) {
    return c == L' ' || c == L'\t';
}

} // namespace

std::vector<std::wstring> split_windows_command_line(const wchar_t* line) {
    std::vector<std::wstring> arguments;
    const wchar_t* p = line;

    // The program's name: a path, which cannot hold a '"', so quotes only
    // keep its spaces from ending it; backslashes are part of the path.
    std::wstring program;
    for (bool quoted = false; *p != L'\0' && (quoted || !is_blank(*p)); ++p) {
        if (*p == L'"') {
            quoted = !quoted;
        } else {
            program += *p;
        }
    }
    arguments.push_back(program);

    for (;;) {
        while (is_blank(*p)) {
            ++p;
        }
        if (*p == L'\0') {
            break;
        }
        std::wstring argument;
        bool quoted = false;
        for (;;) {
            std::size_t backslashes = 0;
            for (; *p == L'\\'; ++p) {
                ++backslashes;
            }
            bool literal = true; // whether the character at p belongs to the argument
            if (*p == L'"') {
                if (backslashes % 2 == 0) {
                    if (quoted && p[1] == L'"') {
                        ++p; // '""' within quotes: a '"', and the quotes go on
                    } else {
                        literal = false;
                        quoted = !quoted;
                    }
                }
                backslashes /= 2;
            }
            argument.append(backslashes, L'\\');
            if (*p == L'\0' || (!quoted && is_blank(*p))) {
                break;
            }
            if (literal) {
                argument += *p;
            }
            ++p;
        }
        arguments.push_back(argument);
    }
    return arguments;
}
