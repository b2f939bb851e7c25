// Console control events on POSIX, with the part of the Windows call's contract
// that the tool uses (adding a handler):
//
//   SIGINT -> CTRL_C_EVENT, SIGQUIT -> CTRL_BREAK_EVENT,
//   SIGHUP -> CTRL_CLOSE_EVENT, SIGTERM -> CTRL_SHUTDOWN_EVENT.
//
// Handlers do not run inside a signal handler: the first installation blocks
// the signals in the calling thread (and so in every thread it starts later)
// and starts a watcher thread that waits for them with sigwait(). Each signal
// taken is handed to a thread of its own, as Windows gives each console event
// one, and the handlers are called there, where they may print, lock and wait
// like any other code: a handler that waits for the run's end (after a close,
// say) never holds up the next event. When no handler takes an event, the
// signal is delivered again with its default action, so the process ends by
// it as it would have without us.
//
// Windows' other rules are kept too:
// - A signal that whoever started us set to be ignored (nohup, a background
//   job of a non-interactive shell) is left alone and stays ignored, as a
//   process whose Ctrl+C handling its parent disabled never sees the event.
//   A blocked signal would stay pending even when ignored, so it is never
//   blocked.
// - When the watcher cannot be started (no thread left to the process), the
//   installation fails: the signals are unblocked again, no handler is
//   added, and a signal ends the process by its default action, as it does
//   before any handler is installed. A later installation tries again.
#include "platform/console_control.h"

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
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

// The layer's state. It is never destroyed: an event's thread may run while
// the process runs its exit handlers, and must then find the handlers where
// they were.
struct Layer {
    std::mutex lock;
    std::vector<PHANDLER_ROUTINE> handlers; // most recently added last
    bool chosen = false;                    // watched is set (first installation)
    sigset_t watched;                       // the signals the layer takes
    bool watching = false;                  // the watcher runs (or has nothing to watch)
};

Layer& layer() {
    static Layer* state = new Layer;
    return *state;
}

// The event signals, less those that are ignored as inherited.
sigset_t signals_to_watch() {
    sigset_t set;
    sigemptyset(&set);
    for (const EventSignal& e : event_signals) {
        struct sigaction current {};
        if (sigaction(e.signal_number, nullptr, &current) == 0 && current.sa_handler == SIG_IGN) {
            continue;
        }
        sigaddset(&set, e.signal_number);
    }
    return set;
}

bool set_is_empty(const sigset_t& set) {
    for (const EventSignal& e : event_signals) {
        if (sigismember(&set, e.signal_number) == 1) {
            return false;
        }
    }
    return true;
}

DWORD event_of(int signal_number) {
    for (const EventSignal& e : event_signals) {
        if (e.signal_number == signal_number) {
            return e.event;
        }
    }
    return CTRL_C_EVENT;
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
    std::signal(signal_number, SIG_DFL);
    sigset_t one;
    sigemptyset(&one);
    sigaddset(&one, signal_number);
    pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
    std::raise(signal_number);
    // Default actions of the watched signals all end the process; should it
    // still be here, end it as asked.
    std::_Exit(128 + signal_number);
}

void handle_signal(int signal_number) {
    if (!dispatch(event_of(signal_number))) {
        die_by_default(signal_number);
    }
}

void* event_thread(void* signal_number) {
    handle_signal(static_cast<int>(reinterpret_cast<std::intptr_t>(signal_number)));
    return nullptr;
}

// Starts fn(argument) on a detached thread with the calling thread's signal
// mask; false when no thread could be started.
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

void* watch_signals(void* watched) {
    const sigset_t* set = static_cast<const sigset_t*>(watched);
    for (;;) {
        int signal_number = 0;
        if (sigwait(set, &signal_number) != 0) {
            continue;
        }
        // Each event on a thread of its own; should none be left, on this one,
        // late rather than never.
        if (!start_detached(event_thread,
                            reinterpret_cast<void*>(static_cast<std::intptr_t>(signal_number)))) {
            handle_signal(signal_number);
        }
    }
    return nullptr;
}

// Starts the watcher once; false when it is not running.
bool start_watcher_locked(Layer& state) {
    if (!state.chosen) {
        state.watched = signals_to_watch();
        state.chosen = true;
    }
    if (state.watching || set_is_empty(state.watched)) {
        state.watching = true;
        return true;
    }
    // Blocked before the watcher starts, so that it inherits the mask and no
    // signal can reach this thread in between.
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &state.watched, &previous);
    if (!start_detached(watch_signals, &state.watched)) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        return false;
    }
    state.watching = true;
    return true;
}

} // namespace

BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add) {
    if (handler == nullptr || add == FALSE) {
        return FALSE;
    }
    Layer& state = layer();
    std::lock_guard<std::mutex> hold(state.lock);
    if (!start_watcher_locked(state)) {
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
