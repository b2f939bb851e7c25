// An open database, shared by the files of its operations: database.cpp
// (open, close, version), query.cpp (the modified-notes query, note_info and
// the read transactions) and removal.cpp.
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "notes/notes_types.h"
#include "standin/access.h"

namespace nn {

constexpr int BUSY_TIMEOUT_MS = 5000;
using Clock = std::chrono::steady_clock;
// The longest a read transaction is held, so that other writers get in.
constexpr auto READ_SPAN = std::chrono::milliseconds(100);

// The longest value the library reads, in bytes. No value of a note is
// longer than a few bytes; a longer one is not loaded (SQLite reports it as
// too big instead), so a damaged file cannot make a run hold it in memory.
constexpr int MAX_VALUE_BYTES = 1 << 20;
// The most SQLite may hold in the process while the runtime is up.
constexpr sqlite3_int64 SQLITE_HEAP_LIMIT = sqlite3_int64{32} << 20;

// What a note says of itself, as the library reads it: a note whose stub
// flag is neither the integer 0 nor 1 cannot be classed (damaged); a time
// that is not an integer cannot be placed; a class that is not a number has
// no class bits. Fields that are not sound are 0, so that two readings of
// the same note compare equal.
enum class Flag : std::uint8_t { LIVE, STUB, DAMAGED };
struct NoteFacts {
    Flag flag = Flag::DAMAGED;
    bool time_sound = false;
    bool class_known = false;
    std::uint16_t note_class = 0; // the class's low 16 bits
    std::int64_t modified = 0;
    bool operator==(const NoteFacts&) const = default;
};

// A deletion stub the query read from its own row: its class and time, kept
// to answer note_info.
struct StubInfo {
    std::uint32_t id;
    std::uint16_t note_class;
    std::int64_t modified;
};

// An open database. The connection is opened without SQLite's own locking;
// the database's mutex serializes the library's calls and the watchdog on it.
struct Database {
    sqlite3* conn = nullptr;
    // A note's own row, read by its rowid: values as they are, or, when one
    // of them is too big to read, each one's type learned in SQL first.
    sqlite3_stmt* row = nullptr;
    sqlite3_stmt* row_careful = nullptr;
    sqlite3_stmt* remove = nullptr;
    sqlite3_stmt* data_version = nullptr;
    // The transaction statements of one removal, prepared once for all of
    // them. (Pragmas act when prepared, so query_only is set by plain exec.)
    sqlite3_stmt* begin_write = nullptr;
    sqlite3_stmt* commit = nullptr;
    sqlite3_stmt* rollback = nullptr;
    // A bounded query reads each stub's row anyway; its class and time are
    // kept, in ID order, so that the note_info that follows for each stub
    // needs no second read of the file. They are good only while the file is
    // as it was read: until any write of ours, and as long as the data
    // version shows no commit by another connection.
    std::vector<StubInfo> kept_stubs;
    std::int64_t kept_version = 0;
    bool kept_checked = false; // checked against the data version in this read transaction
    // The last stub note_info described, and the time it gave: a removal of
    // that stub takes it only while its row still has that time.
    bool answered = false;
    NoteId answered_id = 0;
    std::int64_t answered_modified = 0;
    Access access = ACCESS_NONE;
    bool in_read = false;         // a read transaction is open
    Clock::time_point read_since; // when it began
    bool removal_ready = false;   // durability set for removal
    bool busy_before = false;     // the last removal failed because the file was busy
    bool file_read_only = false;  // the file may not be written by this process
    // Read as it is on disk, with no lock and no -wal or -shm file: a WAL-mode
    // file whose log this process could not remove again (see nn_db_open).
    bool immutable = false;
    bool folder_read_only = false; // the folder cannot take the journal files
    bool keeps_log = false;        // a log left by another process is not checkpointed at close
    bool checked = false;          // the file passed its integrity check (before the first removal)
    // Set once the file is known to be damaged (its integrity check failed,
    // an index disagrees with the notes, or SQLite found damage while
    // reading): the status every later removal fails with. Nothing more is
    // removed from such a file.
    NotesStatus damage = 0;

    // The library's calls on this database and its watchdog take turns.
    std::mutex lock;
    std::condition_variable wake; // a read transaction began, or the watchdog must stop
    std::thread watchdog;         // started with the first read transaction
    bool stopping = false;
};

// ---- database.cpp ----
int exec(sqlite3* conn, const char* sql);
// Closes the connection, once the watchdog has stopped.
void close_database(Database* db);

// ---- query.cpp ----
// Called with the database's lock held.
void end_read_transaction(Database* db);
// Reads a note's own row by its rowid, a lookup that touches no index:
// SQLITE_ROW with *facts filled, SQLITE_DONE when there is no such note, or
// SQLite's error. A value too big to read is not loaded: the row is read
// again with each value's type learned first.
int read_note(Database* db, NoteId id, NoteFacts* facts);
// The status of a failed SQLite call on the database. Damage (a page or
// record SQLite cannot read) is recorded, so that nothing more is removed.
NotesStatus note_failure(Database* db, int rc);
// Stops and joins the database's watchdog; called without its lock held.
void stop_watchdog(Database* db);
// Drops the kept stubs' information.
void forget_stubs(Database* db);

} // namespace nn
