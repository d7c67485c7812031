#pragma once

// The last stop of a native exception (an access violation, a stack
// overflow, an exception raised by a library) that no handler of the process
// took: the crash handling hears of it before the system ends the process.

#include <cstdint>

namespace sv::os::win {

// Called with the exception code and the address where the exception
// happened. It runs in a process that is about to end: it may log and start
// a relaunch, and must not rely on the faulting thread's state.
using NativeExceptionHandler = void (*)(std::uint32_t code, std::uintptr_t address);

// Stores `handler` in a set-once cell and registers the process's
// unhandled-exception filter; only the first call does either, later calls
// answer false and change nothing. The filter calls the handler and then lets
// the exception go on to the system's default handling.
bool install_unhandled_exception_filter(NativeExceptionHandler handler);

}  // namespace sv::os::win
