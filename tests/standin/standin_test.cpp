// The stand-in library on its own: time arithmetic, the query, note
// information and the refusals that protect live notes.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "standin/nnotes.h"
#include "standin/status.h"
#include "tests/support/notes_db.h"

// GCC sees the free() below paired with the new-expressions that reach it
// and warns, not knowing that operator new is the malloc() above it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

// Allocation failure on demand: while g_fail_allocation is N > 0, the Nth
// allocation from then on fails (the library is in the same process).
std::atomic<long> g_fail_allocation{0};

void* operator new(std::size_t size) {
    if (g_fail_allocation.load() > 0 && --g_fail_allocation == 0) {
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size != 0 ? size : 1)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
// Every other form goes the same way, so that no allocation is made by one
// allocator and released by another (which the address sanitizer reports).
void* operator new[](std::size_t size) {
    return operator new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept {
    return operator new(size, tag);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
    std::free(p);
}

namespace {

constexpr std::int64_t DAY_MS = 86400000;

// A write by another connection, waiting for locks at most timeout_ms;
// SQLite's result code.
int write_beside(const std::string& file, const std::string& sql, int timeout_ms) {
    sqlite3* conn = nullptr;
    int rc = sqlite3_open_v2(file.c_str(), &conn, SQLITE_OPEN_READWRITE, nullptr);
    if (rc == SQLITE_OK) {
        sqlite3_busy_timeout(conn, timeout_ms);
        rc = sqlite3_exec(conn, sql.c_str(), nullptr, nullptr, nullptr);
    }
    sqlite3_close(conn);
    return rc;
}

// A file layer over SQLite's own that counts the syncs made through it:
// registered as the default, it sees every file the library opens in this
// process.
std::atomic<int> g_syncs{0};
sqlite3_vfs* g_os_vfs = nullptr;
sqlite3_vfs g_counting_vfs;

struct CountingFile {
    sqlite3_file base;
    sqlite3_file* real; // follows this struct in the same allocation
};

sqlite3_file* real_of(sqlite3_file* f) {
    return reinterpret_cast<CountingFile*>(f)->real;
}

const sqlite3_io_methods* counting_methods() {
    static sqlite3_io_methods methods = [] {
        sqlite3_io_methods m{};
        m.iVersion = 3;
        m.xClose = [](sqlite3_file* f) { return real_of(f)->pMethods->xClose(real_of(f)); };
        m.xRead = [](sqlite3_file* f, void* b, int n, sqlite3_int64 o) {
            return real_of(f)->pMethods->xRead(real_of(f), b, n, o);
        };
        m.xWrite = [](sqlite3_file* f, const void* b, int n, sqlite3_int64 o) {
            return real_of(f)->pMethods->xWrite(real_of(f), b, n, o);
        };
        m.xTruncate = [](sqlite3_file* f, sqlite3_int64 size) {
            return real_of(f)->pMethods->xTruncate(real_of(f), size);
        };
        m.xSync = [](sqlite3_file* f, int flags) {
            ++g_syncs;
            return real_of(f)->pMethods->xSync(real_of(f), flags);
        };
        m.xFileSize = [](sqlite3_file* f, sqlite3_int64* size) {
            return real_of(f)->pMethods->xFileSize(real_of(f), size);
        };
        m.xLock = [](sqlite3_file* f, int l) { return real_of(f)->pMethods->xLock(real_of(f), l); };
        m.xUnlock = [](sqlite3_file* f, int l) {
            return real_of(f)->pMethods->xUnlock(real_of(f), l);
        };
        m.xCheckReservedLock = [](sqlite3_file* f, int* out) {
            return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
        };
        m.xFileControl = [](sqlite3_file* f, int op, void* arg) {
            return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
        };
        m.xSectorSize = [](sqlite3_file* f) {
            return real_of(f)->pMethods->xSectorSize(real_of(f));
        };
        m.xDeviceCharacteristics = [](sqlite3_file* f) {
            return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f));
        };
        m.xShmMap = [](sqlite3_file* f, int page, int size, int extend, void volatile** out) {
            return real_of(f)->pMethods->xShmMap(real_of(f), page, size, extend, out);
        };
        m.xShmLock = [](sqlite3_file* f, int offset, int n, int flags) {
            return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
        };
        m.xShmBarrier = [](sqlite3_file* f) { real_of(f)->pMethods->xShmBarrier(real_of(f)); };
        m.xShmUnmap = [](sqlite3_file* f, int del) {
            return real_of(f)->pMethods->xShmUnmap(real_of(f), del);
        };
        m.xFetch = [](sqlite3_file* f, sqlite3_int64 o, int n, void** out) {
            return real_of(f)->pMethods->xFetch(real_of(f), o, n, out);
        };
        m.xUnfetch = [](sqlite3_file* f, sqlite3_int64 o, void* p) {
            return real_of(f)->pMethods->xUnfetch(real_of(f), o, p);
        };
        return m;
    }();
    return &methods;
}

// Makes the counting layer the default; undone by the returned object.
struct CountingSyncs {
    CountingSyncs() {
        g_os_vfs = sqlite3_vfs_find(nullptr);
        g_counting_vfs = *g_os_vfs;
        g_counting_vfs.zName = "counting";
        g_counting_vfs.szOsFile = static_cast<int>(sizeof(CountingFile)) + g_os_vfs->szOsFile;
        g_counting_vfs.xOpen = [](sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags,
                                  int* out_flags) {
            auto* wrapper = reinterpret_cast<CountingFile*>(f);
            wrapper->real = reinterpret_cast<sqlite3_file*>(wrapper + 1);
            wrapper->base.pMethods = nullptr;
            const int rc = g_os_vfs->xOpen(g_os_vfs, name, wrapper->real, flags, out_flags);
            if (wrapper->real->pMethods != nullptr) {
                wrapper->base.pMethods = counting_methods();
            }
            return rc;
        };
        sqlite3_vfs_register(&g_counting_vfs, 1);
    }
    ~CountingSyncs() {
        sqlite3_vfs_unregister(&g_counting_vfs);
        sqlite3_vfs_register(g_os_vfs, 1);
    }
};

// The journal mode of a file, as another process would read it.
std::string journal_mode_of(const std::string& file) {
    sqlite3* conn = nullptr;
    sqlite3_stmt* stmt = nullptr;
    std::string mode;
    if (sqlite3_open_v2(file.c_str(), &conn, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
        sqlite3_prepare_v2(conn, "PRAGMA journal_mode", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        mode = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
    sqlite3_close(conn);
    return mode;
}

NotesTime at(const char* iso) {
    const std::int64_t ms = utc_ms(iso);
    const std::int64_t day = ms >= 0 ? ms / DAY_MS : -((-ms + DAY_MS - 1) / DAY_MS);
    return {{static_cast<std::uint32_t>(ms - day * DAY_MS), static_cast<std::uint32_t>(day)}};
}

std::string text_of(const NotesTime& t) {
    char buffer[81];
    std::memset(buffer, '#', sizeof buffer);
    std::uint16_t length = 0xFFFF;
    EXPECT_EQ(nn_time_to_text(nullptr, nullptr, &t, buffer, 80, &length), 0);
    EXPECT_LE(length, 80);
    return std::string(buffer, length);
}

class StandIn : public ::testing::Test {
  protected:
    TempDir dir;
    void SetUp() override {
        setenv("NOTES_DATA", dir.path().c_str(), 1);
        unsetenv("NOTES_FAIL");
        unsetenv("NOTES_NOW");
        set_zone("UTC0");
        char prog[] = "test";
        char* argv[] = {prog, nullptr};
        ASSERT_EQ(nn_notes_init(1, argv), 0);
    }
    void TearDown() override {
        nn_notes_term();
        set_zone("UTC0");
    }
    static void set_zone(const char* tz) {
        setenv("TZ", tz, 1);
        tzset();
    }
    DbHandle open(const std::string& name) {
        DbHandle db{};
        EXPECT_EQ(nn_db_open(name.c_str(), &db), 0);
        return db;
    }
    std::vector<std::uint32_t> table_of(DbHandle db, NotesTime since, NotesStatus* status) {
        IdTableHandle table{};
        NotesTime until;
        *status = nn_db_modified_ids(db, 0x7FFF, since, &until, &table);
        std::vector<std::uint32_t> ids;
        if (*status != 0) {
            return ids;
        }
        EXPECT_GT(nn_idtable_count(table), 0u);
        std::uint32_t id;
        for (int first = 1; nn_idtable_next(table, first, &id); first = 0) {
            ids.push_back(id);
        }
        EXPECT_EQ(ids.size(), nn_idtable_count(table));
        nn_idtable_free(table);
        return ids;
    }
};

TEST_F(StandIn, DayNumbersAreLocalCalendarDays) {
    const NotesTime late_utc = at("2026-03-07T23:30:00Z");
    EXPECT_EQ(nn_time_day_number(&late_utc), 20519); // 2026-03-07
    set_zone("JST-9");
    EXPECT_EQ(nn_time_day_number(&late_utc), 20520); // already the 8th in Tokyo
    set_zone("EST5EDT,M3.2.0,M11.1.0");
    const NotesTime early_utc = at("2026-03-08T03:00:00Z");
    EXPECT_EQ(nn_time_day_number(&early_utc), 20519); // still the 7th in New York
}

TEST_F(StandIn, AdjustingByDaysKeepsTheLocalTimeAcrossClockChanges) {
    set_zone("EST5EDT,M3.2.0,M11.1.0");       // clocks go forward on 2026-03-08
    NotesTime t = at("2026-03-07T15:00:00Z"); // 10:00 EST
    ASSERT_EQ(nn_time_adjust(&t, 0, 0, 0, 1, 0, 0), 0);
    EXPECT_EQ(text_of(t), "2026-03-08 10:00:00 -0400");
    ASSERT_EQ(nn_time_adjust(&t, 0, 0, 0, -1, 0, 0), 0);
    EXPECT_EQ(text_of(t), "2026-03-07 10:00:00 -0500");
}

// Moving by days moves the local date and keeps the wall time; a wall time
// that a clock change skips resolves forward to the jump, never into the day
// before, and a date a zone skipped altogether is passed over.
TEST_F(StandIn, AdjustingByDaysLandsOnTheLocalDateWhereClocksSkip) {
    const struct {
        const char* tz;
        const char* from;
        int days;
        const char* to; // as the time text shows it
    } cases[] = {
        // Chile: 2025-09-07 begins at 01:00 (-03); 00:30 of the 10th, 3 back.
        {"America/Santiago", "2025-09-10T03:30:00Z", -3, "2025-09-07 01:00:00 -0300"},
        {"America/Santiago", "2025-09-10T04:30:00Z", -3, "2025-09-07 01:30:00 -0300"},
        {"America/Santiago", "2025-09-10T02:30:00Z", -3, "2025-09-06 23:30:00 -0400"},
        // A POSIX rule that skips midnight, and one that skips 02:00.
        {"EST5EDT,M3.2.0/0,M11.1.0/1", "2026-03-10T04:30:00Z", -2, "2026-03-08 01:00:00 -0400"},
        {"EST5EDT,M3.2.0,M11.1.0", "2026-03-07T07:30:00Z", 1, "2026-03-08 03:00:00 -0400"},
        // A repeated wall time resolves to its first instance.
        {"EST5EDT,M3.2.0,M11.1.0", "2026-10-31T05:30:00Z", 1, "2026-11-01 01:30:00 -0400"},
        // Samoa skipped 2011-12-30 when it crossed the date line.
        {"Pacific/Apia", "2011-12-30T10:30:00Z", -1, "2011-12-29 00:30:00 -1000"},
        {"Pacific/Apia", "2011-12-29T10:30:00Z", 1, "2011-12-31 00:30:00 +1400"},
        {"Pacific/Apia", "2011-12-31T10:30:00Z", -2, "2011-12-29 00:30:00 -1000"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.tz) + " " + c.from);
        set_zone(c.tz);
        NotesTime t = at(c.from);
        ASSERT_EQ(nn_time_adjust(&t, 0, 0, 0, c.days, 0, 0), 0);
        EXPECT_EQ(text_of(t), c.to);
    }
}

// Where an offset has seconds (local mean time, before standard zones), the
// text shows them, and its date is the day number's: cut to minutes, it
// would put this instant in the day before.
TEST_F(StandIn, TimeTextShowsTheSecondsOfAnOffsetAndAgreesWithTheDay) {
    set_zone("Europe/Amsterdam");
    const NotesTime t = at("1930-01-15T23:40:38Z");
    EXPECT_EQ(text_of(t), "1930-01-16 00:00:10 +0019:32");
    EXPECT_EQ(nn_time_day_number(&t), -14595); // 1930-01-16
}

TEST_F(StandIn, AdjustingSaturatesInsteadOfWrapping) {
    NotesTime t = at("2026-12-01T12:00:00Z");
    nn_time_adjust(&t, 0, 0, 0, -2147483647, 0, 0);
    nn_time_adjust(&t, 0, 0, 0, -2147483647, 0, 0);
    const std::int32_t earliest = nn_time_day_number(&t);
    EXPECT_EQ(earliest, INT32_MIN);
    nn_time_adjust(&t, 0, 0, 0, 2147483647, 0, 0);
    nn_time_adjust(&t, 0, 0, 0, 2147483647, 0, 0);
    nn_time_adjust(&t, 0, 0, 0, 2147483647, 0, 0);
    EXPECT_EQ(nn_time_day_number(&t), INT32_MAX);
    EXPECT_LE(text_of(t).size(), 80u);
}

TEST_F(StandIn, TimeTextIsLocalWithItsOffsetAndNotTerminated) {
    set_zone("IST-5:30");
    EXPECT_EQ(text_of(at("2026-12-01T20:00:00Z")), "2026-12-02 01:30:00 +0530");
    NotesTime whole_day = at("2026-12-01T00:00:00Z");
    whole_day.words[0] = 0xFFFFFFFF;
    EXPECT_EQ(text_of(whole_day), "2026-12-01");

    // A short buffer gets a cut text and the cut length, nothing beyond it.
    char small[12];
    std::memset(small, '#', sizeof small);
    std::uint16_t length = 0;
    const NotesTime t = at("2026-12-01T20:00:00Z");
    nn_time_to_text(nullptr, nullptr, &t, small, 10, &length);
    EXPECT_EQ(length, 10);
    EXPECT_EQ(std::string(small, 12), "2026-12-02##");
}

TEST_F(StandIn, QueryReturnsAscendingIdsOfMatchingClassesSinceTheBound) {
    // Times run against IDs, so that an index on the time gives another order.
    make_notes_db(dir.file("q.ndb"), {{40, 0x0001, utc_ms("2026-11-29T00:00:00Z"), 1},
                                      {8, 0x0008, utc_ms("2026-11-01T00:00:00Z"), 0},
                                      {12, 0x8000, utc_ms("2026-11-30T00:00:00Z"), 1},
                                      {16, 0x0000, utc_ms("2026-11-30T00:00:00Z"), 0},
                                      {20, 0x0004, utc_ms("2026-11-30T00:00:00Z"), 0}});
    exec_sql(dir.file("q.ndb"), "CREATE INDEX m ON notes (modified, deleted, class)");
    DbHandle db = open("q.ndb");
    NotesTime everything;
    nn_time_constant(2, &everything);
    NotesStatus status;
    EXPECT_EQ(table_of(db, everything, &status),
              (std::vector<std::uint32_t>{8, 20, 0x80000000u | 40}));
    EXPECT_EQ(status, 0);

    NotesTime since = at("2026-11-29T00:00:00Z");
    since.words[0] = 0xFFFFFFFF; // the whole day
    EXPECT_EQ(table_of(db, since, &status), (std::vector<std::uint32_t>{20, 0x80000000u | 40}));
    since = at("2026-12-01T00:00:00Z");
    EXPECT_TRUE(table_of(db, since, &status).empty());
    EXPECT_EQ(status, 572);
    nn_db_close(db);
}

// A bounded query over many chunks of IDs, read through the time index in
// an order unrelated to the IDs, still gives every ID once, in ascending order.
TEST_F(StandIn, BoundedQueryThroughTheTimeIndexIsSortedAcrossChunks) {
    const int count = 200000;
    std::vector<NoteRow> rows;
    const std::int64_t newest = utc_ms("2026-11-30T00:00:00Z");
    for (int i = 1; i <= count; ++i) {
        // Times a permutation of the IDs: the index order is scrambled.
        const std::int64_t rank = (i * std::int64_t{7919}) % count;
        rows.push_back({i, 1, newest - rank * 1000, i % 7 == 0 ? 1 : 0});
    }
    rows.push_back({2147483647, 1, newest, 1}); // the highest ID there can be
    make_notes_db(dir.file("big.ndb"), rows);
    exec_sql(dir.file("big.ndb"), "CREATE INDEX m ON notes (modified, deleted, class)");
    DbHandle db = open("big.ndb");
    NotesStatus status;
    const std::vector<std::uint32_t> ids = table_of(db, at("2026-11-01T00:00:00Z"), &status);
    ASSERT_EQ(ids.size(), static_cast<std::size_t>(count) + 1);
    for (int i = 1; i <= count; ++i) {
        ASSERT_EQ(ids[i - 1], static_cast<std::uint32_t>(i) | (i % 7 == 0 ? 0x80000000u : 0u));
    }
    EXPECT_EQ(ids.back(), 0xFFFFFFFFu);
    nn_db_close(db);
}

// After a bounded query, note information kept from it must answer exactly
// as a read of the file would, and give way to the file once it changes.
TEST_F(StandIn, NoteInfoAfterABoundedQueryFollowsTheFile) {
    const std::vector<NoteRow> rows = {{4, 0x10008, utc_ms("2026-11-30T10:00:00Z"), 1},
                                       {8, 0x0001, utc_ms("2026-11-30T11:00:00Z"), 0},
                                       {12, 0x0001, 9000000000000000000LL, 1},
                                       {16, 0x0004, utc_ms("2026-11-29T10:00:00Z"), 1},
                                       {20, 0x0004, utc_ms("2026-11-28T10:00:00Z"), 1}};
    make_notes_db(dir.file("k.ndb"), rows);
    exec_sql(dir.file("k.ndb"), "CREATE INDEX m ON notes (modified, deleted, class)");
    struct Answer {
        NotesStatus status;
        NoteClass note_class;
        std::int32_t day;
        bool operator==(const Answer&) const = default;
    };
    auto info = [](DbHandle db, NoteId id) {
        NoteOriginRecord origin;
        NotesTime modified{};
        NoteClass note_class = 0;
        const NotesStatus status = nn_note_info(db, id, &origin, &modified, &note_class);
        return Answer{status, note_class, status == 549 ? nn_time_day_number(&modified) : 0};
    };

    DbHandle fresh = open("k.ndb");
    std::vector<Answer> expected;
    for (NoteId id : {4u, 8u, 12u, 16u, 20u, 99u}) {
        expected.push_back(info(fresh, id));
    }
    nn_db_close(fresh);

    DbHandle db = open("k.ndb");
    NotesStatus status;
    ASSERT_EQ(table_of(db, at("2026-11-29T00:00:00Z"), &status).size(), 4u);
    std::size_t i = 0;
    for (NoteId id : {4u, 8u, 12u, 16u, 20u, 99u}) {
        SCOPED_TRACE(id);
        EXPECT_EQ(info(db, id), expected[i++]);
    }

    // Another process purges one stub and redates another.
    table_of(db, at("2026-11-29T00:00:00Z"), &status);
    exec_sql(dir.file("k.ndb"), "DELETE FROM notes WHERE note_id = 4;"
                                "UPDATE notes SET modified = 0 WHERE note_id = 16");
    const NotesTime epoch = at("1970-01-01T00:00:00Z");
    EXPECT_NE(info(db, 4).status, 549);
    EXPECT_EQ(info(db, 16).day, nn_time_day_number(&epoch));

    // A removal of our own is seen at once (the first one sets the file up
    // for removals, which another connection would see as a change).
    ASSERT_EQ(nn_note_delete(db, 20, 0x0200), 0);
    table_of(db, at("2026-11-29T00:00:00Z"), &status);
    ASSERT_EQ(info(db, 12).status, 549);
    ASSERT_EQ(nn_note_delete(db, 12, 0x0200), 0);
    EXPECT_NE(info(db, 12).status, 549);
    nn_db_close(db);
}

TEST_F(StandIn, NoteInfoDescribesStubsAndReducesOddValues) {
    make_notes_db(dir.file("i.ndb"), {{4, 0x10008, utc_ms("2026-11-30T10:00:00Z"), 1},
                                      {8, 0x0001, utc_ms("2026-11-30T10:00:00Z"), 0},
                                      {12, 0x0001, 9000000000000000000LL, 1},
                                      {16, 0x0001, -9000000000000000000LL, 1}});
    DbHandle db = open("i.ndb");
    NoteOriginRecord origin;
    NotesTime modified;
    NoteClass note_class;
    EXPECT_EQ(nn_note_info(db, 4, &origin, &modified, &note_class), 549);
    EXPECT_EQ(note_class, 0x0008); // a 16-bit class
    EXPECT_EQ(text_of(modified), "2026-11-30 10:00:00 +0000");
    EXPECT_EQ(nn_note_info(db, 8, &origin, &modified, &note_class), 0);
    EXPECT_NE(nn_note_info(db, 99, &origin, &modified, &note_class), 0);
    EXPECT_NE(nn_note_info(db, 99, &origin, &modified, &note_class), 549);

    // Times beyond what a time value holds are pinned to its ends.
    EXPECT_EQ(nn_note_info(db, 12, &origin, &modified, &note_class), 549);
    EXPECT_EQ(nn_time_day_number(&modified), INT32_MAX);
    EXPECT_EQ(nn_note_info(db, 16, &origin, &modified, &note_class), 549);
    EXPECT_EQ(nn_time_day_number(&modified), INT32_MIN);
    nn_db_close(db);
}

TEST_F(StandIn, DeleteRemovesOnlyStubs) {
    const std::vector<NoteRow> rows = {{4, 1, 1000, 1}, {8, 1, 2000, 0}};
    make_notes_db(dir.file("d.ndb"), rows);
    DbHandle db = open("d.ndb");
    const NotesStatus live = nn_note_delete(db, 8, 0x0200);
    const NotesStatus missing = nn_note_delete(db, 99, 0x0200);
    const NotesStatus other_flags = nn_note_delete(db, 4, 0x0001);
    EXPECT_NE(live, 0);
    EXPECT_NE(missing, 0);
    EXPECT_NE(other_flags, 0);
    char text[256];
    nn_status_text(0, live, text, 255);
    EXPECT_STREQ(text, "Note is not a deletion stub; it was left in place");
    EXPECT_EQ(read_notes(dir.file("d.ndb")), rows);

    EXPECT_EQ(nn_note_delete(db, 4, 0x0200), 0);
    EXPECT_NE(nn_note_delete(db, 4, 0x0200), 0); // already gone
    nn_db_close(db);
    EXPECT_EQ(read_notes(dir.file("d.ndb")), (std::vector<NoteRow>{{8, 1, 2000, 0}}));
}

TEST_F(StandIn, PathsUpTo255Characters) {
    char path[256];
    const std::string name255(255, 'n');
    EXPECT_EQ(nn_build_db_path(0, "", name255.c_str(), path), 0);
    EXPECT_EQ(std::string(path), name255);
    EXPECT_NE(nn_build_db_path(0, "", (name255 + "x").c_str(), path), 0);
    EXPECT_EQ(nn_build_db_path(0, "srv", std::string(250, 'd').c_str(), path), 0);
    EXPECT_EQ(std::string(path), "srv!!" + std::string(250, 'd'));
    EXPECT_NE(nn_build_db_path(0, "srv", std::string(251, 'd').c_str(), path), 0);
    EXPECT_NE(nn_build_db_path(0, "a!!b", "db", path), 0);
}

// A path is read back by splitting it at its first "!!": no name may move
// that split, or the path would name another database than the one asked for.
TEST_F(StandIn, NoNameMovesTheSplitBetweenServerAndDatabase) {
    std::filesystem::create_directories(dir.file("servers/a"));
    make_notes_db(dir.file("a!!b.ndb"), {}, 101);
    make_notes_db(dir.file("servers/a/b.ndb"), {}, 102);
    make_notes_db(dir.file("servers/a/!b.ndb"), {}, 103);
    struct Case {
        const char* server;
        const char* name;
        NotesStatus status;
        std::uint16_t version; // of the file the path opens (0: refused)
    } cases[] = {
        {"", "a!!b.ndb", 0x012E, 0}, // a local name, never servers/a/b.ndb
        {"a!", "b.ndb", 0x0115, 0},  // never server "a", database "!b.ndb"
        {"a!!", "b.ndb", 0x0115, 0}, {"a", "!b.ndb", 0, 103}, {"a", "b.ndb", 0, 102},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.server) + " | " + c.name);
        char path[256] = {};
        ASSERT_EQ(nn_build_db_path(0, c.server, c.name, path), c.status);
        if (c.version != 0) {
            const DbHandle db = open(path);
            std::uint16_t version = 0;
            EXPECT_EQ(nn_db_version(db, &version), 0);
            EXPECT_EQ(version, c.version);
            nn_db_close(db);
        }
    }
}

// Reserved arguments and the numbers passed on the stack are read at their
// full width: a value whose upper four bytes are not 0 (what a caller that
// wrote only four bytes of the slot would leave there) is refused, the
// reserved ones with a status of their own, and nothing is done.
TEST_F(StandIn, ArgumentsAreReadAtTheirFullWidth) {
    const NotesStatus refused = nn::ST_RESERVED_NOT_ZERO;
    const NotesStatus invalid = nn::ST_INVALID_ARGUMENT;
    const std::intptr_t high = std::intptr_t{1} << 32;
    char* argv[] = {const_cast<char*>("tarnwick"), nullptr};
    const ProgramEntry entry = [](int, char**) { return 0; };
    NotesTime t = at("2026-12-01T12:00:00Z");
    const NotesTime before = t;
    char text[256];
    std::uint16_t length = 99;

    for (const std::intptr_t value : {std::intptr_t{1}, high, INTPTR_MIN}) {
        SCOPED_TRACE(value);
        const void* pointer = reinterpret_cast<const void*>(value);
        EXPECT_EQ(nn_notes_program_begin(entry, 1, argv, value, 0), refused);
        EXPECT_EQ(nn_notes_program_begin(entry, 1, argv, 0, value), refused);
        std::strcpy(text, "unchanged");
        EXPECT_EQ(nn_build_db_path(value, "", "a.ndb", text), refused);
        EXPECT_STREQ(text, "unchanged");
        // status_text returns a length: it refuses with its own status's text.
        EXPECT_GT(nn_status_text(value, nn::ST_FILE_NOT_FOUND, text, 255), 0);
        EXPECT_STREQ(text, "A reserved argument is not 0 over its whole width");
        EXPECT_EQ(nn_time_to_text(pointer, nullptr, &t, text, 80, &length), refused);
        EXPECT_EQ(nn_time_to_text(nullptr, pointer, &t, text, 80, &length), refused);
        EXPECT_EQ(length, 99);
    }
    for (const std::intptr_t value : {high, high - 1, INTPTR_MIN, INTPTR_MAX}) {
        SCOPED_TRACE(value);
        EXPECT_EQ(nn_time_adjust(&t, value, 0, 0, 0, 0, 0), invalid);
        EXPECT_EQ(nn_time_adjust(&t, 0, 0, 0, value, 0, 0), invalid);
        EXPECT_EQ(nn_time_adjust(&t, 0, 0, 0, 0, 0, value), invalid);
        EXPECT_EQ(std::memcmp(&t, &before, sizeof t), 0);
        EXPECT_EQ(nn_time_to_text(nullptr, nullptr, &t, text, value, &length), invalid);
    }
    EXPECT_EQ(nn_time_to_text(nullptr, nullptr, &t, text, high + 80, &length), invalid);
    EXPECT_EQ(length, 99);

    // 0 throughout, and any 32-bit offset, are served.
    EXPECT_EQ(nn_notes_program_begin(entry, 1, argv, 0, 0), 0);
    nn_notes_program_end(1, argv);
    EXPECT_EQ(nn_build_db_path(0, "", "a.ndb", text), 0);
    EXPECT_EQ(nn_time_adjust(&t, 0, 0, 0, -1, 0, 0), 0);
    EXPECT_EQ(nn_time_adjust(&t, 0, 0, 0, INT32_MIN, 0, 0), 0);
    EXPECT_EQ(nn_time_to_text(nullptr, nullptr, &t, text, 80, &length), 0);
}

TEST_F(StandIn, EveryCodeHasATextAndNoneIsMarkedShown) {
    char text[256];
    for (NotesStatus code = 1; code <= 0x3FFF; ++code) {
        const std::uint16_t length = nn_status_text(0, code, text, 255);
        ASSERT_GT(length, 0) << code;
        ASSERT_EQ(std::strlen(text), length) << code;
    }
    nn_status_text(0, 1234, text, 255);
    EXPECT_STREQ(text, "Unknown error (status 1234)");
    // Success has no text, so a listing or removal shows no error line for it.
    EXPECT_EQ(nn_status_text(0, 0, text, 255), 0);
    EXPECT_EQ(nn_status_text(0, 0x8000, text, 255), 0);

    // The failures the library reports leave bit 0x8000 ("already shown")
    // clear, so that the program shows them, and each has a text of its own.
    make_notes_db(dir.file("s.ndb"), {{4, 1, 1000, 1}, {8, 1, 1000, 0}}, 148, "reader");
    write_file(dir.file("text.ndb"), "not a database");
    DbHandle db = open("s.ndb");
    DbHandle none{};
    char path[256];
    std::uint16_t version = 0;
    NoteOriginRecord origin;
    NotesTime modified;
    NoteClass note_class;
    const NotesStatus failures[] = {
        nn_db_open("missing.ndb", &none),
        nn_db_open("text.ndb", &none),
        nn_db_open("Nowhere!!x.ndb", &none),
        nn_build_db_path(0, "", std::string(256, 'n').c_str(), path),
        nn_db_version(DbHandle{99}, &version),
        nn_note_info(db, 99, &origin, &modified, &note_class),
        nn_note_delete(db, 4, 0x0200),
        nn_note_delete(db, 4, 0x0001),
    };
    for (NotesStatus status : failures) {
        SCOPED_TRACE(status);
        EXPECT_NE(status, 0);
        EXPECT_EQ(status & 0x8000, 0);
        nn_status_text(0, status, text, 255);
        EXPECT_EQ(std::string(text).rfind("Unknown error", 0), std::string::npos) << text;
    }
    nn_db_close(db);
}

// An injected status, 0 included, is all the operation does: no output is
// filled, nothing is opened, queried or removed.
TEST_F(StandIn, AnInjectedZeroStatusDoesNothingElse) {
    make_notes_db(dir.file("z.ndb"), {{4, 1, 1000, 1}});
    DbHandle db = open("z.ndb");
    nn_notes_term();
    setenv("NOTES_FAIL", "db_open=0,db_modified_ids=0,note_info=0,note_delete=0", 1);
    char prog[] = "test";
    char* argv[] = {prog, nullptr};
    ASSERT_EQ(nn_notes_init(1, argv), 0);
    unsetenv("NOTES_FAIL");
    db = DbHandle{};
    ASSERT_EQ(nn_db_open(dir.file("z.ndb").c_str(), &db), 0);
    EXPECT_EQ(db, DbHandle{}) << "a handle came back from an open that did not happen";
    NotesTime since;
    nn_time_constant(2, &since);
    IdTableHandle table{0xABCD};
    NotesTime until{{7, 7}};
    EXPECT_EQ(nn_db_modified_ids(DbHandle{1}, 0x7FFF, since, &until, &table), 0);
    EXPECT_EQ(table, IdTableHandle{0xABCD});
    EXPECT_EQ(until.words[0], 7u);
    NoteOriginRecord origin;
    std::memset(&origin, 0x5A, sizeof origin);
    NotesTime modified{{9, 9}};
    NoteClass note_class = 0x5A5A;
    EXPECT_EQ(nn_note_info(DbHandle{1}, 4, &origin, &modified, &note_class), 0);
    EXPECT_EQ(modified.words[1], 9u);
    EXPECT_EQ(note_class, 0x5A5A);
    EXPECT_EQ(origin.words[0], 0x5A5A5A5Au);
    EXPECT_EQ(nn_note_delete(DbHandle{1}, 4, 0x0200), 0);
    EXPECT_EQ(read_notes(dir.file("z.ndb")).size(), 1u);
}

// A read transaction left idle (the program busy elsewhere, or blocked
// writing its output) is ended by the library itself: a writer with a
// 2-second timeout gets in, and the next lookup sees what it wrote, kept
// stubs included. In both journal modes.
TEST_F(StandIn, AnIdleReadTransactionEndsByItself) {
    for (const char* journal : {"DELETE", "WAL"}) {
        SCOPED_TRACE(journal);
        const std::string file = dir.file(std::string("idle-") + journal + ".ndb");
        make_notes_db(file, {{4, 1, utc_ms("2026-11-30T10:00:00Z"), 1},
                             {8, 1, utc_ms("2026-11-30T11:00:00Z"), 1}});
        exec_sql(file, std::string("PRAGMA journal_mode=") + journal);
        DbHandle db = open(file);
        NotesStatus status;
        ASSERT_EQ(table_of(db, at("2026-11-29T00:00:00Z"), &status).size(), 2u);
        NoteOriginRecord origin;
        NotesTime modified;
        NoteClass note_class = 0;
        ASSERT_EQ(nn_note_info(db, 4, &origin, &modified, &note_class), 549);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        EXPECT_EQ(write_beside(file, "UPDATE notes SET class = 4 WHERE note_id = 8", 2000),
                  SQLITE_OK);
        EXPECT_EQ(nn_note_info(db, 8, &origin, &modified, &note_class), 549);
        EXPECT_EQ(note_class, 4);
        nn_db_close(db);
    }
}

// A reader that never stops calling renews its transaction: a writer with
// a 2-second timeout gets in while lookups go on for 3 seconds (far more
// than a thousand of them).
TEST_F(StandIn, AReaderThatNeverPausesStillLetsAWriterIn) {
    make_notes_db(dir.file("busy.ndb"), {{4, 1, utc_ms("2026-11-30T10:00:00Z"), 1}});
    DbHandle db = open("busy.ndb");
    std::atomic<int> writer_rc{-1};
    std::thread writer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        writer_rc =
            write_beside(dir.file("busy.ndb"), "INSERT INTO notes VALUES (8, 1, 0, 0)", 2000);
    });
    NoteOriginRecord origin;
    NotesTime modified;
    NoteClass note_class;
    long lookups = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < until) {
        ASSERT_EQ(nn_note_info(db, 4, &origin, &modified, &note_class), 549);
        ++lookups;
    }
    writer.join();
    EXPECT_EQ(writer_rc.load(), SQLITE_OK);
    EXPECT_GT(lookups, 1024);
    EXPECT_EQ(nn_note_info(db, 8, &origin, &modified, &note_class), 0);
    nn_db_close(db);
}

// Memory that runs out while a table of IDs grows (three chunks of them,
// and a bounded query that keeps what it reads) gives a status, never an
// exception across the library's C boundary; each allocation fails in turn.
TEST_F(StandIn, AllocationFailuresGiveAStatusNeverAnException) {
    const std::string file = dir.file("alloc.ndb");
    make_notes_db(file, {});
    exec_sql(file, "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n "
                   "WHERE i < 140000) INSERT INTO notes SELECT i, 1, 1700000000000 + i, "
                   "i % 3 = 0 FROM n");
    const NotesTime since = at("2023-01-01T00:00:00Z");
    for (long n = 1;; ++n) {
        SCOPED_TRACE(n);
        DbHandle db{};
        NotesStatus opened = 0xFFFF;
        g_fail_allocation = n;
        EXPECT_NO_THROW(opened = nn_db_open(file.c_str(), &db));
        IdTableHandle table{};
        NotesTime until;
        NotesStatus queried = 0xFFFF;
        if (opened == 0) {
            EXPECT_NO_THROW(queried = nn_db_modified_ids(db, 0x7FFF, since, &until, &table));
        }
        const bool reached = g_fail_allocation.load() == 0;
        g_fail_allocation = 0;
        EXPECT_TRUE(opened == 0 || opened == 0x0107) << opened;
        if (opened == 0) {
            EXPECT_TRUE(queried == 0 || queried == 0x0107) << queried;
            if (queried == 0) {
                EXPECT_EQ(nn_idtable_count(table), 140000u);
                nn_idtable_free(table);
            }
            nn_db_close(db);
        }
        if (!reached) {
            EXPECT_EQ(queried, 0);
            break;
        }
    }
}

// An injected status of notes_init, 0 included, stands for a start that did
// not happen: the runtime is not started, and a real start still can be.
TEST_F(StandIn, AnInjectedStatusAtInitStartsNothing) {
    nn_notes_term();
    setenv("NOTES_FAIL", "notes_init=0", 1);
    char prog[] = "test";
    char* argv[] = {prog, nullptr};
    ASSERT_EQ(nn_notes_init(1, argv), 0);
    unsetenv("NOTES_FAIL");
    int argc_out = 0;
    char** argv_out = nullptr;
    EXPECT_EQ(nn_notes_setup_args(1, argv, &argc_out, &argv_out), 0x0101);
    DbHandle db{};
    EXPECT_NE(nn_db_open("any.ndb", &db), 0);
    EXPECT_EQ(nn_notes_init(1, argv), 0);
    EXPECT_EQ(nn_notes_setup_args(1, argv, &argc_out, &argv_out), 0);
}

// A removal is durable and made in the file's own journal mode, which no one
// else sees change: a rollback-journal file commits each removal with the
// disk synced (FULL), a WAL-mode file with no wait for the disk (NORMAL),
// its log still synced when it is checkpointed at the close (never OFF).
TEST_F(StandIn, RemovalsCommitInTheFilesOwnJournalMode) {
    const struct {
        const char* journal;
        bool syncs_per_commit;
    } cases[] = {{"delete", true}, {"wal", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.journal);
        const std::string file = dir.file(std::string("sync-") + c.journal + ".ndb");
        std::vector<NoteRow> rows;
        for (int id = 1; id <= 12; ++id) {
            rows.push_back({id, 1, utc_ms("2026-11-30T10:00:00Z"), 1});
        }
        make_notes_db(file, rows);
        exec_sql(file, std::string("PRAGMA journal_mode=") + c.journal);
        CountingSyncs counting;
        DbHandle db = open(file);
        ASSERT_EQ(nn_note_delete(db, 1, 0x0200), 0);
        EXPECT_EQ(journal_mode_of(file), c.journal);
        g_syncs = 0;
        for (NoteId id = 2; id <= 11; ++id) {
            ASSERT_EQ(nn_note_delete(db, id, 0x0200), 0);
        }
        if (c.syncs_per_commit) {
            EXPECT_GE(g_syncs.load(), 10) << "a commit did not wait for the disk";
        } else {
            EXPECT_EQ(g_syncs.load(), 0) << "commits wait for the disk";
        }
        g_syncs = 0;
        nn_db_close(db);
        if (!c.syncs_per_commit) {
            EXPECT_GT(g_syncs.load(), 0) << "the checkpoint at the close synced nothing";
        }
        EXPECT_EQ(journal_mode_of(file), c.journal);
        EXPECT_EQ(read_notes(file).size(), 1u);
    }
}

// A reader holding a rollback-journal file while a removal commits fails that
// removal as busy, after the wait. Once the reader has gone, the next removal
// (tried without waiting) gets through; and once one has, a removal waits
// again for a writer that holds the file for a short while. The file stays
// in its journal mode throughout.
TEST_F(StandIn, ABusyFileIsReportedAndWaitingIsRestored) {
    make_notes_db(dir.file("lock.ndb"), {{4, 1, utc_ms("2026-11-30T10:00:00Z"), 1},
                                         {8, 1, utc_ms("2026-11-30T10:00:00Z"), 1},
                                         {12, 1, utc_ms("2026-11-30T10:00:00Z"), 1}});
    const std::string file = dir.file("lock.ndb");
    sqlite3* reader = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &reader), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(reader, "BEGIN; SELECT count(*) FROM notes", nullptr, nullptr, nullptr),
              SQLITE_OK);
    DbHandle db = open("lock.ndb");
    EXPECT_EQ(nn_note_delete(db, 4, 0x0200), 0x0117);
    sqlite3_exec(reader, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(reader);
    ASSERT_EQ(nn_note_delete(db, 4, 0x0200), 0);

    // Another writer holds the file for 300 ms: the removal waits for it.
    std::atomic<bool> holding{false};
    std::thread writer([&] {
        sqlite3* conn = nullptr;
        sqlite3_open(file.c_str(), &conn);
        sqlite3_exec(conn, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
        holding = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        sqlite3_exec(conn, "ROLLBACK", nullptr, nullptr, nullptr);
        sqlite3_close(conn);
    });
    while (!holding) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(nn_note_delete(db, 8, 0x0200), 0);
    writer.join();
    nn_db_close(db);
    EXPECT_EQ(journal_mode_of(file), "delete");
    EXPECT_EQ(read_notes(file), (std::vector<NoteRow>{{12, 1, utc_ms("2026-11-30T10:00:00Z"), 1}}));
}

// Only the documented table opens: notes an ordinary table whose note_id is
// its INTEGER PRIMARY KEY, the rowid itself, so that a note's ID is the key of
// its own row and no two notes share one. Whatever else the columns say is
// the file's to choose. Every other table is refused when the file is opened,
// with a status that says what is wrong: one that would take two notes of one
// ID among them.
TEST_F(StandIn, OnlyAnOrdinaryTableKeyedByNoteIdOpens) {
    const struct {
        const char* notes; // the rest of "CREATE ..."
        NotesStatus status;
    } cases[] = {
        {"TABLE notes (note_id INTEGER PRIMARY KEY, class, modified, deleted)", 0},
        {"TABLE notes (note_id integer NOT NULL, class TEXT, modified, deleted BLOB, "
         "PRIMARY KEY (note_id DESC))",
         0}, // SQLite's rowid alias too
        {"TABLE notes (note_id INTEGER, class, modified, deleted)", nn::ST_BAD_NOTES_TABLE},
        {"TABLE notes (note_id INT PRIMARY KEY, class, modified, deleted)", nn::ST_BAD_NOTES_TABLE},
        {"TABLE notes (note_id INTEGER PRIMARY KEY DESC, class, modified, deleted)",
         nn::ST_BAD_NOTES_TABLE},
        {"TABLE notes (note_id INTEGER, class, modified, deleted, PRIMARY KEY (note_id, class))",
         nn::ST_BAD_NOTES_TABLE},
        {"TABLE notes (note_id INTEGER PRIMARY KEY, class, modified, deleted) WITHOUT ROWID",
         nn::ST_BAD_NOTES_TABLE},
        {"TABLE notes (note_id INTEGER PRIMARY KEY, class, modified, deleted AS (1))",
         nn::ST_BAD_NOTES_TABLE},
        {"TABLE notes (note_id INTEGER PRIMARY KEY, class, modified)", nn::ST_BAD_NOTES_TABLE},
        {"VIRTUAL TABLE notes USING fts5(note_id, class, modified, deleted)",
         nn::ST_BAD_NOTES_TABLE},
        {"VIEW notes AS SELECT 4 AS note_id, 1 AS class, 0 AS modified, 1 AS deleted",
         nn::ST_BAD_NOTES_TABLE},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notes);
        const std::string file = dir.file("schema" + std::to_string(n++) + ".ndb");
        make_notes_db(file, {});
        exec_sql(file, std::string("DROP TABLE notes; CREATE ") + c.notes);
        DbHandle db{};
        EXPECT_EQ(nn_db_open(file.c_str(), &db), c.status);
        if (c.status == 0) {
            nn_db_close(db);
        }
    }
    char text[256];
    nn_status_text(0, nn::ST_BAD_NOTES_TABLE, text, 255);
    EXPECT_STREQ(text, "File is not a Notes database: its notes must be an ordinary table of "
                       "note_id (its INTEGER PRIMARY KEY), class, modified and deleted");
}

// A removal reads the stub's row again in its own transaction and takes it
// only while it is the stub that note_info described: one whose time another
// process has changed since is left in place, and so is one it has brought
// back to life.
TEST_F(StandIn, ARemovalTakesOnlyTheStubNoteInfoDescribed) {
    const std::int64_t read_at = utc_ms("2026-11-30T10:00:00Z");
    const std::int64_t changed_to = utc_ms("2026-11-01T10:00:00Z");
    make_notes_db(dir.file("r.ndb"), {{4, 1, read_at, 1}, {8, 1, read_at, 1}});
    DbHandle db = open("r.ndb");
    NoteOriginRecord origin;
    NotesTime modified;
    NoteClass note_class;
    ASSERT_EQ(nn_note_info(db, 4, &origin, &modified, &note_class), 549);
    exec_sql(dir.file("r.ndb"),
             "UPDATE notes SET modified = " + std::to_string(changed_to) + " WHERE note_id = 4");
    EXPECT_EQ(nn_note_delete(db, 4, 0x0200), nn::ST_NOTE_CHANGED);
    ASSERT_EQ(nn_note_info(db, 8, &origin, &modified, &note_class), 549);
    exec_sql(dir.file("r.ndb"), "UPDATE notes SET deleted = 0 WHERE note_id = 8");
    EXPECT_EQ(nn_note_delete(db, 8, 0x0200), nn::ST_NOTE_NOT_STUB);
    EXPECT_EQ(read_notes(dir.file("r.ndb")),
              (std::vector<NoteRow>{{4, 1, changed_to, 1}, {8, 1, read_at, 0}}));

    // Described again as it now is, the stub is removed.
    ASSERT_EQ(nn_note_info(db, 4, &origin, &modified, &note_class), 549);
    EXPECT_EQ(nn_note_delete(db, 4, 0x0200), 0);
    nn_db_close(db);
    EXPECT_EQ(read_notes(dir.file("r.ndb")), (std::vector<NoteRow>{{8, 1, read_at, 0}}));
}

// A value far longer than any note's (64 MB here) is never loaded: not by the
// query, bounded or not, through the time index or the table, nor by
// note_info or a removal. Where it stands for the time, the note is a stub
// with no date (never removed); for the class, a note of no class the query
// returns (whose removal reads the value to find its index entry, and so is
// refused); for the stub flag, a note that cannot be classed, so the query
// fails. What SQLite holds meanwhile stays far below the value's size.
TEST_F(StandIn, AValueTooBigToBeANotesIsNeverLoaded) {
    const std::string big = "zeroblob(64000000)";
    const std::string recent = std::to_string(utc_ms("2026-11-30T10:00:00Z"));
    const struct {
        const char* what;
        std::string row; // note 8's values
        NotesStatus query;
        std::vector<std::uint32_t> ids;
        NotesStatus info; // of note 8
        NotesStatus removal;
    } cases[] = {
        {"time",
         "(8, 1, " + big + ", 1)",
         0,
         {0x80000004u, 0x80000008u},
         nn::ST_NOTE_DAMAGED,
         nn::ST_NOTE_DAMAGED},
        {"class",
         "(8, " + big + ", " + recent + ", 1)",
         0,
         {0x80000004u},
         549,
         nn::ST_VALUE_TOO_BIG},
        {"stub flag",
         "(8, 1, " + recent + ", " + big + ")",
         nn::ST_FLAG_DAMAGED,
         {},
         nn::ST_NOTE_DAMAGED,
         nn::ST_NOTE_DAMAGED},
    };
    // The files are made with the runtime down: it limits what SQLite may
    // hold in this process, and making them takes the value's size.
    nn_notes_term();
    for (const auto& c : cases) {
        const std::string file = dir.file(std::string("big-") + c.what + ".ndb");
        make_notes_db(file, {});
        exec_sql(file, "DROP TABLE notes; CREATE TABLE notes (note_id INTEGER PRIMARY KEY, "
                       "class, modified, deleted); CREATE INDEX m ON notes (modified, deleted, "
                       "class); INSERT INTO notes VALUES (4, 1, " +
                           recent + ", 1), " + c.row);
    }
    char prog[] = "test";
    char* argv[] = {prog, nullptr};
    ASSERT_EQ(nn_notes_init(1, argv), 0);
    const NotesTime since = at("2026-11-20T00:00:00Z");
    NotesTime everything;
    nn_time_constant(2, &everything);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        sqlite3_int64 used = 0, peak = 0;
        sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &used, &peak, 1);
        DbHandle db = open(dir.file(std::string("big-") + c.what + ".ndb"));
        for (const NotesTime bound : {everything, since}) {
            NotesStatus status;
            EXPECT_EQ(table_of(db, bound, &status), c.ids);
            EXPECT_EQ(status, c.query);
        }
        NoteOriginRecord origin;
        NotesTime modified;
        NoteClass note_class = 0x5A5A;
        EXPECT_EQ(nn_note_info(db, 8, &origin, &modified, &note_class), c.info);
        if (c.info == 549) {
            EXPECT_EQ(note_class, 0); // a class that is not a number has no bits
        }
        EXPECT_EQ(nn_note_delete(db, 8, 0x0200), c.removal);
        EXPECT_EQ(nn_note_delete(db, 4, 0x0200), 0);
        nn_db_close(db);
        sqlite3_status64(SQLITE_STATUS_MEMORY_USED, &used, &peak, 0);
        EXPECT_LT(peak, 16 << 20) << "SQLite held " << peak << " bytes";
    }
}

TEST_F(StandIn, InjectedFaultsHitTheNthCallOnly) {
    nn_notes_term();
    setenv("NOTES_FAIL", "build_db_path#2=0x1F,db_version=7", 1);
    char prog[] = "test";
    char* argv[] = {prog, nullptr};
    ASSERT_EQ(nn_notes_init(1, argv), 0);
    char path[256];
    EXPECT_EQ(nn_build_db_path(0, "", "a", path), 0);
    EXPECT_EQ(nn_build_db_path(0, "", "a", path), 0x1F);
    EXPECT_EQ(nn_build_db_path(0, "", "a", path), 0);
    std::uint16_t version;
    EXPECT_EQ(nn_db_version(DbHandle{}, &version), 7);
    EXPECT_EQ(nn_db_version(DbHandle{}, &version), 7);
    unsetenv("NOTES_FAIL");
}

} // namespace
