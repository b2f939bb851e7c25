// The stand-in's local days against an independent oracle: for every quarter
// hour from 2005 to 2026 in a set of zones that covers the hard cases, its
// day number, its date text and the times it moves by whole days are checked
// against the C library's localtime_r of the instant (the host's zone data).
//
// The zones: clocks that skip local midnight, west of UTC (Santiago, Sao
// Paulo to 2018, Havana, Asuncion, the Azores in March, a POSIX rule) and
// east (Tehran to 2022); a day skipped altogether across the date line
// (Apia and Fakaofo, 2011-12-30); both hemispheres; 30- and 45-minute
// offsets and a 30-minute clock change (St Johns, Adelaide,
// Kathmandu, Chatham, Lord Howe); +14 hours (Kiritimati); a zone that
// dropped daylight saving (Mexico City, 2022); many changes a year
// (Casablanca); clocks that skip the last hour of a date, from 23:00 to
// midnight (Nuuk every March from 2024, Dhaka in 2009, a POSIX rule) or from
// 23:30 (Pyongyang in 2018).
//
// The same sweep runs against the Windows build under Wine, for the zones and
// years Windows' own zone data covers: scripts/test-windows.sh sets
// TARNWICK_ZONE_SWEEP_COMMAND to the command that runs zone_sweep.exe.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/notes_db.h"
#include "tests/support/process.h"
#include "tests/support/zone_sweep.h"

namespace {

struct Zone {
    const char* tz;
    int first_year; // of the sweep
    int last_year;
};

std::int64_t days_of(int year, unsigned month, unsigned day) {
    using namespace std::chrono;
    return sys_days{std::chrono::year{year} / std::chrono::month{month} / std::chrono::day{day}}
        .time_since_epoch()
        .count();
}

// The oracle: local wall-clock seconds (days since 1970 * 86400 + time of
// day) of a UTC second, from localtime_r.
std::int64_t local_seconds(std::int64_t utc_s, std::tm* out = nullptr) {
    const std::time_t t = static_cast<std::time_t>(utc_s);
    std::tm local{};
    if (localtime_r(&t, &local) == nullptr) {
        ADD_FAILURE() << "localtime_r failed at " << utc_s;
    }
    if (out != nullptr) {
        *out = local;
    }
    return days_of(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                   static_cast<unsigned>(local.tm_mday)) *
               86400 +
           local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

std::int64_t floor_days(std::int64_t seconds) {
    return seconds >= 0 ? seconds / 86400 : -((-seconds + 86399) / 86400);
}

std::string expected_text(const std::tm& local) {
    char text[64];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    const long offset = local.tm_gmtoff < 0 ? -local.tm_gmtoff : local.tm_gmtoff;
    std::string result = text;
    std::snprintf(text, sizeof text, " %c%02ld%02ld", local.tm_gmtoff < 0 ? '-' : '+',
                  offset / 3600, offset / 60 % 60);
    result += text;
    if (offset % 60 != 0) {
        std::snprintf(text, sizeof text, ":%02ld", offset % 60);
        result += text;
    }
    return result;
}

std::string iso(std::int64_t utc_s) {
    const std::time_t t = static_cast<std::time_t>(utc_s);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return text;
}

// Checks the records of the quarter hours from first_ms on against the
// oracle; returns the number of faults, describing the first few.
// windows: the records are the Windows build's, whose zone data writes a
// change at midnight as 23:59:59.999 of the day before (and Wine reads that
// to the minute): a move may land up to a minute before the instant that the
// oracle expects.
int check_sweep(const std::vector<SweepRecord>& records, std::int64_t first_ms, bool windows,
                std::ostringstream& faults) {
    // The local dates the zone has: every one the quarter hours reach.
    std::vector<std::int64_t> local(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::int64_t utc_s = (first_ms + static_cast<std::int64_t>(i) * SWEEP_STEP_MS) / 1000;
        local[i] = local_seconds(utc_s);
    }
    const std::int64_t first_date = floor_days(local.front());
    const std::int64_t last_date = floor_days(local.back());
    std::vector<bool> dates(static_cast<std::size_t>(last_date - first_date + 1));
    for (std::int64_t seconds : local) {
        dates[static_cast<std::size_t>(floor_days(seconds) - first_date)] = true;
    }
    int count = 0;
    std::map<std::string, int> by_year;
    auto fault = [&](std::int64_t utc_s, const std::string& what) {
        if (++count <= 5) {
            faults << "  at " << iso(utc_s) << ": " << what << "\n";
        }
        ++by_year[iso(utc_s).substr(0, 4)];
    };
    for (std::size_t i = 0; i < records.size(); ++i) {
        const SweepRecord& r = records[i];
        const std::int64_t utc_s = (first_ms + static_cast<std::int64_t>(i) * SWEEP_STEP_MS) / 1000;
        const std::int64_t date = floor_days(local[i]);
        const std::int64_t wall = local[i] - date * 86400;
        if (r.day != date) {
            fault(utc_s,
                  "day number " + std::to_string(r.day) + ", local date " + std::to_string(date));
        }
        if (r.text_length >= 0) {
            std::tm tm{};
            local_seconds(utc_s, &tm);
            const std::string text(r.text, static_cast<std::size_t>(r.text_length));
            if (text != expected_text(tm)) {
                fault(utc_s, "text \"" + text + "\", expected \"" + expected_text(tm) + "\"");
            }
        }
        for (int m = 0; m < SWEEP_MOVE_COUNT; ++m) {
            const int step = SWEEP_MOVES[m] < 0 ? -1 : 1;
            std::int64_t target = date + SWEEP_MOVES[m];
            if (target <= first_date || target >= last_date) {
                continue; // the sweep does not know which dates are there
            }
            while (!dates[static_cast<std::size_t>(target - first_date)]) {
                target += step; // a skipped date is passed over
            }
            const std::int64_t wanted = target * 86400 + wall;
            const std::int64_t moved_ms = r.moved_ms[m];
            // A millisecond before a whole second: the last instant of a date
            // whose last hour a jump skips.
            const bool before_jump = moved_ms % 1000 == 999;
            if (moved_ms % 1000 != 0 && !before_jump && !windows) {
                fault(utc_s, "moved to a fraction of a second: " + std::to_string(moved_ms));
                continue;
            }
            // The first instant at or after the wanted wall time: the time
            // itself, or the clock's jump where it does not exist; or, where
            // that jump is on a later date (the target date's last hour
            // skipped), the instant just before it, which keeps the date.
            // (A moved time on a quarter hour of the sweep whose offset is
            // that of the quarter hour before has its local time ready; a
            // second before it is then a second before in local time too.)
            std::int64_t at = 0;
            auto lands_right = [&](std::int64_t moved_s, bool just_before_jump) {
                const std::int64_t j = (moved_s * 1000 - first_ms) / SWEEP_STEP_MS;
                std::int64_t just_before;
                if ((moved_s * 1000 - first_ms) % SWEEP_STEP_MS == 0 && j > 0 &&
                    j < static_cast<std::int64_t>(records.size()) &&
                    local[j] - local[j - 1] == SWEEP_STEP_MS / 1000) {
                    at = local[j];
                    just_before = at - 1;
                } else {
                    at = local_seconds(moved_s);
                    just_before = local_seconds(moved_s - 1);
                }
                if (just_before_jump) {
                    return at >= wanted && just_before < wanted && floor_days(at) > target &&
                           floor_days(just_before) == target;
                }
                return at >= wanted && just_before < wanted && floor_days(at) == target;
            };
            const std::int64_t moved_s = moved_ms / 1000 + (moved_ms % 1000 > 0 ? 1 : 0);
            if (!lands_right(moved_s, before_jump) &&
                !(windows && (lands_right(moved_s, false) || lands_right(moved_s + 60, false)))) {
                fault(utc_s, "moved by " + std::to_string(SWEEP_MOVES[m]) + " days to " +
                                 iso(moved_s) + ", local seconds " + std::to_string(at) +
                                 ", wanted the first instant at or after " +
                                 std::to_string(wanted));
            }
        }
    }
    if (count > 0) {
        faults << "  faults by year (UTC):";
        for (const auto& [year, faults_in_year] : by_year) {
            faults << " " << year << ": " << faults_in_year;
        }
        faults << "\n";
    }
    return count;
}

void set_zone(const char* tz) {
    setenv("TZ", tz, 1);
    tzset();
}

std::int64_t year_start_ms(int year) {
    return days_of(year, 1, 1) * SWEEP_DAY_MS;
}

class ZoneSweep : public ::testing::TestWithParam<Zone> {
  protected:
    void SetUp() override {
        set_zone(GetParam().tz);
        char prog[] = "test";
        char* argv[] = {prog, nullptr};
        ASSERT_EQ(nn_notes_init(1, argv), 0);
    }
    void TearDown() override {
        nn_notes_term();
        set_zone("UTC0");
    }
};

TEST_P(ZoneSweep, DaysMovesAndTextsAgreeWithLocaltime) {
    const std::int64_t first = year_start_ms(GetParam().first_year);
    const std::int64_t end = year_start_ms(GetParam().last_year + 1);
    std::vector<SweepRecord> records;
    records.reserve(static_cast<std::size_t>((end - first) / SWEEP_STEP_MS));
    for (std::int64_t t = first; t < end; t += SWEEP_STEP_MS) {
        records.push_back(sweep_record(t));
    }
    std::ostringstream faults;
    EXPECT_EQ(check_sweep(records, first, false, faults), 0) << GetParam().tz << "\n"
                                                             << faults.str();
}

const Zone SWEPT_ZONES[] = {
    {"America/Santiago", 2005, 2026},    {"America/Sao_Paulo", 2005, 2026},
    {"America/Havana", 2005, 2026},      {"America/Asuncion", 2005, 2026},
    {"Atlantic/Azores", 2005, 2026},     {"EST5EDT,M3.2.0/0,M11.1.0/1", 2005, 2026},
    {"Asia/Tehran", 2005, 2026},         {"Pacific/Apia", 2005, 2026},
    {"Pacific/Fakaofo", 2005, 2026},     {"Pacific/Kiritimati", 2005, 2026},
    {"Australia/Sydney", 2005, 2026},    {"Australia/Adelaide", 2005, 2026},
    {"Australia/Lord_Howe", 2005, 2026}, {"Pacific/Chatham", 2005, 2026},
    {"Asia/Kathmandu", 2005, 2026},      {"America/St_Johns", 2005, 2026},
    {"America/Mexico_City", 2005, 2026}, {"Africa/Casablanca", 2005, 2026},
    {"America/Nuuk", 2005, 2026},        {"Asia/Dhaka", 2005, 2026},
    {"Asia/Pyongyang", 2005, 2026},      {"XST3XDT,M3.2.0/23,M11.1.0/1", 2005, 2026},
};

std::string zone_name(const ::testing::TestParamInfo<Zone>& info) {
    std::string name;
    for (const char* c = info.param.tz; *c != '\0'; ++c) {
        name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(Zones, ZoneSweep, ::testing::ValuesIn(SWEPT_ZONES), zone_name);

// The Windows build under Wine: zone_sweep.exe asks nNOTES.dll, in the zone
// Wine takes from TZ, for every quarter hour of the years that Windows' zone
// data covers for that zone; the records are checked here against the host's
// localtime_r as above.
class WindowsZoneSweep : public ::testing::TestWithParam<Zone> {};

TEST_P(WindowsZoneSweep, DaysMovesAndTextsAgreeWithLocaltime) {
    const char* command = std::getenv("TARNWICK_ZONE_SWEEP_COMMAND");
    if (command == nullptr || *command == '\0') {
        GTEST_SKIP() << "TARNWICK_ZONE_SWEEP_COMMAND names no zone_sweep.exe to run under Wine "
                        "(scripts/test-windows.sh sets it)";
    }
    std::vector<std::string> argv;
    std::istringstream words(command);
    for (std::string word; words >> word;) {
        argv.push_back(word);
    }
    TempDir dir;
    const std::int64_t first_day = days_of(GetParam().first_year, 1, 1);
    const std::int64_t last_day = days_of(GetParam().last_year + 1, 1, 1) - 1;
    argv.insert(argv.end(),
                {std::to_string(first_day), std::to_string(last_day), dir.file("records")});
    ProcessOptions options;
    options.env["TZ"] = GetParam().tz;
    options.env["NOTES_DATA"] = dir.path();
    options.cwd = dir.path();
    options.timeout_ms = 600000;
    // Wine now and then ends a program it is starting with status 1 and no
    // word, before the program runs (zone_sweep.exe itself says why it
    // fails); such a start is tried again, twice at most.
    ProcessResult run = run_process(argv, options);
    for (int again = 0; again < 2 && run.exit_code == 1 && run.out.empty() && run.err.empty();
         ++again) {
        std::printf("Wine ended zone_sweep.exe with status 1 before it ran; trying again\n");
        run = run_process(argv, options);
    }
    ASSERT_EQ(run.exit_code, 0) << run.out << run.err;

    const std::string bytes = read_file(dir.file("records"));
    const std::size_t expected =
        static_cast<std::size_t>((last_day + 1 - first_day) * SWEEP_DAY_MS / SWEEP_STEP_MS);
    ASSERT_EQ(bytes.size(), expected * sizeof(SweepRecord));
    std::vector<SweepRecord> records(expected);
    std::memcpy(records.data(), bytes.data(), bytes.size());
    set_zone(GetParam().tz);
    std::ostringstream faults;
    EXPECT_EQ(check_sweep(records, first_day * SWEEP_DAY_MS, true, faults), 0)
        << GetParam().tz << " under Wine\n"
        << faults.str();
    set_zone("UTC0");
}

// The zones and years of Windows' own zone data that match the host's
// (docs/standin.md names what it does not cover).
const Zone WINDOWS_ZONES[] = {
    {"America/Santiago", 2005, 2026},   {"Atlantic/Azores", 2005, 2026},
    {"America/Havana", 2007, 2026},     {"Asia/Tehran", 2005, 2026},
    {"Pacific/Apia", 2013, 2026},       {"America/St_Johns", 2012, 2026},
    {"Australia/Adelaide", 2005, 2026}, {"Pacific/Chatham", 2005, 2026},
    {"Asia/Dhaka", 2005, 2026},         {"Asia/Pyongyang", 2005, 2026},
};

INSTANTIATE_TEST_SUITE_P(Zones, WindowsZoneSweep, ::testing::ValuesIn(WINDOWS_ZONES), zone_name);

} // namespace
