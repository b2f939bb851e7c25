// The built tool keeps the console rules of Windows on POSIX: a signal its
// parent ignored stays ignored, a missing watcher thread neither aborts the
// run nor swallows interrupts, and an event that arrives while the handler
// of a close waits for the run's end gets its line at once.
#include "tests/e2e/e2e_fixture.h"

#include <csignal>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace {

constexpr int TOTAL = SLOW_WALK_IDS;

class ConsoleRules : public SlowWalkTest {
  protected:
    // A listing with progress; signals go once the first progress line is out.
    ProcessResult run_interrupted(const std::vector<int>& signals, ProcessOptions options = {}) {
        return run_signalled({"/l", "/d"}, signals, options);
    }
};

// The end of an output, for the message of a failed check.
std::string tail(const std::string& out) {
    return out.size() > 400 ? "..." + out.substr(out.size() - 400) : out;
}

bool stopped_early(const std::string& out) {
    return out.find(std::to_string(TOTAL) + " of " + std::to_string(TOTAL) +
                    " records searched\n") == std::string::npos &&
           out.find(" of " + std::to_string(TOTAL) + " records searched\n") != std::string::npos;
}

// As after "nohup" or in a background job of a non-interactive shell: the
// ignored signal prints nothing and stops nothing; another one still does.
TEST_F(ConsoleRules, ASignalIgnoredByTheParentStaysIgnored) {
    const struct {
        int ignored;
        const char* ignored_line;
        int other;
        const char* other_line;
    } cases[] = {
        {SIGINT, "CTRL-C", SIGQUIT, "Process terminated with CTRL-BREAK\n"},
        {SIGQUIT, "CTRL-BREAK", SIGINT, "Process terminated with CTRL-C\n"},
        {SIGHUP, "CTRL-CLOSE", SIGINT, "Process terminated with CTRL-C\n"},
        {SIGTERM, "CTRL-SHUTDOWN", SIGINT, "Process terminated with CTRL-C\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ignored_line);
        ProcessOptions options;
        const int ignored = c.ignored;
        options.in_child = [ignored] { signal(ignored, SIG_IGN); };
        ProcessResult r = run_interrupted({c.ignored, c.other}, options);
        EXPECT_EQ(r.term_signal, 0);
        EXPECT_EQ(r.exit_code, 0);
        EXPECT_EQ(r.out.find(c.ignored_line), std::string::npos) << tail(r.out);
        EXPECT_NE(r.out.find(c.other_line), std::string::npos) << tail(r.out);
        EXPECT_TRUE(stopped_early(r.out)) << tail(r.out);
    }
}

// Under an address-space limit smaller than the stack a thread is given (the
// stack limit, raised), no thread can be started: the run does as it would
// without the limit, and an interrupt ends it by the signal's default action.
TEST_F(ConsoleRules, WithoutAThreadForTheHandlerTheRunGoesOnAndSignalsEndIt) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer needs more address space than the limit leaves";
#endif
    ProcessOptions limited;
    limited.in_child = [] {
        const rlimit stack{rlim_t{2000} << 20, rlim_t{2000} << 20};
        const rlimit space{rlim_t{1000} << 20, rlim_t{1000} << 20};
        setrlimit(RLIMIT_STACK, &stack);
        setrlimit(RLIMIT_AS, &space);
    };
    env["NOTES_DELAY"] = "";
    const ProcessResult plain = run({"srv1", "big.ndb", "/l", "/d"});
    ASSERT_EQ(plain.exit_code, 0);
    const ProcessResult r = run({"srv1", "big.ndb", "/l", "/d"}, limited);
    EXPECT_EQ(r.term_signal, 0);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_EQ(r.out, plain.out);

    env["NOTES_DELAY"] = "idtable_next=1000";
    const ProcessResult interrupted = run_interrupted({SIGINT}, limited);
    EXPECT_EQ(interrupted.term_signal, SIGINT);
    EXPECT_EQ(interrupted.out.find("Process terminated"), std::string::npos)
        << tail(interrupted.out);
}

// The handler of a close or a shutdown waits for the run's end; an interrupt
// that comes meanwhile is handled at once, on its own thread: its line comes
// while the table is still being freed, before the final lines.
TEST_F(ConsoleRules, AnInterruptDuringTheWaitOfACloseGetsItsLineAtOnce) {
    env["NOTES_DELAY"] += ",idtable_free=2000000";
    const struct {
        int first;
        const char* first_line;
    } cases[] = {
        {SIGHUP, "Process terminated with CTRL-CLOSE\n"},
        {SIGTERM, "Process terminated with CTRL-SHUTDOWN\n"},
    };
    const std::string second_line = "Process terminated with CTRL-C\n";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first_line);
        ProcessOptions options;
        int sent = 0;
        options.watch = [&](int pid, const std::string& out) {
            if (sent == 0 && out.find(" records searched, ") != std::string::npos) {
                kill(pid, c.first);
                sent = 1;
            } else if (sent == 1 && out.find(c.first_line) != std::string::npos) {
                kill(pid, SIGINT);
                sent = 2;
            }
        };
        ProcessResult r = run({"srv1", "big.ndb", "/l", "/d"}, options);
        EXPECT_EQ(sent, 2);
        EXPECT_EQ(r.exit_code, 0);
        const std::size_t second = r.out.find(second_line);
        const std::size_t final_line = r.out.find(" of 3000 records searched\n");
        ASSERT_NE(second, std::string::npos) << tail(r.out);
        ASSERT_NE(final_line, std::string::npos) << tail(r.out);
        EXPECT_LT(second, final_line) << tail(r.out);
        EXPECT_EQ(r.out.find(second_line, second + 1), std::string::npos) << tail(r.out);
        EXPECT_TRUE(stopped_early(r.out)) << tail(r.out);
    }
}

} // namespace
