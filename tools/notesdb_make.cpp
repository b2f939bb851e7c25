// notesdb-make: creates a Notes database file for demos, tests and
// benchmarks. The same options, --now included, always give the same file.
//
//   notesdb-make FILE [--notes N] [--stubs PERCENT] [--days D] [--now TIME]
//                     [--seed S] [--version V] [--access LEVEL] [--class MASK]
//                     [--plain] [--force]
//   notesdb-make --help
//
// Exit status: 0 when the file was made (or the help shown), 1 when it could
// not be made, 2 when the command line was refused (with a message naming
// the option or argument at fault).
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include <strings.h>

namespace {

// The exit statuses.
constexpr int EXIT_MADE = 0;
constexpr int EXIT_NOT_MADE = 1;
constexpr int EXIT_BAD_COMMAND_LINE = 2;

// The access levels the stand-in knows, lowest first.
const char* const ACCESS_LEVELS[] = {"reader", "author", "editor", "designer", "manager"};

// Every field starts at the value the usage text gives as its default; parse_options overwrites
// only what the command line names, and a repeated option keeps its last value.
struct Options {
    const char* file = nullptr;
    std::int64_t notes = 1000;
    double stub_percent = 10.0;
    std::int64_t days = 90;
    // When this is false, main fills now_ms from the clock after parsing, so --now alone makes the
    // output repeatable.
    bool now_given = false; // otherwise the current time
    std::int64_t now_ms = 0;
    // Held unsigned for the generator, though parse_options accepts only 0 to INT64_MAX.
    std::uint64_t seed = 1;
    std::int64_t version = 148;
    // Stored as typed, case included, because known_access compares without regard to case.
    std::string access = "manager";
    std::int64_t fixed_class = -1; // -1: a realistic mix
    bool plain = false;
    bool force = false;
};

void usage() {
    // Goes to standard output, unlike refuse's messages, which go to standard error.
    std::printf("usage: notesdb-make FILE [options]\n"
                "       notesdb-make --help\n"
                "Makes FILE, a Notes database for the stand-in library: notes with IDs 4, 8,\n"
                "12, ..., some of them deletion stubs, modified at random times over the days\n"
                "before --now. The same options, --now included, always make the same file.\n"
                "\n"
                "  --notes N        number of notes, 0 to 500000000 (default 1000)\n"
                "  --stubs PERCENT  share of them that are deletion stubs, 0 to 100, decimals\n"
                "                   allowed (default 10)\n"
                "  --days D         modification times spread over the D days before --now,\n"
                "                   0 to 100000000 (default 90)\n"
                "  --now TIME       YYYY-MM-DDTHH:MM:SSZ, in UTC, years 1970 to 9999\n"
                "                   (default: the current time)\n"
                "  --seed S         seed of the generator, 0 to 9223372036854775807 (default 1)\n"
                "  --version V      database version in db_info, 0 to 65535 (default 148)\n"
                "  --access LEVEL   reader, author, editor, designer or manager (default\n"
                "                   manager); removal needs editor or above\n"
                "  --class MASK     give every note this class, 0 to 65535 or 0x0 to 0xffff\n"
                "                   (default: a mix, mostly documents)\n"
                "  --plain          only the two tables: no index, rollback journal\n"
                "                   (default: an index on the times, WAL mode)\n"
                "  --force          replace FILE if it exists\n"
                "  --help, -h       show this text\n"
                "\n"
                "Numbers are decimal (a class mask also hexadecimal after 0x).\n"
                "Exit status: 0 made, 1 not made, 2 bad command line.\n");
}

// Reports a command line that cannot be used, naming what is wrong, to
// standard error; returns false for the caller to pass on.
bool refuse(const std::string& message) {
    std::fprintf(stderr, "notesdb-make: %s\nRun notesdb-make --help for the options.\n",
                 message.c_str());
    return false;
}

// Returns -1 for anything that is not a hexadecimal digit, so parse_int can reject a character and
// a digit too large for its base with one test.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

// A whole number from min to max: decimal digits only, or, where hex is
// allowed, hexadecimal digits after "0x". No sign, no spaces, nothing after.
bool parse_int(const char* text, std::int64_t min, std::int64_t max, bool hex, std::int64_t* out) {
    int base = 10;
    // The prefix is looked for only when hex is allowed, so for a decimal option "0x10" fails on
    // the 'x'.
    if (hex && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text += 2;
    }
    // An empty string, or a bare "0x", has no digits and is refused.
    if (*text == '\0') {
        return false;
    }
    std::int64_t value = 0;
    for (; *text != '\0'; ++text) {
        const int digit = hex_digit(*text);
        // Checking value > (max - digit) / base before multiplying keeps value * base + digit at
        // or below max, so nothing overflows and no separate upper-bound test is needed. With max
        // 65535, "65535" gives 6553 > 6553, which is false, so it is kept; "65536" gives 6553 >
        // 6552, so it is refused.
        if (digit < 0 || digit >= base || value > (max - digit) / base) {
            return false;
        }
        value = value * base + digit;
    }
    if (value < min) {
        return false;
    }
    *out = value;
    return true;
}

// A percentage: decimal digits with at most one '.', from 0 to 100.
bool parse_percent(const char* text, double* out) {
    // Only digits and '.' pass the scan, so no sign, exponent or space reaches strtod and the
    // value cannot be negative; "12.5" gives three digits and one point.
    int digits = 0;
    int points = 0;
    for (const char* c = text; *c != '\0'; ++c) {
        if (*c >= '0' && *c <= '9') {
            ++digits;
        } else if (*c == '.') {
            ++points;
        } else {
            return false;
        }
    }
    // A lone "." has no digits, and "1.2.3" has two points; both are refused before strtod runs.
    if (digits == 0 || points > 1) {
        return false;
    }
    const double value = std::strtod(text, nullptr);
    if (value > 100) {
        return false;
    }
    *out = value;
    return true;
}

// Reads n decimal digits exactly.
bool fixed_digits(const char* text, int n, int* out) {
    int value = 0;
    for (int i = 0; i < n; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return false;
        }
        value = value * 10 + (text[i] - '0');
    }
    *out = value;
    return true;
}

bool leap_year(int y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

// YYYY-MM-DDTHH:MM:SSZ, a real date and time of the years 1970 to 9999, in
// UTC, to milliseconds since 1970.
bool parse_time(const char* text, std::int64_t* ms) {
    int y, mo, d, h, mi, s;
    // The length test comes first, so the fixed offsets below never read past the terminator; four
    // year digits also cap the year at 9999.
    if (std::strlen(text) != 20 || !fixed_digits(text, 4, &y) || text[4] != '-' ||
        !fixed_digits(text + 5, 2, &mo) || text[7] != '-' || !fixed_digits(text + 8, 2, &d) ||
        text[10] != 'T' || !fixed_digits(text + 11, 2, &h) || text[13] != ':' ||
        !fixed_digits(text + 14, 2, &mi) || text[16] != ':' || !fixed_digits(text + 17, 2, &s) ||
        text[19] != 'Z') {
        return false;
    }
    static const int month_days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The day is checked against the month's length, with February gaining a day in leap years, so
    // impossible dates are refused rather than carried into the next month by timegm.
    if (y < 1970 || mo < 1 || mo > 12 || d < 1 ||
        d > month_days[mo - 1] + (mo == 2 && leap_year(y) ? 1 : 0) || h > 23 || mi > 59 || s > 59) {
        return false;
    }
    std::tm tm{};
    tm.tm_year = y - 1900;
    tm.tm_mon = mo - 1;
    tm.tm_mday = d;
    tm.tm_hour = h;
    tm.tm_min = mi;
    tm.tm_sec = s;
    *ms = static_cast<std::int64_t>(timegm(&tm)) * 1000;
    return true;
}

bool known_access(const char* level) {
    for (const char* known : ACCESS_LEVELS) {
        // Case-insensitive, so "Editor" is accepted and stored as given.
        if (strcasecmp(level, known) == 0) {
            return true;
        }
    }
    return false;
}

// splitmix64: small, fast and the same everywhere.
std::uint64_t next_random(std::uint64_t* state) {
    // Each call advances the state by a fixed odd constant and mixes the result, so one seed
    // always yields the same sequence on every platform.
    std::uint64_t z = (*state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

int pick_class(std::uint64_t r) {
    // Per mille: documents dominate, design notes are few.
    static const struct {
        int per_mille;
        int note_class;
    } mix[] = {{880, 0x0001}, {30, 0x0004}, {40, 0x0008}, {10, 0x0200},
               {10, 0x0400},  {20, 0x1000}, {5, 0x0002},  {5, 0x0020}};
    // The weights sum to 1000 and x runs from 0 to 999, so the loop returns a class for every x.
    // For example, x = 900 passes 880 and leaves 20, which is below 30, giving 0x0004.
    int x = static_cast<int>(r % 1000);
    for (const auto& m : mix) {
        if (x < m.per_mille) {
            return m.note_class;
        }
        x -= m.per_mille;
    }
    return 0x0001;
}

// What the command line asks for.
enum class Request { make, help, refused };

Request parse_options(int argc, char** argv, Options* o) {
    for (int i = 1; i < argc; ++i) {
        // Help is looked for in a first pass, so --help anywhere wins, even after an option that
        // would be refused.
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            return Request::help;
        }
    }
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--plain") {
            o->plain = true;
            continue;
        }
        if (a == "--force") {
            o->force = true;
            continue;
        }
        // Any argument that does not start with '-', the empty string included, is taken as FILE;
        // a second one is refused.
        if (a.empty() || a[0] != '-') {
            if (o->file != nullptr) {
                refuse("unexpected argument '" + a + "' (FILE is " + o->file + ")");
                return Request::refused;
            }
            o->file = argv[i];
            continue;
        }
        // Every other option takes the next argument as its value.
        const bool takes_value = a == "--notes" || a == "--stubs" || a == "--days" ||
                                 a == "--now" || a == "--seed" || a == "--version" ||
                                 a == "--access" || a == "--class";
        if (!takes_value) {
            refuse("unknown option '" + a + "'");
            return Request::refused;
        }
        if (i + 1 >= argc) {
            refuse(a + " needs a value");
            return Request::refused;
        }
        // The value is taken as it stands, even when it starts with '-'.
        const char* v = argv[++i];
        const std::string bad = a + ": '" + v + "' is not ";
        std::int64_t n = 0;
        if (a == "--notes") {
            if (!parse_int(v, 0, 500000000, false, &o->notes)) {
                refuse(bad + "a whole number from 0 to 500000000");
                return Request::refused;
            }
        } else if (a == "--stubs") {
            if (!parse_percent(v, &o->stub_percent)) {
                refuse(bad + "a percentage from 0 to 100");
                return Request::refused;
            }
        } else if (a == "--days") {
            if (!parse_int(v, 0, 100000000, false, &o->days)) {
                refuse(bad + "a whole number from 0 to 100000000");
                return Request::refused;
            }
        } else if (a == "--now") {
            if (!parse_time(v, &o->now_ms)) {
                refuse(bad + "a time YYYY-MM-DDTHH:MM:SSZ of the years 1970 to 9999");
                return Request::refused;
            }
            o->now_given = true;
        } else if (a == "--seed") {
            if (!parse_int(v, 0, INT64_MAX, false, &n)) {
                refuse(bad + "a whole number from 0 to 9223372036854775807");
                return Request::refused;
            }
            o->seed = static_cast<std::uint64_t>(n);
        } else if (a == "--version") {
            if (!parse_int(v, 0, 65535, false, &o->version)) {
                refuse(bad + "a whole number from 0 to 65535");
                return Request::refused;
            }
        } else if (a == "--access") {
            if (!known_access(v)) {
                refuse(bad + "reader, author, editor, designer or manager");
                return Request::refused;
            }
            o->access = v;
        } else { // --class
            if (!parse_int(v, 0, 65535, true, &o->fixed_class)) {
                refuse(bad + "a class mask from 0 to 65535 (or 0x0 to 0xffff)");
                return Request::refused;
            }
        }
    }
    if (o->file == nullptr) {
        refuse("no FILE given");
        return Request::refused;
    }
    return Request::make;
}

bool check(sqlite3* db, int rc, const char* what) {
    // sqlite3_step reports success as SQLITE_DONE, so both codes count as success; any other code
    // is printed with the database's own message.
    if (rc != SQLITE_OK && rc != SQLITE_DONE) {
        std::fprintf(stderr, "notesdb-make: %s: %s\n", what, sqlite3_errmsg(db));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    Options o;
    switch (parse_options(argc, argv, &o)) {
    case Request::help:
        usage();
        return EXIT_MADE;
    case Request::refused:
        return EXIT_BAD_COMMAND_LINE;
    case Request::make:
        break;
    }
    if (!o.now_given) {
        o.now_ms = static_cast<std::int64_t>(std::time(nullptr)) * 1000;
    }
    if (!o.force) {
        if (std::FILE* existing = std::fopen(o.file, "rb")) {
            std::fclose(existing);
            std::fprintf(stderr, "notesdb-make: %s exists (use --force to replace it)\n", o.file);
            return EXIT_NOT_MADE;
        }
    } else {
        // With --force, the file and its -wal and -shm companions are all removed, so nothing left
        // over from an earlier database sits beside the new one.
        std::remove(o.file);
        std::remove((std::string(o.file) + "-wal").c_str());
        std::remove((std::string(o.file) + "-shm").c_str());
    }

    sqlite3* db = nullptr;
    if (sqlite3_open_v2(o.file, &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        std::fprintf(stderr, "notesdb-make: cannot create %s: %s\n", o.file, sqlite3_errmsg(db));
        sqlite3_close(db);
        return EXIT_NOT_MADE;
    }
    // Journalling and syncing are off while building, and the script ends with BEGIN, so every
    // insert below runs in one transaction committed at the end.
    bool ok = check(db,
                    sqlite3_exec(db,
                                 "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                                 "CREATE TABLE db_info (version INTEGER NOT NULL,"
                                 " access TEXT NOT NULL DEFAULT 'manager');"
                                 "CREATE TABLE notes ("
                                 " note_id INTEGER PRIMARY KEY"
                                 "  CHECK (note_id BETWEEN 1 AND 2147483647),"
                                 " class INTEGER NOT NULL,"
                                 " modified INTEGER NOT NULL,"
                                 " deleted INTEGER NOT NULL DEFAULT 0);"
                                 "BEGIN;",
                                 nullptr, nullptr, nullptr),
                    "schema");
    sqlite3_stmt* info = nullptr;
    sqlite3_stmt* insert = nullptr;
    // Each step runs only if all earlier ones succeeded; after the first failure, ok stays false
    // and the later calls are skipped.
    ok =
        ok &&
        check(db, sqlite3_prepare_v2(db, "INSERT INTO db_info VALUES (?1, ?2)", -1, &info, nullptr),
              "prepare");
    ok = ok && check(db,
                     sqlite3_prepare_v2(db, "INSERT INTO notes VALUES (?1, ?2, ?3, ?4)", -1,
                                        &insert, nullptr),
                     "prepare");
    if (ok) {
        sqlite3_bind_int64(info, 1, o.version);
        sqlite3_bind_text(info, 2, o.access.c_str(), -1, SQLITE_TRANSIENT);
        ok = check(db, sqlite3_step(info), "db_info");
    }

    std::uint64_t state = o.seed;
    // At most 100000000 days times 86400000 ms, about 8.64e15, which fits easily in 64 bits.
    const std::uint64_t span_ms = static_cast<std::uint64_t>(o.days) * 86400000ull;
    // A note is a stub when r % 1e9 falls below stub_percent out of 1e9. At 10 percent the
    // threshold is 1e8; at 100 percent it is 1e9, so every note is a stub.
    const std::uint64_t stub_threshold = static_cast<std::uint64_t>(o.stub_percent / 100.0 * 1e9);
    std::int64_t stubs = 0;
    for (std::int64_t i = 0; ok && i < o.notes; ++i) {
        // The draws per note come in a fixed order: stub, then age only when the span is not zero,
        // then class only without --class. Changing the order or the count changes the file a seed
        // makes.
        std::uint64_t r = next_random(&state);
        bool stub = (r % 1000000000ull) < stub_threshold;
        // Ages fall in [0, span), so modification times land in (now - span, now]; with --days 0
        // every note gets exactly --now.
        std::uint64_t age = span_ms != 0 ? next_random(&state) % span_ms : 0;
        int note_class =
            o.fixed_class >= 0 ? static_cast<int>(o.fixed_class) : pick_class(next_random(&state));
        // IDs are 4, 8, 12 and so on; at the 500000000-note limit the last is 2000000000, within
        // the table's CHECK bound of 2147483647.
        sqlite3_bind_int64(insert, 1, 4 * (i + 1));
        sqlite3_bind_int(insert, 2, note_class);
        sqlite3_bind_int64(insert, 3, o.now_ms - static_cast<std::int64_t>(age));
        sqlite3_bind_int(insert, 4, stub ? 1 : 0);
        ok = check(db, sqlite3_step(insert), "insert");
        // Resetting lets the same statement run again for the next note; all four parameters are
        // bound afresh each time.
        sqlite3_reset(insert);
        stubs += stub ? 1 : 0;
    }
    // Both statements are finalized before COMMIT and the schema change that follows.
    sqlite3_finalize(info);
    sqlite3_finalize(insert);
    ok = ok && check(db, sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), "commit");
    if (ok && !o.plain) {
        // Bounded queries read the index, which holds every column they need;
        // removals commit through a WAL.
        ok = check(db,
                   sqlite3_exec(db,
                                "CREATE INDEX notes_modified ON notes (modified, deleted, class);"
                                "PRAGMA journal_mode=WAL;",
                                nullptr, nullptr, nullptr),
                   "index");
    } else if (ok) {
        // The file was built with journalling off, so plain mode sets the ordinary rollback
        // journal before the file is handed over.
        ok = check(db, sqlite3_exec(db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr),
                   "journal");
    }
    sqlite3_close(db);
    if (!ok) {
        // A failure at any step leaves no partial file behind; the database is closed first so the
        // file can be removed.
        std::remove(o.file);
        return EXIT_NOT_MADE;
    }
    std::printf("%s: %lld notes, %lld deletion stubs\n", o.file, static_cast<long long>(o.notes),
                static_cast<long long>(stubs));
    return EXIT_MADE;
}
