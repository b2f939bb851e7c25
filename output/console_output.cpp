#include "output/console_output.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>

#include "platform/output_device.h"

namespace {

// The lock is never destroyed: the console-control thread may still print
// while the process runs its exit handlers. A timed one, so that a console
// event's line can give up waiting for it.
std::timed_mutex& output_lock() {
    static std::timed_mutex* lock = new std::timed_mutex;
    return *lock;
}

// The output's buffer: whole messages only. A message that does not fit in
// what is left of it first sends the buffer to the device, so no line is
// split between two writes. Listing lines are many and small: 64 KiB of them
// go out in one write.
constexpr std::size_t OUTPUT_BUFFER_SIZE = std::size_t{1} << 16;
char g_buffer[OUTPUT_BUFFER_SIZE];
std::size_t g_used = 0;

OutputDevice g_device = standard_output_device();
std::atomic<bool> g_failed{false};

// Sends the buffer to the device. A refused write is remembered, and its
// text dropped.
void flush_locked() {
    if (g_used == 0) {
        return;
    }
    if (device_write(g_device, g_buffer, g_used) != DEVICE_WRITTEN) {
        g_failed.store(true);
    }
    g_used = 0;
}

// The same, waiting for a blocked device only until the deadline; what it
// has not taken by then stays at the front of the buffer. True when the
// buffer is empty afterwards.
bool flush_locked_until(std::chrono::steady_clock::time_point deadline) {
    if (g_used == 0) {
        return true;
    }
    std::size_t written = 0;
    const DeviceWrite result = device_write_until(g_device, g_buffer, g_used, deadline, &written);
    if (result == DEVICE_TIMED_OUT) {
        std::memmove(g_buffer, g_buffer + written, g_used - written);
        g_used -= written;
        return false;
    }
    if (result == DEVICE_REFUSED) {
        g_failed.store(true);
    }
    g_used = 0;
    return true;
}

// The length of a message once stored: on Windows each "\n" not already
// preceded by "\r" gains one, so that "\r\n%s\r\n\r\n" goes out as written.
std::size_t stored_length(const char* text, std::size_t length) {
    std::size_t stored = length;
    if (DEVICE_WRITES_CRLF) {
        for (std::size_t i = 0; i < length; ++i) {
            if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
                ++stored;
            }
        }
    }
    return stored;
}

// Copies a message into the buffer as stored_length counts it; the caller
// has made room.
void store_locked(const char* text, std::size_t length) {
    if (!DEVICE_WRITES_CRLF) {
        std::memcpy(g_buffer + g_used, text, length);
        g_used += length;
        return;
    }
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            g_buffer[g_used++] = '\r';
        }
        g_buffer[g_used++] = text[i];
    }
}

// Adds a formatted message to the buffer, making room first. A message
// longer than the whole buffer (no message of the tool's is) goes out in
// pieces of the buffer's size.
void append_locked(const char* text, std::size_t length) {
    const std::size_t stored = stored_length(text, length);
    if (g_used + stored > OUTPUT_BUFFER_SIZE) {
        flush_locked();
    }
    if (stored <= OUTPUT_BUFFER_SIZE) {
        store_locked(text, length);
        return;
    }
    for (std::size_t i = 0; i < length; ++i) {
        if (g_used + 2 > OUTPUT_BUFFER_SIZE) {
            flush_locked();
        }
        store_locked(text + i, 1);
        if (DEVICE_WRITES_CRLF && text[i] == '\r' && i + 1 < length && text[i + 1] == '\n') {
            g_buffer[g_used++] = text[++i]; // "\r\n" split by a piece stays "\r\n"
        }
    }
}

// A message formatted on its own: most fit the local buffer; a longer one (a
// very long name in an error message) is formatted again into one of its
// size.
struct Formatted {
    char local[512];
    std::unique_ptr<char[]> large;
    const char* text = nullptr;
    std::size_t length = 0;
};

// False when it could not be formatted (or its buffer not allocated).
bool format_message(Formatted* message, const char* format, std::va_list args) {
    std::va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(message->local, sizeof message->local, format, args);
    bool ok = length >= 0;
    message->text = message->local;
    if (ok && length >= static_cast<int>(sizeof message->local)) {
        const std::size_t size = static_cast<std::size_t>(length) + 1;
        message->large.reset(new (std::nothrow) char[size]);
        ok = message->large != nullptr;
        if (ok) {
            std::vsnprintf(message->large.get(), size, format, again);
            message->text = message->large.get();
        }
    }
    va_end(again);
    message->length = ok ? static_cast<std::size_t>(length) : 0;
    return ok;
}

// Formats a message on its own and adds it to the buffer; one that cannot be
// formatted is reported as a failed write.
void append_formatted_locked(const char* format, std::va_list args) {
    Formatted message;
    if (format_message(&message, format, args)) {
        append_locked(message.text, message.length);
    } else {
        g_failed.store(true);
    }
}

// Formats a message straight into the buffer, where it fits (one copy of the
// text, not two). Otherwise the buffer goes out first and the message is
// formatted again, into the emptied buffer or, when it is longer than that,
// on its own.
void format_in_place_locked(const char* format, std::va_list args) {
    std::va_list again;
    va_copy(again, args);
    // With no room left (a message stored whole can fill the buffer to the
    // last byte) this formats nothing and only measures.
    const std::size_t room = OUTPUT_BUFFER_SIZE - g_used;
    const int length = std::vsnprintf(g_buffer + g_used, room, format, args);
    if (length < 0) {
        g_failed.store(true); // not written, and reported as a failed write
    } else if (static_cast<std::size_t>(length) < room) {
        g_used += static_cast<std::size_t>(length); // its terminator keeps one byte free
    } else {
        flush_locked();
        if (static_cast<std::size_t>(length) < OUTPUT_BUFFER_SIZE) {
            std::vsnprintf(g_buffer, OUTPUT_BUFFER_SIZE, format, again);
            g_used = static_cast<std::size_t>(length);
        } else {
            append_formatted_locked(format, again);
        }
    }
    va_end(again);
}

bool g_flush_each_message = g_device.console;

void write_message(bool flush, const char* format, std::va_list args) {
    std::lock_guard<std::timed_mutex> hold(output_lock());
    if (!DEVICE_WRITES_CRLF) {
        format_in_place_locked(format, args);
    } else {
        append_formatted_locked(format, args);
    }
    if (flush || g_flush_each_message) {
        flush_locked();
    }
}

void use_device(const OutputDevice& device) {
    std::lock_guard<std::timed_mutex> hold(output_lock());
    g_device = device;
    g_flush_each_message = device.console;
    g_used = 0;
    g_failed.store(false);
}

} // namespace

void out_init() {
    use_device(standard_output_device());
}

#if !defined(_WIN32)
void out_set_descriptor(int descriptor) {
    use_device(descriptor < 0 ? standard_output_device() : descriptor_device(descriptor));
}
#endif

void out_printf(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    write_message(false, format, args);
    va_end(args);
}

void out_printf_flush(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    write_message(true, format, args);
    va_end(args);
}

void out_printf_flush_within(std::chrono::milliseconds wait, const char* format, ...) {
    const auto deadline = std::chrono::steady_clock::now() + wait;
    Formatted message;
    std::va_list args;
    va_start(args, format);
    const bool formatted = format_message(&message, format, args);
    va_end(args);
    if (!formatted) {
        return;
    }
    // Another thread's write to a blocked device holds the lock: the line is
    // given up rather than waited for without end.
    std::unique_lock<std::timed_mutex> hold(output_lock(), std::defer_lock);
    if (!hold.try_lock_until(deadline)) {
        return;
    }
    const std::size_t stored = stored_length(message.text, message.length);
    if (g_used + stored > OUTPUT_BUFFER_SIZE) {
        flush_locked_until(deadline);
        if (g_used + stored > OUTPUT_BUFFER_SIZE) {
            return; // the device took too little of the buffer by then
        }
    }
    append_locked(message.text, message.length);
    flush_locked_until(deadline);
}

bool out_flush() {
    std::lock_guard<std::timed_mutex> hold(output_lock());
    flush_locked();
    return !g_failed.load();
}

bool out_failed() {
    return g_failed.load();
}
