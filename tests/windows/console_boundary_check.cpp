// console_boundary_check.exe: the tool's reading of the Windows command line
// and its standard output, checked where only Windows (here Wine) can check
// them. Prints each mismatch and ends with status 1 when there is one, 0
// otherwise.
//
// 1. The splitting (app/windows_command_line.h) against the C runtime's own:
//    for each command line of a table, this program starts itself with that
//    command line, and the child writes the argv that msvcrt.dll made of it;
//    split_windows_command_line must give the same arguments.
// 2. The conversion to a code page (to_code_page_exactly) with the code pages
//    that the names of the issue meet, whatever this system's own code page:
//    what converts exactly, what does not, and what it becomes.
// 3. Standard output on NUL is not a console (the C runtime's _isatty takes
//    any character device, NUL included, for one, and every line was then
//    written on its own).
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/windows_command_line.h"
#include "platform/output_device.h"

namespace {

const wchar_t* const CHILD_VARIABLE = L"TARNWICK_ARGV_FILE";

// The child: writes its argv, one argument a line, each byte as two
// hexadecimal digits (so that quotes, spaces and tabs survive).
int write_arguments(int argc, char** argv, const char* path) {
    std::FILE* out = std::fopen(path, "wb");
    if (out == nullptr) {
        return 3;
    }
    for (int i = 0; i < argc; ++i) {
        for (const char* p = argv[i]; *p != '\0'; ++p) {
            std::fprintf(out, "%02x", static_cast<unsigned char>(*p));
        }
        std::fprintf(out, "\n");
    }
    return std::fclose(out) == 0 ? 0 : 3;
}

std::vector<std::string> read_arguments(const std::string& path) {
    std::vector<std::string> arguments;
    std::FILE* in = std::fopen(path.c_str(), "rb");
    if (in == nullptr) {
        return arguments;
    }
    std::string line;
    for (int c; (c = std::fgetc(in)) != EOF;) {
        if (c == '\n') {
            std::string bytes;
            for (std::size_t i = 0; i + 1 < line.size(); i += 2) {
                bytes += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
            }
            arguments.push_back(bytes);
            line.clear();
        } else {
            line += static_cast<char>(c);
        }
    }
    std::fclose(in);
    return arguments;
}

std::string narrow(const std::wstring& text) {
    std::string bytes;
    for (wchar_t c : text) {
        bytes += static_cast<char>(c); // the table is ASCII
    }
    return bytes;
}

std::string shown(const std::vector<std::string>& arguments) {
    std::string text = "[";
    for (const std::string& a : arguments) {
        text += (text.size() > 1 ? ", " : "") + ("<" + a + ">");
    }
    return text + "]";
}

// The command lines: the program's name first (in the forms its own rules
// meet), then quotes, backslashes, '""' inside and outside quotes, trailing
// backslashes, tabs, empty arguments.
const wchar_t* const command_lines[] = {
    L"prog a b c",
    L"prog  \t a\tb  \t",
    L"prog \"a b\" c",
    L"prog a\"b c\"d e",
    L"prog \"\" x \"\"",
    L"prog \\\"a b",
    L"prog \\\\\"a b\" c",
    L"prog \\\\\\\"a b",
    L"prog a\\\\b\\c d",
    L"prog \"a\\\\\" b",
    L"prog \"a\\\\\\\" b\" c",
    L"prog a\\",
    L"prog a\\\\ \"b\\\\\"",
    L"prog \"a\"\"b\" c",
    L"prog \"a\"\"\"b\" c",
    L"prog \"\"\"\" x",
    L"prog \"\"\"\"\"\" x",
    L"prog a\"\"b c",
    L"prog \"a b\"\"\" c",
    L"prog \"x\" \"\"\"y z\"",
    L"prog \"unterminated arg",
    L"prog /s:3 -l \"/e:\"7 /d\"\"",
    L"prog mail\\user1.ndb srv1 \"mail\\a b.ndb\"",
    L"\"C:\\some dir\\prog.exe\" a b",
    L"\"C:\\prog\"x y",
    L"C:\\a\"b c\" d",
    L"prog\ta",
    L"\"prog",
    L"\"prog\"",
    L"prog",
};
// Not in the table: a program's name with a backslash before a quote, which
// Wine's msvcrt reads by the rules of the other arguments and Windows' does
// not (no path has one), and the empty command line, for which the C runtime
// takes the program's path instead (no shell gives one).

int check_splitting() {
    wchar_t self[MAX_PATH];
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    char directory[MAX_PATH];
    GetTempPathA(MAX_PATH, directory);
    const std::string path = std::string(directory) + "tarnwick_argv.txt";
    SetEnvironmentVariableA("TARNWICK_ARGV_FILE", path.c_str());
    int mismatches = 0;
    for (const wchar_t* line : command_lines) {
        DeleteFileA(path.c_str());
        std::wstring writable(line);
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION process{};
        if (CreateProcessW(self, writable.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                           &startup, &process) == FALSE) {
            std::printf("cannot start the child for <%s>\n", narrow(line).c_str());
            ++mismatches;
            continue;
        }
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
        const std::vector<std::string> runtime = read_arguments(path);
        std::vector<std::string> ours;
        for (const std::wstring& word : split_windows_command_line(line)) {
            ours.push_back(narrow(word));
        }
        if (ours != runtime) {
            std::printf("<%s>\n  C runtime: %s\n  tool:      %s\n", narrow(line).c_str(),
                        shown(runtime).c_str(), shown(ours).c_str());
            ++mismatches;
        }
    }
    std::printf("splitting: %d command lines, %d differ from the C runtime's argv\n",
                static_cast<int>(sizeof command_lines / sizeof command_lines[0]), mismatches);
    return mismatches;
}

int check_conversion() {
    const struct {
        unsigned code_page;
        const wchar_t* text;
        bool exact;
        const char* converted; // nullptr: not checked
    } cases[] = {
        {1252, L"mail\\lukasz.ndb", true, "mail\\lukasz.ndb"},
        {1252, L"caf\u00e9.ndb", true, "caf\xe9.ndb"},
        {1252, L"mail\\\u0142ukasz.ndb", false, "mail\\?ukasz.ndb"}, // best fit: "lukasz"
        {1252, L"\uff53\uff41\uff4d\uff50\uff4c\uff45.ndb", false, "??????.ndb"}, // "sample"
        {1252, L"\uff0fs:3", false, "?s:3"},                                      // "/s:3"
        {1252, L"/s:\uff13\uff10", false, "/s:??"},                               // "/s:30"
        {1252, L"\u0444\u0430\u0439\u043b.ndb", false, "????.ndb"},
        {1250, L"mail\\\u0142ukasz.ndb", true, "mail\\\xb3ukasz.ndb"},
        {1251, L"\u0444\u0430\u0439\u043b.ndb", true, "\xf4\xe0\xe9\xeb.ndb"},
        {932, L"\uff53\uff41\uff4d\uff50\uff4c\uff45", true, nullptr},
        {932, L"\u0142ukasz", false, nullptr},
        {65001, L"mail\\\u0142ukasz.ndb", true, "mail\\\xc5\x82ukasz.ndb"},
        {65001, L"a\xd800z", false, nullptr}, // an unpaired surrogate
        {1252, L"", true, ""},
    };
    int mismatches = 0;
    for (const auto& c : cases) {
        std::string converted;
        const bool exact = to_code_page_exactly(c.code_page, c.text, &converted);
        if (exact != c.exact || (c.converted != nullptr && converted != c.converted)) {
            std::printf("code page %u, case %d: %s, \"%s\"\n", c.code_page,
                        static_cast<int>(&c - cases), exact ? "exact" : "inexact",
                        converted.c_str());
            ++mismatches;
        }
    }
    std::printf("conversion: %d cases, %d wrong\n",
                static_cast<int>(sizeof cases / sizeof cases[0]), mismatches);
    return mismatches;
}

int check_nul() {
    HANDLE nul = CreateFileA("NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                             OPEN_EXISTING, 0, nullptr);
    HANDLE saved = GetStdHandle(STD_OUTPUT_HANDLE);
    SetStdHandle(STD_OUTPUT_HANDLE, nul);
    const bool console = standard_output_device().console;
    SetStdHandle(STD_OUTPUT_HANDLE, saved);
    CloseHandle(nul);
    std::printf("output: NUL %s\n", console ? "taken for a console" : "is no console");
    return console ? 1 : 0;
}

} // namespace

int main(int argc, char** argv) {
    if (const char* path = std::getenv("TARNWICK_ARGV_FILE")) {
        return write_arguments(argc, argv, path);
    }
    (void)CHILD_VARIABLE;
    const int mismatches = check_splitting() + check_conversion() + check_nul();
    return mismatches == 0 ? 0 : 1;
}
