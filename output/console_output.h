// Standard output for the tool's messages. Every message goes through
// out_printf, which formats it into a buffer of its own and hands the stream
// the whole message at once, under a lock: lines from the console-control
// thread never interleave with the main thread's, and a line reaches a
// console, a file or a pipe in one write, never a character at a time.
//
// A write or flush that fails (a closed pipe, a full disk) is remembered:
// out_failed() tells the walk to stop and the run to end in failure, since a
// report that did not reach its reader is not a success.
#pragma once

#include <cstddef>
#include <cstdio>

#if defined(__GNUC__)
#define OUT_PRINTF_FORMAT(fmt_index, first_arg)                                                    \
    __attribute__((format(printf, fmt_index, first_arg)))
#else
#define OUT_PRINTF_FORMAT(fmt_index, first_arg)
#endif

// Gives standard output a large buffer (listing lines are many and small).
// On a console each message is flushed as soon as it is written; to a file or
// a pipe the buffer goes out when full, and never with a line cut in two.
void out_init();

// Redirects the output (tests capture it); nullptr restores stdout. The new
// stream starts with no failure recorded. buffer_size, when not 0, is the
// size of the stream's buffer: no message is then split between two of its
// writes.
void out_set_stream(std::FILE* stream, std::size_t buffer_size = 0);

void out_printf(const char* format, ...) OUT_PRINTF_FORMAT(1, 2);

// Like out_printf, then pushes everything written so far to the stream's
// destination: for lines that a person tailing a log must see at once.
void out_printf_flush(const char* format, ...) OUT_PRINTF_FORMAT(1, 2);

// Pushes everything written so far; false when that (or any earlier write)
// failed.
bool out_flush();

// True once any write or flush of the output has failed.
bool out_failed();
