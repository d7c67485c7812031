/*
 * Turns the updater's calls into messages on a queue and, where an answer is wanted, waits on a
 * one-shot reply whose sending end travels inside the message. A message destroyed unanswered
 * takes that end with it, so the waiting coroutine wakes empty-handed and the caller gets a
 * default value instead of an error. The exit of a hand-off has no such default: if it cannot be
 * queued, the process is ended right here.
 */
#include "updater/handles.h"

#include <cstddef>
#include <cstdlib>
#include <limits>

#include "core/log/log.h"
#include "core/log/targets.h"

namespace sv::updater {
namespace {

// A queue that never counts as full: posting never waits and never fails
// while the loop lives.
template <class Message>
auto unbounded_channel() {
  // The channel type asks for a bound; memory would run out long before this many messages were
  // waiting.
  return core::runtime::make_bounded_channel<Message>(std::numeric_limits<std::size_t>::max());
}

}  // namespace

// As the queue cannot fill up in practice, false means that the receiving end is gone. The message
// then dies with this call, along with any reply slot in it.
bool UpdaterUi::post(UpdateUiMessage message) const {
  return sender_.try_send(std::move(message)) == core::runtime::SendStatus::Sent;
}

asio::awaitable<IdleTime> UpdaterUi::ui_idle_time() const {
  auto [reply, answer] = core::runtime::make_oneshot<IdleTime>();
  // A question that was never posted is dropped here, which closes the
  // answer: it gives none at once.
  post(update_ui_message::QueryIdle{std::move(reply)});
  auto answered = co_await answer.receive();
  // Two layers of optional become one: a dropped question and an answer of none look the same to
  // the caller.
  co_return answered ? *answered : std::nullopt;
}

void UpdaterUi::ui_extension_changed(std::string text) const {
  if (!post(update_ui_message::ExtensionChanged{std::move(text)})) {
    core::log::debug(core::log::target::kPlatformUpdater,
                     "the extension UI host is no longer available");
  }
}

void UpdaterUi::ui_status_changed(const UpdateStatus& status) const {
  if (!post(update_ui_message::Status{status})) {
    core::log::debug(core::log::target::kPlatformUpdater,
                     "the updater window is no longer available");
  }
}

void UpdaterUi::ui_prompt_update(const UpdateStatus& status) const {
  if (!post(update_ui_message::Prompt{status})) {
    core::log::debug(core::log::target::kPlatformUpdater,
                     "the updater window is no longer available");
  }
}

asio::awaitable<announcement::PromptOutcome> UpdaterUi::ui_show_announcement(
    announcement::AnnouncementPrompt prompt) const {
  auto [reply, answer] = core::runtime::make_oneshot<announcement::PromptOutcome>();
  // As with the idle question: a prompt never posted closes its answer.
  post(update_ui_message::ShowAnnouncement{std::move(prompt), std::move(reply)});
  auto answered = co_await answer.receive();
  co_return answered.value_or(announcement::PromptOutcome::Closed);
}

void UpdaterUi::ui_open_announcement_link(std::string url) const {
  if (!post(update_ui_message::OpenAnnouncementLink{std::move(url)})) {
    core::log::debug(core::log::target::kPlatformUpdater,
                     "the announcement host is no longer available");
  }
}

void UpdaterUi::send_download_progress(const DownloadProgress& progress) const {
  post(update_ui_message::Progress{progress});
}

std::pair<UpdaterUi, UpdateUiReceiver> make_updater_ui() {
  auto [sender, receiver] = unbounded_channel<UpdateUiMessage>();
  return {UpdaterUi(std::move(sender)), std::move(receiver)};
}

// The body can stay out of the header because the three steps below are its only users. `Step` is
// built from the reply alone, which suits commands whose one member is a HandoffReply.
template <class Step>
asio::awaitable<void> HandoffHost::step() const {
  auto [reply, done] = core::runtime::make_oneshot<std::monostate>();
  // A step that was never posted is dropped here, which closes its answer:
  // the wait below ends at once.
  (void)sender_.try_send(Step{std::move(reply)});
  (void)co_await done.receive();
}

asio::awaitable<void> HandoffHost::handoff_stop_input() const {
  co_await step<handoff_command::StopInput>();
}

asio::awaitable<void> HandoffHost::handoff_remove_tray() const {
  co_await step<handoff_command::RemoveTray>();
}

asio::awaitable<void> HandoffHost::handoff_release_instance() const {
  co_await step<handoff_command::ReleaseInstance>();
}

void HandoffHost::updater_handoff_to_main_thread(std::int32_t code) const {
  if (sender_.try_send(handoff_command::Exit{code}) == core::runtime::SendStatus::Sent) return;
  core::log::error(core::log::target::kPlatformUpdater,
                   "update handoff could not reach the main thread; exiting directly");
  // The order matters from here on: the hook runs before the flush so that what it logs gets out
  // too, and the flush comes before _Exit, which runs no destructors and no atexit handlers. The
  // check is needed because the hook is empty by default, and calling an empty std::function
  // throws.
  if (before_direct_exit_) before_direct_exit_();
  core::log::logger_flush();
  std::_Exit(code);
}

std::pair<HandoffHost, HandoffReceiver> make_handoff_host(
    std::function<void()> before_direct_exit) {
  auto [sender, receiver] = unbounded_channel<HandoffCommand>();
  return {HandoffHost(std::move(sender), std::move(before_direct_exit)), std::move(receiver)};
}

}  // namespace sv::updater
