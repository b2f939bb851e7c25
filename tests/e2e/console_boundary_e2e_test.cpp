// The tool's two ends on the built binary: the command line in (a name
// reaches the library as it was typed, or the run is refused) and the text
// out (every line reaches the reader whole, in the platform's line ends).
#include "tests/e2e/e2e_fixture.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

class ConsoleBoundary : public ToolTest {
  protected:
    // Runs a program (the tool under test, or the Linux build) in the data
    // directory with its standard output in a file, under a limit on the
    // size of the files it writes when one is given, and returns that
    // file's bytes as written (no line ends undone) in out.
    ProcessResult output_in_file(std::vector<std::string> argv,
                                 const std::vector<std::string>& args, rlim_t size_limit = 0) {
        argv.insert(argv.end(), args.begin(), args.end());
        const std::string path = dir.file("output.txt");
        ProcessOptions options;
        options.env = env;
        options.cwd = dir.path();
        options.in_child = [path, size_limit] {
            const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(file, 1);
            close(file);
            if (size_limit != 0) {
                const rlimit limit{size_limit, size_limit};
                setrlimit(RLIMIT_FSIZE, &limit);
            }
        };
        ProcessResult r = run_process(argv, options);
        EXPECT_EQ(r.err, "");
        r.out = read_file(path);
        return r;
    }

    // A local database of that many stubs, all deleted on one day.
    void make_stubs(const std::string& name, int stubs) {
        std::vector<NoteRow> rows;
        for (int i = 1; i <= stubs; ++i) {
            rows.push_back({i * 4, 1, utc_ms("2026-11-30T00:00:00Z"), 1});
        }
        make_notes_db(db(name), rows);
        // In WAL mode, where a removal commits without waiting for the disk:
        // the runs with /r are then paced by their output, not by the disk.
        exec_sql(db(name), "PRAGMA journal_mode=WAL");
    }
};

// Each "\n" that is not already part of a "\r\n" as "\r\n".
std::string with_crlf(const std::string& text) {
    std::string crlf;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) {
            crlf += '\r';
        }
        crlf += text[i];
    }
    return crlf;
}

// On Windows the tool reads the Unicode command line itself: a name that the
// system's code page cannot write is refused before any database is opened
// (the C runtime's best fit made "łukasz" "lukasz", another database, and a
// fullwidth "／r" the switch "/r"), and the file that a best fit would have
// named is left alone. On Linux the bytes go through as given: no such file.
TEST_F(ConsoleBoundary, ANameReachesTheLibraryAsTypedOrTheRunIsRefused) {
    std::filesystem::create_directories(dir.file("mail"));
    make_notes_db(db("mail/lukasz.ndb"), sample_notes());
    const std::vector<NoteRow> before = read_notes(db("mail/lukasz.ndb"));
    env["LC_ALL"] = "C.UTF-8"; // Wine: the Western code page, 1252
    const struct {
        std::vector<std::string> args;
        std::string windows_out; // and exit status -1
        std::string linux_start; // what the Linux output begins with; empty: not run there
    } cases[] = {
        {{"mail/\xc5\x82ukasz.ndb", "/r", "/s:30", "/e:7"}, // ł
         "** The database name cannot be written in this system's code page **\n",
         "Unable to open database: mail/\xc5\x82ukasz.ndb\n"},
        {{"mail/\xef\xbd\x8cukasz.ndb", "/r"}, // a fullwidth l
         "** The database name cannot be written in this system's code page **\n",
         "Unable to open database: mail/\xef\xbd\x8cukasz.ndb\n"},
        {{"mail/lukasz.ndb", "\xef\xbc\x8fr"}, // a fullwidth solidus: a name, not /r
         "** The database name cannot be written in this system's code page **\n",
         "Unable to open database: \xef\xbc\x8fr\n"},
        {{"\xd0\xb0\xd0\xb1\xd0\xb2.ndb", "/l"}, // Cyrillic
         "** The database name cannot be written in this system's code page **\n",
         "Unable to open database: \xd0\xb0\xd0\xb1\xd0\xb2.ndb\n"},
        {{"mail/lukasz.ndb", "/s:\xef\xbc\x93\xef\xbc\x90", "/r"}, // /s:３０
         "** A switch cannot be written in this system's code page **\n",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        if (!tool_is_windows() && c.linux_start.empty()) {
            continue;
        }
        const ProcessResult r = run(c.args);
        if (tool_is_windows()) {
            EXPECT_EQ(r.out, c.windows_out);
            EXPECT_EQ(r.exit_code, 255);
        } else {
            EXPECT_EQ(r.out.rfind(c.linux_start, 0), 0u) << r.out;
        }
        EXPECT_EQ(read_notes(db("mail/lukasz.ndb")), before) << "another database was changed";
    }
}

// The Windows build writes the Linux build's text with each "\n" as "\r\n",
// itself: a "\r\n" of the text (the start-up failure text) stays one, never
// "\r\r\n", and a listing to a file is the Linux listing with LF turned into
// CR LF. (On Linux the two are the same program.)
TEST_F(ConsoleBoundary, TheWindowsTextIsTheLinuxTextWithCrLf) {
    make_notes_db(db("sample.ndb"), sample_notes());
    const std::vector<std::vector<std::string>> cases = {
        {"sample.ndb", "/l", "/d"},
        {std::string(200, 's'), std::string(60, 'd')}, // a path too long: the start-up text
        {"/?"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args[0]);
        const ProcessResult on_linux = output_in_file({TARNWICK_BIN}, args);
        const ProcessResult tool = output_in_file(tool_command(), args);
        ASSERT_FALSE(on_linux.out.empty());
        EXPECT_EQ(tool.out, tool_is_windows() ? with_crlf(on_linux.out) : on_linux.out);
        EXPECT_EQ(tool.out.find("\r\r\n"), std::string::npos);
        EXPECT_EQ(tool.exit_code, on_linux.exit_code);
    }
}

// Standard output set to O_NONBLOCK (by whoever shares it) and read slowly
// is slow, not broken: the tool waits for room instead of losing what the
// system did not take. Every stub is listed whole, the totals come, every
// stub is removed, and the run succeeds.
TEST_F(ConsoleBoundary, ANonBlockingPipeReadSlowlyGetsEveryLine) {
    if (tool_is_windows()) {
        GTEST_SKIP() << "a POSIX descriptor's mode";
    }
    for (const std::vector<std::string>& switches :
         {std::vector<std::string>{"/l"}, std::vector<std::string>{"/l", "/r"}}) {
        SCOPED_TRACE(switches.back());
        std::filesystem::remove(db("big.ndb"));
        std::filesystem::remove(db("copy.ndb"));
        make_stubs("big.ndb", 20000);
        std::filesystem::copy_file(db("big.ndb"), db("copy.ndb"));
        std::vector<std::string> args{"copy.ndb"};
        args.insert(args.end(), switches.begin(), switches.end());
        const ProcessResult plain = run(args);
        ASSERT_EQ(plain.exit_code, 0);

        ProcessOptions options;
        options.in_child = [] { fcntl(1, F_SETFL, fcntl(1, F_GETFL) | O_NONBLOCK); };
        // The reader comes after a second, when the pipe is long full, then
        // takes at most 64 KiB every 50 ms.
        bool first = true;
        options.watch = [&first](int, const std::string&) {
            usleep(first ? 1000000 : 50000);
            first = false;
        };
        args[0] = "big.ndb";
        const ProcessResult slow = run(args, options);
        EXPECT_EQ(slow.exit_code, 0);
        EXPECT_EQ(slow.out, plain.out);
        EXPECT_EQ(read_notes(db("big.ndb")), read_notes(db("copy.ndb")));
    }
    EXPECT_EQ(read_notes(db("big.ndb")).size(), 0u); // after /r
}

// A file beyond the size limit is a failed write like any other: the walk
// stops and the run ends with 255, where the limit's signal (SIGXFSZ) used
// to end the process in the middle of a line, with no totals.
TEST_F(ConsoleBoundary, AFileSizeLimitIsAFailedWrite) {
    if (tool_is_windows()) {
        GTEST_SKIP() << "a POSIX limit and signal";
    }
    for (const std::vector<std::string>& switches :
         {std::vector<std::string>{"/l"}, std::vector<std::string>{"/l", "/r"}}) {
        SCOPED_TRACE(switches.back());
        std::filesystem::remove(db("big.ndb"));
        make_stubs("big.ndb", 20000);
        std::vector<std::string> args{"big.ndb"};
        args.insert(args.end(), switches.begin(), switches.end());
        const ProcessResult r = output_in_file(tool_command(), args, 64 * 1024);
        EXPECT_EQ(r.term_signal, 0);
        EXPECT_EQ(r.exit_code, 255);
        EXPECT_LE(r.out.size(), 64u * 1024);
    }
}

// Standard output itself: every write the tool makes to it ends at a line
// end, so no line is cut between two writes. A SOCK_SEQPACKET socket keeps
// the boundaries of the writes made to it.
TEST_F(ConsoleBoundary, EveryWriteToStandardOutputEndsAtALineEnd) {
    make_stubs("big.ndb", 20000);
    const ProcessResult plain = run({"big.ndb", "/l"});
    ASSERT_EQ(plain.exit_code, 0);

    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends), 0);
    std::vector<std::string> writes;
    std::vector<char> buffer(std::size_t{1} << 18);
    auto receive = [&](int flags) {
        for (;;) {
            const ssize_t n = recv(ends[0], buffer.data(), buffer.size(), flags);
            if (n <= 0) {
                return;
            }
            writes.emplace_back(buffer.data(), static_cast<std::size_t>(n));
        }
    };
    ProcessOptions options;
    const int tool_end = ends[1];
    const int test_end = ends[0];
    options.in_child = [tool_end, test_end] {
        dup2(tool_end, 1);
        close(tool_end);
        close(test_end);
    };
    options.watch = [&](int, const std::string&) { receive(MSG_DONTWAIT); };
    const ProcessResult r = run({"big.ndb", "/l"}, options);
    close(ends[1]);
    receive(0);
    close(ends[0]);
    EXPECT_EQ(r.exit_code, 0);

    std::string joined;
    int cut = 0;
    for (const std::string& write : writes) {
        cut += write.empty() || write.back() != '\n' ? 1 : 0;
        joined += write;
    }
    EXPECT_EQ(cut, 0) << "of " << writes.size() << " writes";
    EXPECT_EQ(from_text_mode(joined), plain.out);
    EXPECT_GT(writes.size(), 10u);
}

class ConsoleBoundaryOnATerminal : public SlowWalkTest {};

// On a terminal each line is written as it is printed: with a slowed walk,
// the first listing line arrives long before the run ends (a line that
// waited for a full buffer, as to a file, would come only at the end).
TEST_F(ConsoleBoundaryOnATerminal, TheFirstLineArrivesAtOnce) {
    if (tool_is_windows()) {
        GTEST_SKIP() << "a POSIX terminal (Wine's console: tests/windows/console_line.py)";
    }
    using Clock = std::chrono::steady_clock;
    int terminal = -1;
    int tool_side = -1;
    ASSERT_EQ(openpty(&terminal, &tool_side, nullptr, nullptr, nullptr), 0);
    fcntl(terminal, F_SETFL, O_NONBLOCK);
    std::string shown;
    Clock::time_point first_line{};
    auto read_terminal = [&] {
        char chunk[4096];
        ssize_t n;
        while ((n = read(terminal, chunk, sizeof chunk)) > 0) {
            shown.append(chunk, static_cast<std::size_t>(n));
        }
        if (first_line == Clock::time_point{} && shown.find("ID: 0x") != std::string::npos) {
            first_line = Clock::now();
        }
    };
    ProcessOptions options;
    options.in_child = [tool_side, terminal] {
        dup2(tool_side, 1);
        close(tool_side);
        close(terminal);
    };
    options.watch = [&](int, const std::string&) { read_terminal(); };
    const ProcessResult r = run({"srv1", "big.ndb", "/l"}, options);
    const Clock::time_point ended = Clock::now();
    read_terminal();
    close(tool_side);
    close(terminal);
    EXPECT_EQ(r.exit_code, 0);
    ASSERT_NE(first_line, Clock::time_point{}) << shown.substr(0, 300);
    EXPECT_GE(ended - first_line, std::chrono::milliseconds(1500));
    EXPECT_NE(shown.find("1000 stubs found"), std::string::npos);
}

} // namespace
