#pragma once

// Shows a file in the desktop's file manager through the
// org.freedesktop.FileManager1 D-Bus interface (ShowItems), which opens the
// folder that holds the file with the file selected. The path goes over the
// bus as a file: URI and is never run.

#include <filesystem>

#include <QDBusConnection>

#include "core/error.h"

namespace sv::os::x11 {

inline constexpr const char* kFileManagerService = "org.freedesktop.FileManager1";
inline constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";

// Sends ShowItems for an absolute path on `bus` without waiting for the
// file manager; a refusal or an error answered later is logged. Fails at
// once for a relative path or a bus that is not connected.
[[nodiscard]] Result<void> show_in_file_manager(const std::filesystem::path& path,
                                                const QDBusConnection& bus);
// The same on the session bus.
[[nodiscard]] Result<void> show_in_file_manager(const std::filesystem::path& path);

}  // namespace sv::os::x11
