// Runs a program with arguments and extra environment, capturing standard
// output and standard error separately.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

struct ProcessResult {
    int exit_code = -1;  // 0..255 when the process exited
    int term_signal = 0; // the signal that ended it, or 0
    std::string out;
    std::string err;
};

struct ProcessOptions {
    std::map<std::string, std::string> env; // set (or, with an empty value, kept empty)
    std::string cwd;                        // empty: the current directory
    // Called with the child's pid and the output so far each time output
    // arrives (and every 10 ms); may send signals.
    std::function<void(int pid, const std::string& out_so_far)> watch;
    int timeout_ms = 60000; // then SIGKILL
    // Once the output has this many lines, its reader goes away (as with
    // "| head -N"): the read end of the pipe is closed. 0: read to the end.
    int close_out_after_lines = 0;
    // Sends this signal to the child again and again (every 100 µs or so),
    // from the moment flood_from returns true (always, when it is empty)
    // until the child has closed its output.
    int flood_signal = 0;
    std::function<bool()> flood_from;
    // Called in the child just before it runs the program, after its signal
    // state has been cleaned: sets what a parent may hand down (resource
    // limits, ignored signals). Only async-signal-safe calls belong here.
    std::function<void()> in_child;
};

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options);

// The tool under test: TARNWICK_E2E_COMMAND (words separated by spaces, for
// example a Wine launcher and a Windows binary) or the built binary.
std::vector<std::string> tool_command();

// True when TARNWICK_E2E_WINDOWS is set to 1: the tool under test is the
// Windows build (run through Wine), which writes "\r\n" line ends and hears
// only SIGINT as a console event.
bool tool_is_windows();

// Undoes the Windows line ends: the Windows build writes each "\n" as "\r\n"
// (a "\r\n" it prints stays one); each "\r\n" becomes "\n" again, so that
// the output compares with what the same messages give on POSIX (where a
// printed "\r\n" is compared through this too: see ToolTest::as_returned).
std::string from_text_mode(const std::string& printed);
