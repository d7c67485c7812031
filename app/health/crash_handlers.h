#pragma once

// The process's last-resort handlers: an exception that escapes every
// handler goes through the crash decision of crash.h (recorded, counted,
// maybe restarted). On POSIX a fatal signal leaves the process to the
// external watchdog; on Windows a native exception that no handler took
// (the unhandled-exception filter) is a crash like an escaped exception.

namespace sv::app::health {

// Installs the terminate handler and the handlers of SIGSEGV, SIGBUS,
// SIGFPE, SIGILL and SIGABRT (on Windows the unhandled-exception filter).
// Call once the crash context is set, on the main thread.
void install_crash_handlers();

// The calling thread crashes with `message`: the self-tests' panics. The
// exception leaves a function that must not throw, which ends in the
// terminate handler with the thread's name and phase.
void crash_thread(const char* message) noexcept;

// The calling thread faults natively (SIGSEGV, an access violation): the
// self-tests' native crash.
void raise_native_fault();

}  // namespace sv::app::health
