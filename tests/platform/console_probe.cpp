// A program that drives the POSIX console layer on its own, for its tests:
//
//   console_probe SIGNAL HANDLER...
//
// adds the handlers in the order given, each named by a letter (A, B or C)
// and followed by + (it takes the event: returns TRUE) or - (it passes it on);
// a letter given again is added again. Then it sends itself SIGNAL (a
// number). Each handler called writes its letter and the event's number
// ("B0 "); once one has taken the event the probe writes "taken" and exits 0.
// When none takes it, the layer ends the probe by the signal.
//
//   console_probe retry SIGNAL [thread]
//
// adds handler A+ once while no thread can be started (the address space is
// limited to what the probe already uses), which must fail, then again with
// the limit lifted; given "thread", a thread is started in between (as the
// Notes library may start one). Then it sends itself SIGNAL, as above.
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>

#include "platform/console_control.h"

namespace {

constexpr int HANDLERS = 3;
BOOL outcome[HANDLERS] = {FALSE, FALSE, FALSE};
std::atomic<bool> taken{false};

BOOL call(int which, DWORD event) {
    char text[16];
    const int n = std::snprintf(text, sizeof text, "%c%u ", 'A' + which, event);
    if (write(1, text, static_cast<size_t>(n)) != n) {
        std::_Exit(3);
    }
    if (outcome[which] != FALSE) {
        taken = true;
    }
    return outcome[which];
}

BOOL WINAPI handler_a(DWORD event) {
    return call(0, event);
}
BOOL WINAPI handler_b(DWORD event) {
    return call(1, event);
}
BOOL WINAPI handler_c(DWORD event) {
    return call(2, event);
}

constexpr PHANDLER_ROUTINE handlers[HANDLERS] = {handler_a, handler_b, handler_c};

// The first installation, made while no thread can be started: it must fail.
// Then the limit is lifted, and a thread started when asked.
bool fail_once_then_lift(bool thread_between) {
    std::size_t pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    rlimit saved{};
    getrlimit(RLIMIT_AS, &saved);
    // What the probe uses and 1 MiB: no room for a thread's stack.
    const rlimit tight{pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + (1 << 20),
                       saved.rlim_max};
    setrlimit(RLIMIT_AS, &tight);
    const BOOL first = SetConsoleCtrlHandler(handlers[0], TRUE);
    setrlimit(RLIMIT_AS, &saved);
    if (first != FALSE) {
        return false;
    }
    if (thread_between) {
        std::thread([] {
            for (;;) {
                pause();
            }
        }).detach();
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        return 2;
    }
    if (std::strcmp(argv[1], "retry") == 0) {
        if (argc < 3 || !fail_once_then_lift(argc > 3 && std::strcmp(argv[3], "thread") == 0)) {
            return 2;
        }
        argv[1] = argv[2];
        argv[2] = const_cast<char*>("A+");
        argc = 3;
    }
    for (int i = 2; i < argc; ++i) {
        const int which = argv[i][0] - 'A';
        if (which < 0 || which >= HANDLERS || std::strlen(argv[i]) != 2) {
            return 2;
        }
        outcome[which] = argv[i][1] == '+' ? TRUE : FALSE;
        if (SetConsoleCtrlHandler(handlers[which], TRUE) == FALSE) {
            return 2;
        }
    }
    kill(getpid(), std::atoi(argv[1]));
    // A generous bound: the event comes at once on an idle machine.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!taken && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (!taken) {
        return 1;
    }
    const char done[] = "taken\n";
    return write(1, done, sizeof done - 1) == sizeof done - 1 ? 0 : 3;
}
