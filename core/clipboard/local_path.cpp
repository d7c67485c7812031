/*
 * Tells whether a text is an absolute path that exists on a local file system, without asking a
 * network file system about it. The mount table is parsed into mount points with their types. The
 * path is then walked one component at a time, with symbolic links followed by hand, because
 * letting the kernel resolve the whole path could enter a remote mount midway. At each step the
 * mount type is checked before lstat, and that order must stay: a lookup on a dead server can
 * hang, and one on an automount point can trigger a mount.
 */
#include "core/clipboard/local_path.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <deque>
#include <filesystem>
#include <system_error>

#include "core/fs/guarded_read.h"
#include "core/fs/path_text.h"

namespace sv::core::clipboard {
namespace {

// Longer paths cannot be opened anyway.
constexpr std::size_t kMaxPathBytes = 4096;

// The fields are views into the line, so its buffer must outlive them. Two spaces in a row give an
// empty field, which keeps later fields at their positions.
std::vector<std::string_view> split_fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t start = 0;
  // With <= a line that ends in a space still yields its last, empty field. The loop ends because
  // the final field sets start to size + 1.
  while (start <= line.size()) {
    const std::size_t end = std::min(line.find(' ', start), line.size());
    fields.push_back(line.substr(start, end - start));
    start = end + 1;
  }
  return fields;
}

// mountinfo writes space, tab, line feed and backslash as three octal digits.
std::string unescape_octal(std::string_view field) {
  std::string out;
  for (std::size_t i = 0; i < field.size(); ++i) {
    // The length test comes first, so the iterators below stay inside the field. A backslash
    // without three octal digits after it is copied as it is.
    const bool escape = field[i] == '\\' && i + 3 < field.size() &&
                        std::all_of(field.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                    field.begin() + static_cast<std::ptrdiff_t>(i) + 4,
                                    [](char c) { return c >= '0' && c <= '7'; });
    if (escape) {
      // For \040 this gives 0 * 64 + 4 * 8 + 0 = 32, a space. The output is not scanned again, so
      // \134040 becomes the literal text \040.
      out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 +
                               (field[i + 3] - '0'));
      i += 3;
    } else {
      out += field[i];
    }
  }
  return out;
}

}  // namespace

std::vector<MountPoint> parse_mountinfo(std::string_view text) {
  std::vector<MountPoint> mounts;
  while (!text.empty()) {
    const std::size_t end = std::min(text.find('\n'), text.size());
    const std::vector<std::string_view> fields = split_fields(text.substr(0, end));
    // The last line may lack a line feed. There end + 1 would pass the end of the text, which
    // remove_prefix does not allow.
    text.remove_prefix(std::min(end + 1, text.size()));
    // id parent major:minor root mount-point options [optional...] - type source ...
    const auto separator = std::find(fields.begin(), fields.end(), "-");
    // Six fields must precede the separator, since the optional ones after them vary in number. In
    // "36 35 98:0 / /mnt/a\040b rw - nfs" it has index 6, the mount point index 4 and the type
    // follows the dash. Malformed lines are skipped.
    if (fields.size() < 5 || separator == fields.end() || separator + 1 == fields.end() ||
        separator - fields.begin() < 6) {
      continue;
    }
    mounts.push_back({unescape_octal(fields[4]), std::string(*(separator + 1))});
  }
  return mounts;
}

bool is_remote_fs_type(std::string_view fs_type) {
  // Kernel network file systems, the automounter and FUSE network clients.
  static constexpr std::array<std::string_view, 30> kRemote = {"autofs",
                                                               "nfs",
                                                               "nfs4",
                                                               "cifs",
                                                               "smb3",
                                                               "smbfs",
                                                               "ncpfs",
                                                               "afs",
                                                               "coda",
                                                               "ceph",
                                                               "glusterfs",
                                                               "lustre",
                                                               "9p",
                                                               "davfs",
                                                               "orangefs",
                                                               "gpfs",
                                                               "beegfs",
                                                               "sshfs",
                                                               "fuse.sshfs",
                                                               "fuse.rclone",
                                                               "fuse.s3fs",
                                                               "fuse.gvfsd-fuse",
                                                               "fuse.curlftpfs",
                                                               "fuse.smbnetfs",
                                                               "fuse.gcsfuse",
                                                               "fuse.glusterfs",
                                                               "fuse.goofys",
                                                               "fuse.httpfs",
                                                               "fuse.davfs2",
                                                               "fuse.cephfs"};
  // Types match exactly, and an unlisted one counts as local. The array length must follow the
  // list: a spare slot would be an empty view and match the empty type that fs_type_of returns
  // when no mount covers the path.
  return std::find(kRemote.begin(), kRemote.end(), fs_type) != kRemote.end();
}

namespace {

bool is_under(std::string_view path, std::string_view mount_point) {
  if (mount_point == "/") return true;
  // The character after the prefix must be a slash, or /mnt would also cover /mnt2.
  return path.starts_with(mount_point) &&
         (path.size() == mount_point.size() || path[mount_point.size()] == '/');
}

// The type of the file system that holds `path`: that of the longest mount
// point above it. Later entries of an equal mount point cover earlier ones.
std::string_view fs_type_of(std::string_view path, const std::vector<MountPoint>& mounts) {
  const MountPoint* best = nullptr;
  for (const MountPoint& mount : mounts) {
    if (is_under(path, mount.path) && (best == nullptr || mount.path.size() >= best->path.size())) {
      best = &mount;
    }
  }
  return best != nullptr ? std::string_view(best->fs_type) : std::string_view();
}

}  // namespace

bool is_existing_local_path(std::string_view text, const std::vector<MountPoint>& mounts) {
  // An embedded NUL would end the path early at c_str(), so a different, shorter path would be
  // looked up.
  if (!text.starts_with('/') || text.size() > kMaxPathBytes ||
      text.find('\0') != std::string_view::npos) {
    return false;
  }
  std::deque<std::string> pending;
  const auto push_components = [&pending](std::string_view path) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (start <= path.size()) {
      const std::size_t end = std::min(path.find('/', start), path.size());
      if (end > start) parts.emplace_back(path.substr(start, end - start));
      start = end + 1;
    }
    // New parts go in front, so a link's target is walked before what followed the link: target
    // x/y with c pending gives x, y, c.
    pending.insert(pending.begin(), parts.begin(), parts.end());
  };
  push_components(text);

  std::string resolved = "/";
  int links_left = 40;  // the kernel's own limit
  // The root is checked here because the loop checks only named components, and the text "/" has
  // none.
  if (is_remote_fs_type(fs_type_of(resolved, mounts))) return false;
  while (!pending.empty()) {
    const std::string component = std::move(pending.front());
    pending.pop_front();
    if (component == ".") continue;
    if (component == "..") {
      // The parent can be taken from the text because resolved holds no links by now. The parent
      // of "/" is "/" again.
      resolved = core::fs::path_utf8(core::fs::path_from_utf8(resolved).parent_path());
      continue;
    }
    std::string candidate = resolved;
    if (!candidate.ends_with('/')) candidate += '/';
    candidate += component;
    if (is_remote_fs_type(fs_type_of(candidate, mounts))) return false;
    struct stat info {};
    if (::lstat(candidate.c_str(), &info) != 0) return false;
    if (S_ISLNK(info.st_mode)) {
      // Forty links pass and the 41st is refused, which also ends links that point in a circle.
      if (--links_left < 0) return false;
      std::string target(kMaxPathBytes, '\0');
      const ssize_t length = ::readlink(candidate.c_str(), target.data(), target.size());
      // readlink cuts a long target without an error, so a completely filled buffer may hold only
      // part of it.
      if (length <= 0 || static_cast<std::size_t>(length) >= target.size()) return false;
      target.resize(static_cast<std::size_t>(length));
      // An absolute target starts over at the root. A relative one continues from resolved, which
      // is still the folder holding the link.
      if (target.starts_with('/')) resolved.assign(1, '/');
      push_components(target);
      continue;
    }
    resolved = std::move(candidate);
  }
  return true;
}

bool is_existing_local_path(std::string_view text) {
  // Read anew on each call, so mounts made or removed since the last one are taken into account.
  const auto mountinfo = fs::read_guarded_file("/proc/self/mountinfo", fs::kMaxStateFileBytes);
  // Without the mount table no path can be shown to be local.
  if (!mountinfo) return false;
  return is_existing_local_path(text, parse_mountinfo(*mountinfo));
}

}  // namespace sv::core::clipboard
