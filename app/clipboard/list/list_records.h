#pragma once

// The records of the clipboard list that are not the list itself: what a
// history change asks of it and the plan it makes, where its rows were in
// the last frame, the multi-selection, a parked activation, the delete
// rules and what a settings snapshot changes.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <QRectF>

#include "app/clipboard/model/filter.h"
#include "app/clipboard/model/list_model.h"
#include "core/settings/settings.h"
#include "ui/list/variable_list_state.h"

namespace sv::app::clipboard {

using Clock = std::chrono::steady_clock;

// What a history change asks of the list.
struct ReloadRequest {
  enum class Kind : std::uint8_t { Upserted, Cleaned, Reloaded, ImageTextChanged };
  Kind kind = Kind::Reloaded;
  ClipboardKind item_kind = ClipboardKind::Text;  // Upserted
  bool deduplicated = false;                      // Upserted
  std::uint64_t removed = 0;                      // Cleaned
};

struct ReloadPlan {
  enum class Kind : std::uint8_t { Ignore, ReloadNow, Defer, RefreshInPlace };
  Kind kind = Kind::Ignore;
  bool reset_selection = false;
  friend bool operator==(const ReloadPlan&, const ReloadPlan&) = default;
};

// "Upserted { kind: 0, deduplicated: false }", "Defer { reset_selection: true }".
[[nodiscard]] std::string to_string(const ReloadRequest& request);
[[nodiscard]] std::string to_string(const ReloadPlan& plan);

// Where the rows were in the last frame, recorded after its layout.
struct ListGeometry {
  struct Row {
    std::uint64_t row = 0;
    float top = 0;  // relative to the viewport top
    float height = 0;
  };
  std::uint64_t frame = 0;
  std::vector<Row> rows;  // in row order, at most 256
  ui::VariableListState::ScrollTop scroll_top;
  float viewport_width = 0;
  float viewport_height = 0;
  float scroll_px = 0;
  float content_h = 0;
};
inline constexpr std::size_t kGeometryRows = 256;

// The link or e-mail address of a row under the pointer: kind 0 link, 1
// e-mail.
struct SelectedFragment {
  std::string item_id;
  std::uint8_t kind = 0;
  std::string text;
  friend bool operator==(const SelectedFragment&, const SelectedFragment&) = default;
};

// The multi-selection: checked items by id with their (favourite, pinned)
// flags, so that rows not loaded can be checked too.
struct ListSelection {
  std::optional<std::string> anchor_id;
  std::unordered_map<std::string, std::pair<bool, bool>> checked;
  bool active = false;
  bool all_checked = false;
  bool select_all_loading = false;
  // Grows at every clear: answers asked for under another count are stale.
  std::uint64_t clear_count = 0;
};
void selection_clear(ListSelection& selection);
void selection_leave(ListSelection& selection);

// A paste of the focused row or of a quick-paste digit, which may have to
// wait until the reload in flight has been applied.
struct ListActivation {
  enum class Kind : std::uint8_t { QuickPaste, Paste };
  Kind kind = Kind::Paste;
  char key = 0;        // QuickPaste: "1".."9" are slots 0..8, "0" is slot 9
  bool plain = false;  // Paste
  friend bool operator==(const ListActivation&, const ListActivation&) = default;
};
// "QuickPaste { key: '3' }", "Paste { plain: false }".
[[nodiscard]] std::string to_string(const ListActivation& activation);
// The slot of a quick-paste digit, or none for another character.
[[nodiscard]] std::optional<std::uint64_t> quick_paste_slot(char key);
// A parked activation runs on stale rows after this long.
inline constexpr std::chrono::milliseconds kActivationFallback{1500};

// The rectangle of every row card painted in the last frame, in the list
// window's logical pixels, by item id.
struct CardBounds {
  std::string id;
  QRectF rect;
};
using CardBoundsRegistry = std::vector<CardBounds>;
// An earlier entry of the same item is replaced.
void card_bounds_record(CardBoundsRegistry& registry, std::string_view id, QRectF rect);
[[nodiscard]] std::optional<QRectF> card_bounds_lookup(const CardBoundsRegistry& registry,
                                                       std::string_view id);

// The six delete flags of "clipboard.content" that the deletion rule reads.
struct DeleteRules {
  bool confirm = true;
  bool favorite_items = false;
  bool favorite_confirm = true;
  bool pinned_items = false;
  bool pinned_confirm = true;
  bool favorite_only_in_favorite_group = true;
  friend bool operator==(const DeleteRules&, const DeleteRules&) = default;
};
[[nodiscard]] DeleteRules delete_rules_of(const core::settings::Content& content);

// Whether an item may be deleted: a pinned item only when pinned items may
// be; a favourite only when favourites may be, and, when that is limited to
// the favourites view, only while the list shows it. An item that is not
// deletable is a protected item of the multi-select delete.
[[nodiscard]] bool item_is_deletable(const DeleteRules& rules, bool favorites_view, bool favorite,
                                     bool pinned);
// Whether a delete asks first: a favourite by its own flag or, when pinned,
// the pinned one; a pinned item by the pinned flag; any other item by the
// plain delete flag.
[[nodiscard]] bool delete_needs_confirmation(const DeleteRules& rules, bool favorite, bool pinned);

// What a new settings snapshot changes for the list.
struct SettingsChange {
  bool query = false;    // hide-favourites or sort: the view starts again
  bool content = false;  // custom rules or a display value: rows refresh in place
  bool preview = false;  // custom rules or a preview switch
  friend bool operator==(const SettingsChange&, const SettingsChange&) = default;
};
[[nodiscard]] SettingsChange settings_change(const core::settings::Settings& old_settings,
                                             const core::settings::Settings& new_settings);

// The query of a page read for a filter, without its window: the sort and
// the hide-favourites rule (favourites are left out of the view of
// everything with no group and no search text) of the settings filled in.
[[nodiscard]] ListQuery list_page_query_for(const ListFilter& filter,
                                            const core::settings::Settings& settings);

}  // namespace sv::app::clipboard
