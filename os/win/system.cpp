#include "os/win/system.h"

#include <shellscalingapi.h>

#include <charconv>

#include "os/win/os_error.h"
#include "os/win/text.h"

namespace sv::os::win {
namespace {

std::string_view trim(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const std::size_t begin = text.find_first_not_of(kSpace);
  if (begin == std::string_view::npos) return {};
  const std::size_t end = text.find_last_not_of(kSpace);
  return text.substr(begin, end - begin + 1);
}

// A REG_SZ value of `subkey` (null: of `key` itself).
Result<std::wstring> query_string(HKEY key, const wchar_t* subkey, std::wstring_view name) {
  const std::wstring value_name(name);
  DWORD bytes = 0;
  LSTATUS status =
      RegGetValueW(key, subkey, value_name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr, &bytes);
  if (status != ERROR_SUCCESS) return fail(os_error("RegGetValueW", static_cast<DWORD>(status)));
  std::wstring buffer(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  status =
      RegGetValueW(key, subkey, value_name.c_str(), RRF_RT_REG_SZ, nullptr, buffer.data(), &bytes);
  if (status != ERROR_SUCCESS) return fail(os_error("RegGetValueW", static_cast<DWORD>(status)));
  buffer.resize(wcsnlen(buffer.c_str(), buffer.size()));
  return buffer;
}

}  // namespace

std::uint32_t windows_build_number() {
  static const std::uint32_t build = [] {
    const auto text =
        read_registry_text(HKEY_LOCAL_MACHINE, kCurrentVersionKey, L"CurrentBuildNumber");
    const std::optional<std::uint64_t> number = text ? parse_build_number(*text) : std::nullopt;
    return number && *number <= 0xFFFFFFFFU ? static_cast<std::uint32_t>(*number) : 0U;
  }();
  return build;
}

std::optional<std::uint64_t> parse_build_number(std::string_view text) {
  text = trim(text);
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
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
  const std::string_view trimmed = trim(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::optional<std::string> registry_read_values(HKEY key,
                                                std::span<const std::wstring_view> names) {
  for (const std::wstring_view name : names) {
    if (auto value = registry_read_string(key, name)) return value;
  }
  return std::nullopt;
}

Result<std::uint32_t> read_registry_dword(HKEY key, std::wstring_view name) {
  const std::wstring value_name(name);
  DWORD type = 0;
  std::uint64_t value = 0;
  DWORD bytes = sizeof value;
  const LSTATUS status = RegQueryValueExW(key, value_name.c_str(), nullptr, &type,
                                          reinterpret_cast<BYTE*>(&value), &bytes);
  if (status != ERROR_SUCCESS)
    return fail(os_error("RegQueryValueExW", static_cast<DWORD>(status)));
  if (type == REG_DWORD && bytes == 4) return static_cast<std::uint32_t>(value & 0xFFFFFFFFU);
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
  DWORD needed = 0;
  (void)get_token_information(token, TokenIntegrityLevel, nullptr, 0, &needed);
  if (needed < 16 || needed > 65536) return std::nullopt;
  std::vector<std::uint8_t> buffer(needed);
  if (!get_token_information(token, TokenIntegrityLevel, buffer.data(), needed, &needed)) {
    return std::nullopt;
  }
  const auto* label = reinterpret_cast<const TOKEN_MANDATORY_LABEL*>(buffer.data());
  PSID sid = label->Label.Sid;
  const UCHAR count = *GetSidSubAuthorityCount(sid);
  if (count == 0) return std::nullopt;
  return static_cast<std::uint32_t>(*GetSidSubAuthority(sid, count - 1U));
}

BOOL CALLBACK collect_monitor_scale(HMONITOR monitor, HDC /*dc*/, LPRECT /*rect*/, LPARAM data) {
  auto* scales = reinterpret_cast<std::vector<std::pair<bool, double>>*>(data);
  UINT x = 0;
  UINT y = 0;
  const bool ok = SUCCEEDED(GetDpiForMonitor(monitor, MDT_EFFECTIVE_DPI, &x, &y));
  scales->emplace_back(ok, ok ? static_cast<double>(x) / 96.0 : 0.0);
  return TRUE;
}

void set_thread_name(const char* name) {
  using SetDescription = HRESULT(WINAPI*)(HANDLE, PCWSTR);
  const auto describe = reinterpret_cast<SetDescription>(reinterpret_cast<void*>(
      ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "SetThreadDescription")));
  if (describe == nullptr) return;
  std::wstring wide(name, name + std::char_traits<char>::length(name));
  describe(::GetCurrentThread(), wide.c_str());
}

}  // namespace sv::os::win
