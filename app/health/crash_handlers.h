#pragma once

// The process's last-resort handlers: an exception that escapes every
// handler goes through the crash decision of crash.h (recorded, counted,
// maybe restarted), and a fatal signal leaves the process to the external
// watchdog.

namespace sv::app::health {

// Installs the terminate handler and the handlers of SIGSEGV, SIGBUS,
// SIGFPE, SIGILL and SIGABRT. Call once the crash context is set.
void install_crash_handlers();

// The calling thread crashes with `message`: the self-tests' panics. The
// exception leaves a function that must not throw, which ends in the
// terminate handler with the thread's name and phase.
void crash_thread(const char* message) noexcept;

}  // namespace sv::app::health
