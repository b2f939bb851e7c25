/*
 * Builds, reads, checks and deliberately damages SQLite note databases for tests, and supplies a
 * scratch directory and whole-file I/O. make_notes_db creates the db_info and notes tables and
 * fills them; exec_sql, read_notes and integrity_check each open their own connection through
 * open_db and close it before returning. leave_hot_journal and redirect_index_entry change files
 * on disk: the first leaves the state of a writer that died mid-transaction, the second patches a
 * rowid byte inside an index page. Failures are reported by throwing std::runtime_error.
 */
#include "tests/support/notes_db.h"

#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

sqlite3* open_db(const std::string& path, int flags) {
    sqlite3* db = nullptr;
    // sqlite3_open_v2 can hand back a handle even when it fails, so the message is read from it
    // before it is closed.
    if (sqlite3_open_v2(path.c_str(), &db, flags, nullptr) != SQLITE_OK) {
        std::string message = sqlite3_errmsg(db);
        sqlite3_close(db);
        throw std::runtime_error("cannot open " + path + ": " + message);
    }
    // A lock held by another connection is waited on for up to ten seconds instead of failing at
    // once.
    sqlite3_busy_timeout(db, 10000);
    return db;
}

void exec_on(sqlite3* db, const std::string& sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
        // SQLite allocates the message, so it is freed with sqlite3_free; it can be null, hence
        // "?".
        std::string message = error != nullptr ? error : "?";
        sqlite3_free(error);
        throw std::runtime_error("SQL failed: " + message + " in " + sql);
    }
}

} // namespace

std::int64_t utc_ms(const char* iso) {
    std::tm tm{};
    int y, mo, d, h, mi, s;
    if (std::sscanf(iso, "%d-%d-%dT%d:%d:%dZ", &y, &mo, &d, &h, &mi, &s) != 6) {
        throw std::runtime_error(std::string("bad time ") + iso);
    }
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    // timegm reads the fields as UTC, so TZ has no effect; "1970-01-02T00:00:00Z" gives 86400000.
    return static_cast<std::int64_t>(timegm(&tm)) * 1000;
}

void make_notes_db(const std::string& path, const std::vector<NoteRow>& notes, int version,
                   const char* access) {
    // The file must not hold these tables already, or the CREATE fails and this throws.
    sqlite3* db = open_db(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    exec_on(db, "CREATE TABLE db_info (version INTEGER NOT NULL,"
                " access TEXT NOT NULL DEFAULT 'manager');"
                "CREATE TABLE notes (note_id INTEGER PRIMARY KEY"
                " CHECK (note_id BETWEEN 1 AND 2147483647), class INTEGER NOT NULL,"
                " modified INTEGER NOT NULL, deleted INTEGER NOT NULL DEFAULT 0);");
    exec_on(db, "INSERT INTO db_info VALUES (" + std::to_string(version) + ", '" + access + "')");
    // The inserts share one transaction, so they commit together rather than one by one.
    exec_on(db, "BEGIN");
    for (const NoteRow& n : notes) {
        exec_on(db, "INSERT INTO notes VALUES (" + std::to_string(n.note_id) + ", " +
                        std::to_string(n.note_class) + ", " + std::to_string(n.modified) + ", " +
                        std::to_string(n.deleted) + ")");
    }
    exec_on(db, "COMMIT");
    sqlite3_close(db);
}

void exec_sql(const std::string& path, const std::string& sql) {
    sqlite3* db = open_db(path, SQLITE_OPEN_READWRITE);
    exec_on(db, sql);
    sqlite3_close(db);
}

std::vector<NoteRow> read_notes(const std::string& path) {
    sqlite3* db = open_db(path, SQLITE_OPEN_READONLY);
    sqlite3_stmt* stmt = nullptr;
    // Ordering by note_id gives a stable order to compare against an expected vector.
    sqlite3_prepare_v2(db, "SELECT note_id, class, modified, deleted FROM notes ORDER BY note_id",
                       -1, &stmt, nullptr);
    std::vector<NoteRow> rows;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
        rows.push_back({sqlite3_column_int64(stmt, 0), sqlite3_column_int64(stmt, 1),
                        sqlite3_column_int64(stmt, 2), sqlite3_column_int(stmt, 3)});
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return rows;
}

std::string integrity_check(const std::string& path) {
    sqlite3* db = open_db(path, SQLITE_OPEN_READONLY);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr);
    std::string result = "(no answer)";
    if (sqlite3_step(stmt) == SQLITE_ROW) {
        // On a sound database SQLite answers the single row "ok"; when no row comes, the
        // connection's error message is returned.
        result = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    } else {
        result = sqlite3_errmsg(db);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return result;
}

void leave_hot_journal(const std::string& path) {
    // A write to a copy spills pages into the file before it commits (a
    // cache of one page); the copy's file and journal, copied in that state
    // under the given name, are what a dead writer leaves.
    const std::string work = path + ".writing";
    std::filesystem::copy_file(path, work, std::filesystem::copy_options::overwrite_existing);
    sqlite3* db = open_db(work, SQLITE_OPEN_READWRITE);
    // The transaction is left open; with a one-page cache, the dirty pages are written into the
    // file while the journal holds the originals.
    exec_on(db, "PRAGMA cache_size=1; BEGIN; INSERT INTO notes SELECT note_id + 1000000, class, "
                "modified, 0 FROM notes; UPDATE notes SET modified = 0;"
                "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                "INSERT INTO notes SELECT 2000000 + i, 1, 0, 0 FROM n");
    if (!std::filesystem::exists(work + "-journal")) {
        throw std::runtime_error("the write left no journal");
    }
    // The copies are taken while the transaction is still open, so path gets the half-written file
    // and the journal needed to roll it back.
    std::filesystem::copy_file(work, path, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(work + "-journal", path + "-journal",
                               std::filesystem::copy_options::overwrite_existing);
    // This rolls back only the work copy; path keeps the hot state.
    exec_on(db, "ROLLBACK");
    sqlite3_close(db);
    std::filesystem::remove(work);
}

namespace {

// A varint of the file format at data[*at], which moves past it.
std::uint64_t read_varint(const std::string& data, std::size_t* at) {
    // Seven bits per byte, most significant first, with the high bit meaning more follow; a ninth
    // byte gives all eight bits. Bytes 0x81 0x00 give 128. data.at throws past the end.
    std::uint64_t value = 0;
    for (int i = 0; i < 9; ++i) {
        const auto byte = static_cast<unsigned char>(data.at((*at)++));
        if (i == 8) {
            return (value << 8) | byte;
        }
        value = (value << 7) | (byte & 0x7F);
        if (byte < 0x80) {
            break;
        }
    }
    return value;
}

// The size of a value of a serial type in a record.
std::size_t serial_size(std::uint64_t type) {
    // Types 8 and 9 are the constants 0 and 1 and take no bytes; from 12 on a blob or text takes
    // (N-12)/2 bytes, so type 19 is a 3-byte text.
    static const std::size_t sizes[] = {0, 1, 2, 3, 4, 6, 8, 8, 0, 0, 0, 0};
    return type < 12 ? sizes[type] : static_cast<std::size_t>((type - 12) / 2);
}

} // namespace

void redirect_index_entry(const std::string& path, const std::string& index,
                          std::int64_t from_rowid, std::int64_t to_rowid) {
    // A rowid from 2 to 127 is stored as one signed byte (serial type 1); 0 and 1 are stored as
    // types 8 and 9 with no byte to edit.
    if (from_rowid < 2 || from_rowid > 127 || to_rowid < 2 || to_rowid > 127) {
        throw std::runtime_error("rowids must be from 2 to 127");
    }
    sqlite3* db = open_db(path, SQLITE_OPEN_READONLY);
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, "SELECT rootpage FROM sqlite_schema WHERE name = ?1", -1, &stmt,
                       nullptr);
    sqlite3_bind_text(stmt, 1, index.c_str(), -1, SQLITE_TRANSIENT);
    // An unknown name gives root 0, which the check below rejects.
    const std::size_t root = sqlite3_step(stmt) == SQLITE_ROW
                                 ? static_cast<std::size_t>(sqlite3_column_int(stmt, 0))
                                 : 0;
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    std::string data = read_file(path);
    // The page size is the big-endian 16-bit value at offsets 16 and 17 of the file header.
    const std::size_t page_size =
        static_cast<unsigned char>(data[16]) * 256u + static_cast<unsigned char>(data[17]);
    const std::size_t page = (root - 1) * page_size;
    // Pages are numbered from 1, and page 1 starts with the 100-byte file header.
    const std::size_t header = page + (root == 1 ? 100 : 0);
    // 0x0A marks a leaf page of an index b-tree; an index that has grown interior pages is
    // rejected.
    if (root < 2 || data.at(header) != 0x0A) {
        throw std::runtime_error("the index " + index + " is not one leaf page");
    }
    const std::size_t cells = static_cast<unsigned char>(data[header + 3]) * 256u +
                              static_cast<unsigned char>(data[header + 4]);
    for (std::size_t i = 0; i < cells; ++i) {
        // The cell pointers start 8 bytes into a leaf page header, two big-endian bytes each, as
        // offsets from the page start.
        std::size_t at = page + static_cast<unsigned char>(data[header + 8 + 2 * i]) * 256u +
                         static_cast<unsigned char>(data[header + 9 + 2 * i]);
        read_varint(data, &at); // the payload's size
        const std::size_t record = at;
        // The record header's first varint is its own length in bytes, counted from the record's
        // start.
        const std::size_t header_end = record + read_varint(data, &at);
        std::vector<std::uint64_t> types;
        while (at < header_end) {
            types.push_back(read_varint(data, &at));
        }
        std::size_t value = header_end;
        // The sizes of every value but the last are summed to reach the rowid's byte.
        for (std::size_t t = 0; t + 1 < types.size(); ++t) {
            value += serial_size(types[t]);
        }
        // The rowid is the last value; a one-byte integer is serial type 1.
        if (types.back() == 1 && data.at(value) == static_cast<char>(from_rowid)) {
            data[value] = static_cast<char>(to_rowid);
            write_file(path, data);
            return;
        }
    }
    throw std::runtime_error("no entry of " + index + " names row " + std::to_string(from_rowid));
}

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarnwick-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place and creates a directory of that unique name.
    if (mkdtemp(pattern.data()) == nullptr) {
        throw std::runtime_error("mkdtemp failed");
    }
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps the destructor from throwing when removal fails.
    std::filesystem::remove_all(path_, ec);
}

std::string read_file(const std::string& path) {
    // Binary mode keeps the bytes unchanged; a file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

void write_file(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

bool operator==(const NoteRow& a, const NoteRow& b) {
    return a.note_id == b.note_id && a.note_class == b.note_class && a.modified == b.modified &&
           a.deleted == b.deleted;
}

// gtest uses this to print a NoteRow in a failed expectation.
void PrintTo(const NoteRow& row, std::ostream* out) {
    *out << "{" << row.note_id << ", " << row.note_class << ", " << row.modified << ", "
         << row.deleted << "}";
}
