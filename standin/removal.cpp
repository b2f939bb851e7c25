// The removal of deletion stubs.
//
// Removal commits every stub on its own, so that a stub whose removal was
// reported is gone even if the process is killed right after. It is made in
// the file's own journal mode, which is never changed: a rollback-journal file
// stays one, whoever else has it open. A commit is safe from the death of the
// process in either mode once it returns; what synchronous decides is what a
// power loss may do (see prepare_removal).
//
// A removal reads the note's row again in its own write transaction and
// deletes it by its rowid only when it is still the stub that note_info
// described. Once the file is known to be damaged, nothing more is removed
// from it.
#include <sqlite3.h>

#include <cstring>
#include <mutex>
#include <string>

#include "standin/database.h"
#include "standin/faults.h"
#include "standin/nnotes.h"
#include "standin/registry.h"
#include "standin/status.h"

namespace nn {

namespace {

// The status of a write that the file or its folder refused: the file when
// this process may not write it, else the folder, where the journal files
// must be made.
NotesStatus refused_write(const Database* db) {
    return db->file_read_only ? ST_DB_READ_ONLY : ST_FOLDER_READ_ONLY;
}

// The status of a failed step of a removal, with the cause of a refused
// write; damage that SQLite found ends the removals from the file.
NotesStatus removal_status(Database* db, int rc) {
    const NotesStatus status = note_failure(db, rc);
    if (db->damage != ST_OK) {
        return db->damage;
    }
    return status == ST_DB_READ_ONLY || status == ST_FILE_NOT_FOUND ? refused_write(db) : status;
}

// A quick check of the whole file (its pages and records, not the indexes'
// agreement with the table), made once before the first removal: a file that
// fails it is never written to, for a removal would spread the damage.
NotesStatus check_integrity(Database* db) {
    if (db->checked) {
        return ST_OK;
    }
    sqlite3_stmt* stmt = nullptr;
    bool failed = false;
    int rc = sqlite3_prepare_v2(db->conn, "PRAGMA quick_check(1)", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            const auto* result = sqlite3_column_text(stmt, 0);
            failed =
                result == nullptr || std::strcmp(reinterpret_cast<const char*>(result), "ok") != 0;
        }
    }
    sqlite3_finalize(stmt);
    const NotesStatus status = from_sqlite(rc);
    if (failed || status == ST_DB_CORRUPT || status == ST_NOT_A_DATABASE) {
        db->damage = ST_DB_DAMAGED;
        return ST_DB_DAMAGED;
    }
    db->checked = status == ST_OK;
    return status;
}

// Reads one row of a pragma as text; empty when it cannot be read.
std::string pragma_text(sqlite3* conn, const char* sql) {
    std::string text;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(conn, sql, -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0) != nullptr) {
        text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
    return text;
}

// Prepares the connection for committing removals one by one, durably, in
// the file's own journal mode.
NotesStatus prepare_removal(Database* db) {
    if (db->removal_ready) {
        return ST_OK;
    }
    if (db->immutable || sqlite3_db_readonly(db->conn, "main") == 1) {
        return db->immutable && db->folder_read_only && !db->file_read_only ? ST_FOLDER_READ_ONLY
                                                                            : ST_DB_READ_ONLY;
    }
    if (NotesStatus status = check_integrity(db)) {
        return status;
    }
    // Either way a commit that returned survives the death of the process:
    // in WAL mode it is in the log, in rollback-journal mode in the file.
    // Against a power loss: in WAL mode, NORMAL syncs the log only at
    // checkpoints, so the last removals may come back as stubs, but the file
    // is never damaged, and each commit costs no wait for the disk. In
    // rollback-journal mode NORMAL may leave a file damaged by a power loss
    // on some file systems, and saves almost nothing, so FULL.
    const bool wal = pragma_text(db->conn, "PRAGMA journal_mode") == "wal";
    exec(db->conn, wal ? "PRAGMA synchronous=NORMAL" : "PRAGMA synchronous=FULL");
    static const char* const statements[] = {"BEGIN IMMEDIATE", "COMMIT", "ROLLBACK"};
    sqlite3_stmt** targets[] = {&db->begin_write, &db->commit, &db->rollback};
    for (int i = 0; i < 3; ++i) {
        if (*targets[i] != nullptr) {
            continue; // prepared by an earlier attempt that failed further on
        }
        if (int rc = sqlite3_prepare_v3(db->conn, statements[i], -1, SQLITE_PREPARE_PERSISTENT,
                                        targets[i], nullptr);
            rc != SQLITE_OK) {
            return from_sqlite(rc);
        }
    }
    db->removal_ready = true;
    return ST_OK;
}

// Runs a prepared statement that returns no rows; SQLITE_OK when it is done.
int run(sqlite3_stmt* stmt) {
    int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    return rc == SQLITE_DONE || rc == SQLITE_ROW ? SQLITE_OK : rc;
}

// Whether the note's row, read in the removal's own transaction, is still a
// sound stub, the one note_info described if it described this note: ST_OK,
// or why it is left in place.
NotesStatus still_the_stub(Database* db, NoteId id) {
    NoteFacts row;
    const int rc = read_note(db, id, &row);
    if (rc == SQLITE_DONE) {
        return ST_NOTE_NOT_FOUND;
    }
    if (rc != SQLITE_ROW) {
        return removal_status(db, rc);
    }
    if (row.flag == Flag::DAMAGED || !row.time_sound) {
        return ST_NOTE_DAMAGED; // a damaged note is never removed
    }
    if (row.flag == Flag::LIVE) {
        return ST_NOTE_NOT_STUB;
    }
    if (db->answered && db->answered_id == id && db->answered_modified != row.modified) {
        return ST_NOTE_CHANGED;
    }
    return ST_OK;
}

NotesStatus remove_stub(Database* db, NoteId id) {
    if (int rc = exec(db->conn, "PRAGMA query_only=0"); rc != SQLITE_OK) {
        return from_sqlite(rc);
    }
    NotesStatus status = ST_OK;
    int rc = run(db->begin_write);
    if (rc != SQLITE_OK) {
        status = removal_status(db, rc);
    } else {
        status = still_the_stub(db, id);
        if (status == ST_OK) {
            // By its rowid: the one row just read, and its index entries.
            // (An index entry that is not where the row's values put it is
            // damage, which SQLite reports.)
            const sqlite3_int64 changes_before = sqlite3_total_changes64(db->conn);
            sqlite3_bind_int64(db->remove, 1, id);
            rc = sqlite3_step(db->remove);
            sqlite3_reset(db->remove);
            if (rc != SQLITE_DONE) {
                status = removal_status(db, rc);
            } else if (sqlite3_total_changes64(db->conn) - changes_before != 1) {
                status = ST_NOTE_NOT_FOUND; // nothing of it is committed
            }
        }
        if (status == ST_OK) {
            rc = run(db->commit);
            status = removal_status(db, rc);
        }
        if (status == ST_OK && db->keeps_log) {
            // This run wrote to the log: it is checkpointed at close as usual.
            sqlite3_db_config(db->conn, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr);
            db->keeps_log = false;
        }
        if (sqlite3_get_autocommit(db->conn) == 0) {
            run(db->rollback);
        }
    }
    exec(db->conn, "PRAGMA query_only=1");
    return status;
}

} // namespace

} // namespace nn

using namespace nn;

extern "C" {

NotesStatus nn_note_delete(DbHandle handle, NoteId id, std::uint32_t update_flags) {
    if (NotesStatus injected = ST_OK; enter(Op::note_delete, &injected)) {
        return injected;
    }
    Database* db = find_database(handle);
    if (db == nullptr) {
        return ST_INVALID_HANDLE;
    }
    // Only the removal of deletion stubs is supported.
    if (update_flags != 0x0200) {
        return ST_BAD_DELETE_FLAGS;
    }
    if (db->access < ACCESS_EDITOR) {
        return ST_NOT_AUTHORIZED;
    }
    std::lock_guard<std::mutex> hold(db->lock);
    end_read_transaction(db);
    forget_stubs(db); // what was read may change from here on
    if (db->damage != ST_OK) {
        return db->damage;
    }
    // Once a removal has found the file held by another process, the next
    // ones try once without waiting, until one gets through: a walk over
    // many stubs of a locked file must not wait its timeout at every stub.
    if (db->busy_before) {
        sqlite3_busy_timeout(db->conn, 0);
    }
    NotesStatus status = prepare_removal(db);
    if (status == ST_OK) {
        status = remove_stub(db, id);
    }
    if (db->busy_before) {
        sqlite3_busy_timeout(db->conn, BUSY_TIMEOUT_MS);
    }
    if (status == ST_OK) {
        db->busy_before = false;
    } else if (status == ST_DB_BUSY) {
        db->busy_before = true;
    }
    return status;
}

} // extern "C"
