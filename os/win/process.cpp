// The own process on Windows: its command line as the system delivers it and
// its working directory.

#include <windows.h>
#include <shellapi.h>

#include "os/process.h"
#include "os/win/text.h"

namespace sv::os {

using win::is_valid_utf16;
using win::to_utf8;

std::vector<std::string> current_arguments() {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* argv = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (argv == nullptr) return arguments;
  for (int i = 0; i < count; ++i) arguments.push_back(to_utf8(argv[i]));
  ::LocalFree(argv);
  return arguments;
}

// Empty when the folder cannot be read or is not valid UTF-16.
std::string current_working_directory() {
  const DWORD length = ::GetCurrentDirectoryW(0, nullptr);
  if (length == 0) return {};
  std::wstring folder(length, L'\0');
  const DWORD written = ::GetCurrentDirectoryW(length, folder.data());
  if (written == 0 || written >= length) return {};
  folder.resize(written);
  return is_valid_utf16(folder) ? to_utf8(folder) : std::string();
}

}  // namespace sv::os
