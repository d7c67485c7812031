// Local paths on Windows: a drive-letter path on a drive that is not a
// network drive. The drive's type comes from the mount manager without
// touching the drive, so only a local drive is ever asked for the file.

#include "core/clipboard/local_path.h"

#include <windows.h>

#include <string>

#include "core/text/wide.h"

namespace sv::core::clipboard {

namespace {

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

bool is_separator(char c) { return c == '\\' || c == '/'; }

bool is_local_drive(UINT type) {
  return type == DRIVE_FIXED || type == DRIVE_REMOVABLE || type == DRIVE_CDROM ||
         type == DRIVE_RAMDISK;
}

}  // namespace

bool is_existing_local_path(std::string_view text) {
  // "C:\..." or "C:/...": a UNC path ("\\server\share", "\\?\...") or a path
  // relative to a drive's current folder is never probed.
  if (text.size() < 3 || !is_drive_letter(text[0]) || text[1] != ':' || !is_separator(text[2]) ||
      text.size() > MAX_PATH * 4 || text.find('\0') != std::string_view::npos) {
    return false;
  }
  const std::wstring root = {static_cast<wchar_t>(text[0]), L':', L'\\'};
  if (!is_local_drive(::GetDriveTypeW(root.c_str()))) return false;
  const std::wstring path = text::to_wide(text);
  return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace sv::core::clipboard
