#pragma once

// How the updater reaches the application: the updater runs on the core
// runtime, while what it asks of the application happens on the UI thread.
// `UpdaterUi` and `HandoffHost` are each the sending end of a channel without
// a bound whose messages a loop of the application takes one at a time, in
// the order posted; posting never blocks and never fails to the caller.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <asio/awaitable.hpp>

#include "core/runtime/bounded_channel.h"
#include "core/runtime/oneshot.h"
#include "updater/announcement/prompt.h"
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
// Shows an announcement; the user's answer goes into `reply`.
struct ShowAnnouncement {
  announcement::AnnouncementPrompt prompt;
  core::runtime::OneshotSender<announcement::PromptOutcome> reply;
};
// Opens the link of an announcement's action.
struct OpenAnnouncementLink {
  std::string url;
};

}  // namespace update_ui_message

using UpdateUiMessage = std::variant<update_ui_message::Progress, update_ui_message::QueryIdle,
                                     update_ui_message::ExtensionChanged, update_ui_message::Status,
                                     update_ui_message::Prompt, update_ui_message::ShowAnnouncement,
                                     update_ui_message::OpenAnnouncementLink>;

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
  // Shows the announcement and gives the user's answer once it is given;
  // Closed when the loop is gone or drops the question unanswered. The wait
  // lasts as long as the user takes.
  asio::awaitable<announcement::PromptOutcome> ui_show_announcement(
      announcement::AnnouncementPrompt prompt) const;
  // Asks the application to open an announcement's link; when the loop is
  // gone it logs the DEBUG line "the announcement host is no longer
  // available".
  void ui_open_announcement_link(std::string url) const;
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

// The application's steps of an update hand-off. Each step but the exit
// carries a reply slot that the application's loop answers once the UI
// thread has done the step.
using HandoffReply = core::runtime::OneshotSender<std::monostate>;

namespace handoff_command {

struct StopInput {
  HandoffReply done;
};
struct RemoveTray {
  HandoffReply done;
};
struct ReleaseInstance {
  HandoffReply done;
};
struct Exit {
  std::int32_t code = 0;
};

}  // namespace handoff_command

using HandoffCommand = std::variant<handoff_command::StopInput, handoff_command::RemoveTray,
                                    handoff_command::ReleaseInstance, handoff_command::Exit>;

using HandoffReceiver = core::runtime::BoundedReceiver<HandoffCommand>;

class HandoffHost {
 public:
  // `before_direct_exit` runs when the exit cannot reach the loop, right
  // before the process ends (the application records its own end there).
  HandoffHost(core::runtime::BoundedSender<HandoffCommand> sender,
              std::function<void()> before_direct_exit)
      : sender_(std::move(sender)), before_direct_exit_(std::move(before_direct_exit)) {}

  // Each completes once the UI thread has done its step, or at once when
  // the loop is gone or drops the step unanswered; nothing fails to the
  // caller.
  asio::awaitable<void> handoff_stop_input() const;
  asio::awaitable<void> handoff_remove_tray() const;
  asio::awaitable<void> handoff_release_instance() const;

  // Asks the UI thread to end the process with `code` and returns. When the
  // loop is gone it logs the ERROR line "update handoff could not reach the
  // main thread; exiting directly" and ends the process itself with `code`.
  void updater_handoff_to_main_thread(std::int32_t code) const;

 private:
  template <class Step>
  asio::awaitable<void> step() const;

  mutable core::runtime::BoundedSender<HandoffCommand> sender_;
  std::function<void()> before_direct_exit_;
};

// A fresh hand-off channel: the handle for the updater and the receiving
// end for the application's hand-off command loop.
[[nodiscard]] std::pair<HandoffHost, HandoffReceiver> make_handoff_host(
    std::function<void()> before_direct_exit = {});

}  // namespace sv::updater
