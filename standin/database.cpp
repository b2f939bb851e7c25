// Opening, checking and closing databases, and their version.
//
// A database is a SQLite file with the tables db_info (one row: version,
// access) and notes (note_id, class, modified, deleted). The library never
// writes to it except to remove a deletion stub: connections are opened
// query-only and lifted from that only inside a removal.
#include <sqlite3.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <new>
#include <string>
#include <system_error>

#include "standin/database.h"
#include "standin/faults.h"
#include "standin/nnotes.h"
#include "standin/paths.h"
#include "standin/registry.h"
#include "standin/status.h"

namespace nn {

namespace {

namespace fs = std::filesystem;

// Whether a pragma row's text column is the given text, in any case.
bool text_is(sqlite3_stmt* stmt, int column, const char* text) {
    const unsigned char* value = sqlite3_column_text(stmt, column);
    return value != nullptr && sqlite3_stricmp(reinterpret_cast<const char*>(value), text) == 0;
}

// Runs a pragma and hands each of its rows to a function; the status.
template <typename RowFunction>
NotesStatus each_row(sqlite3* conn, const char* sql, RowFunction&& on_row) {
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(conn, sql, -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            on_row(stmt);
        }
    }
    sqlite3_finalize(stmt);
    return rc == SQLITE_DONE ? ST_OK : from_sqlite(rc);
}

// Checks that notes is the table the library reads: an ordinary table (not
// a view, not virtual, not WITHOUT ROWID) whose note_id is its INTEGER
// PRIMARY KEY, so that a note's ID is the rowid itself and a lookup by ID
// reads the note's own row, and whose class, modified and deleted are
// stored columns. SQLite's pragmas say how it reads the schema, which is
// what counts, not how its text might be read: a primary key that is not
// the rowid (declared INT, or INTEGER PRIMARY KEY DESC, or of two columns)
// has an index of its own, which index_list names with origin "pk".
// ST_OK, ST_MISSING_TABLES when there is no notes table, ST_BAD_NOTES_TABLE,
// or the status of a failed read.
NotesStatus check_notes_table(sqlite3* conn) {
    bool found = false, ordinary = false;
    NotesStatus status = each_row(conn, "PRAGMA main.table_list('notes')", [&](sqlite3_stmt* stmt) {
        found = true;
        ordinary = text_is(stmt, 2, "table") && sqlite3_column_int(stmt, 4) == 0;
    });
    if (status != ST_OK || !found) {
        return status != ST_OK ? status : ST_MISSING_TABLES;
    }
    if (!ordinary) {
        return ST_BAD_NOTES_TABLE;
    }
    // Columns: name (1), declared type (2), key position (5), hidden (6:
    // generated columns are 2 and 3).
    bool key_is_id = false, other_key = false, stored[3] = {};
    static const char* const columns[] = {"class", "modified", "deleted"};
    status = each_row(conn, "PRAGMA main.table_xinfo('notes')", [&](sqlite3_stmt* stmt) {
        const int key = sqlite3_column_int(stmt, 5);
        const bool plain = sqlite3_column_int(stmt, 6) == 0;
        if (text_is(stmt, 1, "note_id")) {
            key_is_id = key == 1 && plain && text_is(stmt, 2, "INTEGER");
        } else if (key != 0) {
            other_key = true;
        }
        for (int i = 0; i < 3; ++i) {
            stored[i] = stored[i] || (text_is(stmt, 1, columns[i]) && plain);
        }
    });
    if (status != ST_OK) {
        return status;
    }
    if (!key_is_id || other_key || !stored[0] || !stored[1] || !stored[2]) {
        return ST_BAD_NOTES_TABLE;
    }
    // Columns of index_list: origin (3).
    bool key_index = false;
    status = each_row(conn, "PRAGMA main.index_list('notes')",
                      [&](sqlite3_stmt* stmt) { key_index = key_index || text_is(stmt, 3, "pk"); });
    if (status != ST_OK) {
        return status;
    }
    return key_index ? ST_BAD_NOTES_TABLE : ST_OK;
}

// Checks that the open file is a database of ours and reads its access level.
NotesStatus check_database(Database* db) {
    if (NotesStatus status = check_notes_table(db->conn)) {
        return status;
    }
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db->conn, "SELECT access FROM db_info LIMIT 1", -1, &stmt, nullptr);
    if (rc == SQLITE_ERROR) {
        return ST_MISSING_TABLES;
    }
    if (rc != SQLITE_OK) {
        return from_sqlite(rc);
    }
    rc = sqlite3_step(stmt);
    db->access = rc == SQLITE_ROW ? parse_access(sqlite3_column_text(stmt, 0)) : ACCESS_NONE;
    sqlite3_finalize(stmt);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        return from_sqlite(rc);
    }
    // A note's row is read by its rowid, which no index can answer for
    // (NOT INDEXED still reads the table by its INTEGER PRIMARY KEY). The
    // careful reading learns each value's type in SQL, which loads nothing,
    // and hands over only integers (and numbers for the class).
    static const char* const statements[] = {
        "SELECT deleted, modified, class FROM notes NOT INDEXED WHERE note_id = ?1",
        "SELECT CASE typeof(deleted) WHEN 'integer' THEN deleted END, "
        "CASE typeof(modified) WHEN 'integer' THEN modified END, "
        "CASE WHEN typeof(class) IN ('integer', 'real') THEN class END "
        "FROM notes NOT INDEXED WHERE note_id = ?1",
        "DELETE FROM notes NOT INDEXED WHERE note_id = ?1",
        "PRAGMA data_version",
    };
    sqlite3_stmt** targets[] = {&db->row, &db->row_careful, &db->remove, &db->data_version};
    for (int i = 0; i < 4; ++i) {
        rc = sqlite3_prepare_v3(db->conn, statements[i], -1, SQLITE_PREPARE_PERSISTENT, targets[i],
                                nullptr);
        if (rc != SQLITE_OK) {
            return rc == SQLITE_ERROR ? ST_MISSING_TABLES : from_sqlite(rc);
        }
    }
    return ST_OK;
}

// Reads whether the file's header asks for WAL mode (read and write versions
// 2); false when the file cannot be read.
bool read_journal_kind(const std::string& file, bool* wal_mode) {
    std::ifstream in(path_of(file), std::ios::binary);
    if (!in) {
        return false;
    }
    char header[20] = {};
    in.read(header, sizeof header);
    *wal_mode = in.gcount() == sizeof header && header[18] == 2 && header[19] == 2;
    return true;
}

// A URI for the file, each byte outside the unreserved ones escaped.
std::string file_uri(const std::string& file) {
    static const char hex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (const char c : file) {
        const auto b = static_cast<unsigned char>(c);
        if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') ||
            std::strchr("/-._~", b) != nullptr) {
            uri += c;
        } else {
            uri += '%';
            uri += hex[b >> 4];
            uri += hex[b & 15];
        }
    }
    return uri + "?immutable=1";
}

// Opens (or opens again) the database's connection. Nothing the file itself
// holds is run: no trigger, no view, no function the schema names, and no
// write to the schema. Every page is checked as it is read, so that a
// damaged one is always reported as damage rather than read differently
// from run to run.
NotesStatus open_connection(Database* db, const std::string& file, bool immutable) {
    if (db->conn != nullptr) {
        for (sqlite3_stmt** stmt : {&db->row, &db->row_careful, &db->remove, &db->data_version}) {
            sqlite3_finalize(*stmt);
            *stmt = nullptr;
        }
        sqlite3_close(db->conn);
        db->conn = nullptr;
    }
    db->immutable = immutable;
    std::string uri;
    try {
        uri = immutable ? file_uri(file) : file;
    } catch (const std::bad_alloc&) {
        return ST_NO_MEMORY;
    }
    // Never SQLITE_OPEN_CREATE: a missing file must not be made. A file we
    // may not write is opened read-only by SQLite itself.
    const int rc =
        sqlite3_open_v2(uri.c_str(), &db->conn,
                        SQLITE_OPEN_NOMUTEX | (immutable ? SQLITE_OPEN_READONLY | SQLITE_OPEN_URI
                                                         : SQLITE_OPEN_READWRITE),
                        nullptr);
    if (rc != SQLITE_OK) {
        return from_sqlite(rc);
    }
    if (!immutable) {
        db->file_read_only = sqlite3_db_readonly(db->conn, "main") == 1;
    }
    sqlite3_busy_timeout(db->conn, BUSY_TIMEOUT_MS);
    // Extended result codes tell a hot journal from other refused writes.
    sqlite3_extended_result_codes(db->conn, 1);
    sqlite3_limit(db->conn, SQLITE_LIMIT_LENGTH, MAX_VALUE_BYTES);
    sqlite3_db_config(db->conn, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
    sqlite3_db_config(db->conn, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
    sqlite3_db_config(db->conn, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
    sqlite3_db_config(db->conn, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    exec(db->conn, "PRAGMA cell_size_check=ON");
    exec(db->conn, "PRAGMA query_only=1");
    return ST_OK;
}

} // namespace

int exec(sqlite3* conn, const char* sql) {
    return sqlite3_exec(conn, sql, nullptr, nullptr, nullptr);
}

void close_database(Database* db) {
    stop_watchdog(db);
    end_read_transaction(db);
    forget_stubs(db);
    for (sqlite3_stmt* stmt : {db->row, db->row_careful, db->remove, db->data_version,
                               db->begin_write, db->commit, db->rollback}) {
        sqlite3_finalize(stmt);
    }
    sqlite3_close(db->conn);
}

} // namespace nn

using namespace nn;

extern "C" {

NotesStatus nn_db_open(const char* path, DbHandle* db_out) {
    if (NotesStatus injected = ST_OK; enter(Op::db_open, &injected)) {
        return injected;
    }
    if (path == nullptr || db_out == nullptr) {
        return ST_INVALID_ARGUMENT;
    }
    std::string file;
    std::error_code ec;
    fs::file_status kind;
    bool log_present = false, index_present = false;
    try {
        if (NotesStatus status = resolve_path(path, &file)) {
            return status;
        }
        kind = fs::status(path_of(file), ec);
        std::error_code log_ec;
        log_present = fs::exists(path_of(file + "-wal"), log_ec);
        index_present = fs::exists(path_of(file + "-shm"), log_ec);
    } catch (const std::bad_alloc&) {
        return ST_NO_MEMORY;
    }
    if (ec == std::errc::permission_denied) {
        return ST_FILE_NO_ACCESS; // a folder on the way may not be searched
    }
    if (!fs::exists(kind)) {
        return ST_FILE_NOT_FOUND;
    }
    if (!fs::is_regular_file(kind)) {
        return ST_NOT_A_DATABASE;
    }
    bool wal_mode = false;
    try {
        if (!read_journal_kind(file, &wal_mode)) {
            return ST_FILE_NO_ACCESS;
        }
    } catch (const std::bad_alloc&) {
        return ST_NO_MEMORY;
    }

    std::unique_ptr<Database> db(new (std::nothrow) Database);
    if (!db) {
        return ST_NO_MEMORY;
    }
    NotesStatus status = open_connection(db.get(), file, false);
    // A WAL-mode file is read through a log and an index beside it, which
    // SQLite makes when they are not there. A process that may not write the
    // file could never remove them again, and other users' removals would
    // fail on them; one whose folder is read-only cannot make them at all.
    // Such a file, when no log is there (so none holds data not yet in the
    // file), is read as it is on disk instead.
    if (status == ST_OK && wal_mode && !log_present && db->file_read_only) {
        status = open_connection(db.get(), file, true);
    }
    if (status == ST_OK) {
        status = check_database(db.get());
        if ((status == ST_DB_READ_ONLY || status == ST_FILE_NOT_FOUND) && wal_mode &&
            !log_present && !db->immutable) {
            db->folder_read_only = true;
            status = open_connection(db.get(), file, true);
            if (status == ST_OK) {
                status = check_database(db.get());
            }
        }
    }
    // The file is there: when it cannot be opened, it may not be read, or
    // (a WAL-mode file with a log but no index of it) the index cannot be
    // made: SQLite makes it beside the file, and a log that may hold data
    // not yet in the file cannot be read without one.
    if (status == ST_FILE_NOT_FOUND) {
        status =
            wal_mode && log_present && !index_present ? ST_LOG_WITHOUT_INDEX : ST_FILE_NO_ACCESS;
    }
    // A log that another process left is its data, not ours to move into the
    // file: a run that removes nothing leaves the file as it found it.
    if (status == ST_OK && log_present) {
        db->keeps_log = true;
        sqlite3_db_config(db->conn, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
    }
    if (status == ST_OK && !add_database(db, db_out)) {
        status = ST_NO_MEMORY;
    }
    if (status != ST_OK) {
        close_database(db.get());
    }
    return status;
}

NotesStatus nn_db_close(DbHandle handle) {
    if (NotesStatus injected = ST_OK; enter(Op::db_close, &injected)) {
        return injected;
    }
    Database* db = find_database(handle);
    if (db == nullptr) {
        return ST_INVALID_HANDLE;
    }
    close_database(db); // stops the watchdog first
    drop_database(handle);
    return ST_OK;
}

NotesStatus nn_db_version(DbHandle handle, std::uint16_t* version_out) {
    if (NotesStatus injected = ST_OK; enter(Op::db_version, &injected)) {
        return injected;
    }
    Database* db = find_database(handle);
    if (db == nullptr || version_out == nullptr) {
        return db == nullptr ? ST_INVALID_HANDLE : ST_INVALID_ARGUMENT;
    }
    std::lock_guard<std::mutex> hold(db->lock);
    sqlite3_stmt* stmt = nullptr;
    int rc =
        sqlite3_prepare_v2(db->conn, "SELECT version FROM db_info LIMIT 1", -1, &stmt, nullptr);
    NotesStatus status = from_sqlite(rc);
    if (status == ST_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW && sqlite3_column_type(stmt, 0) == SQLITE_INTEGER) {
            sqlite3_int64 version = sqlite3_column_int64(stmt, 0);
            if (version >= 0 && version <= 0xFFFF) {
                *version_out = static_cast<std::uint16_t>(version);
            } else {
                status = ST_NO_VERSION;
            }
        } else {
            status = rc == SQLITE_ROW || rc == SQLITE_DONE ? ST_NO_VERSION : from_sqlite(rc);
        }
    }
    sqlite3_finalize(stmt);
    return status;
}

} // extern "C"
