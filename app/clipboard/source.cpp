/*
 * Holds the parts of the clipboard source that need no particular backend. The three
 * ClipboardSource methods give ready answers for a source without image text or fragments. The
 * group helpers turn core values into the app's shared-text types, and the event logger writes
 * core events to the debug log through core_event_debug_form.
 */
#include "app/clipboard/source.h"

#include <fmt/format.h>

#include <cstddef>
#include <type_traits>
#include <variant>

#include "core/db/item_kinds_json.h"
#include "core/log/log.h"
#include "core/log/targets.h"

namespace sv::app::clipboard {

namespace {

class EventLogger final : public core::root::CoreEventSink {
 public:
  void post(core::root::CoreEvent event) override {
    namespace log = core::log;
    // Checked first because the debug form is an argument, so its string would be built even when
    // the log drops it.
    if (!log::logger_enabled(log::Level::Debug, log::target::kClipboardCoreSource)) return;
    log::debug(log::target::kClipboardCoreSource, "selftest core event: {}",
               core_event_debug_form(event));
  }
};

}  // namespace

SourceFuture<bool> ClipboardSource::copy_image_text(const SharedText& /*id*/) const {
  return SourceFuture<bool>::ready(sv::fail("image text is unavailable for this source"));
}

SourceFuture<std::optional<Fragments>> ClipboardSource::item_fragments(
    const SharedText& /*id*/) const {
  // Having no fragments is a successful empty answer, unlike copy_image_text, which reports an
  // error.
  return SourceFuture<std::optional<Fragments>>::ready(std::optional<Fragments>());
}

SourceFuture<std::optional<std::vector<TextLine>>> ClipboardSource::image_text_lines(
    const SharedText& /*id*/) const {
  return SourceFuture<std::optional<std::vector<TextLine>>>::ready(
      std::optional<std::vector<TextLine>>());
}

Result<SharedText> group_name_check(std::string_view name) {
  // A rejected name returns here with the validator's error; otherwise the text the validator
  // gives back is used, not the argument.
  SV_TRY(auto checked, core::db::validate_group_name(name));
  return SharedText(std::move(checked));
}

Group group_from_core(core::db::ClipboardGroupRow row) {
  return Group{SharedText(std::move(row.id)), SharedText(std::move(row.name)),
               SharedText(std::move(row.icon)), row.is_hidden};
}

std::shared_ptr<core::root::CoreEventSink> source_event_logger() {
  return std::make_shared<EventLogger>();
}

std::string core_event_debug_form(const core::root::CoreEvent& event) {
  namespace ev = core::root::core_event;
  const std::string_view name = core::root::core_event_name(event);
  return std::visit(
      [&](const auto& e) -> std::string {
        using E = std::decay_t<decltype(e)>;
        // The branches must be if constexpr: the lambda is compiled once for each event type, and
        // fields such as kind or removed exist only on some of them.
        if constexpr (std::is_same_v<E, ev::ClipboardUpserted>) {
          // The enum's number is the index into the names, so both must keep the same order.
          const auto kind = core::json::EnumNames<core::db::ClipboardKind>::rendered.at(
              static_cast<std::size_t>(e.kind));
          return fmt::format("{} {{ id: \"{}\", kind: {}, deduplicated: {} }}", name, e.id, kind,
                             e.deduplicated);
        } else if constexpr (std::is_same_v<E, ev::ClipboardCleaned>) {
          // Doubled braces print as one, so three removed items end in "{ removed: 3 }".
          return fmt::format("{} {{ removed: {} }}", name, e.removed);
        } else if constexpr (std::is_same_v<E, ev::LanDevicePaired>) {
          return fmt::format("{} {{ name: \"{}\" }}", name, e.name);
        } else {
          return std::string(name);
        }
      },
      event);
}

}  // namespace sv::app::clipboard
