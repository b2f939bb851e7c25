// The tool's two ends on the built binary: the command line in (a name
// reaches the library as it was typed, or the run is refused) and the text
// out (every line reaches the reader whole, in the platform's line ends).
#include "tests/e2e/e2e_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

class ConsoleBoundary : public ToolTest {
  protected:
    // Runs a program (the tool under test, or the Linux build) in the data
    // directory with its standard output in a file, and returns that file's
    // bytes as written: no line ends undone.
    std::string output_in_file(std::vector<std::string> argv, const std::vector<std::string>& args,
                               int* exit_code) {
        argv.insert(argv.end(), args.begin(), args.end());
        const std::string path = dir.file("output.txt");
        ProcessOptions options;
        options.env = env;
        options.cwd = dir.path();
        options.in_child = [path] {
            const int file = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(file, 1);
            close(file);
        };
        const ProcessResult r = run_process(argv, options);
        EXPECT_EQ(r.err, "");
        *exit_code = r.exit_code;
        return read_file(path);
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
        int linux_status = 0;
        int tool_status = 0;
        const std::string linux_text = output_in_file({TARNWICK_BIN}, args, &linux_status);
        const std::string tool_text = output_in_file(tool_command(), args, &tool_status);
        ASSERT_FALSE(linux_text.empty());
        EXPECT_EQ(tool_text, tool_is_windows() ? with_crlf(linux_text) : linux_text);
        EXPECT_EQ(tool_text.find("\r\r\n"), std::string::npos);
        EXPECT_EQ(tool_status, linux_status);
    }
}

} // namespace
