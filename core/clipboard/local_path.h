#pragma once

// Whether a copied text names an existing file or folder, found without ever
// reaching another machine: asking the file system about a path on a network
// share or an automounted folder can stall for a long time or mount it, so
// such paths are not probed at all.

#include <string>
#include <string_view>
#include <vector>

namespace sv::core::clipboard {

// Whether `text` is an absolute path that exists now on a local file system.
// On Windows: a path under a drive letter whose drive is not a network
// drive; UNC paths are never probed.
[[nodiscard]] bool is_existing_local_path(std::string_view text);

#ifndef _WIN32
struct MountPoint {
  std::string path;
  std::string fs_type;
  friend bool operator==(const MountPoint&, const MountPoint&) = default;
};

// The mount points listed in the text of /proc/self/mountinfo.
[[nodiscard]] std::vector<MountPoint> parse_mountinfo(std::string_view text);

// File-system types whose files live on another machine or that mount on
// demand.
[[nodiscard]] bool is_remote_fs_type(std::string_view fs_type);

// On POSIX, the same with the mount points `mounts` in place of this
// process's. Symbolic links are followed one component at a time, and no component that
// lies under a remote mount point (per `mounts`) is ever touched.
[[nodiscard]] bool is_existing_local_path(std::string_view text,
                                          const std::vector<MountPoint>& mounts);
#endif

}  // namespace sv::core::clipboard
