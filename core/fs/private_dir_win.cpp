// Creating a private folder on Windows: its access list is protected (it
// inherits nothing from the parent) and grants the user alone full access,
// passed on to everything created inside.

#include "core/fs/private_dir.h"

#include "core/fs/win32.h"

namespace sv::core::fs::detail {

Result<bool> create_private_directory(const std::filesystem::path& path) {
  SV_TRY(const OwnerOnlySecurity security,
         OwnerOnlySecurity::create(OwnerOnlySecurity::Inheritance::ToContents));
  SECURITY_ATTRIBUTES attributes = security.attributes();
  if (::CreateDirectoryW(path.c_str(), &attributes)) return true;
  if (::GetLastError() == ERROR_ALREADY_EXISTS) return false;
  return last_windows_error();
}

}  // namespace sv::core::fs::detail
