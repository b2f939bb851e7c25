// What the built tool does with a file whose index disagrees with its
// notes, whose notes table is not keyed by the note's ID, whose notes are
// damaged, or which another process is writing to: every answer comes from
// the note's own row, a count that ends with exit 0 is exact, and the file
// keeps its journal mode.
#include "tests/e2e/e2e_fixture.h"

#include <sqlite3.h>

#include <atomic>
#include <thread>

namespace {

class NoteRows : public ToolTest {};

// A notes table whose note_id is not its rowid lets two rows share an ID, and
// an index on the ID stand in for the table: here the stub's index entry was
// damaged to name the row of live note 12, and a removal through that index
// took the live note. Such a table is refused when the file is opened, and
// the file is left as it is.
TEST_F(NoteRows, ANotesTableNotKeyedByNoteIdIsRefused) {
    const std::string t = std::to_string(utc_ms("2026-11-30T10:00:00Z"));
    make_notes_db(db("c.ndb"), {});
    exec_sql(db("c.ndb"), "DROP TABLE notes; CREATE TABLE notes (note_id INTEGER NOT NULL, "
                          "class INTEGER NOT NULL, modified INTEGER NOT NULL, "
                          "deleted INTEGER NOT NULL DEFAULT 0);"
                          "CREATE INDEX n ON notes (note_id, deleted, modified);"
                          "INSERT INTO notes (rowid, note_id, class, modified, deleted) VALUES "
                          "(20, 4, 1, " +
                              t + ", 1), (21, 8, 1, " + t + ", 0), (22, 12, 1, " + t + ", 0)");
    redirect_index_entry(db("c.ndb"), "n", 20, 22);
    ASSERT_EQ(integrity_check(db("c.ndb")).rfind("ok", 0), std::string::npos);
    const std::string before = read_file(db("c.ndb"));
    ProcessResult r = run({"c.ndb", "/r", "/l"});
    EXPECT_EQ(r.out, "Unable to open database: c.ndb\n(Error: File is not a Notes database: its "
                     "notes must be an ordinary table of note_id (its INTEGER PRIMARY KEY), "
                     "class, modified and deleted)\n");
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_TRUE(read_file(db("c.ndb")) == before) << "the file changed";
}

// The documented table with the time index, one of whose entries was damaged
// (one byte of the file) to name another stub's row; SQLite's quick check
// passes such a file. A window read through the index checks each entry that
// is not plainly live against the note's own row: the disagreement fails
// the run and nothing is removed (before, /s:7 gave the stub deleted 40 days
// ago the day before yesterday's date and removed it; /s:60 /e:30 removed the
// stub deleted yesterday). A run with no window reads the notes themselves
// and removes stubs until SQLite reports the damaged entry; from then on,
// nothing more is removed from the file.
TEST_F(NoteRows, ADamagedIndexEntryNeitherRedatesNorRemovesAStub) {
    const std::vector<NoteRow> rows = {
        {4, 1, utc_ms("2026-10-22T10:00:00Z"), 1}, // 40 days before now
        {8, 1, utc_ms("2026-11-30T10:00:00Z"), 1}, // yesterday
        {12, 1, utc_ms("2026-11-30T11:00:00Z"), 1},
        {16, 1, utc_ms("2026-11-30T12:00:00Z"), 0},
    };
    const std::string damaged = "\nError getting deletion stubs\n(Error: Database is damaged: an "
                                "index of its notes does not agree with the notes themselves, so "
                                "no deletion stub is removed from it)\n";
    const std::string found_later = "(Error: Database is damaged: damage was found while reading "
                                    "it, so no further deletion stub is removed from it)\n";
    const struct {
        const char* what;
        std::int64_t entry_of; // the row whose entry is redirected
        std::int64_t names;    // the row it names instead
        std::vector<std::string> switches;
        std::string out;
        std::vector<std::int64_t> removed;
    } cases[] = {
        {"yesterday's entry names the older stub", 8, 4, {"/s:7", "/r"}, damaged, {}},
        {"the older stub's entry names yesterday's", 4, 8, {"/s:60", "/e:30", "/r"}, damaged, {}},
        {"no window: stubs removed until the damage is found",
         8,
         4,
         {"/r"},
         "Unable to remove deletion stub for note 0x00000008\n" + found_later +
             "Unable to remove deletion stub for note 0x0000000c\n" + found_later +
             "\n1 stubs removed\n\n2 deletion stubs could not be removed\n" + count_lines(3),
         {4}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(db("d.ndb"));
        make_notes_db(db("d.ndb"), rows);
        exec_sql(db("d.ndb"), "CREATE INDEX m ON notes (modified, deleted, class)");
        redirect_index_entry(db("d.ndb"), "m", c.entry_of, c.names);
        std::vector<std::string> args = {"d.ndb"};
        args.insert(args.end(), c.switches.begin(), c.switches.end());
        ProcessResult r = run(args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exit_code, 255);
        std::vector<NoteRow> left;
        for (const NoteRow& row : rows) {
            if (std::find(c.removed.begin(), c.removed.end(), row.note_id) == c.removed.end()) {
                left.push_back(row);
            }
        }
        EXPECT_EQ(read_notes(db("d.ndb")), left);
    }
}

// Only the stub flag decides what is a stub. Live notes whose times are
// damaged are live; a note whose flag is neither 0 nor 1 cannot be classed,
// so the run says it cannot count (before, all four were counted as stubs
// and the run exited 0).
TEST_F(NoteRows, OnlyTheStubFlagMakesAStub) {
    const std::string t = std::to_string(utc_ms("2026-11-30T10:00:00Z"));
    const std::string live_damaged = "(4, 1, " + t + ", 1), (8, 1, NULL, 0), (12, 1, 'x', 0)";
    const struct {
        std::string rows;
        std::string out;
        int exit_code;
    } cases[] = {
        {live_damaged, "\n" + count_lines(1), 0},
        {live_damaged + ", (16, 1, " + t + ", 2)",
         "\nError getting deletion stubs\n(Error: Database has a damaged note whose stub flag is "
         "neither 0 nor 1, so its deletion stubs cannot be counted exactly)\n",
         255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        std::filesystem::remove(db("f.ndb"));
        make_notes_db(db("f.ndb"), {});
        exec_sql(db("f.ndb"), "DROP TABLE notes; CREATE TABLE notes (note_id INTEGER PRIMARY KEY, "
                              "class, modified, deleted); INSERT INTO notes VALUES " +
                                  c.rows);
        ProcessResult r = run({"f.ndb"});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exit_code, c.exit_code);
    }
}

// A removal from a rollback-journal file while another process has it open
// and writes to it: the file is still a rollback-journal file afterwards, as
// the writer and the file's header say (before, the removal left it in WAL
// mode), and neither side saw an error.
TEST_F(NoteRows, ARemovalBesideAWriterLeavesTheJournalModeAsItWas) {
    make_notes_db(db("w.ndb"), sample_notes());
    std::atomic<bool> started{false}, done{false};
    std::string writer_error;
    std::string mode;
    std::thread writer([&] {
        sqlite3* conn = nullptr;
        if (sqlite3_open_v2(db("w.ndb").c_str(), &conn, SQLITE_OPEN_READWRITE, nullptr) !=
            SQLITE_OK) {
            writer_error = "cannot open";
        }
        sqlite3_busy_timeout(conn, 20000);
        for (int i = 0; writer_error.empty() && (!done || i < 20); ++i) {
            const std::string sql =
                "INSERT INTO notes VALUES (" + std::to_string(1000 + i) + ", 1, 0, 0)";
            if (sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
                writer_error = sqlite3_errmsg(conn);
            }
            started = true;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(conn, "PRAGMA journal_mode", -1, &stmt, nullptr);
        if (sqlite3_step(stmt) == SQLITE_ROW) {
            mode = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        }
        sqlite3_finalize(stmt);
        sqlite3_close(conn);
    });
    while (!started && writer_error.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ProcessResult r = run({"w.ndb", "/r"});
    done = true;
    writer.join();
    EXPECT_EQ(writer_error, "");
    EXPECT_EQ(r.out, "\n4 stubs removed\n" + count_lines(4));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(mode, "delete");
    EXPECT_EQ(read_file(db("w.ndb")).substr(18, 2), std::string("\x01\x01", 2))
        << "the file's header asks for WAL mode";
}

} // namespace
