/*
 * Gathers facts about the machine and its user from the registry, process tokens, displays and the
 * environment. String values of the registry come through query_string as UTF-16 and are converted
 * to UTF-8 by its callers, some of which also trim them. read_system_info runs the larger part of
 * the helpers: it opens the CurrentVersion key and the process's own token, lends them out and
 * closes them itself. A query that fails there leaves its own field absent and does not stop the
 * rest.
 */
#include "os/win/system.h"

#include <knownfolders.h>
#include <shellscalingapi.h>
#include <shlobj.h>

#include <algorithm>
#include <iterator>

#include "os/win/os_error.h"
#include "os/win/text.h"

namespace sv::os::win {
namespace {

// The result is a view into `text`, so the caller's string must outlive it. For " ab " begin is 1
// and end is 2, which gives substr(1, 2).
std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const std::size_t begin = text.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  const std::size_t end = text.find_last_not_of(kSpace);
  return text.substr(begin, end - begin + 1);
}

// A REG_SZ value of `subkey` (null: of `key` itself).
Result<std::wstring> query_string(HKEY key, const wchar_t* subkey, std::wstring_view name) {
  // The view need not end in a null, which the API requires, so the name is copied.
  const std::wstring value_name(name);
  DWORD bytes = 0;
  // The first call has no buffer and asks for the size in bytes alone; the flag refuses a value
  // that is not REG_SZ.
  LSTATUS status =
      RegGetValueW(key, subkey, value_name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &bytes);
  if (status != ERROR_SUCCESS) return fail(os_error("RegGetValueW", static_cast<DWORD>(status)));
  // "ab" stored with its null is 6 bytes, so the buffer gets 3 + 1 units. A value that grows past
  // this before the second call ends in an error, not in cut text.
  std::wstring buffer(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  status =
      RegGetValueW(key, subkey, value_name.c_str(), RRF_RT_REG_SZ, nullptr, buffer.data(), &bytes);
  if (status != ERROR_SUCCESS) return fail(os_error("RegGetValueW", static_cast<DWORD>(status)));
  // Cuts at the first null, which drops the terminator and the spare unit: the 4 units for "ab"
  // become 2.
  buffer.resize(wcsnlen(buffer.c_str(), buffer.size()));
  return buffer;
}

}  // namespace

std::uint32_t windows_build_number() {
  // A static initialiser runs once even when threads race to it. A failure is kept as well: 0 then
  // stays for the life of the process.
  static const std::uint32_t build = [] {
    const auto text =
        read_registry_text(HKEY_LOCAL_MACHINE, kCurrentVersionKey, L"CurrentBuildNumber");
    const std::optional<std::uint64_t> number = text ? parse_build_number(*text) : std::nullopt;
    // Checked before narrowing: 4294967297 would otherwise turn into build 1.
    return number && *number <= 0xFFFFFFFFU ? static_cast<std::uint32_t>(*number) : 0U;
  }();
  return build;
}

std::optional<std::string> user_default_locale_name() {
  wchar_t name[LOCALE_NAME_MAX_LENGTH + 1] = {};
  const int length = GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH + 1);
  // The length counts the terminating null; 0 is a failure.
  if (length <= 1) return std::nullopt;
  // For "en-US" the call returns 6, so 5 characters are passed on.
  return user_locale_name_text(std::wstring_view(name, static_cast<std::size_t>(length - 1)));
}

std::optional<std::string> user_locale_name_text(std::wstring_view name) {
  // The limit counts UTF-16 units, before the conversion; the UTF-8 result can be longer in bytes.
  if (name.empty() || name.size() > LOCALE_NAME_MAX_LENGTH || !is_valid_utf16(name)) {
    return std::nullopt;
  }
  return to_utf8(name);
}

Result<std::string> read_registry_text(HKEY root, std::wstring_view subkey,
                                       std::wstring_view name) {
  const std::wstring path(subkey);
  SV_TRY(const std::wstring text, query_string(root, path.c_str(), name));
  return to_utf8(text);
}

std::optional<HKEY> open_local_machine_key(std::wstring_view subkey) {
  HKEY key = nullptr;
  const std::wstring path(subkey);
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  return key;
}

std::optional<std::string> registry_read_string(HKEY key, std::wstring_view name) {
  const auto value = query_string(key, nullptr, name);
  if (!value) return std::nullopt;
  const std::string text = to_utf8(*value);
  // Trimming after the conversion is sound, as the bytes of the ASCII white space do not occur
  // inside a multi-byte UTF-8 character.
  const std::string_view trimmed = trim(text);
  if (trimmed.empty()) return std::nullopt;
  // Copied, because `trimmed` points into the local `text`.
  return std::string(trimmed);
}

std::optional<std::string> registry_read_values(HKEY key,
                                                std::span<const std::wstring_view> names) {
  for (const std::wstring_view name : names) {
    // The order of `names` is the order of preference; a read error, a wrong type and a blank
    // value alike move on to the next name.
    if (auto value = registry_read_string(key, name)) return value;
  }
  return std::nullopt;
}

Result<std::uint32_t> read_registry_dword(HKEY key, std::wstring_view name) {
  const std::wstring value_name(name);
  DWORD type = 0;
  // Eight zeroed bytes take either width: a REG_DWORD fills the low four and the high four stay 0.
  // Longer data makes the query itself fail.
  std::uint64_t value = 0;
  DWORD bytes = sizeof value;
  const LSTATUS status = RegQueryValueExW(key, value_name.c_str(), nullptr, &type,
                                          reinterpret_cast<BYTE*>(&value), &bytes);
  if (status != ERROR_SUCCESS)
    return fail(os_error("RegQueryValueExW", static_cast<DWORD>(status)));
  // The size is tested along with the type, since the registry does not force the two to agree.
  if (type == REG_DWORD && bytes == 4) return static_cast<std::uint32_t>(value & 0xFFFFFFFFU);
  // 4294967295 still passes; 4294967296 goes on to the invalid data error.
  if (type == REG_QWORD && bytes == 8 && value <= 0xFFFFFFFFU) {
    return static_cast<std::uint32_t>(value);
  }
  return fail(hresult_error("read_registry_dword", HRESULT_FROM_WIN32(ERROR_INVALID_DATA)));
}

std::optional<HANDLE> open_process_token(HANDLE process) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(process, TOKEN_QUERY, &token)) return std::nullopt;
  return token;
}

Result<void> get_token_information(HANDLE token, TOKEN_INFORMATION_CLASS type, void* buffer,
                                   DWORD length, DWORD* needed) {
  if (!GetTokenInformation(token, type, buffer, length, needed)) {
    return fail(last_os_error("GetTokenInformation"));
  }
  return {};
}

std::optional<std::uint32_t> token_integrity_level(HANDLE token) {
  // The call below is expected to fail for want of a buffer, and its result is dropped; it is made
  // for the size it writes here.
  DWORD needed = 0;
  (void)get_token_information(token, TokenIntegrityLevel, nullptr, 0, &needed);
  // Refuses sizes outside 16 to 65536 before allocating, which includes the 0 that remains when no
  // size was reported.
  if (needed < 16 || needed > 65536) return std::nullopt;
  std::vector<std::uint8_t> buffer(needed);
  if (!get_token_information(token, TokenIntegrityLevel, buffer.data(), needed, &needed)) {
    return std::nullopt;
  }
  // The SID that the label points to lies in the same buffer, so `buffer` has to live until the
  // last read below.
  const auto* label = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer.data());
  PSID sid = label->Label.Sid;
  const UCHAR count = *GetSidSubAuthorityCount(sid);
  // With no sub-authorities, count - 1 would wrap around. The level is the last one: S-1-16-8192
  // has a single sub-authority, 8192, which is 0x2000.
  if (count == 0) return std::nullopt;
  return static_cast<std::uint32_t>(*GetSidSubAuthority(sid, count - 1U));
}

BOOL CALLBACK collect_monitor_scale(HMONITOR monitor, HDC /*dc*/, LPRECT /*rect*/, LPARAM data) {
  auto* scales = reinterpret_cast<std::vector<std::pair<bool, double>>*>(data);
  UINT x = 0;
  UINT y = 0;
  const bool ok = SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y));
  // 144 DPI gives 1.5. A failed query still adds an entry, so the list keeps one place per monitor
  // visited.
  scales->emplace_back(ok, ok ? static_cast<double>(x) / 96.0 : 0.0);
  // FALSE would end the enumeration at this monitor.
  return TRUE;
}

}  // namespace sv::os::win

namespace sv::os::win {
namespace {

constexpr std::wstring_view kBiosKey = L"HARDWARE\\DESCRIPTION\\System\\BIOS";
constexpr std::wstring_view kProcessorKey = L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0";
// The longest image path read for the foreground process, in UTF-16 units.
constexpr DWORD kImagePathUnits = 32'768;
// The longest adapter description kept, in UTF-16 units.
constexpr std::size_t kAdapterDescriptionUnits = 128;

std::optional<std::uint32_t> dword_value(HKEY key, std::wstring_view name) {
  auto value = read_registry_dword(key, name);
  return value ? std::optional(*value) : std::nullopt;
}

// The text as stored, without trimming: the build number's form.
std::optional<std::string> raw_string_value(HKEY key, std::wstring_view name) {
  auto value = query_string(key, nullptr, name);
  return value ? std::optional(to_utf8(*value)) : std::nullopt;
}

std::optional<std::string> bios_model() {
  const auto key = open_local_machine_key(kBiosKey);
  if (!key) return std::nullopt;
  const auto maker = registry_read_string(*key, L"SystemManufacturer");
  const auto product = registry_read_string(*key, L"SystemProductName");
  RegCloseKey(*key);
  // "Maker" and "Model" give "Maker Model"; when one is missing the other stands alone, and with
  // neither the result is absent.
  if (maker && product) return *maker + " " + *product;
  return maker ? maker : product;
}

std::optional<std::string> processor_name() {
  const auto key = open_local_machine_key(kProcessorKey);
  if (!key) return std::nullopt;
  auto name = registry_read_string(*key, L"ProcessorNameString");
  RegCloseKey(*key);
  return name;
}

std::optional<std::vector<std::string>> display_adapters() {
  std::vector<std::string> names;
  // The index has no known end: the loop runs until the system refuses one.
  for (DWORD index = 0;; ++index) {
    DISPLAY_DEVICEW device{};
    // The system reads the structure's size from cb, so it must be set before the call.
    device.cb = sizeof device;
    if (!EnumDisplayDevicesW(nullptr, index, &device, 0)) break;
    // Mirroring drivers are pseudo devices, not display hardware.
    if ((device.StateFlags & DISPLAY_DEVICE_MIRRORING_DRIVER) != 0) continue;
    // Bounded by the array as well as by the cap, so a description without a null is not read past
    // its end.
    const std::size_t units = wcsnlen(
        device.DeviceString, std::min(std::size(device.DeviceString), kAdapterDescriptionUnits));
    const std::string text = to_utf8(std::wstring_view(device.DeviceString, units));
    const std::string name(trim(text));
    // The system can list one adapter several times, once for each of its outputs. Duplicates are
    // found by name, so two identical cards also become one entry; first-seen order is kept.
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) {
      names.push_back(name);
    }
  }
  if (names.empty()) return std::nullopt;
  return names;
}

std::optional<std::vector<std::optional<double>>> monitor_scales() {
  std::vector<std::pair<bool, double>> found;
  // Two kinds of absence: a failed enumeration leaves the whole list absent, while a single
  // monitor whose DPI is unknown becomes an empty entry in it.
  if (!EnumDisplayMonitors(nullptr, nullptr, &collect_monitor_scale,
                           reinterpret_cast<LPARAM>(&found))) {
    return std::nullopt;
  }
  std::vector<std::optional<double>> scales;
  for (const auto& [ok, scale] : found) scales.push_back(ok ? std::optional(scale) : std::nullopt);
  return scales;
}

std::optional<bool> token_elevated(std::optional<HANDLE> token) {
  // Without a token the answer is unknown, which is kept apart from "not elevated".
  if (!token) return std::nullopt;
  TOKEN_ELEVATION elevation{};
  DWORD needed = 0;
  if (!get_token_information(*token, TokenElevation, &elevation, sizeof elevation, &needed)) {
    return std::nullopt;
  }
  return elevation.TokenIsElevated != 0;
}

// Fills in what it can learn and returns early when a step fails, so `exe` and `privilege` can be
// set independently of each other. `own_token` is borrowed and stays open.
ForegroundProcess foreground_process(std::optional<HANDLE> own_token) {
  ForegroundProcess foreground;
  const HWND window = GetForegroundWindow();
  DWORD pid = 0;
  if (window != nullptr) GetWindowThreadProcessId(window, &pid);
  if (window == nullptr || pid == 0) return foreground;
  // The limited right is granted in more cases than full query access, also across integrity
  // levels, which is why a refusal is read as a hint of higher privilege.
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (process == nullptr) {
    foreground.privilege = "likely-higher";
    return foreground;
  }
  std::wstring path(kImagePathUnits, L'\0');
  // Goes in as the capacity and comes back as the length without the null.
  DWORD units = kImagePathUnits;
  if (QueryFullProcessImageNameW(process, 0, path.data(), &units)) {
    path.resize(units);
    // In "C:\Windows\notepad.exe" the last separator is at 10, so the name starts at 11. A path
    // with no separator is kept whole.
    const std::size_t slash = path.find_last_of(L"\\/");
    foreground.exe = to_utf8(slash == std::wstring::npos ? path : path.substr(slash + 1));
  }
  const auto token = open_process_token(process);
  // The token is a handle of its own and outlives the process handle.
  CloseHandle(process);
  if (!token) {
    foreground.privilege = "likely-higher";
    return foreground;
  }
  const auto theirs = token_integrity_level(*token);
  CloseHandle(*token);
  const auto ours = own_token ? token_integrity_level(*own_token) : std::nullopt;
  // Levels compare as numbers: 0x3000 against 0x2000 is "higher", while an equal or lower one is
  // "same". If either is unknown, `privilege` is left as it was.
  if (theirs && ours) foreground.privilege = *theirs > *ours ? "higher" : "same";
  return foreground;
}

std::optional<std::string> environment_text(const wchar_t* name) {
  // With no buffer the result counts the null: "abc" gives 4 here and 3 from the second call. A
  // missing variable gives 0.
  const DWORD units = GetEnvironmentVariableW(name, nullptr, 0);
  if (units == 0) return std::nullopt;
  std::wstring value(units, L'\0');
  const DWORD written = GetEnvironmentVariableW(name, value.data(), units);
  // A result of `units` or more means the variable grew between the calls and the buffer holds no
  // usable text. An empty variable writes 0 and counts as absent.
  if (written == 0 || written >= units) return std::nullopt;
  value.resize(written);
  return to_utf8(value);
}

std::optional<std::string> profile_folder() {
  PWSTR path = nullptr;
  std::optional<std::string> folder;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Profile, 0, nullptr, &path)) && path != nullptr &&
      *path != L'\0') {
    folder = to_utf8(path);
  }
  // Runs on failure too; freeing null does nothing, and the text has already been copied.
  CoTaskMemFree(path);
  return folder ? folder : environment_text(L"USERPROFILE");
}

}  // namespace

WindowsVersion read_windows_version(HKEY key) {
  WindowsVersion version;
  const auto build = raw_string_value(key, L"CurrentBuildNumber");
  const auto major = dword_value(key, L"CurrentMajorVersionNumber");
  const auto minor = dword_value(key, L"CurrentMinorVersionNumber");
  const auto revision = dword_value(key, L"UBR");
  // 10, 0 and "19045" give "10.0.19045", and a UBR of 3007 makes it "10.0.19045.3007". One missing
  // part leaves the version absent, though the name is still tried.
  if (build && major && minor) {
    version.os_version = std::to_string(*major) + "." + std::to_string(*minor) + "." + *build;
    if (revision) *version.os_version += "." + std::to_string(*revision);
  }
  // The name gets the build text trimmed, the version above has it as stored. This view points
  // into `build`, which must stay unchanged until the call below.
  std::optional<std::string_view> build_text;
  if (build) build_text = trim(*build);
  version.os_name = windows_os_name(registry_read_string(key, L"ProductName"), build_text,
                                    registry_read_string(key, L"DisplayVersion"));
  return version;
}

}  // namespace sv::os::win

namespace sv::os {

std::string_view system_platform_name() { return "windows"; }

SystemInfo read_system_info() {
  SystemInfo info;
  if (const auto key = win::open_local_machine_key(win::kCurrentVersionKey)) {
    win::WindowsVersion version = win::read_windows_version(*key);
    RegCloseKey(*key);
    info.os_name = std::move(version.os_name);
    info.os_version = std::move(version.os_version);
  }
  info.model = win::bios_model();
  // Opened once for both the elevation and the foreground comparison, so it is closed after the
  // two. GetCurrentProcess gives a pseudo handle that needs no closing.
  const auto own_token = win::open_process_token(GetCurrentProcess());
  info.cpu = win::processor_name();
  SYSTEM_INFO system{};
  GetSystemInfo(&system);
  if (system.dwNumberOfProcessors > 0) info.cpu_threads = system.dwNumberOfProcessors;
  MEMORYSTATUSEX memory{};
  // GlobalMemoryStatusEx fails unless the length is set beforehand.
  memory.dwLength = sizeof memory;
  if (GlobalMemoryStatusEx(&memory)) info.memory_bytes = memory.ullTotalPhys;
  info.gpus = win::display_adapters();
  info.display_scales = win::monitor_scales();
  info.elevated = win::token_elevated(own_token);
  info.foreground = win::foreground_process(own_token);
  if (own_token) CloseHandle(*own_token);
  return info;
}

UserIdentity read_user_identity() {
  // The two lookups are independent: one can be absent while the other is there.
  return {.profile_dir = win::profile_folder(), .user_name = win::environment_text(L"USERNAME")};
}

}  // namespace sv::os
