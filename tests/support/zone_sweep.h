// What the stand-in's time operations answer at one instant, for the sweep
// through a time zone's years (tests/standin/zone_sweep_test.cpp). Shared by
// the test, which calls the Linux library in-process, and the Windows
// program tests/windows/zone_sweep.cpp, which calls nNOTES.dll under Wine and
// writes the records to a file for the test to check.
#pragma once

#include <cstdint>
#include <cstring>

#include "standin/nnotes.h"

constexpr std::int64_t SWEEP_DAY_MS = 86400000;
constexpr std::int64_t SWEEP_STEP_MS = 15 * 60 * 1000;
// The day offsets each instant is moved by.
constexpr int SWEEP_MOVES[] = {-1, 1};
constexpr int SWEEP_MOVE_COUNT = sizeof SWEEP_MOVES / sizeof SWEEP_MOVES[0];

struct SweepRecord {
    std::int32_t day;                        // time_day_number
    std::int32_t text_length;                // of text; -1: not asked for
    std::int64_t moved_ms[SWEEP_MOVE_COUNT]; // time_adjust by SWEEP_MOVES days
    char text[32];                           // time_to_text, not terminated
};

inline NotesTime sweep_time_of(std::int64_t utc_ms) {
    const std::int64_t day =
        utc_ms >= 0 ? utc_ms / SWEEP_DAY_MS : -((-utc_ms + SWEEP_DAY_MS - 1) / SWEEP_DAY_MS);
    return {{static_cast<std::uint32_t>(utc_ms - day * SWEEP_DAY_MS),
             static_cast<std::uint32_t>(static_cast<std::int32_t>(day))}};
}

inline std::int64_t sweep_ms_of(const NotesTime& t) {
    return std::int64_t{static_cast<std::int32_t>(t.words[1])} * SWEEP_DAY_MS + t.words[0];
}

inline SweepRecord sweep_record(std::int64_t utc_ms) {
    SweepRecord record;
    std::memset(&record, 0, sizeof record);
    const NotesTime t = sweep_time_of(utc_ms);
    record.day = nn_time_day_number(&t);
    for (int i = 0; i < SWEEP_MOVE_COUNT; ++i) {
        NotesTime moved = t;
        nn_time_adjust(&moved, 0, 0, 0, SWEEP_MOVES[i], 0, 0);
        record.moved_ms[i] = sweep_ms_of(moved);
    }
    // The text once an hour: formatting is slow.
    record.text_length = -1;
    if (utc_ms % (4 * SWEEP_STEP_MS) == 0) {
        std::uint16_t length = 0;
        nn_time_to_text(nullptr, nullptr, &t, record.text, sizeof record.text, &length);
        record.text_length = length;
    }
    return record;
}
