// notesdb-make, the maker of databases for demos, tests and benchmarks: its
// help, its refusals of command lines it cannot use, and the files it makes.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/notes_db.h"
#include "tests/support/process.h"

namespace {

// Runs NOTESDB_MAKE, a path set at build time, with no extra environment and the default 60 s
// timeout.
ProcessResult make(const std::vector<std::string>& args) {
    std::vector<std::string> argv{NOTESDB_MAKE};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, {});
}

// One value of a query on a file, as text.
std::string query(const std::string& path, const char* sql) {
    // Return codes are not checked; any failure shows up only as a returned text that does not
    // match.
    sqlite3* db = nullptr;
    sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr);
    std::string value = "(no row)";
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        const unsigned char* text = sqlite3_column_text(stmt, 0);
        // A NULL column reads "NULL", so it cannot be mistaken for an empty string.
        value = text != nullptr ? reinterpret_cast<const char*>(text) : "NULL";
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return value;
}

TEST(NotesdbMake, HelpShowsEveryOptionAndSucceeds) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--help"}, {"-h"}, {"x.ndb", "--notes", "5", "--help"}}) {
        SCOPED_TRACE(args[0]);
        TempDir dir;
        std::vector<std::string> in_dir = args;
        // The FILE placeholder becomes a path in the fresh directory, so the final check looks at
        // the very file a run would make.
        if (in_dir[0] == "x.ndb") {
            in_dir[0] = dir.file("x.ndb");
        }
        ProcessResult r = make(in_dir);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.err, "");
        // The last entry checks the list of access levels, the same words the --access refusal
        // prints.
        for (const char* option : {"FILE", "--notes", "--stubs", "--days", "--now", "--seed",
                                   "--version", "--access", "--class", "--plain", "--force",
                                   "--help", "reader, author, editor, designer or manager"}) {
            EXPECT_NE(r.out.find(option), std::string::npos) << option;
        }
        EXPECT_FALSE(std::filesystem::exists(dir.file("x.ndb"))) << "help makes no file";
    }
}

// Each command line it cannot use is refused with exit status 2 and a
// message on standard error that names the option or argument at fault, and
// no file is made.
TEST(NotesdbMake, EveryUnknownOptionOrBadValueIsRefusedByName) {
    // Each message is matched as a substring, so most cases give only its start. The ranges shown
    // are: notes 0 to 500000000, stubs 0 to 100, version 0 to 65535, and class at most 0xffff.
    // --now must be a real UTC date in the exact form with a Z, no earlier than 1970, so
    // 2026-02-29 fails because 2026 is not a leap year.
    const struct {
        std::vector<std::string> args; // after FILE ("" in place of FILE: none given)
        const char* message;
    } cases[] = {
        {{"--bogus"}, "unknown option '--bogus'"},
        {{"-n", "5"}, "unknown option '-n'"},
        {{"--notes"}, "--notes needs a value"},
        {{"--notes", "-1"}, "--notes: '-1' is not a whole number from 0 to 500000000"},
        {{"--notes", "500000001"}, "--notes: '500000001' is not"},
        {{"--notes", "1e3"}, "--notes: '1e3' is not"},
        {{"--notes", " 5"}, "--notes: ' 5' is not"},
        {{"--notes", "0x10"}, "--notes: '0x10' is not"},
        {{"--notes", ""}, "--notes: '' is not"},
        {{"--stubs", "101"}, "--stubs: '101' is not a percentage from 0 to 100"},
        {{"--stubs", "nan"}, "--stubs: 'nan' is not"},
        {{"--stubs", "-5"}, "--stubs: '-5' is not"},
        {{"--stubs", "1.2.3"}, "--stubs: '1.2.3' is not"},
        {{"--stubs", ""}, "--stubs: '' is not"},
        {{"--days", "100000001"}, "--days: '100000001' is not"},
        {{"--seed", "9223372036854775808"}, "--seed: '9223372036854775808' is not"},
        {{"--version", "65536"}, "--version: '65536' is not a whole number from 0 to 65535"},
        {{"--class", "0x10000"}, "--class: '0x10000' is not a class mask"},
        {{"--class", "0x"}, "--class: '0x' is not"},
        {{"--access", "root"},
         "--access: 'root' is not reader, author, editor, designer or manager"},
        {{"--access", ""}, "--access: '' is not"},
        {{"--now", "2026-12-01"}, "--now: '2026-12-01' is not a time YYYY-MM-DDTHH:MM:SSZ"},
        {{"--now", "2026-12-01T12:00:00"}, "--now: '2026-12-01T12:00:00' is not"},
        {{"--now", "2026-12-01T12:00:00Z "}, "--now: '2026-12-01T12:00:00Z ' is not"},
        {{"--now", "2026-13-01T12:00:00Z"}, "--now: '2026-13-01T12:00:00Z' is not"},
        {{"--now", "2026-02-29T12:00:00Z"}, "--now: '2026-02-29T12:00:00Z' is not"},
        {{"--now", "2026-12-01T24:00:00Z"}, "--now: '2026-12-01T24:00:00Z' is not"},
        {{"--now", "1969-12-31T23:59:59Z"}, "--now: '1969-12-31T23:59:59Z' is not"},
        {{"--now", "+026-12-01T12:00:00Z"}, "--now: '+026-12-01T12:00:00Z' is not"},
        {{"other.ndb"}, "unexpected argument '"},
        {{""}, "no FILE given"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::vector<std::string> args{dir.file("x.ndb")};
        // The {""} case replaces the whole command line with "--plain", so no FILE is given at
        // all.
        if (c.args == std::vector<std::string>{""}) {
            args = {"--plain"};
        } else {
            args.insert(args.end(), c.args.begin(), c.args.end());
        }
        SCOPED_TRACE(c.message);
        ProcessResult r = make(args);
        EXPECT_EQ(r.exit_code, 2);
        EXPECT_EQ(r.out, "");
        // The message must follow the "notesdb-make: " prefix, and the error must also point the
        // user to --help.
        EXPECT_NE(r.err.find(std::string("notesdb-make: ") + c.message), std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("notesdb-make --help"), std::string::npos) << r.err;
        EXPECT_FALSE(std::filesystem::exists(dir.file("x.ndb")));
    }
}

// The values it takes, at the ends of their ranges, make the file they say;
// and the same options make the same file, byte for byte. The sample's
// stub count is fixed: the README's session shows it.
TEST(NotesdbMake, ValidOptionsMakeTheFileTheySayAndTheSameFileEachTime) {
    TempDir dir;
    const std::string file = dir.file("edge.ndb");
    // Each value sits at one end of its range; the seed is the largest int64, and 2024-02-29 is
    // accepted as a leap day.
    ProcessResult r = make({file, "--notes", "3", "--stubs", "100", "--days", "0", "--now",
                            "2024-02-29T23:59:59Z", "--seed", "9223372036854775807", "--version",
                            "65535", "--access", "Editor", "--class", "0xffff", "--plain"});
    EXPECT_EQ(r.exit_code, 0) << r.err;
    EXPECT_EQ(r.out, file + ": 3 notes, 3 deletion stubs\n");
    // With --stubs 100, all three notes are stubs. The ids go up in steps of 4, and with --days 0
    // each modified time is --now exactly: 2024-03-01T00:00:00Z is 1709251200 s, and one second
    // earlier gives 1709251199000 ms.
    EXPECT_EQ(read_notes(file), (std::vector<NoteRow>{{4, 0xffff, 1709251199000, 1},
                                                      {8, 0xffff, 1709251199000, 1},
                                                      {12, 0xffff, 1709251199000, 1}}));
    // "Editor" is accepted with a capital and stored as typed, not folded to lowercase.
    EXPECT_EQ(query(file, "SELECT version || ' ' || access FROM db_info"), "65535 Editor");
    // With --plain the file uses the rollback journal ("delete"); without it, the sample below
    // gets "wal".
    EXPECT_EQ(query(file, "PRAGMA journal_mode"), "delete");

    const std::vector<std::string> sample{"--notes", "2000", "--stubs", "25",
                                          "--days",  "60",   "--now",   "2026-12-12T12:00:00Z"};
    std::vector<std::string> first{dir.file("a.ndb")};
    std::vector<std::string> second{dir.file("b.ndb")};
    first.insert(first.end(), sample.begin(), sample.end());
    second.insert(second.end(), sample.begin(), sample.end());
    // 25% of 2000 would be 500, but the count is 526, so the percentage does not fix the exact
    // number of stubs.
    EXPECT_EQ(make(first).out, dir.file("a.ndb") + ": 2000 notes, 526 deletion stubs\n");
    EXPECT_EQ(make(second).exit_code, 0);
    EXPECT_EQ(query(dir.file("a.ndb"), "PRAGMA journal_mode"), "wal");
    // EXPECT_TRUE is used here so a failure does not print two whole database files.
    EXPECT_TRUE(read_file(dir.file("a.ndb")) == read_file(dir.file("b.ndb")));
}

} // namespace
