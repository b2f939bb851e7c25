// The POSIX console layer on its own, through console_probe: the order in
// which handlers are called, what adding one again does, and what an event
// that no handler takes does.
#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "tests/support/process.h"

#ifndef CONSOLE_PROBE
#error "CONSOLE_PROBE must name the probe program"
#endif

namespace {

TEST(ConsoleControl, HandlersAreCalledMostRecentFirstUntilOneTakesTheEvent) {
    const struct {
        std::vector<std::string> handlers; // in the order added
        int signal_number;
        std::string calls; // what the probe writes
        int ended_by;      // the signal that ends it, or 0: exit 0
    } cases[] = {
        // The last added is asked first and takes it; the older one is not asked.
        {{"A-", "B+"}, SIGINT, "B0 taken\n", 0},
        {{"A+", "B-"}, SIGQUIT, "B1 A1 taken\n", 0},
        // Added again, a handler becomes the most recent, and is asked once.
        {{"A-", "B+", "A-"}, SIGHUP, "A2 B2 taken\n", 0},
        {{"A+", "B-", "C-", "B-"}, SIGTERM, "B6 C6 A6 taken\n", 0},
        // No handler takes it: the signal's default action ends the process.
        {{"A-", "B-", "A-"}, SIGINT, "A0 B0 ", SIGINT},
        {{"C-"}, SIGTERM, "C6 ", SIGTERM},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv = {CONSOLE_PROBE, std::to_string(c.signal_number)};
        argv.insert(argv.end(), c.handlers.begin(), c.handlers.end());
        SCOPED_TRACE(testing::PrintToString(argv));
        ProcessResult r = run_process(argv, {});
        EXPECT_EQ(r.out, c.calls);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(r.term_signal, c.ended_by);
        if (c.ended_by == 0) {
            EXPECT_EQ(r.exit_code, 0);
        }
    }
}

// An installation that fails for want of a thread installs nothing, and the
// next one tries again; once that one has succeeded, a thread started in
// between (as the library may start one) cannot let a signal through to its
// default action.
TEST(ConsoleControl, AFailedInstallationIsTriedAgain) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
    for (const char* between : {"", "thread"}) {
        SCOPED_TRACE(between);
        ProcessResult r =
            run_process({CONSOLE_PROBE, "retry", std::to_string(SIGINT), between}, {});
        EXPECT_EQ(r.out, "A0 taken\n");
        EXPECT_EQ(r.term_signal, 0);
        EXPECT_EQ(r.exit_code, 0);
    }
}

} // namespace
