// The removal of deletion stubs.
//
// Removal commits every stub on its own, so that a stub whose removal was
// reported is gone even if the process is killed right after. To make that
// cheap the file is put in write-ahead-log mode for the removal (with
// synchronous=NORMAL a commit survives the death of the process without
// waiting for the disk), and put back in its former journal mode when the
// database is closed. (A process killed during a removal leaves the file in
// WAL mode.)
#include <sqlite3.h>

#include <chrono>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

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

// The status of a failed step of a removal, with the cause of a refused write.
NotesStatus removal_status(const Database* db, int rc) {
    const NotesStatus status = from_sqlite(rc);
    return status == ST_DB_READ_ONLY || status == ST_FILE_NOT_FOUND ? refused_write(db) : status;
}

// A quick check of the whole file (its pages and records, not the indexes'
// agreement with the table), made once before the first removal: a file that
// fails it is never written to, for a removal would spread the damage.
NotesStatus check_integrity(Database* db) {
    if (db->checked || db->damaged) {
        return db->damaged ? ST_DB_DAMAGED : ST_OK;
    }
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(db->conn, "PRAGMA quick_check(1)", -1, &stmt, nullptr);
    if (rc == SQLITE_OK) {
        rc = sqlite3_step(stmt);
        if (rc == SQLITE_ROW) {
            const auto* result = sqlite3_column_text(stmt, 0);
            db->damaged =
                result == nullptr || std::strcmp(reinterpret_cast<const char*>(result), "ok") != 0;
        }
    }
    sqlite3_finalize(stmt);
    const NotesStatus status = from_sqlite(rc);
    if (status == ST_DB_CORRUPT || status == ST_NOT_A_DATABASE) {
        db->damaged = true;
    }
    if (db->damaged) {
        return ST_DB_DAMAGED;
    }
    db->checked = status == ST_OK;
    return status;
}

// Switches the file to WAL mode; SQLite's result. The switch reads the file
// and then needs it alone; another process writing at that moment makes
// SQLite give up at once rather than wait (a reader waiting on a writer could
// wait for ever), so it is tried again until the busy wait has passed.
int switch_to_wal(Database* db, bool* wal) {
    const auto until =
        Clock::now() + std::chrono::milliseconds(db->busy_before ? 0 : BUSY_TIMEOUT_MS);
    for (;;) {
        sqlite3_stmt* stmt = nullptr;
        int rc = sqlite3_prepare_v2(db->conn, "PRAGMA journal_mode=WAL", -1, &stmt, nullptr);
        if (rc == SQLITE_OK) {
            rc = sqlite3_step(stmt);
            *wal = rc == SQLITE_ROW &&
                   std::strcmp(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)),
                               "wal") == 0;
        }
        sqlite3_finalize(stmt);
        if (from_sqlite(rc) != ST_DB_BUSY || Clock::now() >= until) {
            return rc;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// Prepares the connection for committing removals one by one, durably.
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
    exec(db->conn, "PRAGMA query_only=0");
    std::string before;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db->conn, "PRAGMA journal_mode", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        before = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
    bool wal = before == "wal";
    if (!wal) {
        const int rc = switch_to_wal(db, &wal);
        if (from_sqlite(rc) == ST_DB_BUSY) {
            // Another process holds the file: this removal fails, and the
            // next one tries the switch again.
            exec(db->conn, "PRAGMA query_only=1");
            return ST_DB_BUSY;
        }
        if (!wal) {
            // Without an error, the log could not be made beside the file:
            // its folder is read-only (and would take no rollback journal).
            exec(db->conn, "PRAGMA query_only=1");
            return rc == SQLITE_ROW ? refused_write(db) : removal_status(db, rc);
        }
        if (wal && !before.empty()) {
            db->restore_journal = before;
        }
    }
    // In WAL mode a commit is safe from the death of the process once
    // written; other journal modes need the disk at every commit.
    exec(db->conn, wal ? "PRAGMA synchronous=NORMAL" : "PRAGMA synchronous=FULL");
    exec(db->conn, "PRAGMA query_only=1");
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

NotesStatus remove_stub(Database* db, NoteId id) {
    if (int rc = exec(db->conn, "PRAGMA query_only=0"); rc != SQLITE_OK) {
        return from_sqlite(rc);
    }
    NotesStatus status = ST_OK;
    int rc = run(db->begin_write);
    if (rc != SQLITE_OK) {
        status = removal_status(db, rc);
    } else {
        const sqlite3_int64 changes_before = sqlite3_total_changes64(db->conn);
        sqlite3_bind_int64(db->remove, 1, id);
        rc = sqlite3_step(db->remove);
        sqlite3_reset(db->remove);
        const sqlite3_int64 changed = sqlite3_total_changes64(db->conn) - changes_before;
        if (rc != SQLITE_DONE) {
            status = removal_status(db, rc);
        } else if (changed > 1 || sqlite3_changes(db->conn) > 1) {
            // More than the one row of this ID: the IDs are not unique, and
            // nothing of it is committed.
            status = ST_BAD_NOTE_ID;
        } else if (changed != 1) {
            // Nothing removed: say why, and commit nothing.
            sqlite3_bind_int64(db->kind, 1, id);
            rc = sqlite3_step(db->kind);
            if (rc == SQLITE_ROW) {
                const bool sound = sqlite3_column_type(db->kind, 0) == SQLITE_INTEGER &&
                                   sqlite3_column_type(db->kind, 1) == SQLITE_INTEGER &&
                                   sqlite3_column_int64(db->kind, 0) == 0;
                status = sound ? ST_NOTE_NOT_STUB : ST_NOTE_DAMAGED;
            } else {
                status = rc == SQLITE_DONE ? ST_NOTE_NOT_FOUND : from_sqlite(rc);
            }
            sqlite3_reset(db->kind);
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
