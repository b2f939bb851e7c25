/*
 * Runs a program as a child process, with its standard output and standard error on two pipes and
 * its standard input from /dev/null, and reads both pipes until each ends or is closed early. A
 * second thread can signal the child the whole time, and the child is reaped only after that
 * thread has stopped. The parent polls every 10 ms, so the watch callback and the timeout are
 * checked even when no output arrives. tool_command, tool_is_windows and from_text_mode let tests
 * run and compare a Windows build of the tool as well as the native one.
 */
#include "tests/support/process.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef TARNWICK_BIN
#error "TARNWICK_BIN must name the built tool"
#endif

// Words are split on whitespace only, with no quoting, so a path that holds a space cannot be
// given this way; an unset or empty variable falls back to the TARNWICK_BIN binary compiled in.
std::vector<std::string> tool_command() {
    const char* override_command = std::getenv("TARNWICK_E2E_COMMAND");
    if (override_command == nullptr || *override_command == '\0') {
        return {TARNWICK_BIN};
    }
    std::vector<std::string> words;
    std::istringstream in(override_command);
    for (std::string w; in >> w;) {
        words.push_back(w);
    }
    return words;
}

// Only the exact value "1" counts; "true", "yes" or "01" leave it false.
bool tool_is_windows() {
    const char* windows = std::getenv("TARNWICK_E2E_WINDOWS");
    return windows != nullptr && std::strcmp(windows, "1") == 0;
}

// A "\r" is dropped only when a "\n" follows it, so a lone "\r" or one at the very end stays;
// "a\r\r\nb" becomes "a\r\nb", because only the second "\r" stands before the "\n".
std::string from_text_mode(const std::string& printed) {
    std::string text;
    text.reserve(printed.size());
    for (std::size_t i = 0; i < printed.size(); ++i) {
        if (!(printed[i] == '\r' && i + 1 < printed.size() && printed[i + 1] == '\n')) {
            text += printed[i];
        }
    }
    return text;
}

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
    int out_pipe[2];
    int err_pipe[2];
    // If the first pipe fails, the second is never made; either failure aborts the whole test run.
    if (pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
        std::abort();
    }
    pid_t pid = fork();
    // In the child, the write ends become descriptors 1 and 2, and then all four original pipe
    // ends are closed, so only the program itself holds the write ends.
    if (pid == 0) {
        dup2(out_pipe[1], 1);
        dup2(err_pipe[1], 2);
        close(out_pipe[0]);
        close(err_pipe[0]);
        close(out_pipe[1]);
        close(err_pipe[1]);
        int null_in = open("/dev/null", O_RDONLY);
        dup2(null_in, 0);
        // A clean signal state: nothing blocked or ignored from the test runner.
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Exec resets caught signals to their defaults but keeps ignored ones, so these are reset
        // explicitly.
        for (int s : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGPIPE}) {
            signal(s, SIG_DFL);
        }
        // in_child runs after the reset, so a signal it sets to be ignored stays ignored in the
        // program.
        if (options.in_child) {
            options.in_child();
        }
        for (const auto& [k, v] : options.env) {
            setenv(k.c_str(), v.c_str(), 1);
        }
        // Exit status 126 means the directory could not be entered and 127 that the program could
        // not be run, so a test sees these as exit codes rather than as a crash.
        if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) {
            _exit(126);
        }
        std::vector<char*> args;
        for (const std::string& a : argv) {
            args.push_back(const_cast<char*>(a.c_str()));
        }
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    // The parent must drop its copies of the write ends, or its reads would never see end of file.
    close(out_pipe[1]);
    close(err_pipe[1]);

    // The child is reaped only after the flood has stopped, so no signal can
    // reach another process that took its number.
    std::atomic<bool> flooding{options.flood_signal != 0};
    std::thread flooder;
    // The thread polls flood_from every 100 µs, then signals until flooding is cleared, which
    // happens only after both pipes are done.
    if (flooding) {
        flooder = std::thread([&flooding, &options, pid] {
            while (flooding && options.flood_from && !options.flood_from()) {
                usleep(100);
            }
            while (flooding) {
                kill(pid, options.flood_signal);
                usleep(100);
            }
        });
    }

    ProcessResult result;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    bool open_fds[2] = {true, true};
    bool out_closed_early = false;
    auto deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(options.timeout_ms);
    bool killed = false;
    while (open_fds[0] || open_fds[1]) {
        // The wait lasts at most 10 ms; EINTR retries, and any other poll error leaves the loop
        // with the pipes still open.
        int ready = poll(fds, 2, 10);
        if (ready < 0 && errno != EINTR) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            // A hang-up with no data left makes read return 0, which marks that pipe as done;
            // entries set to -1 are skipped by poll.
            if (open_fds[i] && (fds[i].revents & (POLLIN | POLLHUP)) != 0) {
                char buffer[65536];
                ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
                if (n <= 0) {
                    open_fds[i] = false;
                    fds[i].fd = -1;
                } else {
                    (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
                }
                // All newlines are recounted after each chunk, and the whole chunk is kept, so out
                // can hold more than the limit: with a limit of 3, a chunk "a\nb\nc\nd\n" keeps
                // all four lines before the read end is closed.
                if (i == 0 && open_fds[0] && options.close_out_after_lines > 0 &&
                    std::count(result.out.begin(), result.out.end(), '\n') >=
                        options.close_out_after_lines) {
                    close(fds[0].fd); // the reader has gone
                    out_closed_early = true;
                    open_fds[0] = false;
                    fds[0].fd = -1;
                }
            }
        }
        if (options.watch) {
            options.watch(pid, result.out);
        }
        // SIGKILL is sent once; the loop still runs until the dead child's pipes close.
        if (!killed && std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            killed = true;
        }
    }
    // The flood stops before waitpid, so the pid cannot yet belong to another process when it is
    // signalled.
    flooding = false;
    if (flooder.joinable()) {
        flooder.join();
    }
    // Skips the read end already closed for close_out_after_lines.
    if (!out_closed_early) {
        close(out_pipe[0]);
    }
    close(err_pipe[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // exit_code stays -1 when a signal ended the child, and term_signal stays 0 when it exited.
    if (WIFEXITED(status)) {
        result.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.term_signal = WTERMSIG(status);
    }
    return result;
}
