// Console interrupts on the built tool: each event stops the walk after the
// current ID, and the run still prints its totals and exits 0.
#include "tests/e2e/e2e_fixture.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <string>

namespace {

constexpr int TOTAL = SLOW_WALK_IDS;

class Interrupt : public SlowWalkTest {
  protected:
    // A listing and removal with progress, interrupted at its first progress
    // line.
    ProcessResult run_interrupted(const std::vector<int>& signals) {
        return run_signalled({"/l", "/d", "/r"}, signals);
    }
};

// The number of records the final line says were searched, or -1.
int searched(const std::string& out) {
    const std::string tail = " of 3000 records searched\n";
    const std::size_t at = out.rfind(tail);
    if (at == std::string::npos) {
        return -1;
    }
    const std::size_t start = out.rfind('\n', at);
    const std::string digits = out.substr(start + 1, at - start - 1);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) {
        return -1;
    }
    return std::stoi(digits);
}

TEST_F(Interrupt, EachConsoleSignalStopsTheWalkAndKeepsTheTotals) {
    const struct {
        int signal_number;
        const char* line;
    } cases[] = {
        {SIGINT, "Process terminated with CTRL-C\n"},
        {SIGQUIT, "Process terminated with CTRL-BREAK\n"},
        {SIGHUP, "Process terminated with CTRL-CLOSE\n"},
        {SIGTERM, "Process terminated with CTRL-SHUTDOWN\n"},
    };
    for (const auto& c : cases) {
        // Wine makes a console event (CTRL_C_EVENT) of SIGINT alone; the
        // other signals end Wine itself and say nothing about the tool.
        if (tool_is_windows() && c.signal_number != SIGINT) {
            continue;
        }
        SCOPED_TRACE(c.line);
        make_slow_database(); // a fresh file for each run
        ProcessResult r = run_interrupted({c.signal_number});
        EXPECT_EQ(r.term_signal, 0);
        EXPECT_EQ(r.exit_code, 0);
        const std::size_t event_line = r.out.find(c.line);
        ASSERT_NE(event_line, std::string::npos) << r.out.substr(r.out.size() - 300);
        // The handler tells the walk to stop before it prints its line, so
        // on a busy machine the line may fall anywhere among the run's last
        // lines, even among its totals: they are read without it.
        r.out.erase(event_line, std::string(c.line).size());

        const int done = searched(r.out);
        EXPECT_GE(done, 1000);
        EXPECT_LT(done, TOTAL);
        // Every stub met before the stop was listed and removed, no other.
        const int stubs = done / 3;
        EXPECT_NE(
            r.out.find("\n\n" + std::to_string(stubs) + " stubs removed\n" + count_lines(stubs)),
            std::string::npos);
        EXPECT_EQ(read_notes(dir.file("servers/srv1/big.ndb")).size(),
                  static_cast<std::size_t>(TOTAL - stubs));
    }
}

TEST_F(Interrupt, TwoInterruptsPrintTwoLinesAndStopOnce) {
    env["NOTES_DELAY"] += ",db_close=300000"; // time for the second one to land
    ProcessOptions options;
    int seen = 0;
    options.watch = [&](int pid, const std::string& out) {
        if (seen == 0 && out.find(" records searched, ") != std::string::npos) {
            kill(pid, SIGINT);
            seen = 1;
        } else if (seen == 1 && out.find("Process terminated with CTRL-C\n") != std::string::npos) {
            kill(pid, SIGINT);
            seen = 2;
        }
    };
    ProcessResult r = run({"srv1", "big.ndb", "/l", "/d"}, options);
    EXPECT_EQ(r.exit_code, 0);
    std::size_t first = r.out.find("Process terminated with CTRL-C\n");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(r.out.find("Process terminated with CTRL-C\n", first + 1), std::string::npos);
    EXPECT_LT(searched(r.out), TOTAL);
}

// Before the handler is installed a console signal ends the process as it
// would any program. The signal goes as soon as the runtime has started (its
// trace says so), while the registration of the program is held up.
TEST_F(Interrupt, SignalsBeforeTheHandlerEndTheProcessByDefault) {
    env["NOTES_DELAY"] = "notes_program_begin=3000000";
    env["NOTES_TRACE"] = dir.file("trace");
    for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(signal_number);
        std::remove(dir.file("trace").c_str());
        ProcessOptions options;
        bool sent = false;
        options.watch = [&](int pid, const std::string&) {
            if (!sent && read_file(dir.file("trace")).find("init") != std::string::npos) {
                kill(pid, signal_number);
                sent = true;
            }
        };
        ProcessResult r = run({"srv1", "big.ndb"}, options);
        EXPECT_TRUE(sent);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(read_file(dir.file("trace")).find("term"), std::string::npos)
            << "the run went on to its end";
        if (tool_is_windows() && signal_number == SIGINT) {
            // Wine hands SIGINT to Windows as CTRL_C_EVENT, whose default
            // handling ends the process with an exit status, not a signal.
            EXPECT_EQ(r.term_signal, 0);
        } else {
            EXPECT_EQ(r.term_signal, signal_number);
        }
    }
}

// The interruption line reaches a pipe when it is printed, not with the
// run's next output: the database's open takes 3 seconds, the signal comes
// during that call, and the line must have arrived long before the call
// returns and the run ends.
TEST_F(Interrupt, TheInterruptionLineReachesAPipeAtOnce) {
    using Clock = std::chrono::steady_clock;
    env["NOTES_DELAY"] = "db_open=3000000";
    env["NOTES_TRACE"] = dir.file("trace");
    ProcessOptions options;
    Clock::time_point started{}, line_seen{};
    bool sent = false;
    options.watch = [&](int pid, const std::string& out) {
        if (started == Clock::time_point{} &&
            read_file(dir.file("trace")).find("init") != std::string::npos) {
            started = Clock::now();
        }
        // The handler is in place a moment after the runtime has started,
        // long before the open returns.
        if (!sent && started != Clock::time_point{} &&
            Clock::now() - started > std::chrono::milliseconds(500)) {
            kill(pid, SIGINT);
            sent = true;
        }
        if (line_seen == Clock::time_point{} &&
            out.find("Process terminated with CTRL-C\n") != std::string::npos) {
            line_seen = Clock::now();
        }
    };
    ProcessResult r = run({"srv1", "big.ndb", "/l"}, options);
    const Clock::time_point ended = Clock::now();
    ASSERT_TRUE(sent);
    ASSERT_NE(line_seen, Clock::time_point{});
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(searched(r.out), 1); // the walk still takes its first ID
    EXPECT_GE(ended - line_seen, std::chrono::milliseconds(1500));
}

} // namespace
