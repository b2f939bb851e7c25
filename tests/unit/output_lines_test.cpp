// How messages reach the stream: each whole, in one write, whatever its
// length, and never split between two of the stream's writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "output/console_output.h"

namespace {

// A stream whose every write (each time stdio empties its buffer) is
// recorded as it came.
struct RecordingStream {
    std::vector<std::string> writes;
    std::FILE* file = nullptr;
    char buffer[4096];

    RecordingStream() {
        cookie_io_functions_t io{};
        io.write = [](void* self, const char* data, std::size_t size) -> ssize_t {
            static_cast<RecordingStream*>(self)->writes.emplace_back(data, size);
            return static_cast<ssize_t>(size);
        };
        file = fopencookie(this, "w", io);
        std::setvbuf(file, buffer, _IOFBF, sizeof buffer);
        out_set_stream(file, sizeof buffer);
    }
    ~RecordingStream() {
        out_set_stream(nullptr);
        std::fclose(file);
    }
    RecordingStream(const RecordingStream&) = delete;
    RecordingStream& operator=(const RecordingStream&) = delete;
};

// Lines of many lengths, some longer than the formatting buffer (512), one
// as long as the stream's whole buffer, fill that buffer many times over:
// each write holds whole lines only, and together they are the text printed.
// (A message longer than the stream's buffer could not go out whole; the
// tool prints none: its longest lines hold a name of at most 255 characters.)
TEST(OutputLines, EveryWriteHoldsWholeLines) {
    const std::size_t lengths[] = {1, 40, 510, 511, 512, 513, 1000, 3000, 4095, 4096};
    std::string expected;
    {
        RecordingStream stream;
        for (int round = 0; round < 20; ++round) {
            for (std::size_t length : lengths) {
                const std::string body(length - 1, static_cast<char>('a' + round));
                out_printf("%s\n", body.c_str());
                expected += body + "\n";
            }
            const unsigned id = 0x4cu * static_cast<unsigned>(round + 1);
            out_printf("ID: 0x%08x\t%s\t%s\n", id, "2026-12-05", "Document");
            char line[64];
            std::snprintf(line, sizeof line, "ID: 0x%08x\t2026-12-05\tDocument\n", id);
            expected += line;
        }
        ASSERT_TRUE(out_flush());

        std::string joined;
        for (const std::string& write : stream.writes) {
            ASSERT_FALSE(write.empty());
            EXPECT_EQ(write.back(), '\n') << "a write ends inside a line";
            joined += write;
        }
        EXPECT_EQ(joined, expected);
        EXPECT_GT(stream.writes.size(), 20u);
    }
}

// A flushed message goes out at once, as one write.
TEST(OutputLines, AFlushedMessageIsOneWrite) {
    RecordingStream stream;
    out_printf("first\n");
    out_printf_flush("%u of %u records searched\n", 30000u, 90000u);
    ASSERT_EQ(stream.writes.size(), 1u);
    EXPECT_EQ(stream.writes[0], "first\n30000 of 90000 records searched\n");
    out_printf_flush("Process terminated with %s\n", "CTRL-C");
    ASSERT_EQ(stream.writes.size(), 2u);
    EXPECT_EQ(stream.writes[1], "Process terminated with CTRL-C\n");
}

} // namespace
