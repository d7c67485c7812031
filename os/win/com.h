#pragma once

// COM for the calling thread, for the length of a scope. WIC and the shell's
// image lists need it; they work in either apartment, so a thread that is
// already in a single-threaded apartment keeps it.

#include <objbase.h>

namespace sv::os::win {

class ComScope {
 public:
  ComScope() : result_(CoInitializeEx(nullptr, COINIT_MULTITHREADED)) {}
  ~ComScope() {
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;

  [[nodiscard]] bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }
  [[nodiscard]] HRESULT result() const { return result_; }

 private:
  HRESULT result_;
};

}  // namespace sv::os::win
