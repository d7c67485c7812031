/*
 * Turns Win32 error codes into UTF-8 text and builds a security descriptor that grants the current
 * user access. The descriptor path reads the user's SID from the process token, writes it into an
 * SDDL string and has Windows convert that string. A failing Win32 call in create() returns at
 * once through last_windows_error(), which reads the thread's last error.
 */
#include "core/fs/win32.h"

#include <sddl.h>

#include <vector>

#include "core/text/wide.h"

namespace sv::core::fs {

std::string windows_system_message(std::uint32_t code) {
  wchar_t* buffer = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in buffer, hence the
  // cast, and LocalFree must release it. IGNORE_INSERTS leaves placeholders such as %1 alone, as
  // no arguments are passed.
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string message;
  if (length > 0 && buffer != nullptr) {
    std::wstring_view text(buffer, length);
    while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) {
      text.remove_suffix(1);
    }
    message = text::to_utf8(text);
  }
  if (buffer != nullptr) ::LocalFree(buffer);
  return message.empty() ? "unknown error" : message;
}

Result<OwnerOnlySecurity> OwnerOnlySecurity::create(Inheritance inheritance) {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return last_windows_error();
  const UniqueHandle token(raw);
  // The first query has no buffer and only reports the size needed; the second one fills the
  // buffer.
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> user(size);
  if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, user.data(), size, &size)) {
    return last_windows_error();
  }
  LPWSTR sid_text = nullptr;
  // The SID pointer points into user, so that buffer must live until the conversion is done.
  if (!::ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &sid_text)) {
    return last_windows_error();
  }
  // "P": the list is protected, nothing is inherited from the parent folder.
  const std::wstring sddl = std::wstring(L"D:P(A;") +
                            (inheritance == Inheritance::ToContents ? L"OICI" : L"") + L";FA;;;" +
                            sid_text + L")";
  ::LocalFree(sid_text);
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // For ToContents the text reads D:P(A;OICI;FA;;; followed by the SID and a closing parenthesis.
  // The descriptor comes from LocalAlloc, and the destructor frees it.
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &descriptor, nullptr)) {
    return last_windows_error();
  }
  return OwnerOnlySecurity(descriptor);
}

OwnerOnlySecurity::~OwnerOnlySecurity() {
  if (descriptor_ != nullptr) ::LocalFree(descriptor_);
}

std::string windows_error_text(std::uint32_t code) {
  return windows_system_message(code) + " (os error " + std::to_string(code) + ")";
}

}  // namespace sv::core::fs
