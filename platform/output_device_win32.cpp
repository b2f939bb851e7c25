#include "platform/output_device.h"

#include <memory>
#include <new>
#include <windows.h>

namespace {

// Hands a file, a pipe or NUL the bytes as they are.
DeviceWrite write_file(HANDLE handle, const char* data, std::size_t length, bool bounded,
                       std::chrono::steady_clock::time_point deadline, std::size_t* written) {
    *written = 0;
    while (*written < length) {
        const std::size_t left = length - *written;
        const DWORD piece = left > (DWORD{1} << 30) ? (DWORD{1} << 30) : static_cast<DWORD>(left);
        DWORD n = 0;
        if (WriteFile(handle, data + *written, piece, &n, nullptr) == FALSE) {
            return DEVICE_REFUSED;
        }
        if (n == 0) {
            // A pipe in no-wait mode that is full: slow, not broken.
            if (bounded && std::chrono::steady_clock::now() >= deadline) {
                return DEVICE_TIMED_OUT;
            }
            Sleep(1);
        }
        *written += n;
    }
    return DEVICE_WRITTEN;
}

// The tool's text is in the ANSI code page, which is not the code page a
// console shows (its output code page, the OEM one by default): written as
// bytes, "café" would be shown as "cafΘ". So the text is converted to UTF-16
// and written with WriteConsoleW, one call per message, which the console
// shows as the tool meant it whatever its code page.
DeviceWrite write_console(HANDLE handle, const char* data, std::size_t length) {
    if (length == 0) {
        return DEVICE_WRITTEN;
    }
    const int bytes = static_cast<int>(length); // a message, or a buffer of them: well below 2 GiB
    const int wide_length = MultiByteToWideChar(CP_ACP, 0, data, bytes, nullptr, 0);
    wchar_t local[1024];
    std::unique_ptr<wchar_t[]> large;
    wchar_t* wide = local;
    if (wide_length > static_cast<int>(sizeof local / sizeof local[0])) {
        large.reset(new (std::nothrow) wchar_t[static_cast<std::size_t>(wide_length)]);
        wide = large.get();
    }
    if (wide_length <= 0 || wide == nullptr ||
        MultiByteToWideChar(CP_ACP, 0, data, bytes, wide, wide_length) != wide_length) {
        std::size_t written = 0; // as bytes, then, rather than not at all
        return write_file(handle, data, length, false, {}, &written);
    }
    int done = 0;
    while (done < wide_length) {
        DWORD n = 0;
        if (WriteConsoleW(handle, wide + done, static_cast<DWORD>(wide_length - done), &n,
                          nullptr) == FALSE ||
            n == 0) {
            return DEVICE_REFUSED;
        }
        done += static_cast<int>(n);
    }
    return DEVICE_WRITTEN;
}

} // namespace

OutputDevice standard_output_device() {
    HANDLE handle = GetStdHandle(STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    // A console answers GetConsoleMode; NUL, though a character device (which
    // the C runtime's _isatty takes for a terminal), does not.
    const bool console =
        handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode) != 0;
    return {handle, console};
}

void ignore_write_signals() {
    // Windows raises no signal for a write: a closed pipe or a full disk
    // already makes the write fail.
}

DeviceWrite device_write(const OutputDevice& device, const char* data, std::size_t length) {
    if (device.console) {
        return write_console(static_cast<HANDLE>(device.handle), data, length);
    }
    std::size_t written = 0;
    return write_file(static_cast<HANDLE>(device.handle), data, length, false, {}, &written);
}

DeviceWrite device_write_until(const OutputDevice& device, const char* data, std::size_t length,
                               std::chrono::steady_clock::time_point deadline,
                               std::size_t* written) {
    if (device.console) {
        const DeviceWrite result = write_console(static_cast<HANDLE>(device.handle), data, length);
        *written = result == DEVICE_WRITTEN ? length : 0;
        return result;
    }
    return write_file(static_cast<HANDLE>(device.handle), data, length, true, deadline, written);
}
