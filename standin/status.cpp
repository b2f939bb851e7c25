// The texts of the stand-in's statuses, and the statuses SQLite's results
// stand for.
#include <sqlite3.h>

#include <string>

#include "standin/status.h"

namespace nn {

namespace {

// Pairs one status with its text. status_message searches an array of these from the front, so
// entries need no order, and if a code appeared twice only its first text would ever be returned.
struct StatusMessage {
    NotesStatus code;
    const char* text;
};

// Built at compile time from string literals, so the texts last for the whole run and cost nothing
// until status_message copies one. ST_OK has no entry, which is why nn_status_text returns 0 for
// success before asking for a text.
constexpr StatusMessage status_messages[] = {
    {ST_NOTE_DELETED, "Note has been deleted"},
    {ST_NO_MODIFIED, "No notes have been modified since the specified time"},
    {ST_NOT_STARTED, "The Notes runtime has not been started"},
    {ST_BAD_SETTING_DATA, "Invalid NOTES_DATA setting: it must name an existing directory"},
    {ST_BAD_SETTING_NOW, "Invalid NOTES_NOW setting: expected YYYY-MM-DDTHH:MM:SSZ (UTC)"},
    {ST_BAD_SETTING_FAIL,
     "Invalid NOTES_FAIL setting: expected op=STATUS or op#N=STATUS, separated by commas"},
    {ST_BAD_SETTING_DELAY,
     "Invalid NOTES_DELAY setting: expected op=MICROSECONDS, separated by commas"},
    {ST_BAD_SETTING_TRACE, "Invalid NOTES_TRACE setting: the file cannot be written"},
    {ST_NO_MEMORY, "Insufficient memory"},
    {ST_INVALID_ARGUMENT, "Invalid argument"},
    {ST_INVALID_HANDLE, "Invalid handle"},
    {ST_ALREADY_STARTED, "The Notes runtime has already been started"},
    {ST_PATH_TOO_LONG, "Database path is too long (more than 255 characters)"},
    {ST_FILE_NOT_FOUND, "File does not exist"},
    {ST_NOT_A_DATABASE, "File is not a Notes database"},
    {ST_MISSING_TABLES, "File is not a Notes database: the notes or db_info table is missing"},
    {ST_SERVER_UNREACHABLE, "Server not responding: the server cannot be reached"},
    {ST_BAD_SERVER_NAME, "Invalid server name"},
    {ST_BAD_SERVER_DB_NAME, "Invalid database name: it must stay within the server's directory"},
    {ST_BAD_DB_NAME, "Invalid database name: \"!!\" separates a server's name from a database's"},
    {ST_DB_BUSY, "Database is in use by another process; try again later"},
    {ST_DB_READ_ONLY, "Database cannot be changed: the file is read-only"},
    {ST_DB_ERROR, "Database engine error"},
    {ST_DB_CORRUPT, "Database is damaged"},
    {ST_NO_VERSION, "Database has no valid version information"},
    {ST_NOTE_NOT_FOUND, "Note not found"},
    {ST_NOTE_NOT_STUB, "Note is not a deletion stub; it was left in place"},
    {ST_NOT_AUTHORIZED, "You are not authorized to remove deletion stubs from this database "
                        "(at least Editor access is required)"},
    {ST_BAD_DELETE_FLAGS, "Unsupported note deletion flags"},
    {ST_BAD_NOTE_ID, "Database contains an invalid note ID"},
    {ST_NOTE_DAMAGED, "Note is damaged: its deletion time or stub flag is not a valid value; "
                      "it was left in place"},
    {ST_DB_DAMAGED, "Database is damaged: it failed its integrity check, so no deletion stub "
                    "is removed from it"},
    {ST_FILE_NO_ACCESS, "File cannot be opened: permission denied"},
    {ST_FOLDER_READ_ONLY, "Database cannot be changed: its folder is read-only (the journal "
                          "files are made there)"},
    {ST_RESERVED_NOT_ZERO, "A reserved argument is not 0 over its whole width"},
    {ST_BAD_NOTES_TABLE, "File is not a Notes database: its notes must be an ordinary table of "
                         "note_id (its INTEGER PRIMARY KEY), class, modified and deleted"},
    {ST_FLAG_DAMAGED, "Database has a damaged note whose stub flag is neither 0 nor 1, so its "
                      "deletion stubs cannot be counted exactly"},
    {ST_INDEX_DAMAGED, "Database is damaged: an index of its notes does not agree with the notes "
                       "themselves, so no deletion stub is removed from it"},
    {ST_DAMAGE_FOUND, "Database is damaged: damage was found while reading it, so no further "
                      "deletion stub is removed from it"},
    {ST_NOTE_CHANGED, "Note has changed since it was read; it was left in place"},
    {ST_HOT_JOURNAL, "Database cannot be read: a change to it was cut short and must first be "
                     "rolled back, which only a user who may write the file can do"},
    {ST_VALUE_TOO_BIG, "Database is damaged: it holds a value too long to be a note's, which is "
                       "not read"},
    {ST_LOG_WITHOUT_INDEX, "Database cannot be read: its log (-wal) has no index (-shm) beside it, "
                           "and this user may not make one in its folder"},
};

} // namespace

// Finds a code's text by a linear search of the table. The callers shown mask the status with
// 0x3FFF first, so only its low bits are looked up. The caller gets its own copy of the text.
std::string status_message(NotesStatus code) {
    for (const StatusMessage& m : status_messages) {
        if (m.code == code) {
            return m.text;
        }
    }
    // A code without an entry still gets a text that names its number, so the caller never
    // receives an empty text: 9999 gives "Unknown error (status 9999)".
    return "Unknown error (status " + std::to_string(code) + ")";
}

// Callers may pass a step's result directly: SQLITE_ROW and SQLITE_DONE count as success like
// SQLITE_OK. Extended result codes are accepted as well as primary ones.
NotesStatus from_sqlite(int rc) {
    // A hot journal that this connection may not roll back.
    if (rc == SQLITE_READONLY_ROLLBACK) {
        return ST_HOT_JOURNAL;
    }
    // An extended code keeps its primary code in its low byte, so the mask groups them:
    // SQLITE_BUSY_SNAPSHOT masks to SQLITE_BUSY and gives ST_DB_BUSY. That is why
    // SQLITE_READONLY_ROLLBACK is tested above, before the mask would fold it into
    // SQLITE_READONLY.
    switch (rc & 0xFF) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
        return ST_OK;
    // Both lock conflicts give ST_DB_BUSY. nn_note_delete watches for that status to stop waiting
    // out its timeout at each following stub.
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return ST_DB_BUSY;
    // During a removal, removal_status turns this status, like ST_FILE_NOT_FOUND, into a refusal
    // by the file or by its folder, chosen by refused_write.
    case SQLITE_READONLY:
    case SQLITE_PERM:
        return ST_DB_READ_ONLY;
    case SQLITE_NOMEM:
        return ST_NO_MEMORY;
    case SQLITE_NOTADB:
        return ST_NOT_A_DATABASE;
    // check_integrity takes this status and ST_NOT_A_DATABASE as damage, and after that no stub is
    // removed from the file.
    case SQLITE_CORRUPT:
        return ST_DB_CORRUPT;
    case SQLITE_CANTOPEN:
        return ST_FILE_NOT_FOUND;
    case SQLITE_TOOBIG:
        return ST_VALUE_TOO_BIG;
    // Every other result, such as SQLITE_ERROR or an I/O error, becomes the general ST_DB_ERROR.
    default:
        return ST_DB_ERROR;
    }
}

} // namespace nn
