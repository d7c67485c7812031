// The extension child on Windows: the child and whatever it starts stay in
// its job, which is ended as one; its environment names the program's folder.

#include "core/extensions/process.h"

#include <cwchar>

#include "core/paths/app_paths.h"
#include "core/text/wide.h"

namespace sv::core::extensions {
namespace {

// Whether the environment entry `entry` ("NAME=value") is of variable `name`;
// Windows compares the names without case.
bool entry_of(std::wstring_view entry, std::wstring_view name) {
  return entry.size() > name.size() && entry[name.size()] == L'=' &&
         ::CompareStringOrdinal(entry.data(), static_cast<int>(name.size()), name.data(),
                                static_cast<int>(name.size()), TRUE) == CSTR_EQUAL;
}

}  // namespace

std::optional<std::vector<std::string>> extension_environment() {
  const auto executable = paths::current_host_locations().executable;
  if (!executable) return std::nullopt;
  const std::wstring folder = executable->parent_path().wstring();
  constexpr std::wstring_view kPath = L"PATH";
  constexpr std::wstring_view kModels = L"TESSDATA_PREFIX";
  std::vector<std::string> entries;
  std::wstring path = L"PATH=" + folder;
  bool models_named = false;
  if (wchar_t* own = ::GetEnvironmentStringsW(); own != nullptr) {
    for (const wchar_t* entry = own; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      const std::wstring_view text(entry);
      if (entry_of(text, kPath)) {
        path += L';';
        path += text.substr(kPath.size() + 1);
        continue;
      }
      models_named = models_named || entry_of(text, kModels);
      entries.push_back(text::to_utf8(text));
    }
    ::FreeEnvironmentStringsW(own);
  }
  entries.push_back(text::to_utf8(path));
  if (!models_named) entries.push_back(text::to_utf8(std::wstring(kModels) + L"=" + folder));
  return entries;
}

ChildProcess::ChildProcess(process::LaunchedProcess&& launched)
    : pid_(launched.pid), job_(std::move(launched.job)), process_(std::move(launched.process)) {}

void ChildProcess::reap_locked(bool block) {
  if (::WaitForSingleObject(process_.get(), block ? INFINITE : 0) == WAIT_TIMEOUT) return;
  // What the child left running in the background goes with it.
  if (job_) ::TerminateJobObject(job_.get(), 1);
  DWORD code = 0;
  status_ = ::GetExitCodeProcess(process_.get(), &code) ? static_cast<int>(code) : 0;
}

void ChildProcess::kill_and_wait() {
  std::lock_guard lock(mutex_);
  if (status_) return;
  if (job_) ::TerminateJobObject(job_.get(), 1);
  ::TerminateProcess(process_.get(), 1);  // also when it is in no job
  reap_locked(true);
}

}  // namespace sv::core::extensions
