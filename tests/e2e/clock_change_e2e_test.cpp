// Day windows where a clock change skips the last hour of a date.
#include "tests/e2e/e2e_fixture.h"

namespace {

class ClockChange : public ToolTest {};

// Nuuk's clocks go from 23:00 to 00:00 on the last Saturday of March (from
// 2024). At 23:30 on Sunday 2026-03-29, yesterday's 23:30 was skipped: the
// window of /s:1 /e:1 is still Saturday the 28th, kept at that date's last
// instant, and removes the stub deleted then, not today's (which it removed
// before) nor the one of the day before.
TEST_F(ClockChange, YesterdayStaysYesterdayWhereItsLastHourWasSkipped) {
    env["TZ"] = "America/Nuuk";
    env["NOTES_NOW"] = "2026-03-30T00:30:00Z"; // 2026-03-29 23:30 -01
    const std::vector<NoteRow> rows = {
        {4, 1, utc_ms("2026-03-28T14:00:00Z"), 1},  // Saturday 12:00 -02
        {8, 1, utc_ms("2026-03-29T13:00:00Z"), 1},  // Sunday 12:00 -01
        {12, 1, utc_ms("2026-03-27T14:00:00Z"), 1}, // Friday 12:00 -02
    };
    make_notes_db(db("nuuk.ndb"), rows);
    ProcessResult r = run({"nuuk.ndb", "/l", "/r", "/s:1", "/e:1"});
    EXPECT_EQ(r.out, "NOTE ID\t\tDELETION DATE\t\tNOTE TYPE\n"
                     "ID: 0x00000004\t2026-03-28 12:00:00 -0200\tDocument\n"
                     "\n1 stubs removed\n" +
                         count_lines(1));
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(read_notes(db("nuuk.ndb")), (std::vector<NoteRow>{rows[1], rows[2]}));
}

} // namespace
