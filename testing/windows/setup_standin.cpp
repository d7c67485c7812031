// A stand-in for the program's setup program in the update tests of a Windows
// build. It carries the new skelvoran.exe after its own image: the file ends
// with the payload and then the payload's size as 8 little-endian bytes.
// Started by the program's installer hand-off, it
// - appends its command line to "setup-standin.log" in the install folder,
//   the default value of HKCU\Software\gwenlarch\Skelvoran, as the real
//   setup program keeps it;
// - waits (a minute at most) until no process of skelvoran.exe runs;
// - replaces the install folder's skelvoran.exe with the payload;
// - starts it with the text that follows "/ARGS" on its own command line,
//   unchanged, as the restart arguments of the program that started it.
// Exits with 0 when the new program started, 1 otherwise (also logged).

#include <windows.h>

#include <tlhelp32.h>

#include <cstdint>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

std::wstring install_folder() {
  wchar_t text[MAX_PATH] = {};
  DWORD size = sizeof(text);
  if (RegGetValueW(HKEY_CURRENT_USER, L"Software\\gwenlarch\\Skelvoran", nullptr, RRF_RT_REG_SZ,
                   nullptr, text, &size) != ERROR_SUCCESS) {
    return {};
  }
  return text;
}

void log_line(const std::wstring& folder, const std::wstring& line) {
  const std::wstring path = folder + L"\\setup-standin.log";
  HANDLE file = CreateFileW(path.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()),
                                        nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, line.c_str(), static_cast<int>(line.size()), text.data(), bytes,
                      nullptr, nullptr);
  text += "\r\n";
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
}

bool program_runs() {
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  bool found = false;
  for (BOOL more = Process32FirstW(snapshot, &entry); more && !found;
       more = Process32NextW(snapshot, &entry)) {
    found = _wcsicmp(entry.szExeFile, L"skelvoran.exe") == 0;
  }
  CloseHandle(snapshot);
  return found;
}

std::vector<char> payload() {
  wchar_t self[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::ifstream file(std::filesystem::path(self), std::ios::binary);
  const std::vector<char> image((std::istreambuf_iterator<char>(file)),
                                std::istreambuf_iterator<char>());
  if (image.size() < 8) return {};
  std::uint64_t size = 0;
  for (int i = 7; i >= 0; --i) {
    size = size << 8 | static_cast<unsigned char>(image[image.size() - 8 + i]);
  }
  if (size == 0 || size > image.size() - 8) return {};
  const auto end = image.end() - 8;
  return {end - static_cast<std::ptrdiff_t>(size), end};
}

bool write_program(const std::wstring& path, const std::vector<char>& bytes) {
  HANDLE file = INVALID_HANDLE_VALUE;
  // The old program's image may stay locked for a moment after it ended.
  for (int attempt = 0; attempt < 100 && file == INVALID_HANDLE_VALUE; ++attempt) {
    file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) Sleep(100);
  }
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok =
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) != 0 &&
      written == bytes.size();
  CloseHandle(file);
  return ok;
}

}  // namespace

int main() {
  const std::wstring folder = install_folder();
  if (folder.empty()) return 1;
  const std::wstring command_line = GetCommandLineW();
  log_line(folder, L"command line: " + command_line);

  const std::size_t marker = command_line.find(L" /ARGS");
  std::wstring arguments;
  if (marker != std::wstring::npos) {
    arguments = command_line.substr(marker + 6);
    if (!arguments.empty() && arguments.front() == L' ') arguments.erase(0, 1);
  }

  for (int waited = 0; waited < 600 && program_runs(); ++waited) Sleep(100);
  if (program_runs()) {
    log_line(folder, L"the old program still runs");
    return 1;
  }
  const std::vector<char> bytes = payload();
  const std::wstring program = folder + L"\\skelvoran.exe";
  if (bytes.empty() || !write_program(program, bytes)) {
    log_line(folder, L"could not replace " + program);
    return 1;
  }
  log_line(folder, L"replaced " + program);

  std::wstring child = L"\"" + program + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION process{};
  if (CreateProcessW(program.c_str(), child.data(), nullptr, nullptr, FALSE, 0, nullptr,
                     folder.c_str(), &startup, &process) == 0) {
    log_line(folder, L"could not start " + program);
    return 1;
  }
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  log_line(folder, L"started: " + child);
  return 0;
}
