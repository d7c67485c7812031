#pragma once

// The clipboard backend on X11: reads CLIPBOARD by converting it to the
// targets of each format (incremental transfers included; each step has a
// time-out, each conversion a deadline, and a change of owner ends it) and
// writes by handing the formats to the clipboard service, which then owns the
// selection.

#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/clipboard/backend.h"
#include "os/x11/clipboard_service.h"
#include "os/x11/connection.h"

namespace sv::os::x11 {

class X11ClipboardBackend final : public core::clipboard::ClipboardBackend {
 public:
  X11ClipboardBackend(std::shared_ptr<ClipboardService> service,
                      std::unique_ptr<Connection> connection);

  [[nodiscard]] bool has(const core::clipboard::ClipboardFormat& format) override;
  [[nodiscard]] Result<std::string> read_text() override;
  [[nodiscard]] Result<std::string> read_html() override;
  [[nodiscard]] Result<std::string> read_rtf() override;
  [[nodiscard]] Result<std::vector<std::string>> read_files() override;
  [[nodiscard]] Result<std::string> read_png() override;
  [[nodiscard]] Result<core::clipboard::ClipboardImage> read_image() override;
  [[nodiscard]] Result<void> write_text(std::string_view text) override;
  [[nodiscard]] Result<void> write_contents(
      const std::vector<core::clipboard::ClipboardContent>& contents) override;
  [[nodiscard]] Result<void> write_files(const std::vector<std::string>& paths) override;
  [[nodiscard]] Result<void> write_png(std::string_view png) override;
  [[nodiscard]] Result<bool> source_marked_secret() override;
  // Applies to every conversion, incremental transfers included; the
  // default is 256 MiB.
  void set_read_limit(std::uint64_t max_bytes) override;

 private:
  // The targets the current owner offers, asked once per clipboard change.
  Result<std::vector<xcb_atom_t>> offered_targets();
  bool offers(std::string_view target);
  // The first of `targets` that the owner offers, converted; an error names
  // `kind` when it offers none of them.
  Result<std::string> read_first_of(std::initializer_list<std::string_view> targets,
                                    std::string_view kind);
  // The selection converted to `target`: nothing when the owner refuses.
  Result<std::optional<std::string>> convert(xcb_atom_t target);
  // What bounds one conversion: its deadline, and the count of owner
  // changes when it began (a new owner ends it).
  struct ReadBounds {
    Clock::time_point deadline;
    std::uint32_t change;
  };
  // The next event for a conversion, waited for until `step` and never past
  // the deadline of `bounds`; nothing when the time is up (the error is
  // `step_missed` for the step, the read deadline's for the whole), the
  // clipboard changed owner or the display was lost, with the reason in
  // `why`.
  EventPtr next_event(const ReadBounds& bounds, Clock::time_point step,
                      std::string_view step_missed, std::optional<Error>& why);
  Result<std::string> receive_in_parts(xcb_window_t window, const ReadBounds& bounds);
  // Reads and deletes the transfer property when `received` bytes so far
  // plus its value stay within the read limit.
  Result<std::optional<Property>> read_limited(xcb_window_t window, std::uint64_t received);

  std::shared_ptr<ClipboardService> service_;
  std::unique_ptr<Connection> connection_;
  xcb_atom_t clipboard_;
  xcb_atom_t targets_atom_;
  xcb_atom_t incr_;
  xcb_atom_t property_;
  std::atomic<std::uint64_t> read_limit_{std::uint64_t{256} * 1024 * 1024};
  std::mutex connection_mutex_;  // one conversion at a time on the connection
  std::mutex cache_mutex_;
  std::optional<std::pair<std::uint32_t, std::vector<xcb_atom_t>>> targets_cache_;
};

}  // namespace sv::os::x11
