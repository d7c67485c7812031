#pragma once

// How the updater reaches the application: the updater runs on the core
// runtime, while what it asks of the application happens on the UI thread.
// `UpdaterUi` is the sending end of a channel without a bound whose messages
// the application's update host loop takes one at a time, in the order
// posted; posting never blocks and never fails to the caller.

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <asio/awaitable.hpp>

#include "core/runtime/bounded_channel.h"
#include "core/runtime/oneshot.h"
#include "updater/download.h"
#include "updater/state.h"

namespace sv::updater {

using IdleTime = std::optional<std::chrono::milliseconds>;

namespace update_ui_message {

struct Progress {
  DownloadProgress progress;
};
// Asks how long the user has been idle; the answer goes into `reply`.
struct QueryIdle {
  core::runtime::OneshotSender<IdleTime> reply;
};
struct ExtensionChanged {
  std::string text;
};
struct Status {
  UpdateStatus status;
};
struct Prompt {
  UpdateStatus status;
};

}  // namespace update_ui_message

using UpdateUiMessage = std::variant<update_ui_message::Progress, update_ui_message::QueryIdle,
                                     update_ui_message::ExtensionChanged, update_ui_message::Status,
                                     update_ui_message::Prompt>;

using UpdateUiReceiver = core::runtime::BoundedReceiver<UpdateUiMessage>;

class UpdaterUi {
 public:
  explicit UpdaterUi(core::runtime::BoundedSender<UpdateUiMessage> sender)
      : sender_(std::move(sender)) {}

  // How long the user has been idle, as the application answers it; none
  // when its loop is gone or drops the question unanswered.
  asio::awaitable<IdleTime> ui_idle_time() const;
  // Each of these posts one message; when the loop is gone it logs a DEBUG
  // line ("the extension UI host is no longer available", or "the updater
  // window is no longer available" for a status and a prompt).
  void ui_extension_changed(std::string text) const;
  void ui_status_changed(const UpdateStatus& status) const;
  void ui_prompt_update(const UpdateStatus& status) const;
  // The update window's progress callback: posts Progress, silently dropped
  // when the loop is gone.
  void send_download_progress(const DownloadProgress& progress) const;

 private:
  bool post(UpdateUiMessage message) const;

  // Posting changes nothing in the handle itself; any thread may post.
  mutable core::runtime::BoundedSender<UpdateUiMessage> sender_;
};

// A fresh channel: the handle for the updater and the receiving end for the
// application's update host loop.
[[nodiscard]] std::pair<UpdaterUi, UpdateUiReceiver> make_updater_ui();

}  // namespace sv::updater
