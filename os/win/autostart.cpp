/*
 * Turns the program's start at log-on on and off through registry values, and starts it elevated
 * through a scheduled task or the consent prompt. The registry half rests on read_value and
 * delete_value, which take a missing key or value as a normal state, so turning an absent entry
 * off succeeds. The task half runs schtasks through run_hidden and judges it by its exit code.
 * create_admin_task refuses a program that writable_without_elevation reports as changeable, then
 * hands schtasks a short-lived definition file. run_admin_task uses the task only while its
 * listing names the executable, and otherwise asks for consent.
 */
#include "os/win/autostart.h"

#include <aclapi.h>
#include <sddl.h>
#include <shellapi.h>

#include <fmt/format.h>

#include <memory>
#include <thread>

#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/text/utf8.h"
#include "os/command_line.h"
#include "os/win/os_error.h"
#include "os/win/text.h"

namespace sv::os::win {
namespace {

// Either code can mean "not there": the value or last key is absent, or a part of the path above
// it is. Callers turn both into an empty or successful result.
bool is_missing(LSTATUS status) {
  return status == ERROR_FILE_NOT_FOUND || status == ERROR_PATH_NOT_FOUND;
}

// Registry calls return their status directly, so the text is built from that value and not from
// the thread's last error.
Error registry_error(std::string_view what, LSTATUS status) {
  return Error(fmt::format("{}: {}", what, windows_error_text(static_cast<DWORD>(status))));
}

// An open registry key, closed when it goes.
class Key {
 public:
  Key() = default;
  // A copy would close the same handle a second time.
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (key_ != nullptr) ::RegCloseKey(key_);
  }
  [[nodiscard]] HKEY get() const { return key_; }
  // Meant for a Key that is still empty: a call that fills it overwrites key_ without closing an
  // earlier handle.
  HKEY* out() { return &key_; }

 private:
  HKEY key_ = nullptr;
};

// The value's bytes; nothing when the key or the value is missing.
Result<std::optional<std::vector<std::uint8_t>>> read_value(HKEY root, std::wstring_view path,
                                                            std::string_view name) {
  Key key;
  LSTATUS status = ::RegOpenKeyExW(root, std::wstring(path).c_str(), 0, KEY_READ, key.out());
  if (is_missing(status)) return std::nullopt;
  if (status != ERROR_SUCCESS) return fail(registry_error("RegOpenKeyExW", status));
  const std::wstring wide = to_wide(name);
  // The first query passes no buffer and only learns the size, the second fetches the bytes. The
  // value may change between the two, so a value gone by then still counts as missing, and one
  // that has grown comes back as an error.
  DWORD size = 0;
  status = ::RegQueryValueExW(key.get(), wide.c_str(), nullptr, nullptr, nullptr, &size);
  if (is_missing(status)) return std::nullopt;
  if (status != ERROR_SUCCESS) return fail(registry_error("RegQueryValueExW", status));
  std::vector<std::uint8_t> bytes(size);
  status = ::RegQueryValueExW(key.get(), wide.c_str(), nullptr, nullptr, bytes.data(), &size);
  if (is_missing(status)) return std::nullopt;
  if (status != ERROR_SUCCESS) return fail(registry_error("RegQueryValueExW", status));
  // The second query stores the length it really wrote in size, which is smaller if the value
  // shrank in between.
  bytes.resize(size);
  return bytes;
}

// Returns the raw status instead of an Error so that enable can tell ERROR_ACCESS_DENIED from
// other failures.
LSTATUS delete_value(HKEY root, std::wstring_view path, std::string_view name) {
  Key key;
  LSTATUS status = ::RegOpenKeyExW(root, std::wstring(path).c_str(), 0, KEY_SET_VALUE, key.out());
  if (is_missing(status)) return ERROR_SUCCESS;
  if (status != ERROR_SUCCESS) return status;
  status = ::RegDeleteValueW(key.get(), to_wide(name).c_str());
  return is_missing(status) ? ERROR_SUCCESS : status;
}

// No value means approved, so an entry is off only when stored bytes say so. A read failure is
// passed on and not taken for either answer.
Result<bool> approved_under(HKEY root, std::string_view name) {
  SV_TRY(const auto value, read_value(root, kStartupApprovedKey, name));
  return !value || startup_approved_allows(*value);
}

// A handle closed when it goes.
struct HandleCloser {
  // Both empty forms are skipped because CreateFileW reports failure with INVALID_HANDLE_VALUE,
  // while the other handles here start as null.
  void operator()(HANDLE handle) const {
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) ::CloseHandle(handle);
  }
};
using UniqueHandle = std::unique_ptr<void, HandleCloser>;

// Blocks until the pipe has no writer left, when ReadFile fails and ends the loop. The caller must
// therefore have closed its own copy of the writing end, or this never returns.
void read_all(HANDLE pipe, std::string& into) {
  char buffer[4096];
  DWORD read = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &read, nullptr) && read > 0) {
    into.append(buffer, read);
  }
}

// Strips blanks at both ends and keeps those inside: " no such task\r\n" becomes "no such task".
// Text of blanks alone is emptied by the first loop, and substr(0) of an empty string is valid.
std::string trimmed(std::string text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.back())) text.pop_back();
  std::size_t start = 0;
  while (start < text.size() && blank(text[start])) ++start;
  return text.substr(start);
}

// The token whose rights the user has without elevation: the linked
// (filtered) token of an elevated administrator, else the process's own.
Result<UniqueHandle> unelevated_token() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY | TOKEN_DUPLICATE, &raw)) {
    return fail(last_os_error("OpenProcessToken"));
  }
  UniqueHandle token(raw);
  // Stays at the default if the query fails, which leads to the process's own token below.
  TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
  DWORD size = 0;
  if (::GetTokenInformation(token.get(), TokenElevationType, &type, sizeof type, &size) &&
      type == TokenElevationTypeFull) {
    TOKEN_LINKED_TOKEN linked{};
    if (::GetTokenInformation(token.get(), TokenLinkedToken, &linked, sizeof linked, &size)) {
      return UniqueHandle(linked.LinkedToken);
    }
  }
  // AccessCheck accepts only an impersonation token, and the process token is a primary one, so a
  // duplicate is made. Identification level is enough for checking rights without acting as the
  // user.
  HANDLE duplicate = nullptr;
  if (!::DuplicateToken(token.get(), SecurityIdentification, &duplicate)) {
    return fail(last_os_error("DuplicateToken"));
  }
  return UniqueHandle(duplicate);
}

// The rights `token` has on the file or folder.
Result<ACCESS_MASK> granted_access(const std::filesystem::path& path, HANDLE token) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // Owner and group are asked for along with the access list because AccessCheck rejects a
  // descriptor that lacks them.
  const DWORD status = ::GetNamedSecurityInfoW(
      path.c_str(), SE_FILE_OBJECT,
      OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, nullptr,
      nullptr, nullptr, nullptr, &descriptor);
  if (status != ERROR_SUCCESS) return fail(os_error("GetNamedSecurityInfoW", status));
  // The call allocates the descriptor as one block that the caller must release with LocalFree;
  // this covers each return below.
  std::unique_ptr<void, decltype(&::LocalFree)> owned(descriptor, &::LocalFree);
  // Translates generic rights in the access list into file rights, so the result can be tested
  // against bits such as FILE_WRITE_DATA.
  GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                          FILE_ALL_ACCESS};
  PRIVILEGE_SET privileges{};
  DWORD privileges_size = sizeof privileges;
  DWORD granted = 0;
  BOOL allowed = FALSE;
  // MAXIMUM_ALLOWED asks for everything the token could get, not for one given right, so a single
  // call serves both masks of writable_without_elevation.
  if (!::AccessCheck(descriptor, token, MAXIMUM_ALLOWED, &mapping, &privileges, &privileges_size,
                     &granted, &allowed)) {
    return fail(last_os_error("AccessCheck"));
  }
  return allowed ? granted : 0;
}

// The process id keeps two running instances from using the same file: process 1234 gets
// skelvoran-admin-task-1234.xml.
std::filesystem::path task_file_path() {
  wchar_t temp[MAX_PATH + 1] = {};
  // Returns 0 on failure and the needed size when the buffer is too small; in both cases the
  // current folder is used instead.
  const DWORD length = ::GetTempPathW(MAX_PATH + 1, temp);
  const std::filesystem::path folder =
      length > 0 && length <= MAX_PATH ? std::filesystem::path(temp) : std::filesystem::path(".");
  return folder / fmt::format("skelvoran-admin-task-{}.xml", ::GetCurrentProcessId());
}

}  // namespace

// Only presence counts: the stored command is not compared, so an entry with another command is
// reported too.
Result<bool> run_value_exists(HKEY root, std::string_view name) {
  SV_TRY(const auto value, read_value(root, kRunKey, name));
  return value.has_value();
}

// The Run value goes first. If that fails, the function returns before touching the approval, so
// an entry that stays also keeps its on or off mark.
LSTATUS remove_run_value(HKEY root, std::string_view name) {
  if (const LSTATUS status = delete_value(root, kRunKey, name); status != ERROR_SUCCESS) {
    return status;
  }
  if (const LSTATUS status = delete_value(root, kStartupApprovedKey, name);
      status != ERROR_SUCCESS) {
    core::log::debug(core::log::target::kOsWinAutostart,
                     "autostart: StartupApproved value {} not removed: {}", name,
                     windows_error_text(static_cast<DWORD>(status)));
  }
  return ERROR_SUCCESS;
}

Result<void> RegistryAutostart::enable(const AutostartEntry& entry) {
  // The machine's entry is dealt with before the user's is written, so that a successful call
  // leaves one startup entry and not two.
  SV_TRY(const bool machine_wide, run_value_exists(roots_.local_machine, entry.name));
  if (machine_wide) {
    const LSTATUS removed = remove_run_value(roots_.local_machine, entry.name);
    if (removed == ERROR_ACCESS_DENIED) {
      // The machine's entry starts the program already; a second one of the
      // user's would start it twice.
      const LSTATUS own = remove_run_value(roots_.current_user, entry.name);
      if (own != ERROR_SUCCESS) return fail(registry_error("remove the Run value", own));
      core::log::warn(core::log::target::kOsWinAutostart,
                      "autostart: the HKLM Run value {} cannot be removed; keeping it as the only "
                      "startup entry",
                      entry.name);
      return {};
    }
    if (removed != ERROR_SUCCESS) return fail(registry_error("remove the HKLM Run value", removed));
  }
  Key run;
  // Opens the key if it exists and creates it otherwise, so a profile without a Run key needs no
  // special case.
  LSTATUS status = ::RegCreateKeyExW(roots_.current_user, std::wstring(kRunKey).c_str(), 0, nullptr,
                                     0, KEY_READ | KEY_WRITE, nullptr, run.out(), nullptr);
  if (status != ERROR_SUCCESS) return fail(registry_error("RegCreateKeyExW", status));
  const std::wstring name = to_wide(entry.name);
  const std::wstring command = to_wide(entry.command);
  // The size is in bytes and includes the closing zero, as REG_SZ requires: "skelvoran.exe
  // --auto-launch" has 27 characters, giving (27 + 1) * 2 = 56 bytes.
  status = ::RegSetValueExW(run.get(), name.c_str(), 0, REG_SZ,
                            reinterpret_cast<const BYTE*>(command.c_str()),
                            static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t)));
  if (status != ERROR_SUCCESS) return fail(registry_error("RegSetValueExW", status));
  // Explorer keeps the approved values only once it has shown a start-up
  // entry; a missing key means every entry is approved.
  Key approved;
  status = ::RegOpenKeyExW(roots_.current_user, std::wstring(kStartupApprovedKey).c_str(), 0,
                           KEY_SET_VALUE, approved.out());
  if (is_missing(status)) return {};
  if (status != ERROR_SUCCESS) return fail(registry_error("RegOpenKeyExW", status));
  // Overwrites an earlier "disabled" mark; without this the new Run value would exist while
  // is_enabled still answered false.
  status = ::RegSetValueExW(approved.get(), name.c_str(), 0, REG_BINARY, kStartupApprovedOn.data(),
                            static_cast<DWORD>(kStartupApprovedOn.size()));
  if (status != ERROR_SUCCESS) return fail(registry_error("RegSetValueExW", status));
  return {};
}

// The user's entry is removed first, so it is gone even when the machine's cannot be. Unlike in
// enable, a denied removal under the machine root is an error here, because the program would
// still start at log-on.
Result<void> RegistryAutostart::disable(const AutostartEntry& entry) {
  if (const LSTATUS status = remove_run_value(roots_.current_user, entry.name);
      status != ERROR_SUCCESS) {
    return fail(registry_error("remove the Run value", status));
  }
  SV_TRY(const bool machine_wide, run_value_exists(roots_.local_machine, entry.name));
  if (!machine_wide) return {};
  if (const LSTATUS status = remove_run_value(roots_.local_machine, entry.name);
      status != ERROR_SUCCESS) {
    return fail(registry_error("remove the HKLM Run value", status));
  }
  return {};
}

Result<bool> RegistryAutostart::is_enabled(const AutostartEntry& entry) {
  // A machine-wide entry settles that something is registered, so the user's Run key is read only
  // without one.
  SV_TRY(const bool machine_wide, run_value_exists(roots_.local_machine, entry.name));
  if (!machine_wide) {
    SV_TRY(const bool own, run_value_exists(roots_.current_user, entry.name));
    if (!own) return false;
  }
  // Both approvals are consulted whichever root holds the Run value, and one "off" is enough. A
  // machine-wide entry with a disabling value under the user therefore gives false.
  SV_TRY(const bool machine, approved_under(roots_.local_machine, entry.name));
  SV_TRY(const bool user, approved_under(roots_.current_user, entry.name));
  return machine && user;
}

Result<ProcessOutput> run_hidden(std::wstring_view program,
                                 std::span<const std::string> arguments) {
  // Kept in a writable string because CreateProcessW may modify the command line buffer it is
  // given.
  std::wstring command_line = to_wide(core::process::windows_command_line(
      to_utf8(program), std::vector<std::string>(arguments.begin(), arguments.end())));

  // Makes the pipe handles inheritable, which the child needs for its writing ends. The reading
  // ends have the flag taken away again below and stay with this process.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
  if (!::CreatePipe(&out_read, &out_write, &inherit, 0)) return fail(last_os_error("CreatePipe"));
  // Owned at once, so that a failure of the second CreatePipe closes the first pair.
  UniqueHandle out_r(out_read), out_w(out_write);
  if (!::CreatePipe(&err_read, &err_write, &inherit, 0)) return fail(last_os_error("CreatePipe"));
  UniqueHandle err_r(err_read), err_w(err_write);
  ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = nullptr;
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION process{};
  // With no application name given, the program is taken from the start of the command line.
  // Handle inheritance must be TRUE for the child to receive the pipe ends.
  if (!::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW,
                        nullptr, nullptr, &startup, &process)) {
    return fail(last_os_error(fmt::format("CreateProcessW {}", to_utf8(program))));
  }
  UniqueHandle process_handle(process.hProcess), thread_handle(process.hThread);
  // Only the child holds the writing ends now, so the reads end with it.
  out_w.reset();
  err_w.reset();
  ProcessOutput output;
  // Both pipes are read at the same time. Read one after the other, a child that filled the second
  // pipe would block while this side waited for the first to end. Each thread writes its own
  // string, so no lock is needed.
  std::thread errors([&] { read_all(err_read, output.err); });
  read_all(out_read, output.out);
  // The thread refers to output and must end before the return. Waiting for the process comes
  // after the pipes are drained, since a child blocked on a full pipe would never exit.
  errors.join();
  ::WaitForSingleObject(process.hProcess, INFINITE);
  ::GetExitCodeProcess(process.hProcess, &output.exit_code);
  return output;
}

Result<ProcessOutput> run_schtasks(std::span<const std::string> arguments) {
  return run_hidden(L"schtasks.exe", arguments);
}

Result<void> write_admin_task_file(const std::filesystem::path& path, std::string_view executable) {
  // The current user is the only one the file's access list names.
  auto security =
      core::fs::OwnerOnlySecurity::create(core::fs::OwnerOnlySecurity::Inheritance::None);
  if (!security) return fail(std::move(security).error().context("owner-only access list"));
  SECURITY_ATTRIBUTES attributes = security->attributes();
  // A file already there (left over, or put there) is never written through.
  ::DeleteFileW(path.c_str());
  // CREATE_NEW fails if a file has appeared again since the deletion, and the access list applies
  // from the moment of creation. Share mode 0 keeps others from opening the file while it is
  // written.
  UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                  FILE_ATTRIBUTE_TEMPORARY, nullptr));
  if (file.get() == INVALID_HANDLE_VALUE) {
    return fail(last_os_error(fmt::format("CreateFileW {}", to_utf8(path.wstring()))));
  }
  const std::string bytes = admin_task_file_bytes(executable);
  DWORD written = 0;
  if (!::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
      written != bytes.size()) {
    // The error is taken before the clean-up calls can replace it. The handle is closed before the
    // deletion because the file was opened without delete sharing.
    const Error error = last_os_error("WriteFile");
    file.reset();
    ::DeleteFileW(path.c_str());
    return fail(error);
  }
  return {};
}

Result<bool> writable_without_elevation(const std::filesystem::path& executable) {
  SV_TRY(const UniqueHandle token, unelevated_token());
  // WRITE_DAC and WRITE_OWNER count as writes because their holder can grant himself the rest. The
  // mask comes to 0xC0046: read and execute, 0x1200A9, shares no bit with it, while full access,
  // 0x1F01FF, does.
  constexpr ACCESS_MASK kFolderWrites =
      FILE_ADD_FILE | FILE_ADD_SUBDIRECTORY | FILE_DELETE_CHILD | WRITE_DAC | WRITE_OWNER;
  constexpr ACCESS_MASK kFileWrites =
      FILE_WRITE_DATA | FILE_APPEND_DATA | DELETE | WRITE_DAC | WRITE_OWNER;
  // The folder is checked first, as a right to add or delete files there is enough to answer true
  // whatever the executable's own list says.
  SV_TRY(const ACCESS_MASK folder, granted_access(executable.parent_path(), token.get()));
  if ((folder & kFolderWrites) != 0) return true;
  SV_TRY(const ACCESS_MASK file, granted_access(executable, token.get()));
  return (file & kFileWrites) != 0;
}

// A failed query counts as not elevated.
bool process_is_elevated() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return false;
  UniqueHandle token(raw);
  TOKEN_ELEVATION elevation{};
  DWORD size = 0;
  return ::GetTokenInformation(token.get(), TokenElevation, &elevation, sizeof elevation, &size) &&
         elevation.TokenIsElevated != 0;
}

Result<void> create_admin_task(std::string_view task, const std::filesystem::path& executable) {
  const std::string path = to_utf8(executable.wstring());
  SV_TRY(const bool writable, writable_without_elevation(executable));
  if (writable) {
    return fail(fmt::format(
        "{} can be changed without administrator rights; no elevated task is made for it", path));
  }
  const std::filesystem::path file = task_file_path();
  SV_TRY(write_admin_task_file(file, path));
  // An earlier task of this name is deleted before the new one is registered. The outcome is
  // ignored, since the deletion also fails when there is no such task.
  const std::string name(task);
  (void)run_schtasks(std::vector<std::string>{"/Delete", "/TN", name, "/F"});
  // The result is held until the definition file has been deleted, so the file is removed on
  // failure as well as on success.
  auto created = run_schtasks(
      std::vector<std::string>{"/Create", "/TN", name, "/XML", to_utf8(file.wstring()), "/F"});
  ::DeleteFileW(file.c_str());
  if (!created) return fail(std::move(created).error());
  if (created->exit_code != 0) {
    // The tool's bytes need not be valid UTF-8, so they are converted with replacements before
    // they enter the message.
    return fail("schtasks /Create failed: " +
                trimmed(core::text::utf8_with_replacements(created->err)));
  }
  return {};
}

Result<void> remove_admin_task(std::string_view task) {
  const std::string name(task);
  const auto query = run_schtasks(std::vector<std::string>{"/Query", "/TN", name});
  // A task that cannot be queried counts as absent, which makes repeated removal succeed.
  if (!query || query->exit_code != 0) return {};
  SV_TRY(const auto removed, run_schtasks(std::vector<std::string>{"/Delete", "/TN", name, "/F"}));
  if (removed.exit_code != 0) {
    return fail("schtasks /Delete failed: " +
                trimmed(core::text::utf8_with_replacements(removed.err)));
  }
  return {};
}

bool run_admin_task(std::string_view task, const std::filesystem::path& executable,
                    std::span<const std::string> arguments) {
  const std::string path = to_utf8(executable.wstring());
  const std::string name(task);
  // The /Run call below has no place for arguments, so only those that admin_task_serves accepts
  // may take the way through the task.
  if (admin_task_serves(arguments)) {
    const auto listing =
        run_schtasks(std::vector<std::string>{"/Query", "/TN", name, "/FO", "LIST", "/V"});
    // The listing must name this executable; a task registered for a copy elsewhere is passed over
    // in favour of the prompt.
    if (listing && listing->exit_code == 0 &&
        task_listing_names(core::text::utf8_with_replacements(listing->out), path)) {
      // /I starts the task at once, whatever its start conditions. A failure is not reported but
      // falls through to the prompt.
      const auto ran = run_schtasks(std::vector<std::string>{"/Run", "/I", "/TN", name});
      if (ran && ran->exit_code == 0) return true;
    }
  }
  const std::wstring parameters = to_wide(elevated_parameters(arguments));
  const auto result = reinterpret_cast<INT_PTR>(::ShellExecuteW(
      nullptr, L"runas", executable.c_str(), parameters.c_str(), nullptr, SW_SHOWNORMAL));
  // ShellExecuteW returns a value above 32 on success and an error code otherwise, such as 5 for
  // access denied. True means the program was launched, not that it has finished.
  return result > 32;
}

}  // namespace sv::os::win
