// Console control handlers: the Windows API itself on Windows; elsewhere a
// layer of our own with the same contract, driven by the signals that stand
// for the console events (see console_control_posix.cpp).
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdint>

// The calling convention of Windows callbacks; POSIX has only one.
#define WINAPI

using BOOL = int;
using DWORD = std::uint32_t;
using PHANDLER_ROUTINE = BOOL(WINAPI*)(DWORD);

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;

constexpr DWORD CTRL_C_EVENT = 0;
constexpr DWORD CTRL_BREAK_EVENT = 1;
constexpr DWORD CTRL_CLOSE_EVENT = 2;
constexpr DWORD CTRL_LOGOFF_EVENT = 5;
constexpr DWORD CTRL_SHUTDOWN_EVENT = 6;

// Adds a handler (add must be TRUE; the tool never removes one, nor asks for
// the null handler, so this layer offers neither and returns FALSE for them).
// Events are handled on threads of their own, one thread per kind of event
// at a time: handlers are called most recently added first until one returns
// TRUE; when none does, the event ends the process as its signal does by
// default. A signal ignored when the first handler is added stays ignored.
// Returns FALSE, adding nothing and changing nothing, when no thread could be
// started to take the signals; a later call tries again.
BOOL SetConsoleCtrlHandler(PHANDLER_ROUTINE handler, BOOL add);
#endif

// Ends the process at once, as the system ends it when the handler of a
// close, logoff or shutdown event returns: on POSIX by the default action of
// the signal that stands for the event (SIGHUP for a close or a logoff,
// SIGTERM for a shutdown), whatever the other threads are doing. On Windows
// the system does this itself once the handler has returned, so here it
// does nothing.
#if defined(_WIN32)
inline void end_process_after_event(DWORD) {}
#else
void end_process_after_event(DWORD event);
#endif
