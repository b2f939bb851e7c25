// Local time on Windows is the time zone Windows is set to, with the
// daylight-saving rules of each year, read through the time-zone API as any
// Windows program would. (The C runtime's localtime reads TZ by rules of its
// own: a three-letter name, American daylight-saving dates, the rest
// ignored.) Windows keeps a zone's rules year by year where it has their
// history ("dynamic" time-zone information); a zone without it has one set of
// rules for every year.
#include <windows.h>

#include <map>

#include "standin/time.h"

namespace nn {

namespace {

// 100-nanosecond ticks of a FILETIME, and its epoch, 1601-01-01, as a day
// number since 1970-01-01.
constexpr std::int64_t TICKS_PER_MS = 10000;
constexpr std::int64_t FILETIME_EPOCH_DAY = -134774;
// The calendar, weekdays included, repeats every 400 years, and so do a
// zone's yearly rules.
constexpr std::int64_t DAYS_PER_400_YEARS = 146097;

struct YearRules {
    bool known = false;
    TIME_ZONE_INFORMATION info{};
};

// The zone Windows is set to, read once, and its rules for each year asked
// for, kept: a lookup reads the registry, and a listing asks for the same few
// years again and again.
struct Zone {
    SRWLOCK lock = SRWLOCK_INIT;
    bool known = false;
    DYNAMIC_TIME_ZONE_INFORMATION dynamic{};
    std::map<int, YearRules> years;
};

Zone& zone() {
    static Zone z = [] {
        Zone read;
        read.known = GetDynamicTimeZoneInformation(&read.dynamic) != TIME_ZONE_ID_INVALID;
        return read;
    }();
    return z;
}

// The rules of a year; unknown where Windows cannot tell.
YearRules rules_of_year(int year) {
    Zone& z = zone();
    if (!z.known) {
        return {};
    }
    AcquireSRWLockExclusive(&z.lock);
    auto kept = z.years.find(year);
    if (kept == z.years.end()) {
        YearRules rules;
        rules.known =
            GetTimeZoneInformationForYear(static_cast<USHORT>(year), &z.dynamic, &rules.info) != 0;
        kept = z.years.emplace(year, rules).first;
    }
    const YearRules rules = kept->second;
    ReleaseSRWLockExclusive(&z.lock);
    return rules;
}

std::int64_t ticks_of(const SYSTEMTIME& t, bool* ok) {
    FILETIME f;
    *ok = SystemTimeToFileTime(&t, &f) != 0;
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(f.dwHighDateTime) << 32) |
                                     f.dwLowDateTime);
}

} // namespace

std::int64_t local_offset_ms(std::int64_t utc_ms) {
    // A SYSTEMTIME holds the years 1601 to 30827: an instant outside them
    // (with a margin for the offset) is taken to its year of the same place
    // in the 400-year cycle, from 2000 on.
    std::int64_t day = floor_div(utc_ms, MS_PER_DAY);
    const std::int64_t in_day = utc_ms - day * MS_PER_DAY;
    if (day < days_from_civil(1602, 1, 1) || day >= days_from_civil(30826, 1, 1)) {
        const std::int64_t base = days_from_civil(2000, 1, 1);
        day = base + (day - base) - floor_div(day - base, DAYS_PER_400_YEARS) * DAYS_PER_400_YEARS;
    }
    const std::int64_t ticks = ((day - FILETIME_EPOCH_DAY) * MS_PER_DAY + in_day) * TICKS_PER_MS;
    FILETIME f;
    f.dwLowDateTime = static_cast<DWORD>(ticks & 0xFFFFFFFF);
    f.dwHighDateTime = static_cast<DWORD>(static_cast<std::uint64_t>(ticks) >> 32);
    SYSTEMTIME utc, local;
    if (FileTimeToSystemTime(&f, &utc) == 0) {
        return 0;
    }
    // Windows keeps one set of rules a year: those of the instant's year in
    // UTC.
    const YearRules rules = rules_of_year(utc.wYear);
    if (!rules.known) {
        return 0;
    }
    if (SystemTimeToTzSpecificLocalTime(&rules.info, &utc, &local) == 0) {
        return 0;
    }
    bool ok = false;
    const std::int64_t local_ticks = ticks_of(local, &ok);
    if (!ok) {
        return 0;
    }
    // Whole milliseconds: SYSTEMTIME drops what is below them.
    return floor_div(local_ticks, TICKS_PER_MS) - floor_div(ticks, TICKS_PER_MS);
}

} // namespace nn
