// The splitting of a Windows command line into arguments, by the C runtime's
// rules (app/windows_command_line.h). The same rules are checked against
// msvcrt.dll's own argv under Wine (tests/windows/console_boundary_check.cpp).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/windows_command_line.h"

namespace {

TEST(WindowsCommandLine, SplitsAsTheCRuntimeDoes) {
    const struct {
        const wchar_t* line;
        std::vector<std::wstring> arguments;
    } cases[] = {
        {L"prog a b", {L"prog", L"a", L"b"}},
        {L"prog  \t a\tb \t", {L"prog", L"a", L"b"}},
        {L"prog \"a b\" \"\"", {L"prog", L"a b", L""}},
        // Backslashes: literal unless before a '"'; 2n+1 make a literal '"'.
        {L"prog a\\\\b d\"e f\"g h", {L"prog", L"a\\\\b", L"de fg", L"h"}},
        {L"prog a\\\\\\\"b c d", {L"prog", L"a\\\"b", L"c", L"d"}},
        {L"prog a\\\\\\\\\"b c\" d e", {L"prog", L"a\\\\b c", L"d", L"e"}},
        {L"prog \"a\\\\\" b", {L"prog", L"a\\", L"b"}},
        {L"prog a\\", {L"prog", L"a\\"}},
        // '""' within quotes is a '"' and the quotes go on.
        {L"prog a\"b\"\" c d", {L"prog", L"ab\" c d"}},
        {L"prog \"\"\"\" x", {L"prog", L"\"", L"x"}},
        {L"prog a\"\"b", {L"prog", L"ab"}},
        {L"prog \"open to the end", {L"prog", L"open to the end"}},
        // The program's name: quotes dropped, backslashes kept.
        {L"\"C:\\some dir\\prog.exe\" /l", {L"C:\\some dir\\prog.exe", L"/l"}},
        {L"\"C:\\prog\"x y", {L"C:\\progx", L"y"}},
        {L"C:\\a\"b c\" d", {L"C:\\ab c", L"d"}},
        {L"\"C:\\a\\\\\" b", {L"C:\\a\\\\", L"b"}},
        {L"prog", {L"prog"}},
        {L"", {L""}},
        // Switches and names as the tool meets them.
        {L"tarnwick.exe srv1 \"mail\\a b.ndb\" /s:3 -l",
         {L"tarnwick.exe", L"srv1", L"mail\\a b.ndb", L"/s:3", L"-l"}},
        {L"tarnwick.exe mail\\\u0142ukasz.ndb \uff0fs:3",
         {L"tarnwick.exe", L"mail\\\u0142ukasz.ndb", L"\uff0fs:3"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(std::wstring(c.line)));
        EXPECT_EQ(split_windows_command_line(c.line), c.arguments);
    }
}

} // namespace
