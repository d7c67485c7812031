#pragma once

// What the phone sends: a text, or an image file that the extension put
// into the inbox ("wetype/state/inbox" under the extensions directory). Each
// Received event becomes a clipboard item with the origin "wetype:<uin>" (or
// is skipped) and is then acknowledged.

#include <asio/awaitable.hpp>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "core/error.h"
#include "core/wetype/messages.h"

namespace sv::core::root {
class CoreRoot;
}  // namespace sv::core::root

namespace sv::core::wetype {

// Handles one event on the supervisor's task: stored or skipped, then
// acknowledged. An error ends the run of the extension; the event is then
// not acknowledged and its image file stays.
asio::awaitable<Result<void>> wetype_handle_received(std::shared_ptr<root::CoreRoot> root,
                                                     ReceivedEvent event);

// An image file of the inbox, opened relative to the inbox folder without
// following links, so that what is checked is what is read.
class InboxImage {
 public:
  // The canonical inbox and the file `path` names directly in it: fails
  // with "WeType image is outside inbox" for a path elsewhere, "WeType inbox
  // symlink rejected" for a link and "WeType image is not a file" for
  // anything but a regular file.
  [[nodiscard]] static Result<InboxImage> open(const std::filesystem::path& inbox,
                                               const std::filesystem::path& path);
  InboxImage(InboxImage&&) noexcept;
  InboxImage& operator=(InboxImage&&) noexcept;
  ~InboxImage();

  // The file's bytes; none when it is empty or larger than the image limit
  // (also when it grew past it while being read).
  [[nodiscard]] Result<std::optional<std::string>> read();
  // Deletes the file from the inbox.
  [[nodiscard]] Result<void> remove();

 private:
#ifdef _WIN32
  // The file's handle (a HANDLE), opened with the right to delete it.
  explicit InboxImage(void* file) : file_(file) {}
  void* file_ = nullptr;
#else
  InboxImage(int dir, int file, std::string name)
      : dir_(dir), file_(file), name_(std::move(name)) {}
  int dir_ = -1;
  int file_ = -1;
  std::string name_;
#endif
};

}  // namespace sv::core::wetype
