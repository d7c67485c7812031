#include "updater/handles.h"

#include <cstddef>
#include <limits>

#include "core/log/log.h"
#include "core/log/targets.h"

namespace sv::updater {

bool UpdaterUi::post(UpdateUiMessage message) const {
  return sender_.try_send(std::move(message)) == core::runtime::SendStatus::Sent;
}

asio::awaitable<IdleTime> UpdaterUi::ui_idle_time() const {
  auto [reply, answer] = core::runtime::make_oneshot<IdleTime>();
  // A question that was never posted is dropped here, which closes the
  // answer: it gives none at once.
  post(update_ui_message::QueryIdle{std::move(reply)});
  auto answered = co_await answer.receive();
  co_return answered ? *answered : std::nullopt;
}

void UpdaterUi::ui_extension_changed(std::string text) const {
  if (!post(update_ui_message::ExtensionChanged{std::move(text)})) {
    core::log::debug(core::log::target::kUpdater, "the extension UI host is no longer available");
  }
}

void UpdaterUi::ui_status_changed(const UpdateStatus& status) const {
  if (!post(update_ui_message::Status{status})) {
    core::log::debug(core::log::target::kUpdater, "the updater window is no longer available");
  }
}

void UpdaterUi::ui_prompt_update(const UpdateStatus& status) const {
  if (!post(update_ui_message::Prompt{status})) {
    core::log::debug(core::log::target::kUpdater, "the updater window is no longer available");
  }
}

void UpdaterUi::send_download_progress(const DownloadProgress& progress) const {
  post(update_ui_message::Progress{progress});
}

std::pair<UpdaterUi, UpdateUiReceiver> make_updater_ui() {
  // A queue that never counts as full: posting never waits and never fails
  // while the loop lives.
  auto [sender, receiver] =
      core::runtime::make_bounded_channel<UpdateUiMessage>(std::numeric_limits<std::size_t>::max());
  return {UpdaterUi(std::move(sender)), std::move(receiver)};
}

}  // namespace sv::updater
