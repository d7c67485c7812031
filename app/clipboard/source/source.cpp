#include "app/clipboard/source/source.h"

#include <unistd.h>

#include <fmt/format.h>

#include <cerrno>
#include <cstddef>
#include <type_traits>
#include <variant>

#include "core/db/item_kinds_json.h"
#include "core/fs/fd.h"
#include "core/fs/guarded_read.h"
#include "core/fs/path_text.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/text/utf8.h"

namespace sv::app::clipboard {

namespace {

class EventLogger final : public core::root::CoreEventSink {
 public:
  void post(core::root::CoreEvent event) override {
    namespace log = core::log;
    if (!log::logger_enabled(log::Level::Debug, log::target::kClipboardCoreSource)) return;
    log::debug(log::target::kClipboardCoreSource, "selftest core event: {}",
               core_event_debug_form(event));
  }
};

}  // namespace

SourceFuture<std::uint64_t> ClipboardSource::count_items(const ListQuery& /*query*/) const {
  return SourceFuture<std::uint64_t>::ready(sv::fail("this source counts with its pages"));
}

SourceFuture<bool> ClipboardSource::copy_image_text(const SharedText& /*id*/) const {
  return SourceFuture<bool>::ready(sv::fail("image text is unavailable for this source"));
}

SourceFuture<std::optional<Fragments>> ClipboardSource::item_fragments(
    const SharedText& /*id*/) const {
  return SourceFuture<std::optional<Fragments>>::ready(std::optional<Fragments>());
}

SourceFuture<std::optional<clipboard::LoadedPreview>> ClipboardSource::image_text_preview(
    const SharedText& /*id*/) const {
  return SourceFuture<std::optional<clipboard::LoadedPreview>>::ready(
      std::optional<clipboard::LoadedPreview>());
}

SourceFuture<std::optional<std::vector<TextLine>>> ClipboardSource::image_text_lines(
    const SharedText& /*id*/) const {
  return SourceFuture<std::optional<std::vector<TextLine>>>::ready(
      std::optional<std::vector<TextLine>>());
}

Result<SharedText> group_name_check(std::string_view name) {
  SV_TRY(auto checked, core::db::validate_group_name(name));
  return SharedText(std::move(checked));
}

Group group_from_core(core::db::ClipboardGroupRow row) {
  return Group{SharedText(std::move(row.id)), SharedText(std::move(row.name)),
               SharedText(std::move(row.icon)), row.is_hidden};
}

bool has_svg_extension(const std::filesystem::path& path) {
  return core::text::ascii_lower(core::fs::path_utf8(path.extension())) == ".svg";
}

Result<std::optional<std::string>> read_icon_file_bounded(const std::filesystem::path& path) {
  SV_TRY(core::fs::UniqueFd fd, core::fs::open_guarded_file(path));
  // One byte past the limit tells a file that is too large, also one that
  // grew after it was opened.
  std::string bytes(kMaxGroupIconFileBytes + 1, '\0');
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = ::read(fd.get(), bytes.data() + filled, bytes.size() - filled);
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return sv::fail(core::fs::errno_text());
    }
    filled += static_cast<std::size_t>(n);
  }
  if (filled > kMaxGroupIconFileBytes) return std::optional<std::string>();
  bytes.resize(filled);
  return std::optional<std::string>(std::move(bytes));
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
        if constexpr (std::is_same_v<E, ev::ClipboardUpserted>) {
          const auto kind = core::json::EnumNames<core::db::ClipboardKind>::rendered.at(
              static_cast<std::size_t>(e.kind));
          return fmt::format("{} {{ id: \"{}\", kind: {}, deduplicated: {} }}", name, e.id, kind,
                             e.deduplicated);
        } else if constexpr (std::is_same_v<E, ev::ClipboardCleaned>) {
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
