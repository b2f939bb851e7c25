// The command line as Windows gives it: one UTF-16 string, which the tool
// splits and converts itself, so that a name reaches the library exactly as
// it was typed, or not at all.
#pragma once

#include <string>
#include <vector>

// Splits a command line into its arguments by the rules of the C runtime the
// tool is built with (msvcrt.dll), which every Windows console program
// follows, so that a command line means to the tool what it means to others:
// - arguments are separated by spaces and tabs outside double quotes;
// - 2n backslashes before a '"' give n backslashes and the quote opens or
//   closes a quoted part; 2n+1 give n backslashes and a literal '"';
//   backslashes before anything else are kept as they are;
// - within a quoted part, '""' gives a literal '"' and the quoted part goes
//   on;
// - the first argument, the program's name, has rules of its own: it runs to
//   the first space or tab outside double quotes, the quotes are dropped and
//   backslashes are kept as they are (a path holds no '"').
// The result always holds the program's name, empty when the line is.
std::vector<std::wstring> split_windows_command_line(const wchar_t* line);

#if defined(_WIN32)
// Converts text to a code page with no best fit: true when the result is
// exactly the text, and back again. Otherwise the result holds what the
// code page could make of it (its default character, often '?', for what it
// lacks), and false is returned.
bool to_code_page_exactly(unsigned code_page, const std::wstring& text, std::string* converted);

// Replaces the arguments that the C runtime made (by best fit, where "ł"
// becomes "l" and a fullwidth "／" a "/") with those of the Unicode command
// line, each converted exactly to the ANSI code page, and tells the command
// line (set_inexact_arguments) which of them could not be. An argument is a
// switch only when the character it begins with is an ASCII '-' or '/': no
// other character of the Unicode text converts exactly to one of those.
void use_windows_command_line(int* argc, char*** argv);
#endif
