// How messages reach the system: each whole, in one write, whatever its
// length, and never split between two writes.
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "output/console_output.h"
#include "tests/support/capture_output.h"

namespace {

// The output sent to a SOCK_SEQPACKET socket, which keeps the boundaries of
// the writes made to it: a thread receives them one by one, as they were
// written.
class RecordedWrites {
  public:
    RecordedWrites() {
        if (socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends_) != 0) {
            ends_[0] = ends_[1] = -1;
            return;
        }
        reader_ = std::thread([this] {
            std::vector<char> buffer(std::size_t{1} << 18);
            for (;;) {
                const ssize_t n = recv(ends_[0], buffer.data(), buffer.size(), 0);
                if (n <= 0) {
                    return;
                }
                writes_.emplace_back(buffer.data(), static_cast<std::size_t>(n));
            }
        });
        out_set_descriptor(ends_[1]);
    }
    ~RecordedWrites() { finish(); }
    RecordedWrites(const RecordedWrites&) = delete;
    RecordedWrites& operator=(const RecordedWrites&) = delete;

    bool ready() const { return ends_[1] >= 0; }

    // The writes made so far, once the output has been taken back.
    const std::vector<std::string>& finish() {
        if (reader_.joinable()) {
            out_set_descriptor(-1);
            shutdown(ends_[1], SHUT_WR);
            reader_.join();
            close(ends_[0]);
            close(ends_[1]);
        }
        return writes_;
    }

  private:
    int ends_[2] = {-1, -1};
    std::thread reader_;
    std::vector<std::string> writes_;
};

// Lines of many lengths, some longer than the formatting buffer (512), one
// as long as the output's whole buffer (64 KiB), fill that buffer many times
// over: each write holds whole lines only, and together they are the text
// printed. (A message longer than the buffer could not go out whole; the tool
// prints none: its longest lines hold a name of at most 255 characters.)
TEST(OutputLines, EveryWriteHoldsWholeLines) {
    const std::size_t lengths[] = {1, 40, 510, 511, 512, 513, 4096, 30000, 65535, 65536};
    std::string expected;
    RecordedWrites recorded;
    ASSERT_TRUE(recorded.ready());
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

    const std::vector<std::string>& writes = recorded.finish();
    std::string joined;
    for (const std::string& write : writes) {
        ASSERT_FALSE(write.empty());
        EXPECT_EQ(write.back(), '\n') << "a write ends inside a line";
        EXPECT_LE(write.size(), std::size_t{1} << 16);
        joined += write;
    }
    EXPECT_EQ(joined, expected);
    EXPECT_GT(writes.size(), 20u);
}

// A flushed message goes out at once, as one write.
TEST(OutputLines, AFlushedMessageIsOneWrite) {
    RecordedWrites recorded;
    ASSERT_TRUE(recorded.ready());
    out_printf("first\n");
    out_printf_flush("%u of %u records searched\n", 30000u, 90000u);
    out_printf_flush("Process terminated with %s\n", "CTRL-C");
    const std::vector<std::string>& writes = recorded.finish();
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0], "first\n30000 of 90000 records searched\n");
    EXPECT_EQ(writes[1], "Process terminated with CTRL-C\n");
}

// Whatever the conversions, and whether a message is formatted straight into
// the output's buffer or on its own, it reads as printf writes it.
TEST(OutputLines, MessagesReadAsPrintfWritesThem) {
    std::string expected;
    CapturedOutput out;
    char line[256];
#define PRINTS_AS_PRINTF(...)                                                                      \
    do {                                                                                           \
        out_printf(__VA_ARGS__);                                                                   \
        std::snprintf(line, sizeof line, __VA_ARGS__);                                             \
        expected += line;                                                                          \
    } while (false)
    // The tool's own messages.
    PRINTS_AS_PRINTF("ID: 0x%08x\t%s\t%s\n", 0x4cu, "2026-12-05 10:00:00 +0100", "Document");
    PRINTS_AS_PRINTF("ID: 0x%08x\t no info\n", 0xffffffffu);
    PRINTS_AS_PRINTF("%u of %u records searched, %d stubs found so far\n", 30000u, UINT_MAX, -1);
    PRINTS_AS_PRINTF("Total space used @ %d bytes per stub = %lld bytes\n", 100, LLONG_MAX);
    PRINTS_AS_PRINTF("** The %s name is longer than %d characters! **\n", "server", 255);
    PRINTS_AS_PRINTF("\r\n%s\r\n\r\n", "");
    // Signs, ends of ranges, widths and zeros, lengths, percent signs.
    PRINTS_AS_PRINTF("%d %d %d %i\n", 0, INT_MIN, INT_MAX, -7);
    PRINTS_AS_PRINTF("%lld %lld %lu %ld %llu\n", LLONG_MIN, 0LL, ULONG_MAX, LONG_MIN, ULLONG_MAX);
    PRINTS_AS_PRINTF("[%5d] [%05d] [%05d] [%3d] [%1d] [%0d]\n", 42, 42, -42, -12345, 7, 3);
    PRINTS_AS_PRINTF("[%x] [%08x] [%8x] [%lx] [%llx] [%02x]\n", 0u, 0xabcu, 0xabcu, ULONG_MAX,
                     ULLONG_MAX, 0x1234u);
    PRINTS_AS_PRINTF("[%10s] [%1s] [%s] 100%% %%s\n", "abc", "abc", "");
    // Flags, precisions and lengths the tool's messages do not use.
    PRINTS_AS_PRINTF("[%-5d] [%+d] [% d] [%.3s] [%c] [%#x] [%5.1f] [%zu] [%hd]\n", 4, 5, 6,
                     "abcdef", 'z', 255u, 2.25, std::size_t{9}, static_cast<short>(-3));
#undef PRINTS_AS_PRINTF
    EXPECT_EQ(out.text(), expected);
}

} // namespace
