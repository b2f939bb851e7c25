#include "output/console_output.h"

#include <atomic>
#include <cstdarg>
#include <memory>
#include <mutex>
#include <new>

#include "platform/terminal.h"

namespace {

// The lock is never destroyed: the console-control thread may still print
// while the process runs its exit handlers.
std::mutex& output_lock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// Standard output's buffer. Every message is formatted into a buffer of its
// own and handed to the stream whole, so the stream never sees a line in
// pieces: a console is then written one line per call, not one character per
// call (the C runtime's printf hands an unbuffered stream one character at a
// time, and each is a write of its own).
constexpr std::size_t STDOUT_BUFFER_SIZE = std::size_t{1} << 16;
char g_stdout_buffer[STDOUT_BUFFER_SIZE];
// Whether stdout has that buffer, and whether each message is pushed out as
// soon as it is written (a console shows every line as it comes).
bool g_stdout_buffered = false;
bool g_flush_each_message = false;

std::FILE* g_stream = nullptr;
// The size of the stream's buffer when known (0: not known), and the bytes
// handed to that buffer since it was last flushed.
std::size_t g_capacity = 0;
std::size_t g_pending = 0;
std::atomic<bool> g_failed{false};

std::FILE* stream() {
    return g_stream != nullptr ? g_stream : stdout;
}

// The stream's own lock is not needed: every write to it is made under
// output_lock().
std::size_t write_stream(const char* text, std::size_t length, std::FILE* out) {
#if defined(__GLIBC__)
    return fwrite_unlocked(text, 1, length, out);
#else
    return std::fwrite(text, 1, length, out);
#endif
}

bool flush_locked(std::FILE* out) {
    g_pending = 0;
    return std::fflush(out) == 0;
}

// Hands one whole message to the stream. A message that would not fit in
// what is left of the stream's buffer first pushes out what is there, so
// that no line is split between two writes.
bool put_locked(std::FILE* out, const char* text, std::size_t length) {
    bool ok = true;
    if (g_capacity != 0) {
        if (g_pending + length > g_capacity) {
            ok = flush_locked(out);
        }
        g_pending += length;
    }
    return write_stream(text, length, out) == length && ok;
}

void write_locked(bool flush, const char* format, std::va_list args) {
    // Most messages fit the local buffer; a longer one (a very long name in
    // an error message) is formatted again into one of its size.
    char line[512];
    std::va_list again;
    va_copy(again, args);
    int length = std::vsnprintf(line, sizeof line, format, args);
    const char* text = line;
    std::unique_ptr<char[]> long_line;
    if (length >= static_cast<int>(sizeof line)) {
        const std::size_t size = static_cast<std::size_t>(length) + 1;
        long_line.reset(new (std::nothrow) char[size]);
        if (long_line != nullptr) {
            std::vsnprintf(long_line.get(), size, format, again);
        } else {
            length = -1; // not written, and reported as a failed write
        }
        text = long_line.get();
    }
    va_end(again);

    std::lock_guard<std::mutex> hold(output_lock());
    std::FILE* out = stream();
    bool ok = length >= 0 && put_locked(out, text, static_cast<std::size_t>(length));
    if (flush || (g_flush_each_message && g_stream == nullptr)) {
        ok = flush_locked(out) && ok;
    }
    if (!ok || std::ferror(out) != 0) {
        g_failed.store(true);
    }
}

} // namespace

void out_init() {
    // Always a buffer, so that a message reaches the output in one write. A
    // console gets each message as soon as it is written; a pipe or a file
    // gets the buffer when it is full, and lines that must be seen at once
    // are flushed explicitly.
    std::lock_guard<std::mutex> hold(output_lock());
    g_flush_each_message = stdout_is_terminal();
    g_stdout_buffered = std::setvbuf(stdout, g_stdout_buffer, _IOFBF, sizeof g_stdout_buffer) == 0;
    if (g_stream == nullptr) {
        g_capacity = g_stdout_buffered ? STDOUT_BUFFER_SIZE : 0;
        g_pending = 0;
    }
}

void out_set_stream(std::FILE* s, std::size_t buffer_size) {
    std::lock_guard<std::mutex> hold(output_lock());
    g_stream = s;
    g_capacity = s != nullptr ? buffer_size : g_stdout_buffered ? STDOUT_BUFFER_SIZE : 0;
    g_pending = 0;
    g_failed.store(false);
}

void out_printf(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    write_locked(false, format, args);
    va_end(args);
}

void out_printf_flush(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    write_locked(true, format, args);
    va_end(args);
}

bool out_flush() {
    std::lock_guard<std::mutex> hold(output_lock());
    std::FILE* out = stream();
    if (!flush_locked(out) || std::ferror(out) != 0) {
        g_failed.store(true);
    }
    return !g_failed.load();
}

bool out_failed() {
    return g_failed.load();
}
