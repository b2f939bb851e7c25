// The system's end of the tool's output: standard output as the operating
// system hands it to the process, written with the system's own calls and no
// C library stream in between, so that nothing the tool printed waits in a
// buffer it does not own (none is left for the C library to flush at exit).
#pragma once

#include <chrono>
#include <cstddef>

#if defined(_WIN32)
// A HANDLE, and whether it is a console (which is written in UTF-16).
struct OutputDevice {
    void* handle;
    bool console;
};
// The tool writes each "\n" as "\r\n" itself: the system does no text-mode
// translation, so a message goes out in the one write it was given.
constexpr bool DEVICE_WRITES_CRLF = true;
#else
// A file descriptor, and whether it is a terminal.
struct OutputDevice {
    int descriptor;
    bool console;
};
constexpr bool DEVICE_WRITES_CRLF = false;

// Any other open descriptor (tests and benchmarks write there).
OutputDevice descriptor_device(int descriptor);
#endif

// Standard output. Its console flag is set for an interactive terminal
// (isatty) on POSIX, and on Windows for a console (GetConsoleMode succeeds;
// NUL and other character devices are not consoles).
OutputDevice standard_output_device();

// Makes the signals that a write can raise harmless, so that a write the
// system refuses fails with an error the output sees, as it does on Windows,
// instead of ending the process in the middle of a run: SIGPIPE (a pipe whose
// reader has gone: EPIPE) and SIGXFSZ (a file beyond the size limit: EFBIG).
// Nothing to do on Windows.
void ignore_write_signals();

enum DeviceWrite {
    DEVICE_WRITTEN,   // all of it
    DEVICE_REFUSED,   // the system refused it for good (EPIPE, ENOSPC, EFBIG, EIO, ...)
    DEVICE_TIMED_OUT, // the device was still blocked at the deadline
};

// Writes all of data: a partial write is continued, an interrupted one
// retried, and a device that would block (O_NONBLOCK) is waited for as long as
// it takes; a full pipe is slow, not broken. DEVICE_WRITTEN or DEVICE_REFUSED.
DeviceWrite device_write(const OutputDevice& device, const char* data, std::size_t length);

// Like device_write, but waits for a blocked device only until the deadline;
// *written tells how much went out (all of it unless DEVICE_WRITTEN is not
// returned). On POSIX each write is made only once poll() says the device
// takes more, and is at most PIPE_BUF bytes, which a pipe that has room takes
// without blocking. On Windows a write cannot be bounded: this waits as
// device_write does.
DeviceWrite device_write_until(const OutputDevice& device, const char* data, std::size_t length,
                               std::chrono::steady_clock::time_point deadline,
                               std::size_t* written);
