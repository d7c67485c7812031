/*
 * Passes the code and address of an exception nobody handled to one process-wide handler, kept in
 * an atomic cell that is filled before the filter is registered, so that the filter finds it from
 * its first call.
 */
#include "os/win/exception_filter.h"

#include <windows.h>

#include <atomic>

namespace sv::os::win {
namespace {

std::atomic<NativeExceptionHandler> stored_handler{nullptr};

LONG WINAPI unhandled_exception_filter(EXCEPTION_POINTERS* exception) {
  const NativeExceptionHandler handler = stored_handler.load();
  if (handler != nullptr && exception != nullptr && exception->ExceptionRecord != nullptr) {
    const EXCEPTION_RECORD& record = *exception->ExceptionRecord;
    handler(static_cast<std::uint32_t>(record.ExceptionCode),
            reinterpret_cast<std::uintptr_t>(record.ExceptionAddress));
  }
  return EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

bool install_unhandled_exception_filter(NativeExceptionHandler handler) {
  NativeExceptionHandler empty = nullptr;
  // The exchange succeeds only while the cell holds null, so of two racing callers one wins.
  if (handler == nullptr || !stored_handler.compare_exchange_strong(empty, handler)) return false;
  ::SetUnhandledExceptionFilter(unhandled_exception_filter);
  return true;
}

}  // namespace sv::os::win
