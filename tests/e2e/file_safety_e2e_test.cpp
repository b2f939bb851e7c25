// What the built tool does to a file it cannot trust or may not change: the
// file's own code never runs, a damaged file loses nothing, and a count
// leaves the file and its folder as it found them, whoever runs it.
#include "tests/e2e/e2e_fixture.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

// The sample's rows that are not stubs of a class the query returns.
std::vector<NoteRow> sample_after_removal() {
    std::vector<NoteRow> rows = sample_notes();
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [](const NoteRow& r) { return r.deleted == 1 && r.note_id != 28; }),
               rows.end());
    return rows;
}

// The names in a folder and the content of each file but the WAL index
// (which every reader writes its marks into).
std::vector<std::string> folder_state(const std::string& folder) {
    std::vector<std::string> entries;
    for (const fs::directory_entry& e : fs::directory_iterator(folder)) {
        const std::string name = e.path().filename().string();
        const bool index = name.size() > 4 && name.compare(name.size() - 4, 4, "-shm") == 0;
        entries.push_back(name + ":" + (index ? "" : read_file(e.path().string())));
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Leaves beside a WAL-mode file the log of another process: a stub that
// process added, committed to the log and never moved into the file.
void leave_log_of_another_process(const std::string& file) {
    exec_sql(file, "PRAGMA journal_mode=WAL");
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
    sqlite3_db_config(other, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    const std::string insert = "INSERT INTO notes VALUES (100, 1, " +
                               std::to_string(utc_ms("2026-12-01T10:00:00Z")) + ", 1)";
    ASSERT_EQ(sqlite3_exec(other, insert.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
}

class FileSafety : public ToolTest {
  protected:
    void SetUp() override { make_notes_db(db("sample.ndb"), sample_notes()); }

    // Runs the tool as another user (nobody), who owns none of the files.
    ProcessResult run_as_other_user(const std::vector<std::string>& args) {
        std::vector<std::string> argv = {"setpriv", "--reuid=65534", "--regid=65534",
                                         "--clear-groups"};
        for (const std::string& word : tool_command()) {
            argv.push_back(word);
        }
        argv.insert(argv.end(), args.begin(), args.end());
        ProcessOptions options;
        options.env = env;
        options.cwd = dir.path();
        ProcessResult result = run_process(argv, options);
        EXPECT_EQ(result.err, "");
        return result;
    }
    // Whether a second user can be tried here; the test is skipped if not.
    static bool second_user_available() {
        return geteuid() == 0 && !tool_is_windows() && fs::exists("/usr/bin/setpriv");
    }
};

// The file's triggers and views are its own code: none of it runs. A trigger
// that deletes the live notes when a stub is removed does nothing, and a view
// in place of a table is not read.
TEST_F(FileSafety, TheFilesOwnCodeNeverRuns) {
    exec_sql(db("sample.ndb"), "CREATE TRIGGER t AFTER DELETE ON notes BEGIN "
                               "DELETE FROM notes WHERE deleted = 0; END;");
    ProcessResult r = run({"sample.ndb", "/r"});
    EXPECT_EQ(r.out, "\n4 stubs removed\n" + count_lines(4));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(read_notes(db("sample.ndb")), sample_after_removal());

    make_notes_db(db("view.ndb"), sample_notes());
    exec_sql(db("view.ndb"), "ALTER TABLE notes RENAME TO kept;"
                             "CREATE VIEW notes AS SELECT * FROM kept");
    r = run({"view.ndb"});
    EXPECT_EQ(r.out, "Unable to open database: view.ndb\n(Error: File is not a Notes database: its "
                     "notes must be an ordinary table of note_id (its INTEGER PRIMARY KEY), class, "
                     "modified and deleted)\n");
    EXPECT_EQ(r.exit_code, 255);
}

// A file that fails its integrity check (here its count of free pages is
// wrong, which no read of a note notices) is still counted, but nothing is
// removed from it: each removal fails and says why.
TEST_F(FileSafety, NoRemovalInADamagedFile) {
    std::string damaged = read_file(db("sample.ndb"));
    damaged[39] = 5; // the header's count of free pages
    write_file(db("sample.ndb"), damaged);
    ASSERT_NE(integrity_check(db("sample.ndb")), "ok");
    ProcessResult r = run({"sample.ndb"});
    EXPECT_EQ(r.out, "\n" + count_lines(4));
    EXPECT_EQ(r.exit_code, 0);

    r = run({"sample.ndb", "/r"});
    std::string refused;
    for (const char* id : {"04", "0c", "10", "18"}) {
        refused += std::string("Unable to remove deletion stub for note 0x000000") + id +
                   "\n(Error: Database is damaged: it failed its integrity check, so no deletion "
                   "stub is removed from it)\n";
    }
    EXPECT_EQ(r.out, refused + "\n0 stubs removed\n\n4 deletion stubs could not be removed\n" +
                         count_lines(4));
    EXPECT_EQ(r.exit_code, 255);
    EXPECT_TRUE(read_file(db("sample.ndb")) == damaged) << "the file changed";
}

// A log that another process left beside a WAL-mode file holds that
// process's commits: a count reads them but moves nothing into the file.
TEST_F(FileSafety, ACountLeavesALogOfAnotherProcessAlone) {
    ASSERT_NO_FATAL_FAILURE(leave_log_of_another_process(db("sample.ndb")));
    ASSERT_TRUE(fs::exists(db("sample.ndb-wal")));
    const std::vector<std::string> before = folder_state(dir.path());
    ProcessResult r = run({"sample.ndb", "/l", "/s:1"});
    EXPECT_EQ(r.out, "NOTE ID\t\tDELETION DATE\t\tNOTE TYPE\n"
                     "ID: 0x00000004\t2026-12-01 08:00:00 +0000\tDocument\n"
                     "ID: 0x00000064\t2026-12-01 10:00:00 +0000\tDocument\n\n" +
                         count_lines(2));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(folder_state(dir.path()) == before) << "the file or its log changed";
}

// A user who may read but not write a WAL-mode file counts it without
// leaving a log or index of their own beside it, which would make every
// removal by the file's owner fail.
TEST_F(FileSafety, ACountByAUserWhoMayNotWriteTheFileLeavesNothingBehind) {
    if (!second_user_available()) {
        GTEST_SKIP() << "a second user needs root and setpriv";
    }
    exec_sql(db("sample.ndb"), "PRAGMA journal_mode=WAL");
    fs::permissions(dir.path(), fs::perms::all);
    fs::permissions(db("sample.ndb"), fs::perms::owner_read | fs::perms::owner_write |
                                          fs::perms::group_read | fs::perms::others_read);
    const std::vector<std::string> before = folder_state(dir.path());
    ProcessResult r = run_as_other_user({"sample.ndb", "/s:3"});
    EXPECT_EQ(r.out, "\n" + count_lines(2));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_TRUE(folder_state(dir.path()) == before) << "the count left a file behind";

    r = run({"sample.ndb", "/r"});
    EXPECT_EQ(r.out, "\n4 stubs removed\n" + count_lines(4));
    EXPECT_EQ(r.exit_code, 0);
}

// What another process left beside the file, met by a user who may read the
// file but write neither it nor its folder. A log is read (the stub it holds
// is counted) and left as it is. A log or index this user may not open, a
// log without its index (which cannot be made in that folder), and a hot
// journal (a change cut short, which only a user who may write the file can
// roll back) each fail the open with a status that names the cause; the
// folder stays as it was. The owner's own count then rolls the hot journal
// back: a change to the file, and the one that makes it whole again.
TEST_F(FileSafety, WhatAnotherProcessLeftBesideTheFile) {
    if (!second_user_available()) {
        GTEST_SKIP() << "a second user needs root and setpriv";
    }
    const std::string refused = "Unable to open database: sample.ndb\n(Error: ";
    const std::string denied = refused + "File cannot be opened: permission denied)\n";
    const struct {
        const char* what;
        bool hot_journal;   // else a log and its index
        std::string closed; // the file of them this user may not open, or removed ("-")
        std::string out;
        int exit_code;
    } cases[] = {
        {"a log", false, "", "\n" + count_lines(5), 0},
        {"a log this user may not open", false, "-wal", denied, 255},
        {"an index this user may not open", false, "-shm", denied, 255},
        {"a log without its index", false, "-",
         refused + "Database cannot be read: its log (-wal) has no index (-shm) beside it, and "
                   "this user may not make one in its folder)\n",
         255},
        {"a hot journal", true, "",
         refused + "Database cannot be read: a change to it was cut short and must first be "
                   "rolled back, which only a user who may write the file can do)\n",
         255},
    };
    const fs::perms readable = fs::perms::owner_read | fs::perms::owner_write |
                               fs::perms::group_read | fs::perms::others_read;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::permissions(dir.path(), fs::perms::all);
        for (const char* suffix : {"", "-wal", "-shm", "-journal"}) {
            fs::remove(db(std::string("sample.ndb") + suffix));
        }
        make_notes_db(db("sample.ndb"), sample_notes());
        if (c.hot_journal) {
            leave_hot_journal(db("sample.ndb"));
        } else {
            ASSERT_NO_FATAL_FAILURE(leave_log_of_another_process(db("sample.ndb")));
        }
        for (const fs::directory_entry& e : fs::directory_iterator(dir.path())) {
            fs::permissions(e.path(), readable);
        }
        if (c.closed == "-") {
            fs::remove(db("sample.ndb-shm"));
        } else if (!c.closed.empty()) {
            fs::permissions(db("sample.ndb" + c.closed), fs::perms::owner_read);
        }
        fs::permissions(dir.path(),
                        fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write));
        const std::vector<std::string> before = folder_state(dir.path());
        ProcessResult r = run_as_other_user({"sample.ndb"});
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_TRUE(folder_state(dir.path()) == before) << "the run changed the folder";
    }
    fs::permissions(dir.path(), fs::perms::all);
    ProcessResult r = run({"sample.ndb"});
    EXPECT_EQ(r.out, "\n" + count_lines(4));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_FALSE(fs::exists(db("sample.ndb-journal")));
    EXPECT_EQ(read_notes(db("sample.ndb")), sample_notes());
}

// A file that may not be read, and a removal refused by the file or by its
// folder (where the journal files are made): each status names the cause.
TEST_F(FileSafety, StatusesNameTheCause) {
    if (!second_user_available()) {
        GTEST_SKIP() << "a second user needs root and setpriv";
    }
    const std::string unreadable = "Unable to open database: sample.ndb\n(Error: File cannot be "
                                   "opened: permission denied)\n";
    const std::string folder = "(Error: Database cannot be changed: its folder is read-only (the "
                               "journal files are made there))\n";
    const std::string file = "(Error: Database cannot be changed: the file is read-only)\n";
    auto refusals = [](const std::string& why) {
        std::string out;
        for (const char* id : {"04", "0c", "10", "18"}) {
            out +=
                std::string("Unable to remove deletion stub for note 0x000000") + id + "\n" + why;
        }
        return out + "\n0 stubs removed\n\n4 deletion stubs could not be removed\n" +
               count_lines(4);
    };
    const fs::perms read_write = fs::perms::owner_read | fs::perms::owner_write |
                                 fs::perms::group_read | fs::perms::group_write |
                                 fs::perms::others_read | fs::perms::others_write;
    const fs::perms read_only =
        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
    const fs::perms folder_open = fs::perms::all;
    const fs::perms folder_closed =
        fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write);
    const struct {
        const char* what;
        const char* journal;
        fs::perms file_perms;
        fs::perms folder_perms;
        std::vector<std::string> args;
        std::string out;
        int exit_code;
    } cases[] = {
        {"a file that may not be read",
         "DELETE",
         fs::perms::none,
         folder_open,
         {"sample.ndb"},
         unreadable,
         255},
        {"WAL, a read-only folder: counted",
         "WAL",
         read_write,
         folder_closed,
         {"sample.ndb"},
         "\n" + count_lines(4),
         0},
        {"WAL, a read-only folder",
         "WAL",
         read_write,
         folder_closed,
         {"sample.ndb", "/r"},
         refusals(folder),
         255},
        {"rollback journal, a read-only folder",
         "DELETE",
         read_write,
         folder_closed,
         {"sample.ndb", "/r"},
         refusals(folder),
         255},
        {"WAL, a read-only file",
         "WAL",
         read_only,
         folder_open,
         {"sample.ndb", "/r"},
         refusals(file),
         255},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::permissions(dir.path(), fs::perms::all);
        fs::remove(db("sample.ndb"));
        make_notes_db(db("sample.ndb"), sample_notes());
        exec_sql(db("sample.ndb"), std::string("PRAGMA journal_mode=") + c.journal);
        fs::permissions(db("sample.ndb"), c.file_perms);
        fs::permissions(dir.path(), c.folder_perms);
        const std::vector<std::string> before = folder_state(dir.path());
        ProcessResult r = run_as_other_user(c.args);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.exit_code, c.exit_code);
        EXPECT_TRUE(folder_state(dir.path()) == before) << "the run changed the folder";
    }
    fs::permissions(dir.path(), fs::perms::all);

    // A file in a folder this user may not enter.
    fs::create_directory(dir.file("closed"));
    make_notes_db(dir.file("closed/sample.ndb"), sample_notes());
    fs::permissions(dir.file("closed"), fs::perms::owner_all);
    ProcessResult r = run_as_other_user({"closed/sample.ndb"});
    EXPECT_EQ(r.out, "Unable to open database: closed/sample.ndb\n(Error: File cannot be opened: "
                     "permission denied)\n");
    EXPECT_EQ(r.exit_code, 255);
}

} // namespace
