// Large-table warning, progress lines, and stopping on a console interrupt.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <thread>

#include "app/exit_status.h"
#include "survey/interrupt.h"
#include "tests/support/capture_output.h"
#include "tests/unit/fake_notes.h"
#include "tests/unit/run_tool.h"

namespace {

// The output as a pipe to a reader that sees what has reached it: not a
// terminal, so, as for the tool's standard output, only what the tool
// flushed arrives.
class PipeOutput {
  public:
    PipeOutput() {
        if (pipe(fds_) == 0) {
            fcntl(fds_[0], F_SETFL, O_NONBLOCK);
            writer = fds_[1];
        }
    }
    ~PipeOutput() {
        close(fds_[1]);
        close(fds_[0]);
    }
    PipeOutput(const PipeOutput&) = delete;
    PipeOutput& operator=(const PipeOutput&) = delete;

    // Everything that has reached the reader so far.
    std::string arrived() {
        char buffer[4096];
        ssize_t n;
        while ((n = read(fds_[0], buffer, sizeof buffer)) > 0) {
            received_.append(buffer, static_cast<std::size_t>(n));
        }
        return received_;
    }

    int writer = -1;

  private:
    int fds_[2] = {-1, -1};
    std::string received_;
};

const std::string warning_local =
    "There are more than 150000 records being searched. This may take a while...\n";
const std::string warning_server =
    "There are more than 2000 records being searched. This may take a while...\n";

TEST(Progress, WarningAboveTheLimitQuotesTheLimit) {
    const struct {
        std::vector<std::string> args;
        std::uint32_t total;
        std::string warning;
    } cases[] = {
        {{"db"}, 150000, ""},
        {{"db"}, 150001, warning_local},
        {{"db", "/l"}, 150001, warning_local},
        {{"srv", "db"}, 150000, ""}, // a server walk without note info keeps the local pace
        {{"srv", "db"}, 150001, warning_local},
        {{"srv", "db", "/l"}, 2000, ""},
        {{"srv", "db", "/l"}, 2001, warning_server},
        {{"srv", "db", "/s:3"}, 2001, warning_server},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.back() + " " + std::to_string(c.total));
        FakeScript& f = fake_notes_install();
        f.synthetic_count = c.total;
        ToolRun run = run_startup(c.args);
        EXPECT_EQ(run.output.rfind(c.warning + (c.args.back() == "/l" ? "NOTE ID" : "\n"), 0), 0u)
            << run.output.substr(0, 120);
    }
}

TEST(Progress, ProgressLinesEveryIntervalAndAFinalLine) {
    FakeScript& f = fake_notes_install();
    f.synthetic_count = 60001;
    f.synthetic_stubs = true;
    ToolRun run = run_startup({"db", "/d"});
    EXPECT_EQ(run.output, "30000 of 60001 records searched, 30000 stubs found so far\n"
                          "60000 of 60001 records searched, 60000 stubs found so far\n"
                          "60001 of 60001 records searched\n"
                          "\n60001 stubs found\n"
                          "Total space used @ 100 bytes per stub = 6000100 bytes\n");
}

// The final "records searched" line goes out when it is printed, so that a
// log followed with tail -f shows the walk's end while the database's close
// is still under way.
TEST(Progress, TheFinalLineReachesAPipeBeforeTheDatabaseIsClosed) {
    const struct {
        std::vector<std::string> args;
        std::uint32_t stop_at_id;
        std::string before_close;
    } cases[] = {
        {{"db", "/d"}, 0, "3 of 3 records searched\n"},
        {{"db"}, 2, "Process terminated with CTRL-C\n2 of 3 records searched\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before_close);
        PipeOutput pipe;
        ASSERT_GE(pipe.writer, 0);
        FakeScript& f = fake_notes_install();
        f.ids = {STUB_FLAG | 4, 6, STUB_FLAG | 8};
        f.stop_at_id = c.stop_at_id;
        std::string at_close;
        f.on_call["db_close"] = [&] { at_close = pipe.arrived(); };
        ToolRun run = run_startup(c.args, pipe.writer);
        EXPECT_EQ(at_close, c.before_close);
        EXPECT_EQ(run.exit_status, EXIT_OK);
    }
}

TEST(Progress, ServerWalkWithNoteInfoReportsEveryThousand) {
    FakeScript& f = fake_notes_install();
    f.synthetic_count = 2500;
    ToolRun run = run_startup({"srv", "db", "/d", "/s:1"});
    EXPECT_EQ(run.output, warning_server + "1000 of 2500 records searched, 0 stubs found so far\n"
                                           "2000 of 2500 records searched, 0 stubs found so far\n"
                                           "2500 of 2500 records searched\n"
                                           "\n0 stubs found\n"
                                           "Total space used @ 100 bytes per stub = 0 bytes\n");
}

TEST(Interrupt, StopsAfterTheCurrentIdAndStillReportsAndReleases) {
    for (std::uint32_t n : {1u, 2u, 5u}) {
        SCOPED_TRACE(n);
        FakeScript& f = fake_notes_install();
        f.ids = {STUB_FLAG | 4, 6, STUB_FLAG | 8, 10, STUB_FLAG | 12};
        f.stop_at_id = n;
        ToolRun run = run_startup({"db", "/r"});
        const int stubs = n >= 5 ? 3 : n >= 3 ? 2 : 1;
        EXPECT_EQ(run.output, "Process terminated with CTRL-C\n" + std::to_string(n) +
                                  " of 5 records searched\n\n" + std::to_string(stubs) +
                                  " stubs removed\n" + std::to_string(stubs) +
                                  " stubs found\nTotal space used @ 100 bytes per stub = " +
                                  std::to_string(stubs * 100) + " bytes\n");
        EXPECT_EQ(run.exit_status, EXIT_OK);
        EXPECT_EQ(f.ids_delivered, n);
        EXPECT_EQ(f.deleted.size(), static_cast<std::size_t>(stubs));
        EXPECT_EQ(f.table_frees, 1);
        EXPECT_EQ(f.close_calls, 1);
        EXPECT_EQ(f.term_calls, 1);
    }
}

// The handler's line reaches a pipe when it is printed, not with the walk's
// next flush: an event that comes during a slow call is seen before that
// call returns.
TEST(Interrupt, TheInterruptionLineReachesAPipeWhileTheCallInHandGoesOn) {
    PipeOutput pipe;
    ASSERT_GE(pipe.writer, 0);
    FakeScript& f = fake_notes_install();
    f.ids = {STUB_FLAG | 4, STUB_FLAG | 8};
    f.info[4] = {549, f.today, 0x0001};
    bool raised = false;
    std::string during_call;
    f.on_call["note_info"] = [&] {
        if (!raised) {
            raised = true;
            std::thread([] { console_ctrl_handler(CTRL_C_EVENT); }).join();
            during_call = pipe.arrived();
        }
    };
    ToolRun run = run_startup({"db.ndb", "/l"}, pipe.writer);
    EXPECT_EQ(during_call, "NOTE ID\t\tDELETION DATE\t\tNOTE TYPE\n"
                           "Process terminated with CTRL-C\n");
    EXPECT_EQ(run.exit_status, EXIT_OK);
    EXPECT_EQ(f.ids_delivered, 1u);
}

TEST(Interrupt, FlagSetBeforeTheWalkStillLetsOneIdThrough) {
    FakeScript& f = fake_notes_install();
    f.ids = {STUB_FLAG | 4, STUB_FLAG | 8};
    stop_requested.store(1);
    ToolRun run = run_startup({"db"});
    EXPECT_EQ(run.output, "1 of 2 records searched\n\n1 stubs found\n"
                          "Total space used @ 100 bytes per stub = 100 bytes\n");
    EXPECT_EQ(f.ids_delivered, 1u);
}

TEST(ConsoleHandler, TableOfEvents) {
    mark_run_finished(); // nothing for the close, logoff and shutdown events to wait for
    const struct {
        DWORD event;
        const char* line; // nullptr: not handled
    } cases[] = {
        {0, "Process terminated with CTRL-C\n"},
        {1, "Process terminated with CTRL-BREAK\n"},
        {2, "Process terminated with CTRL-CLOSE\n"},
        {3, nullptr},
        {4, nullptr},
        {5, "Process terminated with CTRL-LOGOFF\n"},
        {6, "Process terminated with CTRL-SHUTDOWN\n"},
        {7, nullptr},
        {0xFFFFFFFF, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.event);
        stop_requested.store(0);
        CapturedOutput out;
        BOOL handled = console_ctrl_handler(c.event);
        EXPECT_EQ(handled, c.line != nullptr ? TRUE : FALSE);
        EXPECT_EQ(out.text(), c.line != nullptr ? c.line : "");
        EXPECT_EQ(stop_requested.load(), c.line != nullptr ? 1 : 0);
    }
    // A second event prints a second line; the flag stays set.
    CapturedOutput out;
    console_ctrl_handler(0);
    console_ctrl_handler(1);
    EXPECT_EQ(out.text(), "Process terminated with CTRL-C\nProcess terminated with CTRL-BREAK\n");
    EXPECT_EQ(stop_requested.load(), 1);
}

using Clock = std::chrono::steady_clock;

// Calls the handler on a thread of its own, as the system does; returns how
// long it took to return, once it has.
std::future<Clock::duration> handle_on_own_thread(DWORD event) {
    return std::async(std::launch::async, [event] {
        const Clock::time_point begin = Clock::now();
        EXPECT_EQ(console_ctrl_handler(event), TRUE);
        return Clock::now() - begin;
    });
}

// After a close, logoff or shutdown the system ends the process soon after
// the handler returns: so the handler returns only once the run has
// finished, or the wait's bound has passed.
TEST(ConsoleHandler, CloseLogoffAndShutdownWaitForTheRunToFinish) {
    using std::chrono::milliseconds;
    for (DWORD event : {CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
        SCOPED_TRACE(event);
        CapturedOutput out;
        mark_run_started();
        std::future<Clock::duration> waited = handle_on_own_thread(event);
        EXPECT_EQ(waited.wait_for(milliseconds(300)), std::future_status::timeout);
        EXPECT_EQ(stop_requested.load(), 1); // the walk is told to stop meanwhile
        mark_run_finished();
        EXPECT_EQ(waited.wait_for(milliseconds(3000)), std::future_status::ready);
    }
    // A run that has already finished is not waited for.
    CapturedOutput out;
    EXPECT_LT(handle_on_own_thread(CTRL_CLOSE_EVENT).get(), milliseconds(3000));
    mark_run_started();
}

// The bound leaves a run seconds to finish: handlers of the three events are
// still waiting for an unfinished run after 2.5 s, and return once it ends.
// (Past the bound of 4 s the handler ends the process, this test's included,
// so the run ends with a margin that a loaded machine cannot eat.)
TEST(ConsoleHandler, ARunStillUnfinishedAfterSecondsIsStillWaitedFor) {
    using std::chrono::seconds;
    CapturedOutput out;
    mark_run_started();
    std::vector<std::future<Clock::duration>> waits;
    for (DWORD event : {CTRL_CLOSE_EVENT, CTRL_LOGOFF_EVENT, CTRL_SHUTDOWN_EVENT}) {
        waits.push_back(handle_on_own_thread(event));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    for (auto& waited : waits) {
        EXPECT_EQ(waited.wait_for(seconds(0)), std::future_status::timeout);
    }
    mark_run_finished();
    for (auto& waited : waits) {
        EXPECT_EQ(waited.wait_for(seconds(3)), std::future_status::ready);
    }
}

// The run marks its own end: a close raised during the run is held through
// the totals, the close and the end of the runtime, and let go as soon as
// the run has finished, long before the bound.
TEST(ConsoleHandler, ACloseDuringTheRunIsHeldUntilTheRunHasFinished) {
    PipeOutput pipe;
    ASSERT_GE(pipe.writer, 0);
    FakeScript& f = fake_notes_install();
    f.ids = {STUB_FLAG | 4, STUB_FLAG | 8};
    std::future<Clock::duration> waited;
    f.on_call["db_modified_ids"] = [&] {
        waited = handle_on_own_thread(CTRL_CLOSE_EVENT);
        // The flag is set before the line is printed; the walk goes on once
        // both are done.
        while (pipe.arrived().find("CTRL-CLOSE") == std::string::npos) {
            std::this_thread::yield();
        }
    };
    bool waiting_at_term = false;
    f.on_call["notes_term"] = [&] {
        waiting_at_term = waited.wait_for(std::chrono::seconds(0)) == std::future_status::timeout;
    };
    ToolRun run = run_startup({"db.ndb"}, pipe.writer);
    EXPECT_EQ(pipe.arrived(), "Process terminated with CTRL-CLOSE\n1 of 2 records searched\n\n"
                              "1 stubs found\nTotal space used @ 100 bytes per stub = 100 bytes\n");
    EXPECT_EQ(run.exit_status, EXIT_OK);
    EXPECT_TRUE(waiting_at_term);
    ASSERT_TRUE(waited.valid());
    EXPECT_EQ(waited.wait_for(std::chrono::seconds(2)), std::future_status::ready);
}

// The handler's line never holds it up for long. With the output a pipe that
// nobody reads, and full, the handler sets the flag, waits about a second for
// the output and returns: both when it could take the output and found the
// pipe full, and when the main thread holds the output, blocked in a write.
TEST(ConsoleHandler, BlockedOutputHoldsTheHandlerUpForAboutASecond) {
    using std::chrono::milliseconds;
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    fcntl(ends[1], F_SETFL, O_NONBLOCK);
    const std::string filler(4096, 'x');
    while (write(ends[1], filler.data(), filler.size()) > 0) {
    }
    fcntl(ends[1], F_SETFL, 0);
    out_set_descriptor(ends[1]);
    // The reader comes at last (or as soon as a handler is found stuck):
    // everything blocked goes out.
    std::thread reader;
    auto read_to_the_end = [&reader, &ends] {
        if (!reader.joinable()) {
            reader = std::thread([&ends] {
                char buffer[4096];
                while (read(ends[0], buffer, sizeof buffer) > 0) {
                }
            });
        }
    };
    std::thread main_thread;
    for (bool main_thread_writes : {false, true}) {
        SCOPED_TRACE(main_thread_writes ? "the main thread writes" : "nobody else writes");
        if (main_thread_writes) {
            main_thread =
                std::thread([] { out_printf_flush("%s\n", "a line that waits for room"); });
            std::this_thread::sleep_for(milliseconds(200)); // blocked in its write by then
        }
        stop_requested.store(0);
        std::future<Clock::duration> waited = handle_on_own_thread(CTRL_C_EVENT);
        const bool returned = waited.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
        EXPECT_TRUE(returned) << "the handler waits for the output without end";
        EXPECT_EQ(stop_requested.load(), 1);
        if (!returned) {
            read_to_the_end();
            break;
        }
        const Clock::duration took = waited.get();
        EXPECT_GE(took, EVENT_LINE_WAIT - milliseconds(50));
        EXPECT_LT(took, EVENT_LINE_WAIT * 3);
    }
    read_to_the_end();
    if (main_thread.joinable()) {
        main_thread.join();
    }
    out_set_descriptor(-1);
    close(ends[1]);
    reader.join();
    close(ends[0]);
}

// Ctrl+C and Ctrl+Break never wait for the run's end.
TEST(ConsoleHandler, InterruptsDoNotWaitForTheRun) {
    CapturedOutput out;
    mark_run_started();
    for (DWORD event : {CTRL_C_EVENT, CTRL_BREAK_EVENT}) {
        EXPECT_LT(handle_on_own_thread(event).get(), RUN_FINISH_WAIT / 2);
    }
    mark_run_finished();
}

// A run that has not finished when the wait's bound has passed (a library
// call or the output holds it up) does not go on: the process ends then, by
// the default action of the signal that stands for the event, as Windows
// ends it once the handler returns.
TEST(ConsoleHandlerDeathTest, ARunThatDoesNotFinishWithinTheBoundEndsThen) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const Clock::time_point begin = Clock::now();
    EXPECT_EXIT(
        {
            CapturedOutput out;
            mark_run_started();
            console_ctrl_handler(CTRL_SHUTDOWN_EVENT);
            std::_Exit(0); // the handler returned: the process would go on
        },
        testing::KilledBySignal(SIGTERM), "");
    EXPECT_GE(Clock::now() - begin, RUN_FINISH_WAIT);
}

} // namespace
