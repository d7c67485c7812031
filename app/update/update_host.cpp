/*
 * Turns each message of the updater's UI channel into an action on the UI thread.
 * spawn_update_host_loop binds the idle rule, the link opener and the window services into one
 * handler, and handle_update_ui_message picks the action by the type the variant holds. Idle
 * queries and announcements carry a reply slot that is answered on the spot; the other messages go
 * one way. Entities and the open window are looked up anew for each message.
 */
#include "app/update/update_host.h"

#include <type_traits>
#include <utility>
#include <variant>

#include "app/update/announcement_dialog.h"
#include "app/update/ui_loop.h"
#include "app/platform/update_state.h"
#include "core/log/log.h"
#include "core/log/targets.h"

namespace sv::app::update {

namespace message = sv::updater::update_ui_message;
using core::log::target::kPlatformUpdater;

bool update_prompt_wanted(const sv::updater::UpdateStatus& status) {
  return status.prompt_allowed && sv::updater::update_status_wants_prompt(status.target) &&
         status.details.has_value();
}

void handle_update_ui_message(sv::updater::UpdateUiMessage ui_message, const IdleRule& idle,
                              const LinkOpener& open_link, const UpdateWindowServices& window) {
  // The chain has no final else: a message type added to the variant compiles without a branch and
  // is ignored until it gets one.
  std::visit(
      [&](auto& m) {
        using Message = std::decay_t<decltype(m)>;
        if constexpr (std::is_same_v<Message, message::QueryIdle>) {
          // A waiter that is gone meanwhile discards the answer.
          (void)m.reply.send(idle());
        } else if constexpr (std::is_same_v<Message, message::Status>) {
          if (platform::UpdateState* state = platform::update_state_host())
            state->set_status(std::move(m.status));
        } else if constexpr (std::is_same_v<Message, message::ExtensionChanged>) {
          if (platform::ExtensionState* state = platform::extension_state_global())
            state->set_text(std::move(m.text));
        } else if constexpr (std::is_same_v<Message, message::ShowAnnouncement>) {
          // A waiter that is gone meanwhile discards the answer.
          (void)m.reply.send(announcement_task_dialog(m.prompt));
        } else if constexpr (std::is_same_v<Message, message::OpenAnnouncementLink>) {
          // A missing opener becomes an error value, so it ends in the same warning as a link that
          // failed to open.
          if (auto opened = open_link ? open_link(m.url) : fail("no link opener"); !opened) {
            core::log::warn(kPlatformUpdater, "announcement link could not be opened: {}",
                            opened.error().full());
          }
        } else if constexpr (std::is_same_v<Message, message::Prompt>) {
          if (update_prompt_wanted(m.status)) (void)show_update_window(std::move(m.status), window);
        } else if constexpr (std::is_same_v<Message, message::Progress>) {
          if (UpdateWindow* open = update_window_host()) open->set_progress(m.progress);
        }
      },
      ui_message);
}

void spawn_update_host_loop(const core::runtime::RuntimeHandle& runtime,
                            sv::updater::UpdateUiReceiver receiver, QObject* context, IdleRule idle,
                            LinkOpener open_link, UpdateWindowServices window) {
  // The message type is spelled out because it cannot be deduced from a lambda passed as
  // std::function.
  spawn_ui_loop<sv::updater::UpdateUiMessage>(
      runtime, std::move(receiver), context,
      [idle = std::move(idle), open_link = std::move(open_link),
       window = std::move(window)](sv::updater::UpdateUiMessage ui_message) {
        handle_update_ui_message(std::move(ui_message), idle, open_link, window);
      });
}

}  // namespace sv::app::update
