// A stand-in setup program for the installer tests.
//
//   installer_probe.exe [arguments...] [exit:<code>]
//
// Writes what it was started with to the file that SV_INSTALLER_RECORD
// names, one line each: its whole command line, "compat=" with the value of
// __COMPAT_LAYER (or "(none)"), and "handles=" with the kinds of its
// standard input, output and error. Ends with <code> when its last argument
// asks for one, else 0.

#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "os/win/text.h"

namespace {

const char* handle_kind(DWORD which) {
  const HANDLE handle = ::GetStdHandle(which);
  if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return "none";
  switch (::GetFileType(handle)) {
    case FILE_TYPE_CHAR:
      return "char";
    case FILE_TYPE_PIPE:
      return "pipe";
    case FILE_TYPE_DISK:
      return "disk";
    default:
      return "unknown";
  }
}

std::wstring variable(const wchar_t* name) {
  wchar_t value[1024];
  const DWORD n = ::GetEnvironmentVariableW(name, value, 1024);
  if (n == 0 || n >= 1024) return L"(none)";
  return std::wstring(value, n);
}

}  // namespace

int main(int argc, char** argv) {
  const std::wstring record = variable(L"SV_INSTALLER_RECORD");
  if (record != L"(none)") {
    std::string text = sv::os::win::to_utf8(::GetCommandLineW()) + "\n";
    text += "compat=" + sv::os::win::to_utf8(variable(L"__COMPAT_LAYER")) + "\n";
    text += std::string("handles=") + handle_kind(STD_INPUT_HANDLE) + "," +
            handle_kind(STD_OUTPUT_HANDLE) + "," + handle_kind(STD_ERROR_HANDLE) + "\n";
    // Written to a temporary name and moved, so the test never reads half a file.
    const std::wstring temporary = record + L".tmp";
    const HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                      FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 13;
    DWORD written = 0;
    ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    ::CloseHandle(file);
    if (!::MoveFileExW(temporary.c_str(), record.c_str(), MOVEFILE_REPLACE_EXISTING)) return 13;
  }
  if (argc > 1 && std::strncmp(argv[argc - 1], "exit:", 5) == 0) {
    return std::atoi(argv[argc - 1] + 5);
  }
  return 0;
}
