/*
 * Turns dotted keys into reads and writes of the settings and keeps a window's copy of them in
 * step with the core. A control's change becomes a nested patch, goes to SettingsCopy::apply_patch
 * and on to the core's update task, whose result comes back through answered. With a core, each of
 * these steps ends by rebuilding the shown record from the confirmed one plus the outstanding
 * patches and emitting changed. The JSON helpers hold no state; the functions at the end tie the
 * view to the copy, the storage overview and the closing of the window.
 */
#include "app/preferences/settings_values.h"

#include <charconv>
#include <utility>

#include "app/preferences/view/preferences_view.h"
#include "app/preferences/window.h"
#include "core/log/log.h"
#include "core/ops/settings.h"
#include "core/ops/storage.h"
#include "core/root/core_root.h"
#include "core/settings/lenient.h"

namespace sv::app::preferences {
namespace {

constexpr std::string_view kViewTarget = "Skelvoran::preferences::view";
constexpr float kWindowWidth = 980.0F;
constexpr float kWindowHeight = 700.0F;

// A patch merged into a record's image and read back leniently; the record
// itself when the result does not read.
core::settings::Settings merged_record(const core::settings::Settings& base,
                                       const Document& patch) {
  auto merged =
      core::settings::settings_from_value_lenient(json_deep_merge(settings_to_json(base), patch));
  return merged ? std::move(*merged) : base;
}

}  // namespace

// Walks one member per key part: "a.n" finds "a" in the root, then "n" inside it. The result
// points into root, so it must not outlive root or be used after root changes.
const Document* json_value_at_path(const Document& root, std::string_view key) {
  const Document* current = &root;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = key.find('.', start);
    const std::string part(key.substr(start, dot == std::string_view::npos ? dot : dot - start));
    // Tested before find, so a key that goes on below a plain value, such as "flat.deeper" where
    // "flat" is 5, ends as not found.
    if (!current->is_object()) return nullptr;
    const auto member = current->find(part);
    if (member == current->end()) return nullptr;
    current = &*member;
    if (dot == std::string_view::npos) return current;
    start = dot + 1;
  }
}

std::optional<std::string> settings_value_text(const Document& image, std::string_view key) {
  const Document* value = json_value_at_path(image, key);
  if (value == nullptr) return std::nullopt;
  if (value->is_boolean()) return value->get<bool>() ? "true" : "false";
  if (value->is_number()) return value->dump();
  if (value->is_string()) return value->get<std::string>();
  return std::nullopt;
}

std::uint64_t settings_u64_at_path(const Document& image, std::string_view key) {
  const Document* value = json_value_at_path(image, key);
  // Negative and fractional numbers give 0 too, so a caller cannot tell them or a missing key from
  // a stored 0.
  if (value == nullptr || !value->is_number_unsigned()) return 0;
  return value->get<std::uint64_t>();
}

// Builds from the innermost member outwards: for "a.b.c" the passes take "c", "b" and "a", giving
// {"c": v}, then {"b": {"c": v}}, then the whole patch.
Document settings_patch_from_path(std::string_view key, Document value) {
  Document current = std::move(value);
  std::size_t end = key.size();
  for (;;) {
    const std::size_t dot = key.rfind('.', end == 0 ? 0 : end - 1);
    const std::size_t start = dot == std::string_view::npos ? 0 : dot + 1;
    Document object = Document::object();
    object[std::string(key.substr(start, end - start))] = std::move(current);
    current = std::move(object);
    if (dot == std::string_view::npos) return current;
    end = dot;
  }
}

Document settings_patch_from_text(std::string_view key, std::string_view text, bool numeric) {
  if (numeric) {
    std::string_view digits = text;
    // from_chars accepts no leading plus sign, so it is cut off first; "+7" becomes 7.
    if (digits.starts_with('+')) digits.remove_prefix(1);
    std::uint64_t number = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    // The number counts only when all the digits were consumed: "1.5" stops at the point, "-1"
    // fails at the sign and 18446744073709551616 is out of range, so each stays a string.
    if (!digits.empty() && error == std::errc() && end == digits.data() + digits.size()) {
      return settings_patch_from_path(key, Document(number));
    }
  }
  return settings_patch_from_path(key, Document(std::string(text)));
}

Document json_deep_merge(Document base, Document patch) {
  if (!base.is_object() || !patch.is_object()) return patch;
  for (auto member = patch.begin(); member != patch.end(); ++member) {
    const auto existing = base.find(member.key());
    if (existing == base.end()) {
      base[member.key()] = std::move(member.value());
      continue;
    }
    // The old value is moved out before erase destroys it. The merged value is then added anew,
    // which puts it behind the members the patch does not touch.
    Document old = std::move(*existing);
    base.erase(existing);
    base[member.key()] = json_deep_merge(std::move(old), std::move(member.value()));
  }
  return base;
}

Document settings_to_json(const core::settings::Settings& settings) {
  return core::settings::settings_to_value(settings);
}

// A kind that matches no name leaves enabled unused, and the patch just repeats the image's flags.
Document capture_kinds_patch(const Document& image, std::string_view kind, bool enabled) {
  Document flags = Document::object();
  for (const std::string_view name : capture_kind_names) {
    bool on = enabled;
    if (name != kind) {
      const Document* value =
          json_value_at_path(image, std::string("clipboard.capture.") + std::string(name));
      // A flag that is missing or not a boolean is written as off.
      on = value != nullptr && value->is_boolean() && value->get<bool>();
    }
    flags[std::string(name)] = on;
  }
  return Document{{"clipboard", {{"capture", std::move(flags)}}}};
}

Document set_value_patch(const core::settings::Settings& settings, std::string_view key,
                         Document value) {
  using core::settings::CustomListLayout;
  using core::settings::ListDensity;
  // Read first, because value is moved into the patch on the next line.
  const bool to_custom = value.is_string() && value.get<std::string>() == "custom";
  Document patch = settings_patch_from_path(key, std::move(value));
  const auto& display = settings.clipboard.display;
  // A custom layout that differs from the default is left alone, and only the density is written.
  if (key != "clipboard.display.density" || !to_custom || display.density == ListDensity::Custom ||
      !(display.custom_layout == CustomListLayout{})) {
    return patch;
  }
  CustomListLayout preset;
  switch (display.density) {
    case ListDensity::Comfortable:
      preset = {.header_row = true, .item_gap = 12, .padding_y = 8};
      break;
    case ListDensity::Standard:
      preset = {.header_row = true, .item_gap = 8, .padding_y = 6};
      break;
    case ListDensity::Compact:
      preset = {.header_row = false, .item_gap = 4, .padding_y = 4};
      break;
    // Not reached, since the test above returns for Custom; the case keeps the switch complete.
    case ListDensity::Custom:
      break;
  }
  Document layout = Document::object();
  layout["headerRow"] = preset.header_row;
  layout["itemGap"] = preset.item_gap;
  layout["paddingY"] = preset.padding_y;
  // Both patches hold clipboard.display, so the deep merge sets customLayout beside density
  // instead of replacing it.
  return json_deep_merge(std::move(patch),
                         Document{{"clipboard", {{"display", {{"customLayout", layout}}}}}});
}

QSize preferences_window_size(std::optional<double> text_scale) {
  const double scale = text_scale.value_or(1.0);
  // The cast cuts off the fraction, so adding 0.5 rounds to the nearest pixel: at a scale of 1.125
  // the height of 787.5 becomes 788.
  return {static_cast<int>(kWindowWidth * scale + 0.5),
          static_cast<int>(kWindowHeight * scale + 0.5)};
}

// Members are initialized in the order the class declares them, so confirmed_ copies initial
// before shown_ moves it away.
SettingsCopy::SettingsCopy(std::shared_ptr<core::root::CoreRoot> core,
                           core::settings::Settings initial, QObject* parent)
    : QObject(parent), core_(std::move(core)), confirmed_(initial), shown_(std::move(initial)) {}

void SettingsCopy::apply_patch(Document patch) {
  if (!core_) {
    shown_ = merged_record(shown_, patch);
    confirmed_ = shown_;
    Q_EMIT changed();
    return;
  }
  if (in_flight_) {
    // The newer patch is merged over the waiting one, so for a key in both the later value wins.
    waiting_ =
        waiting_ ? json_deep_merge(std::move(*waiting_), std::move(patch)) : std::move(patch);
  } else {
    send(std::move(patch));
  }
  show_outstanding();
}

void SettingsCopy::replace_from_core(core::settings::Settings snapshot) {
  confirmed_ = std::move(snapshot);
  show_outstanding();
}

void SettingsCopy::send(Document patch) {
  // Keeps a copy for show_outstanding to lay over the record, since the patch itself is moved into
  // the task.
  in_flight_ = patch;
  task_ = bridge::UiTask::start(
      core_->runtime, this, core::ops::root_update_settings_task(core_, std::move(patch)),
      [this](Result<core::settings::Settings> answer) { answered(std::move(answer)); });
}

// A refusal leaves confirmed_ as it was, so the rebuild at the end takes the control back to the
// confirmed value. The waiting patch is sent after a refusal as well.
void SettingsCopy::answered(Result<core::settings::Settings> answer) {
  in_flight_.reset();
  if (answer) {
    confirmed_ = std::move(*answer);
  } else {
    Q_EMIT refused(QString::fromStdString(answer.error().full()));
  }
  if (waiting_) {
    Document next = std::move(*waiting_);
    // A moved-from optional still holds a value, so it is reset here; otherwise the same patch
    // would count as waiting and be sent again.
    waiting_.reset();
    send(std::move(next));
  }
  show_outstanding();
}

// The waiting patch goes on last because it is the newer one: with 3 confirmed, 4 in flight and 5
// waiting, the control shows 5, also after the core confirms 4.
void SettingsCopy::show_outstanding() {
  core::settings::Settings shown = confirmed_;
  if (in_flight_) shown = merged_record(shown, *in_flight_);
  if (waiting_) shown = merged_record(shown, *waiting_);
  shown_ = std::move(shown);
  Q_EMIT changed();
}

void preferences_apply_patch(view::Preferences& view, Document patch) {
  view.settings_copy().apply_patch(std::move(patch));
}

void preferences_set_value(view::Preferences& view, std::string_view key, Document value) {
  preferences_apply_patch(view, set_value_patch(view.settings(), key, std::move(value)));
}

void preferences_set_capture_kind(view::Preferences& view, std::string_view kind, bool enabled) {
  preferences_apply_patch(view,
                          capture_kinds_patch(settings_to_json(view.settings()), kind, enabled));
}

void preferences_reload_task(view::Preferences& view) {
  const auto core = view.core();
  if (!core) return;
  view.reload_task() = bridge::UiTask::start(
      core->runtime, &view, core::ops::db_storage_overview_task(core),
      [target = &view](Result<core::retention::StorageOverview> overview) {
        // On failure the view keeps the overview it already had.
        if (!overview) {
          core::log::warn(kViewTarget, "storage overview failed: {}", overview.error().full());
          return;
        }
        target->set_storage_overview(std::move(*overview));
      });
}

void preferences_window_closed(const QWidget* stored, const QWidget* closed) {
  // The pointers are only compared, not followed. Closing a window other than the stored one
  // leaves the hotkeys and the global as they are.
  if (stored == nullptr || stored != closed) return;
  preferences_hooks_resume_hotkeys();
  PreferencesWindow::clear();
}

}  // namespace sv::app::preferences
