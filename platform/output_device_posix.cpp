#include "platform/output_device.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <poll.h>
#include <unistd.h>

namespace {

// Waits until the descriptor takes more output, or (when bounded) the
// deadline has passed; false when it has. An interrupted wait is taken up
// again.
bool wait_for_room(int descriptor, std::chrono::steady_clock::time_point deadline, bool bounded) {
    for (;;) {
        int timeout = -1;
        if (bounded) {
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                return false;
            }
            timeout = left.count() > INT_MAX ? INT_MAX : static_cast<int>(left.count());
        }
        pollfd ready = {descriptor, POLLOUT, 0};
        const int n = poll(&ready, 1, timeout);
        if (n > 0) {
            return true; // room, or an error that the next write reports
        }
        if (n == 0) {
            return false;
        }
        if (errno != EINTR && errno != EAGAIN) {
            return true; // let the write say what is wrong
        }
    }
}

// The most that one bounded write hands the descriptor: at most PIPE_BUF
// bytes, which a pipe with room for any takes whole, without blocking, and
// there the longest piece that ends at a line end, so that a line is cut
// between two writes only when a line is longer than that.
std::size_t bounded_piece(const char* data, std::size_t length) {
    if (length <= PIPE_BUF) {
        return length;
    }
    for (std::size_t end = PIPE_BUF; end > 0; --end) {
        if (data[end - 1] == '\n') {
            return end;
        }
    }
    return PIPE_BUF;
}

DeviceWrite write_all(int descriptor, const char* data, std::size_t length, bool bounded,
                      std::chrono::steady_clock::time_point deadline, std::size_t* written) {
    *written = 0;
    while (*written < length) {
        const char* rest = data + *written;
        std::size_t piece = length - *written;
        if (bounded) {
            if (!wait_for_room(descriptor, deadline, true)) {
                return DEVICE_TIMED_OUT;
            }
            piece = bounded_piece(rest, piece);
        }
        const ssize_t n = write(descriptor, rest, piece);
        if (n > 0) {
            *written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A descriptor set to O_NONBLOCK whose reader is slow: wait for
            // room rather than lose the text.
            if (!bounded) {
                wait_for_room(descriptor, deadline, false);
            }
            continue;
        }
        // EPIPE, ENOSPC, EFBIG, EIO, EBADF ..., or a write that took nothing.
        return DEVICE_REFUSED;
    }
    return DEVICE_WRITTEN;
}

} // namespace

OutputDevice descriptor_device(int descriptor) {
    return {descriptor, isatty(descriptor) != 0};
}

OutputDevice standard_output_device() {
    return descriptor_device(STDOUT_FILENO);
}

void ignore_write_signals() {
    // Their default actions would end the process wherever it is, even
    // between a removal and its report; ignored, the write fails instead.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

DeviceWrite device_write(const OutputDevice& device, const char* data, std::size_t length) {
    std::size_t written = 0;
    return write_all(device.descriptor, data, length, false, {}, &written);
}

DeviceWrite device_write_until(const OutputDevice& device, const char* data, std::size_t length,
                               std::chrono::steady_clock::time_point deadline,
                               std::size_t* written) {
    return write_all(device.descriptor, data, length, true, deadline, written);
}
