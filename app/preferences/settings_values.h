#pragma once

// The settings value plumbing of the preferences and onboarding windows.
// Controls read values out of a JSON image of the window's settings copy by
// dotted key ("clipboard.display.density") and write by building a patch, a
// nested object holding only the members to change, that the core merges
// into the stored settings.

#include <QObject>
#include <QSize>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "app/bridge/ui_task.h"
#include "core/json/node.h"
#include "core/settings/settings.h"

namespace sv::core::root {
class CoreRoot;
}

namespace sv::app::preferences {

using core::json::Document;

// The value at the dotted key; none when a member on the way is missing or a
// value on the way is not an object.
[[nodiscard]] const Document* json_value_at_path(const Document& root, std::string_view key);
// A boolean as "true"/"false", a number in decimal, a string as itself;
// nothing for null, arrays, objects and missing keys.
[[nodiscard]] std::optional<std::string> settings_value_text(const Document& image,
                                                             std::string_view key);
// The unsigned integer at the key; 0 for anything else.
[[nodiscard]] std::uint64_t settings_u64_at_path(const Document& image, std::string_view key);
// {"a": {"b": value}} for "a.b".
[[nodiscard]] Document settings_patch_from_path(std::string_view key, Document value);
// With `numeric`, a text that is an unsigned 64-bit decimal (an optional
// leading "+") becomes a number; everything else stays a string.
[[nodiscard]] Document settings_patch_from_text(std::string_view key, std::string_view text,
                                                bool numeric);
// Objects merge member by member, the patch's members in the patch's order;
// any other patch replaces the base. Unlike a JSON merge patch, a null in
// the patch is a value, not a removal.
[[nodiscard]] Document json_deep_merge(Document base, Document patch);
[[nodiscard]] Document settings_to_json(const core::settings::Settings& settings);

// The capture kinds in their order, each a boolean under
// "clipboard.capture.<kind>".
inline constexpr std::string_view capture_kind_names[] = {"text", "html", "rtf", "image", "files"};
// The patch that sets `kind` to `enabled` and writes the other four kinds
// as the image holds them: all five flags always go together.
[[nodiscard]] Document capture_kinds_patch(const Document& image, std::string_view kind,
                                           bool enabled);
// The patch for `key` = `value`. Switching "clipboard.display.density" to
// "custom" from a preset while the custom layout is still the default also
// writes the preset's layout, so the custom layout starts from what the user
// saw.
[[nodiscard]] Document set_value_patch(const core::settings::Settings& settings,
                                       std::string_view key, Document value);

// The preferences window's size in logical pixels: 980 x 700 times the
// system text scale (1.0 while no scale is known).
[[nodiscard]] QSize preferences_window_size(std::optional<double> text_scale);

// A window's copy of the settings and the road of its writes.
//
// With a core, one patch is in flight at a time; patches made meanwhile are
// deep-merged into one that waits behind it. The copy shows the last record
// the core gave (an answer or a snapshot of a settings change) with the
// outstanding patches laid over it, so that answers and snapshots that
// cross cannot take a control back to an older value. A refused patch is
// dropped from the copy and reported. Without a core a patch is merged into
// the copy only, read back leniently; nothing is stored.
class SettingsCopy final : public QObject {
  Q_OBJECT

 public:
  SettingsCopy(std::shared_ptr<core::root::CoreRoot> core, core::settings::Settings initial,
               QObject* parent = nullptr);

  [[nodiscard]] const core::settings::Settings& settings() const { return shown_; }
  [[nodiscard]] bool writing() const { return in_flight_.has_value(); }

  void apply_patch(Document patch);
  // A snapshot the core announced.
  void replace_from_core(core::settings::Settings snapshot);

 Q_SIGNALS:
  void changed();
  // The store refused a patch; the error's full text.
  void refused(const QString& message);

 private:
  void send(Document patch);
  void answered(Result<core::settings::Settings> answer);
  void show_outstanding();

  std::shared_ptr<core::root::CoreRoot> core_;
  core::settings::Settings confirmed_;  // the core's latest record
  core::settings::Settings shown_;
  std::optional<Document> in_flight_;
  std::optional<Document> waiting_;
  bridge::UiTask task_;
};

namespace view {
class Preferences;
}

// The view's writes: every control goes through these.
void preferences_apply_patch(view::Preferences& view, Document patch);
void preferences_set_value(view::Preferences& view, std::string_view key, Document value);
void preferences_set_capture_kind(view::Preferences& view, std::string_view kind, bool enabled);
// Reads the storage overview into the view; nothing without a core.
void preferences_reload_task(view::Preferences& view);
// The on-close handler of the preferences window: when `closed` is the
// window stored with the handler, the global hotkeys resume (a recording
// may have suspended them) and the PreferencesWindow global is cleared.
void preferences_window_closed(const QWidget* stored, const QWidget* closed);

}  // namespace sv::app::preferences
