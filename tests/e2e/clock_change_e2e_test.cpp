// Day windows where a clock change skips the last hour of a date.
#include "tests/e2e/e2e_fixture.h"

#include <cstdio>
#include <filesystem>

namespace {

class ClockChange : public ToolTest {};

// Nuuk's clocks go from 23:00 to 00:00 on the last Saturday of March (from
// 2024), Dhaka's went so on 2009-06-19. At 23:30 on the day after such a
// change, yesterday's 23:30 was skipped: the window of /s:1 /e:1 is still
// yesterday, kept at that date's last instant, and removes the stub deleted
// then, not today's (which it removed before) nor the one of the day before.
// (Wine's copy of Windows' zone data has Dhaka's 2009 change but no zone
// with Nuuk's rules of 2024 on: the Windows build runs the Dhaka case only.)
TEST_F(ClockChange, YesterdayStaysYesterdayWhereItsLastHourWasSkipped) {
    const struct {
        const char* tz;
        const char* now;
        const char* yesterday; // 12:00 local, each in UTC
        const char* today;
        const char* day_before;
        const char* listed; // yesterday's stub as the listing shows it
        bool on_windows;
    } cases[] = {
        {"America/Nuuk", "2026-03-30T00:30:00Z", "2026-03-28T14:00:00Z", "2026-03-29T13:00:00Z",
         "2026-03-27T14:00:00Z", "2026-03-28 12:00:00 -0200", false},
        {"Asia/Dhaka", "2009-06-20T16:30:00Z", "2009-06-19T06:00:00Z", "2009-06-20T05:00:00Z",
         "2009-06-18T06:00:00Z", "2009-06-19 12:00:00 +0600", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tz);
        if (tool_is_windows() && !c.on_windows) {
            std::printf("[ skipped  ] %s: no Windows zone has its rules under Wine\n", c.tz);
            continue;
        }
        env["TZ"] = c.tz;
        env["NOTES_NOW"] = c.now;
        const std::vector<NoteRow> rows = {{4, 1, utc_ms(c.yesterday), 1},
                                           {8, 1, utc_ms(c.today), 1},
                                           {12, 1, utc_ms(c.day_before), 1}};
        std::filesystem::remove(db("skip.ndb"));
        make_notes_db(db("skip.ndb"), rows);
        ProcessResult r = run({"skip.ndb", "/l", "/r", "/s:1", "/e:1"});
        EXPECT_EQ(r.out, std::string("NOTE ID\t\tDELETION DATE\t\tNOTE TYPE\nID: 0x00000004\t") +
                             c.listed + "\tDocument\n\n1 stubs removed\n" + count_lines(1));
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(read_notes(db("skip.ndb")), (std::vector<NoteRow>{rows[1], rows[2]}));
    }
}

} // namespace
