// Hostile input to the built tool: odd and oversized names, damaged and
// strange database files, a database another writer has locked, and a
// stream of random command lines. Each gets a clear message and a non-zero
// exit where it fails, and no file changes unless a removal succeeded.
#include "tests/e2e/e2e_fixture.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>

namespace {

namespace fs = std::filesystem;

// Every file under a directory with its content, to see that a run created
// or changed nothing.
std::vector<std::string> snapshot(const std::string& root) {
    std::vector<std::string> entries;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(root)) {
        entries.push_back(e.path().string() + ":" +
                          (e.is_regular_file() ? read_file(e.path().string()) : "dir"));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// A file whose schema has no types and no checks, as a careless or hostile
// tool might write it, with the rows given as SQL values.
void make_loose_db(const std::string& path, const std::string& version, const std::string& rows) {
    make_notes_db(path, {});
    exec_sql(path, "DROP TABLE notes; DROP TABLE db_info;"
                   "CREATE TABLE db_info (version, access);"
                   "CREATE TABLE notes (note_id INTEGER PRIMARY KEY, class, modified, deleted);"
                   "INSERT INTO db_info VALUES (" +
                       version + ", 'manager');" +
                       (rows.empty() ? "" : "INSERT INTO notes VALUES " + rows + ";"));
}

class HostileInput : public ToolTest {
  protected:
    void SetUp() override { make_notes_db(db("sample.ndb"), sample_notes()); }
};

struct NameCase {
    const char* what;
    std::vector<std::string> args;
    std::string created; // a database made under this name first, or ""
    std::string out;
    int exit_code;
};

TEST_F(HostileInput, OddNamesAreUsedAsGivenOrRefusedClearly) {
    const std::string counted = "\n" + count_lines(4);
    const std::string missing = "\n(Error: File does not exist)\n";
    fs::create_directories(dir.file("data/sub"));
    fs::create_directories(dir.file("data/servers/srv1"));
    fs::create_directories(dir.file("data/servers/\xff\xfe"));
    env["NOTES_DATA"] = dir.file("data");

    const NameCase cases[] = {
        {"100,000-character database name",
         {std::string(100000, 'n')},
         "",
         "** The database name is longer than 255 characters! **\n",
         255},
        {"100,000-character server name",
         {std::string(100000, 's'), "sample.ndb"},
         "",
         "** The server name is longer than 255 characters! **\n",
         255},
        {"spaces", {"my notes.ndb"}, "my notes.ndb", counted, 0},
        {"quotes", {"it's \"quoted\".ndb"}, "it's \"quoted\".ndb", counted, 0},
        {"a step back inside the data directory", {"sub/../in.ndb"}, "in.ndb", counted, 0},
        {"a step out of the data directory", {"../out.ndb"}, "../out.ndb", counted, 0},
        {"control characters", {"tab\tbell\a\x1b[31m.ndb"}, "tab\tbell\a\x1b[31m.ndb", counted, 0},
        {"invalid UTF-8", {"\xff\xfe\xc3(.ndb"}, "\xff\xfe\xc3(.ndb", counted, 0},
        {"invalid UTF-8, missing",
         {"\xc3(missing.ndb"},
         "",
         "Unable to open database: \xc3(missing.ndb" + missing,
         255},
        {"a line break, missing",
         {"line\nbreak.ndb"},
         "",
         "Unable to open database: line\nbreak.ndb" + missing,
         255},
        {"trailing space, missing",
         {"in.ndb "},
         "",
         "Unable to open database: in.ndb " + missing,
         255},
        {"server of invalid UTF-8",
         {"\xff\xfe", "srv.ndb"},
         "servers/\xff\xfe/srv.ndb",
         counted,
         0},
        {"server with a control character",
         {"Mail\x01", "srv.ndb"},
         "",
         "Unable to open database: srv.ndb\n(Error: Server not responding: the server cannot be "
         "reached)\n",
         255},
        {"server name with a path: a folder of its own, inside servers/",
         {"srv1/../..", "srv.ndb"},
         "",
         "Unable to open database: srv.ndb\n(Error: Server not responding: the server cannot be "
         "reached)\n",
         255},
        {"server database from the root",
         {"srv1", "\\srv.ndb"},
         "",
         "Unable to open database: \\srv.ndb\n(Error: Invalid database name: it must stay within "
         "the server's directory)\n",
         255},
    };
    for (const NameCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.created.empty()) {
            make_notes_db(dir.file("data/" + c.created), sample_notes());
        }
        const std::vector<std::string> before = snapshot(dir.path());
        ProcessOptions options;
        options.cwd = dir.file("data");
        ProcessResult r = run(c.args, options);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_EQ(r.term_signal, 0);
        EXPECT_TRUE(snapshot(dir.path()) == before) << "the run created or changed a file";
    }
}

// Rows no careful writer makes: classes beyond 16 bits or not numbers, times
// far beyond what a time value holds, times of the wrong type. A class with
// no bit below 0x8000, or no number at all, is never in the query; sound
// stubs are listed with their times pinned to the ends of the range. A stub
// whose time is not an integer (NULL, text, a real) has no date: a listing
// shows "no info", a window counts it among the stubs that could not be
// read, and a removal, even of every stub, leaves it in place. A live note is
// live whatever its time: never counted, listed nor removed.
TEST_F(HostileInput, StubsWithDamagedTimesAreNeverGivenADateNorRemoved) {
    make_loose_db(db("odd.ndb"), "148",
                  "(4, 65544, 9000000000000000000, 1), (8, -1, -9000000000000000000, 1),"
                  "(12, 65536, 1764547200000, 1), (16, 'abc', 'yesterday', 1),"
                  "(20, 1, NULL, 1), (24, 4, 1e300, 1), (36, 1, '2026-11-30', 1),"
                  "(40, 1, x'01', 0), (44, 1, 1764547200000.5, 1), (48, 1, 1764547200000, 0),"
                  "(52, 1, 'yesterday', 0), (56, 1, NULL, 0)");
    const std::string header = "NOTE ID\t\tDELETION DATE\t\tNOTE TYPE\n";
    const std::string future = "5881580-07-11 23:59:59 +0000";
    const std::string past = "-5877641-06-23 00:00:00 +0000";
    std::string no_info;
    std::string refused;
    for (const char* id : {"14", "18", "24", "2c"}) {
        no_info += std::string("ID: 0x000000") + id + "\t no info\n";
        refused += std::string("Unable to remove deletion stub for note 0x000000") + id +
                   "\n(Error: Note is damaged: its deletion time or stub flag is not a valid "
                   "value; it was left in place)\n";
    }
    const struct {
        std::vector<std::string> args;
        std::string out;
        int exit_code;
    } cases[] = {
        {{"/l"},
         header + "ID: 0x00000004\t" + future + "\tView\nID: 0x00000008\t" + past + "\tDocument\n" +
             no_info + "\n" + count_lines(6),
         0},
        // Under a window: 20 (NULL), 24 (a real beyond the bound) and 36
        // (text, which sorts after every number) may lie in it.
        {{"/l", "/s:10"},
         header + "ID: 0x00000004\t" + future + "\tView\n\n" + count_lines(1) +
             "3 deletion stubs could not be read and were not counted\n",
         255},
        {{"/e:1"},
         "\n" + count_lines(1) + "4 deletion stubs could not be read and were not counted\n",
         255},
        {{"/r"},
         refused + "\n2 stubs removed\n\n4 deletion stubs could not be removed\n" + count_lines(6),
         255},
    };
    const std::string before = read_file(db("odd.ndb"));
    const std::vector<NoteRow> rows = read_notes(db("odd.ndb"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back());
        write_file(db("odd.ndb"), before);
        std::vector<std::string> args = {"odd.ndb"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        ProcessResult r = run(args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exit_code, c.exit_code);
        if (c.args[0] != "/r") {
            EXPECT_TRUE(read_file(db("odd.ndb")) == before) << "the file changed";
        }
    }
    // The removal took the two sound stubs (4 and 8) and nothing else.
    std::vector<NoteRow> left;
    for (const NoteRow& row : rows) {
        if (row.note_id != 4 && row.note_id != 8) {
            left.push_back(row);
        }
    }
    EXPECT_EQ(read_notes(db("odd.ndb")), left);
}

// A note whose stub flag is not the integer 0 or 1 cannot be classed, so no
// count is exact: the query fails with the damage, the run says it could not
// count, exits 255 and removes nothing, counted through the table or,
// within a window, through the time index.
TEST_F(HostileInput, AStubFlagNeither0Nor1FailsTheRunAndRemovesNothing) {
    const std::string damaged = "\nError getting deletion stubs\n(Error: Database has a damaged "
                                "note whose stub flag is neither 0 nor 1, so its deletion stubs "
                                "cannot be counted exactly)\n";
    const std::string recent = std::to_string(utc_ms("2026-11-30T10:00:00Z"));
    int n = 0;
    for (const char* flag : {"2", "-1", "1.0", "'1'", "'yes'", "NULL", "x'01'"}) {
        SCOPED_TRACE(flag);
        const std::string name = "flag" + std::to_string(n++) + ".ndb";
        make_loose_db(db(name), "148",
                      "(4, 1, " + recent + ", 1), (8, 1, " + recent + ", " + flag + ")");
        exec_sql(db(name), "CREATE INDEX m ON notes (modified, deleted, class)");
        const std::string before = read_file(db(name));
        for (const char* window : {"/s:0", "/s:10"}) {
            ProcessResult r = run({name, "/r", window});
            EXPECT_EQ(r.out, damaged) << window;
            EXPECT_EQ(r.exit_code, 255);
            EXPECT_TRUE(read_file(db(name)) == before) << "the file changed";
        }
    }
}

TEST_F(HostileInput, BadIdsVersionsAndDamagedFilesFailClearlyAndChangeNothing) {
    const std::string bad_id = "\nError getting deletion stubs\n(Error: Database contains an "
                               "invalid note ID)\n";
    const std::string no_version = "0 stubs found\nTotal space used @ 0 bytes per stub = 0 bytes\n";
    for (const char* id : {"0", "-5", "2147483648", "4294967300"}) {
        make_loose_db(db(std::string("id") + id + ".ndb"), "148",
                      std::string("(") + id + ", 1, 1764547200000, 1)");
    }
    for (const char* version : {"70000", "-1", "'abc'", "1.5", "NULL"}) {
        make_loose_db(db(std::string("v") + version + ".ndb"), version, "(4, 1, 1764547200000, 1)");
    }
    // The root page of the notes table marked with a page type that does not
    // exist, and a file cut short: SQLite sees the damage in the walk or at
    // the open.
    ASSERT_EQ(run_process({NOTESDB_MAKE, db("big.ndb"), "--notes", "3000", "--plain", "--now",
                           "2026-06-01T00:00:00Z"},
                          {})
                  .exit_code,
              0);
    sqlite3* conn = nullptr;
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_open_v2(db("big.ndb").c_str(), &conn, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_prepare_v2(conn, "SELECT rootpage FROM sqlite_master WHERE name = 'notes'", -1, &stmt,
                       nullptr);
    ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
    const std::size_t root = static_cast<std::size_t>(sqlite3_column_int(stmt, 0));
    sqlite3_finalize(stmt);
    sqlite3_close(conn);
    std::string damaged = read_file(db("big.ndb"));
    const std::size_t page_size =
        static_cast<unsigned char>(damaged[16]) * 256u + static_cast<unsigned char>(damaged[17]);
    ASSERT_GT(root, 1u);
    damaged[(root - 1) * page_size] = '\xff';
    write_file(db("damaged.ndb"), damaged);
    write_file(db("cut.ndb"), damaged.substr(0, damaged.size() / 2 / page_size * page_size));

    const struct {
        std::string name;
        std::string out;
        int exit_code;
    } cases[] = {
        {"id0.ndb", bad_id, 255},
        {"id-5.ndb", bad_id, 255},
        {"id2147483648.ndb", bad_id, 255},
        {"id4294967300.ndb", bad_id, 255},
        {"v70000.ndb", "\n0 stubs removed\n" + no_version, 0},
        {"v-1.ndb", "\n0 stubs removed\n" + no_version, 0},
        {"v'abc'.ndb", "\n0 stubs removed\n" + no_version, 0},
        {"v1.5.ndb", "\n0 stubs removed\n" + no_version, 0},
        {"vNULL.ndb", "\n0 stubs removed\n" + no_version, 0},
        {"damaged.ndb", "\nError getting deletion stubs\n(Error: Database is damaged)\n", 255},
        {"cut.ndb", "Unable to open database: cut.ndb\n(Error: Database is damaged)\n", 255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A removal run, but with a window no stub falls into: nothing may
        // change, whatever else goes wrong.
        const std::string before = read_file(db(c.name));
        ProcessResult r = run({c.name, "/r", "/s:0", "/e:0"});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_TRUE(read_file(db(c.name)) == before) << "the file changed";
    }
}

// Another process holds a write transaction on the file.
class LockedDatabase : public HostileInput {
  protected:
    sqlite3* writer = nullptr;

    void lock(const std::string& file, const char* how) {
        ASSERT_EQ(sqlite3_open(file.c_str(), &writer), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(writer, how, nullptr, nullptr, nullptr), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(writer, "INSERT INTO notes VALUES (1000, 1, 0, 0)", nullptr, nullptr,
                               nullptr),
                  SQLITE_OK);
    }
    void TearDown() override {
        sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(writer);
    }
};

// An exclusive lock keeps even readers out: the open gives up after waiting.
TEST_F(LockedDatabase, AnExclusiveLockFailsTheOpen) {
    const std::vector<NoteRow> rows = read_notes(db("sample.ndb"));
    lock(db("sample.ndb"), "BEGIN EXCLUSIVE");
    ProcessResult r = run({"sample.ndb", "/r"});
    EXPECT_EQ(r.out, "Unable to open database: sample.ndb\n(Error: Database is in use by another "
                     "process; try again later)\n");
    EXPECT_EQ(r.exit_code, 255);
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    EXPECT_EQ(read_notes(db("sample.ndb")), rows);
}

// A pending write lets readers in: the survey and listing work, and the
// removal that would have to wait for the writer fails and says so.
TEST_F(LockedDatabase, APendingWriteLetsTheSurveyReadButNotRemove) {
    make_notes_db(db("one.ndb"), {{4, 1, utc_ms("2026-11-30T00:00:00Z"), 1}});
    const std::vector<NoteRow> rows = read_notes(db("one.ndb"));
    lock(db("one.ndb"), "BEGIN IMMEDIATE");
    ProcessResult r = run({"one.ndb", "/r"});
    EXPECT_EQ(r.out, "Unable to remove deletion stub for note 0x00000004\n(Error: Database is in "
                     "use by another process; try again later)\n\n0 stubs removed\n\n1 deletion "
                     "stubs could not be removed\n" +
                         count_lines(1));
    EXPECT_EQ(r.exit_code, 255);
    sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
    EXPECT_EQ(read_notes(db("one.ndb")), rows);
    EXPECT_EQ(integrity_check(db("one.ndb")), "ok");
}

// A removal that finds the file held by another process waits for it once;
// the ones after it try once without waiting, so that a walk over 10,000
// stubs of a locked file ends in seconds (not 10,000 timeouts), each
// failure reported and nothing changed. The same in both journal modes.
TEST_F(HostileInput, ManyRemovalsOnAFileLockedForWritingEndInSeconds) {
    constexpr int STUBS = 10000;
    std::vector<NoteRow> rows;
    for (int i = 1; i <= STUBS; ++i) {
        rows.push_back({2000 + i, 1, utc_ms("2026-11-30T00:00:00Z"), 1});
    }
    std::string expected;
    char line[64];
    for (const NoteRow& row : rows) {
        std::snprintf(line, sizeof line, "Unable to remove deletion stub for note 0x%08llx\n",
                      static_cast<unsigned long long>(row.note_id));
        expected += line;
        expected += "(Error: Database is in use by another process; try again later)\n";
    }
    expected += "\n0 stubs removed\n\n" + std::to_string(STUBS) +
                " deletion stubs could not be removed\n" + count_lines(STUBS);
    for (const char* journal : {"DELETE", "WAL"}) {
        SCOPED_TRACE(journal);
        make_notes_db(db("locked.ndb"), rows);
        exec_sql(db("locked.ndb"), std::string("PRAGMA journal_mode=") + journal);
        sqlite3* writer = nullptr;
        ASSERT_EQ(sqlite3_open(db("locked.ndb").c_str(), &writer), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(writer, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
        ProcessOptions options;
        options.timeout_ms = 120000;
        const auto start = std::chrono::steady_clock::now();
        ProcessResult r = run({"locked.ndb", "/r"}, options);
        const auto took = std::chrono::steady_clock::now() - start;
        sqlite3_exec(writer, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(writer);
        EXPECT_EQ(r.term_signal, 0);
        EXPECT_TRUE(r.out == expected) << r.out.substr(0, 400);
        EXPECT_EQ(r.exit_code, 255);
        EXPECT_LT(took, std::chrono::seconds(60));
        EXPECT_EQ(read_notes(db("locked.ndb")), rows);
        EXPECT_EQ(integrity_check(db("locked.ndb")), "ok");
        fs::remove(db("locked.ndb"));
    }
}

// Random command lines, from a fixed seed: switches, names, fragments and
// arbitrary bytes. Whatever they say, the tool ends normally with 0 or 255,
// writes nothing to standard error, and the file changes only when the run
// reports removed stubs.
TEST_F(HostileInput, RandomCommandLines) {
    const char* const pieces[] = {"/r",      "/l",       "-L",         "/d",
                                  "/?",      "/",        "-",          "",
                                  "/s:",     "/s:-3",    "/e:1",       "/s:999999999999",
                                  "/e::5",   "/start:2", "sample.ndb", "..",
                                  "servers", "srv1",     "missing.ndb"};
    std::mt19937 random(6);
    std::uniform_int_distribution<int> arg_count(0, 6);
    std::uniform_int_distribution<int> pick(0, std::size(pieces) + 2);
    std::uniform_int_distribution<int> byte(1, 255);
    std::uniform_int_distribution<int> length(0, 300);
    const std::string original = read_file(db("sample.ndb"));
    int runs = 0;
    int removals = 0;
    for (; runs < 400; ++runs) {
        std::vector<std::string> args(arg_count(random));
        for (std::string& a : args) {
            const int p = pick(random);
            if (p < static_cast<int>(std::size(pieces))) {
                a = pieces[p];
                continue;
            }
            // Arbitrary bytes; one pick in three makes them a switch.
            a = p == static_cast<int>(std::size(pieces)) ? "/" : "";
            for (int n = length(random); n > 0; --n) {
                a += static_cast<char>(byte(random));
            }
        }
        // Half of them name the database, so that many runs reach it.
        if (runs % 2 == 0) {
            args.insert(args.begin() + static_cast<long>(random() % (args.size() + 1)),
                        "sample.ndb");
        }
        SCOPED_TRACE("run " + std::to_string(runs));
        ProcessResult r = run(args);
        ASSERT_EQ(r.term_signal, 0);
        ASSERT_TRUE(r.exit_code == 0 || r.exit_code == 255) << r.exit_code;
        if (read_file(db("sample.ndb")) != original) {
            ASSERT_NE(r.out.find(" stubs removed\n"), std::string::npos);
            ASSERT_EQ(r.out.find("\n0 stubs removed\n"), std::string::npos);
            write_file(db("sample.ndb"), original);
            ++removals;
        }
    }
    std::printf("[ random   ] %d random command lines, %d of them removed stubs\n", runs, removals);
    EXPECT_GT(removals, 0);
}

} // namespace
