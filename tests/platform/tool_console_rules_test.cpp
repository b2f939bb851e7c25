// The built tool keeps the console rules of Windows on POSIX: a signal its
// parent ignored stays ignored, a missing watcher thread neither aborts the
// run nor swallows interrupts, an event that arrives while the handler of a
// close waits for the run's end gets its line at once, a close or a shutdown
// ends a run that is held up, and a burst of signals costs no more threads
// than one.
#include "tests/e2e/e2e_fixture.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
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

// The number of threads of a running process, or 0.
int thread_count(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("Threads:", 0) == 0) {
            return std::stoi(line.substr(8));
        }
    }
    return 0;
}

// A run held up, by a pipe that nobody reads or by a library call that does
// not return, does not keep a close or a shutdown from ending it: the
// handler waits at most a second for the output and 4 s for the run's end,
// and the process then ends by the signal's default action, well within 8 s
// of the signal, as Windows ends it once that handler returns.
TEST_F(ConsoleRules, AHeldUpRunEndsSoonAfterACloseOrAShutdown) {
    using Clock = std::chrono::steady_clock;
    std::vector<NoteRow> rows;
    for (int i = 1; i <= 20000; ++i) {
        rows.push_back({i * 4, 1, utc_ms("2026-11-30T00:00:00Z"), 1});
    }
    make_notes_db(db("big.ndb"), rows);
    const struct {
        int signal_number;
        bool unread_output; // a pipe nobody reads; otherwise the open takes 20 s
    } cases[] = {{SIGTERM, true}, {SIGHUP, true}, {SIGTERM, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.signal_number) + (c.unread_output ? " output" : " call"));
        env["NOTES_DELAY"] = c.unread_output ? "" : "db_open=20000000";
        ProcessOptions options;
        options.timeout_ms = 30000;
        if (c.unread_output) {
            // A pipe of the tool's own, whose read end it holds and never
            // reads: full after 64 KiB, and never broken.
            options.in_child = [] {
                int ends[2];
                if (pipe(ends) == 0) {
                    dup2(ends[1], 1);
                    close(ends[1]);
                }
            };
        }
        const Clock::time_point started = Clock::now();
        Clock::time_point sent{};
        options.watch = [&](int pid, const std::string&) {
            if (sent == Clock::time_point{} && Clock::now() - started > std::chrono::seconds(1)) {
                kill(pid, c.signal_number);
                sent = Clock::now();
            }
        };
        const ProcessResult r = run({"big.ndb", "/l"}, options);
        const Clock::time_point ended = Clock::now();
        ASSERT_NE(sent, Clock::time_point{});
        EXPECT_EQ(r.term_signal, c.signal_number);
        EXPECT_LT(ended - sent, std::chrono::seconds(8));
    }
}

// A burst of 1,000 SIGHUPs costs one thread for the kind of event, not one
// each (about 1,000 threads and 9 GB of address space): the tool runs a handful of threads
// throughout, while the handler of the first close waits for the run's end, and the run still ends
// as a close lets it.
TEST_F(ConsoleRules, ABurstOfSignalsLeavesAHandfulOfThreads) {
    env["NOTES_DELAY"] += ",db_close=2000000"; // the run's end is 2 s away
    ProcessOptions options;
    bool sent = false;
    int most = 0;
    options.watch = [&](int pid, const std::string& out) {
        if (!sent && out.find(" records searched, ") != std::string::npos) {
            // A moment apart, as from a shell loop: the system keeps only one
            // signal of a kind pending, and each is to be taken on its own.
            for (int i = 0; i < 1000; ++i) {
                kill(pid, SIGHUP);
                usleep(200);
            }
            sent = true;
        }
        if (sent) {
            most = std::max(most, thread_count(pid));
        }
    };
    const ProcessResult r = run({"srv1", "big.ndb", "/l", "/d"}, options);
    EXPECT_TRUE(sent);
    EXPECT_EQ(r.term_signal, 0);
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.out.find("Process terminated with CTRL-CLOSE\n"), std::string::npos);
    EXPECT_GT(most, 0);
    EXPECT_LE(most, 8);
}

} // namespace
