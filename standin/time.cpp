// Time values. Day arithmetic works in local calendar days of the process's
// time zone (TZ); values are stored in UTC.
#include <chrono>
#include <cstdio>
#include <string_view>

#include "standin/faults.h"
#include "standin/nnotes.h"
#include "standin/settings.h"
#include "standin/status.h"
#include "standin/text.h"
#include "standin/time.h"

namespace nn {

namespace {

constexpr std::int64_t MIN_MS = MIN_DAY * MS_PER_DAY;
constexpr std::int64_t MAX_MS = (MAX_DAY + 1) * MS_PER_DAY - 1;

std::int64_t clamp_ms(std::int64_t ms) {
    return ms < MIN_MS ? MIN_MS : ms > MAX_MS ? MAX_MS : ms;
}

std::int64_t clamp_day(std::int64_t day) {
    return day < MIN_DAY ? MIN_DAY : day > MAX_DAY ? MAX_DAY : day;
}

std::int64_t utc_to_local(std::int64_t utc_ms) {
    return utc_ms + local_offset_ms(utc_ms);
}

std::int64_t local_day(std::int64_t utc_ms) {
    return floor_div(utc_to_local(utc_ms), MS_PER_DAY);
}

// The first instant whose local wall-clock time is local_ms or later: the
// instant of that wall time where it exists (the earlier one where a clock
// change repeats it), the clock's jump where a change skips it. A skipped
// time never goes back to the earlier offset, which west of UTC would land
// in the previous day. (mktime is no help here: what it makes of a skipped
// or repeated wall time is left open by the C standard, and the Windows
// stand-in has no such call to share.) Its local time goes to *local_out.
std::int64_t first_instant_at_or_after(std::int64_t local_ms, std::int64_t* local_out) {
    *local_out = local_ms;
    // The offsets in force two days either side cover any clock change near
    // this wall time, 24-hour jumps over the date line included.
    const std::int64_t before = local_offset_ms(local_ms - 2 * MS_PER_DAY);
    const std::int64_t after = local_offset_ms(local_ms + 2 * MS_PER_DAY);
    if (before == after && utc_to_local(local_ms - before) == local_ms) {
        return local_ms - before;
    }
    const std::int64_t candidates[] = {before, after, local_offset_ms(local_ms - before),
                                       local_offset_ms(local_ms - after)};
    bool found = false;
    std::int64_t earliest = 0;
    std::int64_t low_offset = before, high_offset = before;
    for (std::int64_t offset : candidates) {
        low_offset = offset < low_offset ? offset : low_offset;
        high_offset = offset > high_offset ? offset : high_offset;
        const std::int64_t utc = local_ms - offset;
        if (utc_to_local(utc) == local_ms && (!found || utc < earliest)) {
            earliest = utc;
            found = true;
        }
    }
    if (found) {
        return earliest;
    }
    // Skipped: the jump lies after the wall time read under the later offset
    // and at or before the wall time read under the earlier one.
    std::int64_t low = local_ms - high_offset; // before the wall time
    std::int64_t high = local_ms - low_offset; // at or after it
    std::int64_t high_local = utc_to_local(high);
    if (utc_to_local(low) >= local_ms || high_local < local_ms) {
        *local_out = utc_to_local(local_ms - before);
        return local_ms - before;
    }
    while (high - low > 1) {
        const std::int64_t middle = low + (high - low) / 2;
        const std::int64_t middle_local = utc_to_local(middle);
        if (middle_local >= local_ms) {
            high = middle;
            high_local = middle_local;
        } else {
            low = middle;
        }
    }
    *local_out = high_local;
    return high;
}

void civil_from_days(std::int64_t z, std::int64_t* y, unsigned* m, unsigned* d) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    *d = doy - (153 * mp + 2) / 5 + 1;
    *m = mp < 10 ? mp + 3 : mp - 9;
    *y = static_cast<std::int64_t>(yoe) + era * 400 + (*m <= 2);
}

bool is_leap(std::int64_t y) {
    return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
}

unsigned month_length(std::int64_t y, unsigned m) {
    static const unsigned lengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return m == 2 && is_leap(y) ? 29 : lengths[m - 1];
}

// Moves a day number by months and years, keeping the day of the month where
// the target month has it (else its last day).
std::int64_t add_months(std::int64_t day, std::int64_t months) {
    if (months == 0) {
        return day;
    }
    std::int64_t y;
    unsigned m, d;
    civil_from_days(day, &y, &m, &d);
    std::int64_t index = y * 12 + (m - 1) + months;
    y = floor_div(index, 12);
    m = static_cast<unsigned>(index - y * 12 + 1);
    if (d > month_length(y, m)) {
        d = month_length(y, m);
    }
    return days_from_civil(y, m, d);
}

// Moves the local date of an instant by months and days and keeps its wall
// time, resolved as first_instant_at_or_after does. The date moved to is
// kept: where the wall time falls in a last hour that a jump skips (Nuuk's
// clocks go from 23:00 to 00:00), the jump is on the next date, so the
// date's last instant, a millisecond before the jump, stands for it. A date
// that the zone skipped altogether (a jump across the date line) is passed
// over in the direction of the move: moving back from the day after it
// lands on the day before it, never on the day moved from.
std::int64_t move_local_date(std::int64_t utc_ms, std::int64_t months, std::int64_t days) {
    const std::int64_t local = utc_to_local(utc_ms);
    const std::int64_t day = floor_div(local, MS_PER_DAY);
    const std::int64_t in_day = local - day * MS_PER_DAY;
    const std::int64_t step = days < 0 || (days == 0 && months < 0) ? -1 : 1;
    std::int64_t target = clamp_day(add_months(clamp_day(day), months) + days);
    std::int64_t moved_local = 0;
    std::int64_t moved = first_instant_at_or_after(target * MS_PER_DAY + in_day, &moved_local);
    // A zone skips a day at most once in a row; two steps leave room.
    for (int tries = 0; tries < 2 && floor_div(moved_local, MS_PER_DAY) != target; ++tries) {
        std::int64_t first_local = 0;
        first_instant_at_or_after(target * MS_PER_DAY, &first_local);
        if (floor_div(first_local, MS_PER_DAY) == target) {
            // The day is there; only the wall time was skipped, by a jump
            // past the date's end.
            if (floor_div(utc_to_local(moved - 1), MS_PER_DAY) == target) {
                moved -= 1;
            }
            break;
        }
        target = clamp_day(target + step);
        moved = first_instant_at_or_after(target * MS_PER_DAY + in_day, &moved_local);
    }
    return clamp_ms(moved);
}

// Two decimal digits of value (below 100) at p; returns the end.
char* put_two_digits(char* p, unsigned value) {
    p[0] = static_cast<char>('0' + value / 10);
    p[1] = static_cast<char>('0' + value % 10);
    return p + 2;
}

// "YYYY-MM-DD" at the start of text (the year as printf's "%04lld" writes
// it); returns its length. The date text of every listed stub is made here,
// so the common years are written digit by digit, without printf.
std::size_t put_date(char* text, std::size_t size, std::int64_t y, unsigned m, unsigned d) {
    std::size_t length = 4;
    if (y >= 0 && y <= 9999) {
        const auto year = static_cast<unsigned>(y);
        put_two_digits(text, year / 100);
        put_two_digits(text + 2, year % 100);
    } else {
        const int n = std::snprintf(text, size, "%04lld", static_cast<long long>(y));
        length = n > 0 ? static_cast<std::size_t>(n) : 0;
    }
    char* p = text + length;
    *p++ = '-';
    p = put_two_digits(p, m);
    *p++ = '-';
    p = put_two_digits(p, d);
    return static_cast<std::size_t>(p - text);
}

} // namespace

std::int64_t floor_div(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

std::int64_t days_from_civil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::int64_t time_to_ms(const NotesTime& t) {
    std::int64_t day = static_cast<std::int32_t>(t.words[1]);
    std::int64_t in_day = t.words[0] == WHOLE_DAY ? 0 : t.words[0] % MS_PER_DAY;
    return day * MS_PER_DAY + in_day;
}

NotesTime time_from_ms(std::int64_t ms) {
    ms = clamp_ms(ms);
    std::int64_t day = floor_div(ms, MS_PER_DAY);
    NotesTime t;
    t.words[0] = static_cast<std::uint32_t>(ms - day * MS_PER_DAY);
    t.words[1] = static_cast<std::uint32_t>(static_cast<std::int32_t>(day));
    return t;
}

bool time_is_wildcard(const NotesTime& t) {
    return static_cast<std::int32_t>(t.words[1]) == INT32_MIN;
}

std::int64_t current_time_ms() {
    if (settings().fixed_now) {
        return settings().now_ms;
    }
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

} // namespace nn

using namespace nn;

extern "C" {

void nn_time_now(NotesTime* out) {
    enter(Op::time_now);
    if (out != nullptr) {
        *out = time_from_ms(current_time_ms());
    }
}

void nn_time_constant(std::uint16_t selector, NotesTime* out) {
    enter(Op::time_constant);
    if (out == nullptr) {
        return;
    }
    // Selector 1: the latest time there is; any other: the earliest, a bound
    // that excludes no note.
    out->words[0] = selector == 1 ? static_cast<std::uint32_t>(MS_PER_DAY - 1) : 0;
    out->words[1] = static_cast<std::uint32_t>(selector == 1 ? INT32_MAX : INT32_MIN);
}

NotesStatus nn_time_normalize(const NotesTime* in, std::uint32_t, NotesTime* out) {
    if (NotesStatus injected = ST_OK; enter(Op::time_normalize, &injected)) {
        return injected;
    }
    if (in == nullptr || out == nullptr) {
        return ST_INVALID_ARGUMENT;
    }
    *out = in->words[0] == WHOLE_DAY ? *in : time_from_ms(time_to_ms(*in));
    return ST_OK;
}

NotesStatus nn_time_adjust(NotesTime* time, NotesWideInt seconds, NotesWideInt minutes,
                           NotesWideInt hours, NotesWideInt days, NotesWideInt months,
                           NotesWideInt years) {
    if (NotesStatus injected = ST_OK; enter(Op::time_adjust, &injected)) {
        return injected;
    }
    // The offsets are read at full width: one whose slot was only partly
    // written is out of the 32-bit range and refused.
    for (NotesWideInt offset : {seconds, minutes, hours, days, months, years}) {
        if (offset < INT32_MIN || offset > INT32_MAX) {
            return ST_INVALID_ARGUMENT;
        }
    }
    if (time == nullptr) {
        return ST_INVALID_ARGUMENT;
    }
    const std::int64_t calendar_months = std::int64_t{years} * 12 + months;
    if (time->words[0] == WHOLE_DAY) {
        std::int64_t day = static_cast<std::int32_t>(time->words[1]);
        day = clamp_day(add_months(day, calendar_months) + days);
        time->words[1] = static_cast<std::uint32_t>(static_cast<std::int32_t>(day));
        return ST_OK;
    }
    std::int64_t utc = time_to_ms(*time);
    utc = clamp_ms(utc + ((std::int64_t{hours} * 60 + minutes) * 60 + seconds) * 1000);
    if (days != 0 || calendar_months != 0) {
        utc = move_local_date(utc, calendar_months, days);
    }
    *time = time_from_ms(utc);
    return ST_OK;
}

std::int32_t nn_time_day_number(const NotesTime* time) {
    enter(Op::time_day_number);
    if (time == nullptr) {
        return 0;
    }
    if (time->words[0] == WHOLE_DAY) {
        return static_cast<std::int32_t>(time->words[1]);
    }
    return static_cast<std::int32_t>(clamp_day(local_day(time_to_ms(*time))));
}

// "2026-12-10 14:03:22 +0100" in local time; "2026-12-10" for a whole day.
NotesStatus nn_time_to_text(const void* intl, const void* format, const NotesTime* time,
                            char* buffer, NotesWideInt buffer_max, std::uint16_t* length_out) {
    if (NotesStatus injected = ST_OK; enter(Op::time_to_text, &injected)) {
        return injected;
    }
    // The two reserved pointers must be null; the size, read at full width,
    // a 16-bit one.
    if (intl != nullptr || format != nullptr) {
        return ST_RESERVED_NOT_ZERO;
    }
    if (time == nullptr || buffer == nullptr || length_out == nullptr || buffer_max < 0 ||
        buffer_max > UINT16_MAX) {
        return ST_INVALID_ARGUMENT;
    }
    char text[96];
    std::size_t length = 0;
    if (time->words[0] == WHOLE_DAY) {
        std::int64_t y;
        unsigned m, d;
        civil_from_days(static_cast<std::int32_t>(time->words[1]), &y, &m, &d);
        length = put_date(text, sizeof text, y, m, d);
    } else {
        // The same offset as the day number's, to the second: where a zone's
        // offset has seconds (local mean time, before standard zones), they
        // are printed too, "+0019:32", so that the text's date is the day.
        const std::int64_t utc = time_to_ms(*time);
        const std::int64_t offset_ms = local_offset_ms(utc);
        const std::int64_t local = utc + offset_ms;
        const std::int64_t day = floor_div(local, MS_PER_DAY);
        const unsigned second_of_day = static_cast<unsigned>((local - day * MS_PER_DAY) / 1000);
        std::int64_t y;
        unsigned m, d;
        civil_from_days(day, &y, &m, &d);
        const std::int64_t offset_s = (offset_ms < 0 ? -offset_ms : offset_ms) / 1000;
        length = put_date(text, sizeof text, y, m, d);
        char* p = text + length;
        *p++ = ' ';
        p = put_two_digits(p, second_of_day / 3600);
        *p++ = ':';
        p = put_two_digits(p, second_of_day / 60 % 60);
        *p++ = ':';
        p = put_two_digits(p, second_of_day % 60);
        *p++ = ' ';
        *p++ = offset_ms < 0 ? '-' : '+';
        // An offset is less than a day: its hours take two digits.
        p = put_two_digits(p, static_cast<unsigned>(offset_s / 3600));
        p = put_two_digits(p, static_cast<unsigned>(offset_s / 60 % 60));
        if (offset_s % 60 != 0) {
            *p++ = ':';
            p = put_two_digits(p, static_cast<unsigned>(offset_s % 60));
        }
        length = static_cast<std::size_t>(p - text);
    }
    // The text is not terminated; its length tells where it ends.
    *length_out =
        copy_text(std::string_view(text, length), buffer, static_cast<int>(buffer_max), false);
    return ST_OK;
}

} // extern "C"
