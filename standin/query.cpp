// The modified-notes query and the tables of IDs it hands out, note_info,
// and the kept stubs that spare note_info a second read of the file.
//
// Every answer comes from the note's own row, read by its rowid: the ID, the
// stub flag, the time and the class. An index only finds candidates for a
// bounded query; what one says of a note that is not plainly live is checked
// against the note's row, so that a damaged index can neither change what is
// a stub nor which day a stub is given.
//
// Reads are grouped in short read transactions. No transaction is kept for
// longer than READ_SPAN, so that a writer in another process is never held
// off for long: note_info renews an older one, and a watchdog thread of each
// database ends one that nobody ends in time (while the program is busy
// elsewhere, or blocked writing its output).
#include <sqlite3.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "standin/database.h"
#include "standin/faults.h"
#include "standin/id_table.h"
#include "standin/nnotes.h"
#include "standin/registry.h"
#include "standin/status.h"
#include "standin/time.h"

namespace nn {

namespace {

// At most this many stubs' information is kept from one query (16 bytes each).
constexpr std::size_t MAX_KEPT_STUBS = std::size_t{1} << 22;
// Index entries whose rows are read in one go, in ID order (24 bytes each).
constexpr std::size_t CHECK_BATCH = std::size_t{1} << 16;

// The modified-notes query, with no bound (the table read in ID order,
// never through an index) and with one (candidates found through an index on
// the time, where there is one: every note whose time may lie after the
// bound, text and blobs sorting after every number, and NULL). Two searches
// of the index: an OR of the two would scan the table. Each reads values as
// they are; the careful form of each learns every value's type in SQL first,
// which loads nothing, and is used once a value has proved too big to read,
// or an index entry too big to hold (SQLite reads an entry whole to learn
// its rowid): it reads the table, and tests the bound on each row.
const char* const QUERY_ALL = "SELECT note_id, deleted, class FROM notes NOT INDEXED "
                              "ORDER BY note_id";
const char* const QUERY_ALL_CAREFUL =
    "SELECT note_id, CASE typeof(deleted) WHEN 'integer' THEN deleted END, "
    "CASE WHEN typeof(class) IN ('integer', 'real') THEN class END "
    "FROM notes NOT INDEXED ORDER BY note_id";
const char* const QUERY_SINCE =
    "SELECT note_id, deleted, class, modified FROM notes WHERE modified >= ?1 UNION ALL "
    "SELECT note_id, deleted, class, modified FROM notes WHERE modified IS NULL";
const char* const QUERY_SINCE_CAREFUL =
    "SELECT note_id, CASE typeof(deleted) WHEN 'integer' THEN deleted END, "
    "CASE WHEN typeof(class) IN ('integer', 'real') THEN class END, "
    "CASE typeof(modified) WHEN 'integer' THEN modified END FROM notes NOT INDEXED "
    "WHERE typeof(modified) NOT IN ('integer', 'real') OR modified >= ?1";

// The watchdog: ends each read transaction once it has been open for
// READ_SPAN, whether or not the program is still calling the library.
void watch_reads(Database* db) {
    std::unique_lock<std::mutex> hold(db->lock);
    while (!db->stopping) {
        if (!db->in_read) {
            db->wake.wait(hold);
        } else if (Clock::now() - db->read_since >= READ_SPAN) {
            end_read_transaction(db);
        } else {
            db->wake.wait_until(hold, db->read_since + READ_SPAN);
        }
    }
}

// Begins a read transaction, with the lock held; false when none could be
// begun (reads then go on one by one, each a transaction of its own).
bool begin_read_transaction(Database* db) {
    if (!db->watchdog.joinable()) {
        try {
            db->watchdog = std::thread(watch_reads, db);
        } catch (const std::system_error&) {
            return false; // no thread to end it: no transaction may be left open
        }
    }
    if (exec(db->conn, "BEGIN") != SQLITE_OK) {
        return false;
    }
    db->in_read = true;
    db->kept_checked = false;
    db->read_since = Clock::now();
    db->wake.notify_one();
    return true;
}

// The connection's data version: it changes when another connection commits.
bool read_data_version(Database* db, std::int64_t* version) {
    const bool ok = sqlite3_step(db->data_version) == SQLITE_ROW;
    if (ok) {
        *version = sqlite3_column_int64(db->data_version, 0);
    }
    sqlite3_reset(db->data_version);
    return ok;
}

// Fills note_info's outputs from a note's stored class and time; the class
// keeps its low 16 bits, the time is pinned to what a NotesTime holds.
void describe_note(NoteId id, std::int64_t note_class, std::int64_t modified,
                   NoteOriginRecord* origin_out, NotesTime* modified_out, NoteClass* class_out) {
    if (origin_out != nullptr) {
        std::memset(origin_out, 0, sizeof *origin_out);
        origin_out->words[0] = id;
    }
    if (class_out != nullptr) {
        *class_out = static_cast<NoteClass>(note_class & 0xFFFF);
    }
    if (modified_out != nullptr) {
        *modified_out = time_from_ms(modified);
    }
}

// What a statement's columns say of a note: its stub flag, its time (column
// -1: not read) and its class. Only the types SQLite hands over are looked
// at, and only integers (and numbers for the class) are read.
NoteFacts facts_of(sqlite3_stmt* stmt, int deleted_column, int modified_column, int class_column) {
    NoteFacts facts;
    sqlite3_value* deleted = sqlite3_column_value(stmt, deleted_column);
    if (sqlite3_value_type(deleted) == SQLITE_INTEGER) {
        const sqlite3_int64 flag = sqlite3_value_int64(deleted);
        facts.flag = flag == 0 ? Flag::LIVE : flag == 1 ? Flag::STUB : Flag::DAMAGED;
    }
    if (modified_column >= 0) {
        sqlite3_value* modified = sqlite3_column_value(stmt, modified_column);
        facts.time_sound = sqlite3_value_type(modified) == SQLITE_INTEGER;
        facts.modified = facts.time_sound ? sqlite3_value_int64(modified) : 0;
    }
    sqlite3_value* note_class = sqlite3_column_value(stmt, class_column);
    const int type = sqlite3_value_type(note_class);
    facts.class_known = type == SQLITE_INTEGER || type == SQLITE_FLOAT;
    facts.note_class = facts.class_known
                           ? static_cast<std::uint16_t>(sqlite3_value_int64(note_class) & 0xFFFF)
                           : 0;
    return facts;
}

// Keeps one stub's information; false once there are too many to keep.
bool keep_stub(Database* db, std::uint32_t id, const NoteFacts& facts) {
    if (db->kept_stubs.size() >= MAX_KEPT_STUBS) {
        forget_stubs(db);
        return false;
    }
    try {
        db->kept_stubs.push_back({id, facts.note_class, facts.modified});
    } catch (const std::bad_alloc&) {
        forget_stubs(db);
        return false;
    }
    return true;
}

// One run of the query: the table it fills and what it keeps.
struct Scan {
    Database* db;
    IdTable* table;
    std::uint16_t class_mask;
    bool keep; // the stubs' information is kept for note_info
    // Entries of an index whose notes' rows are still to be read.
    struct Entry {
        NoteFacts facts;
        std::uint32_t id;
    };
    std::vector<Entry> pending;
};

// Adds a note to the table from what its own row says. A note whose stub
// flag cannot be classed fails the query: no count that guesses.
NotesStatus add_note(Scan& scan, std::uint32_t id, const NoteFacts& facts) {
    if (facts.flag == Flag::DAMAGED) {
        return ST_FLAG_DAMAGED;
    }
    const bool stub = facts.flag == Flag::STUB;
    if (stub && facts.time_sound) {
        scan.keep = scan.keep && keep_stub(scan.db, id, facts);
    }
    return scan.table->add(stub ? id | STUB_FLAG : id) ? ST_OK : ST_NO_MEMORY;
}

// Reads the rows of the pending index entries, in ID order, and adds their
// notes. Each row must say what its entry said: an entry that names a row
// that is not there, or says something else of it, is a damaged index, and
// nothing more is removed from the file.
NotesStatus check_pending(Scan& scan) {
    std::sort(scan.pending.begin(), scan.pending.end(),
              [](const Scan::Entry& a, const Scan::Entry& b) { return a.id < b.id; });
    for (const Scan::Entry& entry : scan.pending) {
        NoteFacts row;
        const int rc = read_note(scan.db, entry.id, &row);
        if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
            return note_failure(scan.db, rc);
        }
        if (rc == SQLITE_DONE || !(row == entry.facts)) {
            scan.db->damage = ST_INDEX_DAMAGED;
            return ST_INDEX_DAMAGED;
        }
        if (NotesStatus status = add_note(scan, entry.id, row)) {
            return status;
        }
    }
    scan.pending.clear();
    return ST_OK;
}

// Runs one form of the query into the scan's table; the status, and in
// *rc_out SQLite's last result (SQLITE_TOOBIG or SQLITE_NOMEM: a value too
// big to read, or an index entry too big to hold, and the caller starts
// again with the careful form).
NotesStatus run_query(Scan& scan, const char* sql, bool bounded, std::int64_t bound_ms,
                      int* rc_out) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(scan.db->conn, sql, -1, &stmt, nullptr);
    *rc_out = rc;
    if (rc != SQLITE_OK) {
        return note_failure(scan.db, rc);
    }
    if (bounded) {
        sqlite3_bind_int64(stmt, 1, bound_ms);
    }
    NotesStatus status = ST_OK;
    while (status == ST_OK && (rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        const NoteFacts facts = facts_of(stmt, 1, bounded ? 3 : -1, 2);
        if (!facts.class_known || (facts.note_class & scan.class_mask) == 0) {
            continue;
        }
        const sqlite3_int64 id = sqlite3_column_int64(stmt, 0);
        if (id < 1 || id > 0x7FFFFFFF) {
            status = ST_BAD_NOTE_ID;
            break;
        }
        const auto entry = static_cast<std::uint32_t>(id);
        // With no bound the row itself was read. An index entry of a live
        // note is taken as it is: a live note is neither listed, counted
        // nor removed. Any other entry is checked against its row.
        if (!bounded || facts.flag == Flag::LIVE) {
            status = add_note(scan, entry, facts);
            continue;
        }
        try {
            scan.pending.push_back({facts, entry});
        } catch (const std::bad_alloc&) {
            status = ST_NO_MEMORY;
            break;
        }
        if (scan.pending.size() >= CHECK_BATCH) {
            status = check_pending(scan);
        }
    }
    sqlite3_finalize(stmt);
    *rc_out = rc;
    if (status == ST_OK && rc != SQLITE_DONE) {
        status = note_failure(scan.db, rc);
    }
    if (status == ST_OK) {
        status = check_pending(scan);
    }
    return status;
}

} // namespace

void end_read_transaction(Database* db) {
    if (db->in_read) {
        exec(db->conn, "COMMIT");
        db->in_read = false;
        db->kept_checked = false;
    }
}

void stop_watchdog(Database* db) {
    {
        std::lock_guard<std::mutex> hold(db->lock);
        db->stopping = true;
    }
    db->wake.notify_one();
    if (db->watchdog.joinable()) {
        db->watchdog.join();
    }
}

int read_note(Database* db, NoteId id, NoteFacts* facts) {
    sqlite3_stmt* stmt = db->row;
    sqlite3_bind_int64(stmt, 1, id);
    int rc = sqlite3_step(stmt);
    if (rc == SQLITE_TOOBIG) {
        sqlite3_reset(stmt);
        stmt = db->row_careful;
        sqlite3_bind_int64(stmt, 1, id);
        rc = sqlite3_step(stmt);
    }
    if (rc == SQLITE_ROW) {
        *facts = facts_of(stmt, 0, 1, 2);
    }
    sqlite3_reset(stmt);
    return rc;
}

NotesStatus note_failure(Database* db, int rc) {
    const NotesStatus status = from_sqlite(rc);
    if ((status == ST_DB_CORRUPT || status == ST_NOT_A_DATABASE) && db->damage == ST_OK) {
        db->damage = ST_DAMAGE_FOUND;
    }
    return status;
}

void forget_stubs(Database* db) {
    std::vector<StubInfo>().swap(db->kept_stubs);
    db->kept_checked = false;
}

} // namespace nn

using namespace nn;

extern "C" {

NotesStatus nn_db_modified_ids(DbHandle handle, std::uint16_t class_mask, NotesTime since,
                               NotesTime* until_out, IdTableHandle* table_out) {
    if (NotesStatus injected = ST_OK; enter(Op::db_modified_ids, &injected)) {
        return injected;
    }
    Database* db = find_database(handle);
    if (db == nullptr || table_out == nullptr) {
        return db == nullptr ? ST_INVALID_HANDLE : ST_INVALID_ARGUMENT;
    }
    std::lock_guard<std::mutex> hold(db->lock);
    end_read_transaction(db);
    forget_stubs(db);
    const bool bounded = !time_is_wildcard(since);
    const std::int64_t bound_ms = bounded ? time_to_ms(since) : 0;
    // One read transaction for the query, the rows it checks and the data
    // version they were read at.
    const bool in_transaction = exec(db->conn, "BEGIN") == SQLITE_OK;
    std::unique_ptr<IdTable> table;
    NotesStatus status = ST_OK;
    bool careful = false;
    for (;;) {
        table.reset(new (std::nothrow) IdTable);
        if (!table) {
            status = ST_NO_MEMORY;
            break;
        }
        Scan scan{db, table.get(), class_mask, bounded && in_transaction, {}};
        int rc = SQLITE_OK;
        const char* sql = bounded ? (careful ? QUERY_SINCE_CAREFUL : QUERY_SINCE)
                                  : (careful ? QUERY_ALL_CAREFUL : QUERY_ALL);
        status = run_query(scan, sql, bounded, bound_ms, &rc);
        // A value too big to read, or an index entry too big to hold.
        if (status != ST_OK && (rc == SQLITE_TOOBIG || rc == SQLITE_NOMEM) && !careful) {
            forget_stubs(db);
            careful = true;
            continue;
        }
        if (status == ST_OK && scan.keep) {
            scan.keep = read_data_version(db, &db->kept_version);
        }
        if (!scan.keep) {
            forget_stubs(db);
        }
        break;
    }
    if (in_transaction) {
        exec(db->conn, "COMMIT");
    }
    if (status == ST_OK) {
        std::sort(db->kept_stubs.begin(), db->kept_stubs.end(),
                  [](const StubInfo& a, const StubInfo& b) { return a.id < b.id; });
        table->sort();
        // An index that names one note twice is damaged. (The table itself
        // has one row to an ID.)
        if (bounded && table->has_duplicates()) {
            db->damage = ST_INDEX_DAMAGED;
            status = ST_INDEX_DAMAGED;
        }
    }
    if (status != ST_OK) {
        forget_stubs(db);
        return status;
    }
    if (until_out != nullptr) {
        *until_out = time_from_ms(current_time_ms());
    }
    if (table->count == 0) {
        return ST_NO_MODIFIED;
    }
    return add_table(table, table_out) ? ST_OK : ST_NO_MEMORY;
}

std::uint32_t nn_idtable_count(IdTableHandle handle) {
    enter(Op::idtable_count);
    IdTable* table = find_table(handle);
    return table != nullptr ? table->count : 0;
}

int nn_idtable_next(IdTableHandle handle, int first, std::uint32_t* id_out) {
    enter(Op::idtable_next);
    IdTable* table = find_table(handle);
    if (table == nullptr || id_out == nullptr) {
        return 0;
    }
    return table->next(first != 0, id_out) ? 1 : 0;
}

NotesStatus nn_idtable_free(IdTableHandle handle) {
    if (NotesStatus injected = ST_OK; enter(Op::idtable_free, &injected)) {
        return injected;
    }
    if (find_table(handle) == nullptr) {
        return ST_INVALID_HANDLE;
    }
    drop_table(handle);
    return ST_OK;
}

NotesStatus nn_note_info(DbHandle handle, NoteId id, NoteOriginRecord* origin_out,
                         NotesTime* modified_out, NoteClass* class_out) {
    if (NotesStatus injected = ST_OK; enter(Op::note_info, &injected)) {
        return injected;
    }
    Database* db = find_database(handle);
    if (db == nullptr) {
        return ST_INVALID_HANDLE;
    }
    std::lock_guard<std::mutex> hold(db->lock);
    // Lookups share a read transaction, renewed once it is READ_SPAN old so
    // that other writers are never held off for long.
    if (db->in_read && Clock::now() - db->read_since >= READ_SPAN) {
        end_read_transaction(db);
    }
    if (!db->in_read) {
        begin_read_transaction(db);
    }
    // The kept stubs stand only while no other connection has committed:
    // checked once in each read transaction, or at every lookup when there
    // is none.
    if (!db->kept_stubs.empty() && !db->kept_checked) {
        std::int64_t version = 0;
        if (!read_data_version(db, &version) || version != db->kept_version) {
            forget_stubs(db);
        } else {
            db->kept_checked = db->in_read;
        }
    }
    NoteFacts facts;
    NotesStatus status = ST_OK;
    auto kept =
        std::lower_bound(db->kept_stubs.begin(), db->kept_stubs.end(), id,
                         [](const StubInfo& stub, NoteId wanted) { return stub.id < wanted; });
    if (kept != db->kept_stubs.end() && kept->id == id) {
        facts.flag = Flag::STUB;
        facts.time_sound = facts.class_known = true;
        facts.note_class = kept->note_class;
        facts.modified = kept->modified;
    } else if (const int rc = read_note(db, id, &facts); rc != SQLITE_ROW) {
        status = rc == SQLITE_DONE ? ST_NOTE_NOT_FOUND : note_failure(db, rc);
    }
    // A note whose flag or time cannot be read has no date to give, and is
    // not a stub to trust.
    if (status == ST_OK && (facts.flag == Flag::DAMAGED || !facts.time_sound)) {
        status = ST_NOTE_DAMAGED;
    }
    if (status == ST_OK) {
        describe_note(id, facts.note_class, facts.modified, origin_out, modified_out, class_out);
        status = facts.flag == Flag::STUB ? ST_NOTE_DELETED : ST_OK;
    }
    db->answered = status == ST_NOTE_DELETED;
    db->answered_id = id;
    db->answered_modified = facts.modified;
    return status;
}

} // extern "C"
