#include "core/runtime/thread_name.h"

#include <pthread.h>

#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace sv::core::runtime {
namespace {

#ifdef _WIN32
// The description debuggers and crash dumps show. SetThreadDescription
// exists from Windows 10 1607 on and is looked up, not linked.
void describe(HANDLE thread, std::string_view name) {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  const auto set_description = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (set_description == nullptr) return;
  const int units =
      ::MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, name.data(), static_cast<int>(name.size()), wide.data(), units);
  set_description(thread, wide.c_str());
}
#endif

void name(pthread_t thread, std::string_view name) {
#ifdef _WIN32
  ::pthread_setname_np(thread, std::string(name).c_str());
  describe(::pthread_gethandle(thread), name);
#else
  // The kernel's limit: 15 bytes and the terminating zero.
  ::pthread_setname_np(thread, std::string(name.substr(0, 15)).c_str());
#endif
}

}  // namespace

void name_current_thread(std::string_view thread_name) { name(::pthread_self(), thread_name); }

void name_thread(std::thread& thread, std::string_view thread_name) {
  name(thread.native_handle(), thread_name);
}

}  // namespace sv::core::runtime
