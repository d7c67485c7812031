#pragma once

// Paste-back on the UI thread: the panel's pastes and copies as the platform
// host runs them, and the road every paste takes after the core has put the
// item on the clipboard (the core writes with the write-back guard armed, so
// capture does not record the system's own write): the panel yields (it ends
// editing and hides, or only releases the keyboard when pinned), the
// foreground goes back to the window that was in front when the panel
// opened, and the paste chord is typed there. When another window has come
// to the front in the meantime, nothing is typed and the paste fails with an
// error the user is shown.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QObject>

#include "app/clipboard/source/host.h"
#include "core/error.h"
#include "core/root/core_root.h"
#include "os/keyboard.h"
#include "os/paste.h"

namespace sv::app::clipboard {

// What a paste needs of the panel window.
struct PastePanel {
  // Ends editing, then either stops the keyboard capture (keep_visible) or
  // hides with the trigger "paste"; answers once whether the panel was
  // visible. Missing, or never answering, counts as not visible.
  std::function<void(bool keep_visible, std::function<void(bool was_visible)> answer)> yield;
  // The window that was in front when the panel opened.
  std::function<std::optional<std::uint64_t>()> target;
  // Whether the panel shows now.
  std::function<bool()> visible;
};

// Where a paste went.
struct PasteLanding {
  std::optional<std::uint64_t> window;
  bool panel_was_visible = false;
};

struct PasteTimings {
  std::chrono::milliseconds after_hide{50};       // the panel's hide settles
  std::chrono::milliseconds modifier_wait{2000};  // modifiers of a hotkey paste
  std::chrono::milliseconds modifier_poll{15};
};

// The keyboard layer and the desktop must outlive the road.
class PasteRoad : public std::enable_shared_from_this<PasteRoad> {
 public:
  PasteRoad(os::KeyboardLayer& keyboard, os::PasteDesktop& desktop, PastePanel panel,
            PasteTimings timings = {});

  // The panel yields, then the chord goes to the panel's target window (to
  // the window in front when `from_panel` is false: a hotkey paste). `done`
  // runs on the UI thread while `context` lives.
  void paste_into_foreground(QObject* context, bool pinned, bool from_panel,
                             std::function<void(Result<PasteLanding>)> done);
  // Answers true as soon as Ctrl, Shift, Alt and Super are all up, false
  // when one is still held after the modifier wait.
  void wait_modifiers_released(QObject* context, std::function<void(bool)> done);

  [[nodiscard]] bool panel_visible() const { return panel_.visible && panel_.visible(); }

 private:
  void type(bool was_visible, bool from_panel, std::function<void(Result<PasteLanding>)> done);
  void poll_modifiers(QObject* context, std::chrono::steady_clock::time_point deadline,
                      std::function<void(bool)> done);

  os::KeyboardLayer& keyboard_;
  os::PasteDesktop& desktop_;
  PastePanel panel_;
  PasteTimings timings_;
};

// The road of every paste from the panel and the hotkeys: the panel yields
// through its command loop, and the chord goes to `target`, the window the
// panel opened over; `visible` tells whether the panel shows now.
[[nodiscard]] std::shared_ptr<PasteRoad> open_paste_road(
    os::KeyboardLayer& keyboard, os::PasteDesktop& desktop,
    std::function<std::optional<std::uint64_t>()> target, std::function<bool()> visible);

// The pastes of the global hotkeys, started on the UI thread and detached:
// at most one runs at a time (a second press while one runs is dropped), the
// typed chord waits until Ctrl, Shift, Alt and Super are up, and failures
// are logged. `ended` runs on the UI thread when the paste is over, however
// it ended.
// The item of the quick-paste slot (from 0) of the list as the panel shows it.
void quick_paste_task(std::shared_ptr<core::root::CoreRoot> core, std::shared_ptr<PasteRoad> road,
                      QObject* context, std::uint32_t slot, std::function<void()> ended = {});
// The current clipboard as plain text (or its files as paths).
void plain_paste_task(std::shared_ptr<core::root::CoreRoot> core, std::shared_ptr<PasteRoad> road,
                      QObject* context, std::function<void()> ended = {});

// The host of a panel on the running core: every paste and copy runs its
// core operation on the core runtime, then the paste road or the copy's
// follow-up on the UI thread. Without a core every request fails with
// "skelvoran-core is not running".
class PlatformHost final : public clipboard::ClipboardHost {
 public:
  PlatformHost(std::shared_ptr<core::root::CoreRoot> core, std::shared_ptr<PasteRoad> road,
               clipboard::HostPanel panel)
      : core_(std::move(core)), road_(std::move(road)), panel_(std::move(panel)) {}

  clipboard::HostTask paste_item(
      const clipboard::SharedText& id, bool plain,
      std::optional<clipboard::SelectionContext> selection) const override;
  clipboard::HostTask paste_image_file(const clipboard::SharedText& id) const override;
  clipboard::HostTask paste_action_text(const clipboard::SharedText& id,
                                        core::ops::ActionTextSource source) const override;
  clipboard::HostTask copy_item(
      const clipboard::SharedText& id, bool plain,
      std::optional<clipboard::SelectionContext> selection) const override;
  clipboard::HostTask copy_action_text(const clipboard::SharedText& id,
                                       core::ops::ActionTextSource source) const override;
  clipboard::HostTask drag_out(const clipboard::SharedText& id,
                               std::optional<clipboard::SelectionContext> selection,
                               QObject* window) const override;

 private:
  // What the probe's "pasted" line names.
  struct PastedItem {
    std::string kind;  // "item", "image-file" or "fragment"
    std::string id;
    bool plain = false;
  };
  clipboard::HostTask paste(PastedItem item, asio::awaitable<Result<void>> write) const;
  clipboard::HostTask copy(asio::awaitable<Result<bool>> write) const;

  std::shared_ptr<core::root::CoreRoot> core_;
  std::shared_ptr<PasteRoad> road_;
  clipboard::HostPanel panel_;
};

}  // namespace sv::app::clipboard
