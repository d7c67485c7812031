/*
 * Starts a setup program, reads a package through a handle that keeps writers out, and renames
 * files into place. launch_installer has two ways: the silent one builds a command line and a
 * changed environment block and hands both to create_process, while the other leaves everything to
 * the shell. Neither waits for the program, so success means only that it was started. Failures
 * come back as a Result that carries the system error, with context added where a path or a step
 * helps the reader.
 */
#include "os/win/installer.h"

#include <shellapi.h>

#include <fmt/format.h>

#include <cwchar>
#include <vector>

#include "os/command_line.h"
#include "os/win/os_error.h"
#include "os/win/text.h"

namespace sv::os::win {
namespace {

constexpr std::wstring_view kCompatLayer = L"__COMPAT_LAYER=";

std::string path_text(const std::filesystem::path& path) { return to_utf8(path.wstring()); }

// The own environment block with "__COMPAT_LAYER=RunAsInvoker" in place of
// any value it had.
std::vector<wchar_t> run_as_invoker_environment() {
  std::vector<wchar_t> block;
  if (wchar_t* own = ::GetEnvironmentStringsW(); own != nullptr) {
    // The block is a run of NUL-terminated strings closed by an empty one, so stepping by length
    // plus one lands on the next entry or on the end.
    for (const wchar_t* entry = own; *entry != L'\0'; entry += std::wcslen(entry) + 1) {
      const std::wstring_view text(entry);
      // Windows ignores case in variable names, hence the ordinal comparison with TRUE. The prefix
      // includes the "=", so "__compat_layer=X" is dropped while "__COMPAT_LAYERS=X" stays.
      if (text.size() >= kCompatLayer.size() &&
          ::CompareStringOrdinal(text.data(), static_cast<int>(kCompatLayer.size()),
                                 kCompatLayer.data(), static_cast<int>(kCompatLayer.size()),
                                 TRUE) == CSTR_EQUAL) {
        continue;
      }
      block.insert(block.end(), text.begin(), text.end());
      block.push_back(L'\0');
    }
    ::FreeEnvironmentStringsW(own);
  }
  const std::wstring compat = std::wstring(kCompatLayer) + L"RunAsInvoker";
  block.insert(block.end(), compat.begin(), compat.end());
  block.push_back(L'\0');
  // The first NUL ends the last entry, this second one ends the block; without it CreateProcessW
  // would read past the vector.
  block.push_back(L'\0');
  return block;
}

// Creates a process with no console window and its standard handles on NUL
// (the only handle it inherits); its handles are closed at once. The command
// line goes as it is, which the setup program's own parameters need.
Result<void> create_process(const std::filesystem::path& application, std::wstring command_line,
                            std::vector<wchar_t>& environment) {
  // The handle must be inheritable itself: the attribute list below only narrows what is inherited
  // and does not make a handle inheritable.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const UniqueHandle nul(::CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                                       0, nullptr));
  if (!nul) return fail(last_os_error("CreateFileW"));
  HANDLE inherited[] = {nul.get()};
  // The first call has no buffer and is expected to fail; it is made only for the size it writes
  // to list_size.
  SIZE_T list_size = 0;
  ::InitializeProcThreadAttributeList(nullptr, 1, 0, &list_size);
  std::vector<char> list_storage(list_size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_storage.data());
  if (!::InitializeProcThreadAttributeList(list, 1, 0, &list_size)) {
    return fail(last_os_error("InitializeProcThreadAttributeList"));
  }
  // Declared after the storage and the handle array, so it is destroyed before them, on the error
  // returns as well.
  struct ListGuard {
    LPPROC_THREAD_ATTRIBUTE_LIST list;
    ~ListGuard() { ::DeleteProcThreadAttributeList(list); }
  } list_guard{list};
  // The list keeps a pointer to `inherited` and does not copy it, so the array has to live until
  // the process is created and the list deleted.
  if (!::UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                   sizeof inherited, nullptr, nullptr)) {
    return fail(last_os_error("UpdateProcThreadAttribute"));
  }
  STARTUPINFOEXW startup{};
  // The size of the extended structure, which goes with EXTENDED_STARTUPINFO_PRESENT; with the
  // plain size the attribute list would not be accepted.
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = nul.get();
  startup.StartupInfo.hStdOutput = nul.get();
  startup.StartupInfo.hStdError = nul.get();
  startup.lpAttributeList = list;
  const DWORD flags = CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT | CREATE_NO_WINDOW;
  const std::wstring application_text = application.wstring();
  PROCESS_INFORMATION info{};
  // CreateProcessW may write into the command line, which is why it is taken by value and passed
  // as a mutable buffer. Inheritance has to be TRUE for the handle list to work.
  if (!::CreateProcessW(application_text.c_str(), command_line.data(), nullptr, nullptr, TRUE,
                        flags, environment.data(), nullptr, &startup.StartupInfo, &info)) {
    return fail(last_os_error("CreateProcessW"));
  }
  // Closing these handles does not end the child; it only gives up this process's references to
  // it.
  const UniqueHandle process(info.hProcess);
  const UniqueHandle thread(info.hThread);
  return {};
}

}  // namespace

Result<void> launch_installer(const std::filesystem::path& file, std::string_view parameters,
                              bool silent) {
  const std::wstring wide_parameters = to_wide(parameters);
  if (silent) {
    // Only the path goes through the quoting. The parameters follow after one blank as they are,
    // so /ARGS "a b" keeps its quotes.
    std::wstring command_line = to_wide(quote_windows_argument(path_text(file)));
    if (!wide_parameters.empty()) command_line += L" " + wide_parameters;
    std::vector<wchar_t> environment = run_as_invoker_environment();
    auto started = create_process(file, std::move(command_line), environment);
    if (!started) {
      return fail(std::move(started).error().context("failed to start the silent installer"));
    }
    return {};
  }
  const std::wstring wide_file = file.wstring();
  const HINSTANCE result = ::ShellExecuteW(nullptr, L"open", wide_file.c_str(),
                                           wide_parameters.c_str(), nullptr, SW_SHOW);
  // The HINSTANCE is no real handle here but a number: above 32 means success, anything else is an
  // error code.
  const auto value = reinterpret_cast<INT_PTR>(result);
  if (value <= 32) {
    return fail(
        fmt::format("ShellExecuteW failed ({}): {}", value, windows_error_text(::GetLastError())));
  }
  return {};
}

Result<SharedReadFile> SharedReadFile::open(const std::filesystem::path& path) {
  // Without FILE_SHARE_WRITE and FILE_SHARE_DELETE, later attempts to write, rename or delete are
  // refused. The open itself also fails while somebody else has the file open for writing.
  UniqueHandle handle(::CreateFileW(path.wstring().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!handle) {
    return fail(last_os_error("CreateFileW").context("failed to open " + path_text(path)));
  }
  return SharedReadFile(path, std::move(handle));
}

Result<std::string> SharedReadFile::read_all() const {
  const auto read_error = [&](std::string_view call) {
    return fail(last_os_error(call).context("failed to read " + path_text(path_)));
  };
  // The position belongs to the handle and stays at the end after a read, so each call rewinds
  // first. Calls on one object must therefore not overlap, although the method is const.
  LARGE_INTEGER start{};
  if (!::SetFilePointerEx(handle_.get(), start, nullptr, FILE_BEGIN)) {
    return read_error("SetFilePointerEx");
  }
  std::string content;
  char buffer[64 * 1024];
  DWORD n = 0;
  while (true) {
    if (!::ReadFile(handle_.get(), buffer, sizeof buffer, &n, nullptr)) {
      return read_error("ReadFile");
    }
    // A successful read of zero bytes is the end of the file. A file of 100000 bytes takes reads
    // of 65536, 34464 and 0; an empty one returns an empty string at once.
    if (n == 0) return content;
    content.append(buffer, n);
  }
}

Result<void> move_file_replacing(const std::filesystem::path& from,
                                 const std::filesystem::path& to) {
  // MOVEFILE_COPY_ALLOWED is not given, so a move to another volume fails instead of turning into
  // a copy.
  if (!::MoveFileExW(from.wstring().c_str(), to.wstring().c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return fail(last_os_error("MoveFileExW"));
  }
  return {};
}

}  // namespace sv::os::win
