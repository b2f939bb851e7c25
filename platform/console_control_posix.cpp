// Console control events on POSIX, with the part of the Windows call's contract
// that the tool uses (adding a handler):
//
//   SIGINT -> CTRL_C_EVENT, SIGQUIT -> CTRL_BREAK_EVENT,
//   SIGHUP -> CTRL_CLOSE_EVENT, SIGTERM -> CTRL_SHUTDOWN_EVENT.
//
// Handlers do not run inside a signal handler. The first installation puts
// a signal action on each of these signals whose only work is safe there: it
// counts the signal and writes a byte to a pipe. A watcher thread, started
// by that installation, reads the pipe and hands each event to a thread of
// its kind, where the handlers are called and may print, lock and wait like
// any other code: a handler that waits for the run's end (after a close, say)
// never holds up an event of another kind. No signal mask is involved:
// whichever thread the system picks to take a signal (the main thread, a
// thread the Notes library started, one started before or after the
// installation) runs the action, so no watched signal ends the process by
// its default action once a handler is installed. The action is installed
// with SA_RESTART, so most system calls it interrupts carry on; the output
// and the walk take up again those that return EINTR all the same (poll,
// sleeps).
//
// One thread per kind of event at a time: an event of a kind that is being
// handled is counted, and that thread calls the handlers for it once they
// have returned for the one before. Every event gets its call, in order, and
// a burst of a thousand signals costs a thread per kind, not a thousand.
//
// Windows' other rules are kept too:
// - When no handler takes an event, the signal's default action is restored
//   and the signal raised again, so the process ends by it as it would have
//   without us.
// - A signal that whoever started us set to be ignored (nohup, a background
//   job of a non-interactive shell) is left alone and stays ignored, as a
//   process whose Ctrl+C handling its parent disabled never sees the event.
// - When the watcher cannot be started (no thread left to the process), the
//   installation fails: no signal action is installed, no handler added, and
//   a signal ends the process by its default action, as it does before any
//   handler is installed. A later installation tries again.
#include "platform/console_control.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <unistd.h>
#include <vector>

namespace {

struct EventSignal {
    int signal_number;
    DWORD event;
};

constexpr EventSignal event_signals[] = {
    {SIGINT, CTRL_C_EVENT},
    {SIGQUIT, CTRL_BREAK_EVENT},
    {SIGHUP, CTRL_CLOSE_EVENT},
    {SIGTERM, CTRL_SHUTDOWN_EVENT},
};
constexpr int KINDS = sizeof event_signals / sizeof event_signals[0];

// Written by the signal action, which may use nothing but lock-free atomics
// and write().
static_assert(std::atomic<unsigned>::is_always_lock_free && std::atomic<int>::is_always_lock_free,
              "the signal action needs lock-free atomics");
std::atomic<unsigned> g_arrived[KINDS]; // signals not yet taken by the watcher, per kind
std::atomic<int> g_wake{-1};            // the pipe's write end (non-blocking)

// The events of one kind: whether a thread is handling them, and how many
// wait for it.
struct Kind {
    bool running = false;
    unsigned pending = 0;
};

// The layer's state. It is never destroyed: an event's thread may run while
// the process runs its exit handlers, and must then find the handlers where
// they were.
struct Layer {
    std::mutex lock;
    std::vector<PHANDLER_ROUTINE> handlers; // most recently added last
    bool chosen = false;                    // watched is set (first installation)
    bool watched[KINDS] = {};               // the signals the layer takes
    bool installed = false;                 // the actions are in place and the watcher runs
    int wake_read = -1;                     // the pipe's read end, for the watcher
    Kind kinds[KINDS];
};

Layer& layer() {
    static Layer* state = new Layer;
    return *state;
}

int kind_of(int signal_number) {
    for (int kind = 0; kind < KINDS; ++kind) {
        if (event_signals[kind].signal_number == signal_number) {
            return kind;
        }
    }
    return -1;
}

// The signal action: counts the signal and wakes the watcher.
void on_event_signal(int signal_number) {
    const int saved = errno;
    const int kind = kind_of(signal_number);
    if (kind >= 0) {
        g_arrived[kind].fetch_add(1);
    }
    const char wake = 1;
    if (write(g_wake.load(), &wake, 1) < 0) {
        // A full pipe: the watcher has bytes enough to wake on, and counts
        // this signal with the others.
    }
    errno = saved;
}

// Calls the handlers, most recently added first, until one takes the event.
bool dispatch(DWORD event) {
    std::vector<PHANDLER_ROUTINE> handlers;
    {
        Layer& state = layer();
        std::lock_guard<std::mutex> hold(state.lock);
        handlers = state.handlers;
    }
    for (auto it = handlers.rbegin(); it != handlers.rend(); ++it) {
        if ((*it)(event) != FALSE) {
            return true;
        }
    }
    return false;
}

// Ends the process by signal_number's default action.
[[noreturn]] void die_by_default(int signal_number) {
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    sigemptyset(&default_action.sa_mask);
    sigaction(signal_number, &default_action, nullptr);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    std::raise(signal_number);
    // Default actions of the watched signals all end the process; should it
    // still be here, end it as asked.
    std::_Exit(128 + signal_number);
}

// Handles the events of one kind until none is pending, then lets the next
// event of that kind start a thread again.
void handle_kind(int kind) {
    Layer& state = layer();
    for (;;) {
        {
            std::lock_guard<std::mutex> hold(state.lock);
            if (state.kinds[kind].pending == 0) {
                state.kinds[kind].running = false;
                return;
            }
            --state.kinds[kind].pending;
        }
        if (!dispatch(event_signals[kind].event)) {
            die_by_default(event_signals[kind].signal_number);
        }
    }
}

void* kind_thread(void* kind) {
    handle_kind(static_cast<int>(reinterpret_cast<std::intptr_t>(kind)));
    return nullptr;
}

// Starts fn(argument) on a detached thread; false when no thread could be
// started.
bool start_detached(void* (*fn)(void*), void* argument) {
    pthread_attr_t attributes;
    if (pthread_attr_init(&attributes) != 0) {
        return false;
    }
    pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    pthread_t thread;
    const bool started = pthread_create(&thread, &attributes, fn, argument) == 0;
    pthread_attr_destroy(&attributes);
    return started;
}

// Counts `count` events of a kind, and starts the kind's thread unless it
// runs already.
void queue_events(int kind, unsigned count) {
    Layer& state = layer();
    bool start = false;
    {
        std::lock_guard<std::mutex> hold(state.lock);
        state.kinds[kind].pending += count;
        start = !state.kinds[kind].running;
        state.kinds[kind].running = true;
    }
    // Should no thread be left, on this one: late rather than never.
    if (start && !start_detached(kind_thread, reinterpret_cast<void*>(std::intptr_t{kind}))) {
        handle_kind(kind);
    }
}

void* watch_signals(void*) {
    const int wake_read = layer().wake_read;
    for (;;) {
        char wakes[64];
        if (read(wake_read, wakes, sizeof wakes) <= 0) {
            continue; // interrupted: the counts are read on the next wake
        }
        for (int kind = 0; kind < KINDS; ++kind) {
            const unsigned count = g_arrived[kind].exchange(0);
            if (count != 0) {
                queue_events(kind, count);
            }
        }
    }
    return nullptr;
}

// The pipe from the signal action to the watcher, made once; both ends are
// closed on exec, and the write end never blocks the action.
bool make_wake_pipe(Layer& state) {
    if (state.wake_read >= 0) {
        return true;
    }
    int ends[2];
    if (pipe(ends) != 0) {
        return false;
    }
    fcntl(ends[0], F_SETFD, FD_CLOEXEC);
    fcntl(ends[1], F_SETFD, FD_CLOEXEC);
    fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK);
    state.wake_read = ends[0];
    g_wake.store(ends[1]);
    return true;
}

// Installs the signal actions and starts the watcher, once; false when that
// could not be done (nothing is changed then).
bool install_locked(Layer& state) {
    if (state.installed) {
        return true;
    }
    if (!state.chosen) {
        for (int kind = 0; kind < KINDS; ++kind) {
            struct sigaction current {};
            state.watched[kind] =
                !(sigaction(event_signals[kind].signal_number, nullptr, &current) == 0 &&
                  current.sa_handler == SIG_IGN);
        }
        state.chosen = true;
    }
    if (std::none_of(std::begin(state.watched), std::end(state.watched),
                     [](bool w) { return w; })) {
        state.installed = true;
        return true;
    }
    if (!make_wake_pipe(state) || !start_detached(watch_signals, nullptr)) {
        return false;
    }
    // Only now, with the watcher running, does a signal stop ending the
    // process by default.
    for (int kind = 0; kind < KINDS; ++kind) {
        if (state.watched[kind]) {
            struct sigaction action {};
            action.sa_handler = on_event_signal;
            action.sa_flags = SA_RESTART;
            sigemptyset(&action.sa_mask);
            sigaction(event_signals[kind].signal_number, &action, nullptr);
        }
    }
    state.installed = true;
    return true;
}

} // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
    if (handler == nullptr || add == FALSE) {
        return FALSE;
    }
    Layer& state = layer();
    std::lock_guard<std::mutex> hold(state.lock);
    if (!install_locked(state)) {
        return FALSE;
    }
    std::vector<PHANDLER_ROUTINE>& handlers = state.handlers;
    // Adding a handler that is already there makes it the most recent one;
    // the list never grows by repeated installation.
    auto found = std::find(handlers.begin(), handlers.end(), handler);
    if (found != handlers.end()) {
        if (found + 1 != handlers.end()) {
            handlers.erase(found);
            handlers.push_back(handler);
        }
    } else {
        handlers.push_back(handler);
    }
    return TRUE;
}

void end_process_after_event(DWORD event) {
    // No signal stands for a logoff; a logoff hangs up the session's
    // terminal, as a close does.
    die_by_default(event == CTRL_SHUTDOWN_EVENT ? SIGTERM
                   : event == CTRL_C_EVENT      ? SIGINT
                   : event == CTRL_BREAK_EVENT  ? SIGQUIT
                                                : SIGHUP);
}
