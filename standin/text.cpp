// Texts copied into the caller's buffers.
#include <cstring>
#include <string>
#include <string_view>

#include "standin/text.h"

namespace nn {

// A null buffer or a buffer_max of zero or less writes nothing and returns 0.
std::uint16_t copy_text(std::string_view text, char* buffer, int buffer_max, bool terminate) {
    if (buffer == nullptr || buffer_max <= 0) {
        return 0;
    }
    std::size_t length = text.size() < static_cast<std::size_t>(buffer_max)
                             ? text.size()
                             : static_cast<std::size_t>(buffer_max);
    // Capped so that the count fits the 16-bit return value.
    if (length > 0xFFFF) {
        length = 0xFFFF;
    }
    std::memcpy(buffer, text.data(), length);
    // The terminator goes just past the copied text, so the buffer needs buffer_max + 1 bytes. For
    // example, ten characters with buffer_max 4 copy four and put the terminator at index 4.
    if (terminate) {
        buffer[length] = '\0';
    }
    return static_cast<std::uint16_t>(length);
}

} // namespace nn
