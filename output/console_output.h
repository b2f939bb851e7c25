// Standard output for the tool's messages. Every message goes through
// out_printf, which formats it into the output's own buffer under a lock:
// lines from the console-control thread never interleave with the main
// thread's, and the buffer goes to the system (platform/output_device.h) with
// whole messages only, so a line reaches a console, a file or a pipe in one
// write, never a character at a time and never cut between two writes. No C
// library stream is involved: nothing waits in a buffer the tool does not own.
//
// A console gets each message as it is printed; a file or a pipe gets the
// buffer when it is full, and the lines that must be seen at once are
// flushed. On Windows each "\n" goes out as "\r\n" (a "\r\n" printed as such
// stays as it is).
//
// A write that the system refuses for good (a closed pipe, a full disk, a
// file beyond the size limit) is remembered: out_failed() tells the walk to
// stop and the run to end in failure, since a report that did not reach its
// reader is not a success. A full pipe is only slow: the output waits for it.
#pragma once

#include <chrono>
#include <cstddef>

#if defined(__GNUC__)
#define OUT_PRINTF_FORMAT(fmt_index, first_arg)                                                    \
    __attribute__((format(printf, fmt_index, first_arg)))
#else
#define OUT_PRINTF_FORMAT(fmt_index, first_arg)
#endif

// Takes standard output as the process received it (and whether it is a
// console).
void out_init();

#if !defined(_WIN32)
// Sends the output to another open descriptor (tests and benchmarks); -1
// sends it to standard output again. Whatever was not yet flushed is
// dropped, and the output starts with no failure recorded. A terminal gets
// each message at once, as standard output does.
void out_set_descriptor(int descriptor);
#endif

void out_printf(const char* format, ...) OUT_PRINTF_FORMAT(1, 2);

// Like out_printf, then pushes everything written so far to the output's
// destination: for lines that a person tailing a log must see at once.
void out_printf_flush(const char* format, ...) OUT_PRINTF_FORMAT(1, 2);

// Like out_printf_flush, for a line printed on a console event's thread,
// which must never be held up for long: it waits at most `wait` for the
// output (for another thread's write to end, and for a blocked device to
// take the text). A line that cannot be placed in the buffer by then is given
// up; one that was placed but not yet taken by the device goes out with the
// next write.
void out_printf_flush_within(std::chrono::milliseconds wait, const char* format, ...)
    OUT_PRINTF_FORMAT(2, 3);

// Pushes everything written so far; false when that (or any earlier write)
// failed.
bool out_flush();

// True once any write of the output has failed.
bool out_failed();
