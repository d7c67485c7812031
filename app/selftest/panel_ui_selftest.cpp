#include "app/selftest/panel_ui_selftest.h"

#include <fmt/format.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>

#include "app/clipboard/editing.h"
#include "app/clipboard/filter.h"
#include "app/clipboard/list.h"
#include "app/clipboard/list_model.h"
#include "app/clipboard/list_operations.h"
#include "app/clipboard/panel_view.h"
#include "ui/text_input.h"
#include "core/log/log.h"
#include "core/log/targets.h"
#include "core/text/utf8.h"

namespace sv::app::selftest {
namespace {

namespace cb = sv::app::clipboard;
using Clock = std::chrono::steady_clock;
using Next = std::function<void()>;
using Step = std::function<void(Next)>;

constexpr int kPollMs = 16;
constexpr std::chrono::seconds kSettleLimit{5};

std::string_view role_name(QAccessible::Role role) {
  switch (role) {
    case QAccessible::List:
      return "ListBox";
    case QAccessible::ListItem:
      return "ListBoxOption";
    case QAccessible::EditableText:
      return "TextInput";
    case QAccessible::Button:
      return "Button";
    case QAccessible::Window:
      return "Window";
    default:
      return "Group";
  }
}

nlohmann::json node_json(QAccessibleInterface* node, int depth) {
  nlohmann::json json;
  json["aria"] = {{"role", role_name(node->role())},
                  {"label", node->text(QAccessible::Name).toStdString()}};
  nlohmann::json children = nlohmann::json::object();
  if (depth < 32) {
    for (int i = 0; i < node->childCount(); ++i) {
      if (QAccessibleInterface* child = node->child(i)) {
        children[std::to_string(i)] = node_json(child, depth + 1);
      }
    }
  }
  json["children"] = std::move(children);
  return json;
}

template <class Match>
bool search_tree(const nlohmann::json& value, const Match& match) {
  if (!value.is_object()) return false;
  if (const auto aria = value.find("aria");
      aria != value.end() && aria->is_object() && match(*aria)) {
    return true;
  }
  for (const auto& [key, member] : value.items()) {
    if (search_tree(member, match)) return true;
  }
  return false;
}

std::string_view kind_debug(cb::ClipboardKind kind) {
  switch (kind) {
    case cb::ClipboardKind::Text:
      return "Text";
    case cb::ClipboardKind::Image:
      return "Image";
    case cb::ClipboardKind::Files:
      return "Files";
  }
  return "?";
}

template <class T, class Form>
std::string optional_debug(const std::optional<T>& value, Form form) {
  return value ? fmt::format("Some({})", form(*value)) : std::string("None");
}

std::string filter_debug(const cb::ListFilter& filter) {
  const auto& search = filter.search;
  std::string apps;
  for (const cb::SourceApp& app : search.apps) {
    if (!apps.empty()) apps += ", ";
    apps += fmt::format("\"{}\"", app.name.view());
  }
  std::string kinds;
  for (const cb::FilterKind kind : search.kinds) {
    if (!kinds.empty()) kinds += ", ";
    kinds += std::to_string(static_cast<int>(kind));
  }
  return fmt::format(
      "ListFilter {{ range: {}, category: {}, group_id: {}, keyword: \"{}\", search: "
      "SearchFilters {{ since: {}, apps: [{}], kinds: [{}] }} }}",
      filter.range == cb::ListRange::Favorites ? "Favorites" : "All",
      optional_debug(filter.category, kind_debug),
      optional_debug(filter.group_id, [](const std::string& id) { return "\"" + id + "\""; }),
      filter.keyword,
      optional_debug(search.since, [](cb::SinceRange since) { return static_cast<int>(since); }),
      apps, kinds);
}

std::string request_debug(const std::optional<panel::PanelCommand>& request) {
  return request ? panel::debug_form(*request) : std::string("None");
}

std::string intent_debug(const std::optional<cb::PanelIntent>& intent) {
  if (!intent) return "None";
  switch (intent->kind) {
    case cb::PanelIntent::Kind::Paste:
      return fmt::format("Paste {{ plain: {}, item_id: \"{}\" }}", intent->plain, intent->id);
    case cb::PanelIntent::Kind::PasteSnippet:
      return fmt::format("PasteSnippet {{ item_id: \"{}\" }}", intent->id);
    case cb::PanelIntent::Kind::DragOut:
      return fmt::format("DragOut {{ item_id: \"{}\" }}", intent->id);
    case cb::PanelIntent::Kind::SplitWords:
      return fmt::format("SplitWords {{ item_id: \"{}\" }}", intent->id);
    case cb::PanelIntent::Kind::Changed:
      break;
  }
  return "Changed";
}

class PanelUiSelftest final : public QObject {
 public:
  explicit PanelUiSelftest(PanelUiSelftestParts parts)
      : QObject(parts.window), parts_(std::move(parts)), list_(parts_.panel->list()) {
    editing::install_request_log(&requests_);
    connect(parts_.panel, &cb::ClipboardPanel::listIntent, this,
            [this](const cb::PanelIntent& intent) { intents_.push_back(intent); });
  }
  ~PanelUiSelftest() override { editing::install_request_log(nullptr); }

  void start() {
    steps_ = navigation_steps();
    for (Step& step : search_steps()) steps_.push_back(std::move(step));
    run(0);
  }

 private:
  void run(std::size_t index) {
    if (index >= steps_.size() || !list_ || !parts_.window) {
      finish();
      return;
    }
    steps_[index]([this, index] { run(index + 1); });
  }

  void check(std::string_view name, bool ok, std::string_view detail) {
    selftest_check(tally_, name, ok, detail);
  }

  void wait(int ms, Next next) { QTimer::singleShot(ms, this, std::move(next)); }

  // Answers true as soon as the condition holds, false after the limit.
  void poll(std::function<bool()> condition, std::function<void(bool)> done,
            Clock::time_point started = Clock::now()) {
    if (condition()) return done(true);
    if (Clock::now() - started >= kSettleLimit) return done(false);
    QTimer::singleShot(
        kPollMs, this,
        [this, condition = std::move(condition), done = std::move(done), started]() mutable {
          poll(std::move(condition), std::move(done), started);
        });
  }

  void press(std::string_view text) {
    const auto keystroke = parse_selftest_keystroke(text);
    if (!keystroke) {
      core::log::error(core::log::target::kClipboardViewSelftest, "bad keystroke {}", text);
      return;
    }
    QWidget* target = parts_.window->focusWidget();
    if (target == nullptr) target = list_;
    const auto modifiers = Qt::KeyboardModifiers(keystroke->modifiers);
    const QString key_text = QString::fromStdString(keystroke->text);
    QKeyEvent down(QEvent::KeyPress, keystroke->key, modifiers, key_text);
    QCoreApplication::sendEvent(target, &down);
    QKeyEvent up(QEvent::KeyRelease, keystroke->key, modifiers, key_text);
    QCoreApplication::sendEvent(target, &up);
  }

  // The platform modifier held or released alone, as the keyboard hook
  // reports it.
  void set_modifier(bool held) {
    QWidget* target = parts_.window->focusWidget();
    if (target == nullptr) target = list_;
    QKeyEvent event(held ? QEvent::KeyPress : QEvent::KeyRelease, Qt::Key_Control,
                    held ? Qt::ControlModifier : Qt::NoModifier);
    QCoreApplication::sendEvent(target, &event);
  }

  // The list has applied the answer of its last reload.
  [[nodiscard]] bool settled() const {
    return list_->model().loaded && list_->applied_seq() == list_->reload_seq();
  }

  // Waits until the list shows the filter with the rows the source has for
  // it, then records the check.
  void expect_filter(cb::ListFilter expected, std::string name, Next next) {
    cb::ListQuery query = cb::list_page_query_for(expected, list_->display());
    query.offset = 0;
    query.limit = 1;
    page_task_ = list_->source()->list_page(query).start(
        this, [this, query, expected = std::move(expected), name = std::move(name),
               next = std::move(next)](Result<cb::ItemPage> page) mutable {
          if (page && !page->counted) {
            count_task_ = list_->source()->count_items(query).start(
                this, [this, expected = std::move(expected), name = std::move(name),
                       next = std::move(next)](Result<std::uint64_t> count) {
                  expect_rows(expected, count ? *count : kUnreachableRows, name, next);
                });
            return;
          }
          expect_rows(expected, page ? page->total : kUnreachableRows, name, next);
        });
  }

  // A source that fails leaves a total the list can never show.
  static constexpr std::uint64_t kUnreachableRows = std::numeric_limits<std::uint64_t>::max();

  void expect_rows(const cb::ListFilter& expected, std::uint64_t want, const std::string& name,
                   const Next& next) {
    poll(
        [this, expected, want] {
          return cb::list_filter_eq(list_->query(), expected) && settled() && !list_->counting() &&
                 list_->row_count() == want;
        },
        [this, expected, want, name, next](bool reached) {
          check(name, reached,
                fmt::format("want {} with {} rows, got {} with {}", filter_debug(expected), want,
                            filter_debug(list_->query()), list_->row_count()));
          next();
        });
  }

  // Presses the keys in turn, then expects the filter.
  Step keys_then_filter(std::vector<std::string> keys, cb::ListFilter expected, std::string name) {
    return [this, keys = std::move(keys), expected = std::move(expected),
            name = std::move(name)](Next next) {
      for (const std::string& key : keys) press(key);
      expect_filter(expected, name, std::move(next));
    };
  }

  void emit_panel_event(panel::PanelEvent event) {
    if (parts_.events) parts_.events->emit_event(event);
  }

  [[nodiscard]] std::uint64_t active_row() const {
    return cb::list_focused_row(list_->focus(), list_->model());
  }

  [[nodiscard]] std::optional<panel::PanelCommand> last_request() const {
    if (requests_.requests().empty()) return std::nullopt;
    return requests_.requests().back();
  }

  [[nodiscard]] bool search_focused() const {
    QWidget* focus = parts_.window->focusWidget();
    QWidget* search = parts_.panel->search();
    return focus != nullptr && (focus == search || search->isAncestorOf(focus));
  }

  // Sends a left press to the widget under a point of the window, as the
  // pointer would, and its release there or, so that a button under it
  // does not click, outside that widget.
  void press_window_at(QPoint point, bool release_inside) {
    QWidget* under = parts_.window->childAt(point);
    if (under == nullptr) under = parts_.window;
    const QPointF local = under->mapFrom(parts_.window, QPointF(point));
    const QPointF global = parts_.window->mapToGlobal(QPointF(point));
    QMouseEvent down(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(under, &down);
    const QPointF away(-1, -1);
    const QPointF release_at = release_inside ? local : away;
    QMouseEvent up(QEvent::MouseButtonRelease, release_at,
                   release_inside ? global : QPointF(under->mapToGlobal(away)), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(under, &up);
  }

  // The panel's caption areas and the controls inside them.
  void drag_region_checks() {
    auto* root = qobject_cast<cb::PanelRoot*>(parts_.window);
    if (root == nullptr) {
      check("drag region uses the native caption hit", false, "the window is no panel root");
      check("drag region leaves client buttons clickable", false, "the window is no panel root");
      return;
    }
    std::vector<QWidget*> captions;
    for (QWidget* widget : root->findChildren<QWidget*>()) {
      if (widget->property(cb::PanelRoot::kCaptionProperty).toBool() && widget->isVisible()) {
        captions.push_back(widget);
      }
    }
    // A free point of a caption area: the area itself is under it.
    std::optional<QPoint> free_point;
    std::vector<QWidget*> controls;
    for (QWidget* caption : captions) {
      for (int y = 2; y < caption->height() && !free_point; y += 4) {
        for (int x = 2; x < caption->width() && !free_point; x += 4) {
          const QPoint at = caption->mapTo(root, QPoint(x, y));
          if (root->childAt(at) == caption && !root->border_at(at)) free_point = at;
        }
      }
      for (QWidget* child : caption->findChildren<QWidget*>()) {
        if ((qobject_cast<QAbstractButton*>(child) || qobject_cast<QLineEdit*>(child)) &&
            child->isVisible()) {
          controls.push_back(child);
        }
      }
    }
    const cb::PanelDragHandler saved = root->drag_handler();
    std::vector<os::PanelHit> begun;
    root->set_drag_handler({.begin = [&begun](os::PanelHit hit, QPoint) { begun.push_back(hit); },
                            .move = [](QPoint) {},
                            .end = [] {}});
    bool caption_hit = false;
    if (free_point) {
      press_window_at(*free_point, true);
      caption_hit = begun.size() == 1 && begun[0] == os::PanelHit::Caption;
    }
    check("drag region uses the native caption hit", caption_hit,
          free_point ? fmt::format("a press at ({}, {}) began {} drags", free_point->x(),
                                   free_point->y(), begun.size())
                     : std::string("no free caption point"));
    std::string covered;
    for (QWidget* control : controls) {
      begun.clear();
      const QPoint centre = control->mapTo(root, control->rect().center());
      press_window_at(centre, false);
      if (!begun.empty()) covered += " " + control->objectName().toStdString();
    }
    root->set_drag_handler(saved);
    // A press on the search field asked for the keyboard: the panel is not
    // editing, the request went to the log only.
    editing::editing_clear_target();
    check("drag region leaves client buttons clickable", !controls.empty() && covered.empty(),
          controls.empty() ? std::string("no controls in the caption")
                           : "presses began a drag on:" + covered);
  }

  void accessibility_checks() {
    const nlohmann::json tree = accessibility_tree_json(parts_.window);
    const std::string text = tree.dump(2);
    if (const char* dump = std::getenv("SKELVORAN_A11Y_DUMP")) {
      std::ofstream out(dump, std::ios::binary | std::ios::trunc);
      out << text;
      out.flush();
      if (out) {
        check("exports the accessibility tree", true, "");
        core::log::info(core::log::target::kClipboardViewSelftest,
                        "panel ui selftest: a11y tree exported to {}", dump);
      } else {
        check("exports the accessibility tree", false,
              fmt::format("{}: the file could not be written", dump));
      }
    } else {
      core::log::info(core::log::target::kClipboardViewSelftest,
                      "panel ui selftest: a11y tree captured (set SKELVORAN_A11Y_DUMP to export)");
    }
    nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    if (parsed.is_discarded()) {
      check("accessibility tree is valid JSON", false, "the tree export returned invalid JSON");
      return;
    }
    check("accessibility list has a localized name", a11y_has_list_label(parsed),
          "missing ListBox label 剪贴板历史 / Clipboard history");
    check("accessibility option has a readable name", a11y_has_option_label(parsed),
          "missing non-empty ListBoxOption label");
  }

  std::vector<Step> navigation_steps() {
    std::vector<Step> steps;
    // 1. The fixture loads; nothing else runs without it.
    steps.push_back([this](Next next) {
      poll([this] { return list_->model().loaded && list_->row_count() > 0; },
           [this, next](bool loaded) {
             check("loads the sample fixture", loaded, "no rows");
             if (!loaded) return finish();
             first_load_total_ = list_->row_count();
             next();
           });
    });
    // 2. The accessibility tree.
    steps.push_back([this](Next next) {
      wait(50, [this, next] {
        accessibility_checks();
        next();
      });
    });
    // 3. The caption drag region and the controls in it.
    steps.push_back([this](Next next) {
      drag_region_checks();
      next();
    });
    // 4. Shown, as the native window reports it.
    steps.push_back([this](Next next) {
      emit_panel_event(panel::PanelEvent::Shown);
      // The show applies the panel's query again; the checks read the
      // model once that reload has landed.
      poll([this] { return list_->model().loaded && list_->applied_seq() == list_->reload_seq(); },
           [next](bool) { next(); });
    });
    // 5. The pinned rows scroll away with the others.
    steps.push_back([this](Next next) {
      pinned_.clear();
      const auto& model = list_->model();
      for (std::uint64_t row = 0;; ++row) {
        const cb::ListItemPtr item = cb::list_model_item_at(model, row);
        if (!item || !item->is_pinned) break;
        pinned_.push_back(item->id.str());
      }
      const cb::ListItemPtr current = list_->list_current_item();
      at_top_ = model.total == list_->row_count() && active_row() == 0 &&
                list_->focus().top_row == 0 && current && current->is_pinned;
      const std::uint64_t target = pinned_.size() + 2;
      list_->list_state().scroll_to(target, 0);
      list_->viewport()->update();
      poll([this] { return scrolled_past_pins(); },
           [this, next](bool scrolled) {
             std::string pins = "[";
             for (std::size_t i = 0; i < pinned_.size(); ++i) {
               pins += (i > 0 ? ", \"" : "\"") + pinned_[i] + "\"";
             }
             pins += "]";
             check("pinned rows scroll away and visible indices/hints follow the model",
                   !pinned_.empty() && at_top_ && scrolled,
                   fmt::format("pins {}, at_top {}, scrolled {}", pins, at_top_, scrolled));
             next();
           });
    });
    // 6. Shown again: back at the top.
    steps.push_back([this](Next next) {
      emit_panel_event(panel::PanelEvent::Shown);
      // The show applies the panel's query again; the checks read the
      // model once that reload has landed.
      poll([this] { return list_->model().loaded && list_->applied_seq() == list_->reload_seq(); },
           [next](bool) { next(); });
    });
    // 7. Down moves the active row.
    steps.push_back([this](Next next) {
      const std::uint64_t before = active_row();
      press("down");
      const std::uint64_t after = active_row();
      check("down moves the active row", after == before + 1,
            fmt::format("{} -> {}", before, after));
      next();
    });
    // 8 to 16. The range, the kinds and the groups from the keyboard.
    const cb::ListFilter all;
    cb::ListFilter favorites;
    favorites.range = cb::ListRange::Favorites;
    const auto kind = [](cb::ClipboardKind category) {
      cb::ListFilter filter;
      filter.category = category;
      return filter;
    };
    const auto group = [](const char* id) {
      cb::ListFilter filter;
      filter.group_id = id;
      return filter;
    };
    steps.push_back(keys_then_filter({"secondary-q"}, favorites, "mod+q shows favorites"));
    steps.push_back(keys_then_filter({"secondary-q"}, all, "mod+q back to all"));
    steps.push_back(
        keys_then_filter({"right"}, kind(cb::ClipboardKind::Text), "right selects text"));
    steps.push_back(keys_then_filter({"right", "left", "left"}, kind(cb::ClipboardKind::Files),
                                     "left wraps to files"));
    steps.push_back(keys_then_filter({"escape"}, all, "escape clears the category"));
    // The first group's filter is the one Shift+Tab comes back to.
    const cb::ListFilter first_group = group("demo-work");
    steps.push_back(keys_then_filter({"tab"}, first_group, "tab selects the first group"));
    steps.push_back(keys_then_filter({"tab"}, group("demo-code"), "tab skips the hidden group"));
    steps.push_back(keys_then_filter({"shift-tab"}, first_group, "shift-tab goes back"));
    steps.push_back(keys_then_filter({"escape"}, all, "escape clears the group"));
    return steps;
  }

  [[nodiscard]] bool scrolled_past_pins() const {
    const auto& geometry = list_->geometry();
    if (geometry.rows.empty()) return false;
    const std::uint64_t first = geometry.rows.front().row;
    const cb::ListItemPtr current = list_->list_current_item();
    const cb::ListItemPtr at_first = cb::list_model_item_at(list_->model(), first);
    if (first < pinned_.size() || first != list_->list_state().scroll_top().row ||
        first != active_row() || first != list_->focus().top_row || !current || !at_first ||
        !(current->id == at_first->id)) {
      return false;
    }
    // No pinned row is painted over the viewport.
    for (const auto& row : geometry.rows) {
      const cb::ListItemPtr item = cb::list_model_item_at(list_->model(), row.row);
      if (item && item->is_pinned && row.top + row.height > 0 &&
          row.top < geometry.viewport_height) {
        return false;
      }
    }
    return true;
  }

  std::vector<Step> search_steps() {
    std::vector<Step> steps;
    // 1. Mod+F asks for the keyboard.
    steps.push_back([this](Next next) {
      press("secondary-f");
      const auto request = last_request();
      const auto* begin = request ? std::get_if<panel::command::BeginEditing>(&*request) : nullptr;
      check("mod+f requests keyboard editing",
            begin != nullptr && begin->mode == panel::EditingMode::Keyboard,
            request_debug(request));
      next();
    });
    // 2. The platform's answer focuses the search box.
    steps.push_back([this](Next next) {
      emit_panel_event(panel::PanelEvent::EditingStarted);
      wait(30, [this, next] {
        check("editing focuses the search box", search_focused(), "search box not focused");
        next();
      });
    });
    // 3. The search text reaches the list trimmed, after the debounce.
    steps.push_back([this](Next next) {
      parts_.panel->header()->header_set_search_text(QStringLiteral("  skelvoran "));
      cb::ListFilter searched;
      searched.keyword = "skelvoran";
      expect_filter(searched, "typing searches after the debounce", std::move(next));
    });
    // 4. Down in the search box moves the list and keeps the focus.
    steps.push_back([this](Next next) {
      const std::uint64_t before = active_row();
      press("down");
      const std::uint64_t after = active_row();
      const bool focused = search_focused();
      check("down in the search box moves the list", focused && after != before,
            fmt::format("{} -> {}, focused {}", before, after, focused));
      next();
    });
    // 5. Escape with a search text asks the window to hide.
    steps.push_back([this](Next next) {
      press("escape");
      const auto request = last_request();
      check("escape in the search box hides the panel",
            request && std::holds_alternative<panel::command::Hide>(*request),
            request_debug(request));
      next();
    });
    // 6. Editing ended: the list has the keyboard again.
    steps.push_back([this](Next next) {
      emit_panel_event(panel::PanelEvent::EditingEnded);
      wait(30, [this, next] {
        QWidget* focus = parts_.window->focusWidget();
        check("ending editing focuses the list", focus == list_, "list not focused");
        next();
      });
    });
    // 7. A search that matches nothing shows the search empty state.
    steps.push_back([this](Next next) {
      parts_.panel->header()->header_set_search_text(QStringLiteral("zz-no-such-record"));
      poll(
          [this] {
            return list_->query().keyword == "zz-no-such-record" && list_->model().loaded &&
                   list_->applied_seq() == list_->reload_seq();
          },
          [this, next](bool reached) {
            const std::uint64_t total = list_->row_count();
            const std::string_view key = cb::empty_state_message_key(list_->query()).message_key;
            check("an unmatched search shows the search empty state",
                  reached && total == 0 && key == "clipboard:empty.searchHistory",
                  fmt::format("total {}, key {}", total, key));
            next();
          });
    });
    // 8. Clearing the search brings the list back.
    steps.push_back([this](Next next) {
      parts_.panel->header()->header_set_search_text(QString());
      poll(
          [this] {
            return list_->query().keyword.empty() && list_->model().loaded &&
                   list_->row_count() == first_load_total_;
          },
          [this, next](bool back) {
            check("clearing the search restores the list", back, "list did not come back");
            next();
          });
    });
    // 9 to 11. The number hints follow the modifier; a digit with it pastes
    // the row of its slot, counted from the first visible row.
    steps.push_back([this](Next next) {
      set_modifier(true);
      check("holding the modifier shows the number hints", list_->quick_paste_hints(), "hints off");
      next();
    });
    steps.push_back([this](Next next) {
      std::optional<cb::PanelIntent> want;
      if (const cb::ListItemPtr item =
              cb::list_model_item_at(list_->model(), list_->focus().top_row + 1)) {
        want = cb::PanelIntent{
            .kind = cb::PanelIntent::Kind::Paste, .id = item->id.str(), .plain = false, .text = {}};
      }
      intents_.clear();
      press("secondary-2");
      std::optional<cb::PanelIntent> got;
      if (!intents_.empty()) got = intents_.front();
      check("mod+2 pastes the second visible row", want && got == want,
            fmt::format("want {}, got {}", intent_debug(want), intent_debug(got)));
      next();
    });
    steps.push_back([this](Next next) {
      set_modifier(false);
      check("releasing the modifier hides the hints", !list_->quick_paste_hints(),
            "hints still on");
      next();
    });
    return steps;
  }

  void finish() {
    if (finished_) return;
    finished_ = true;
    for (const auto& failure : tally_.failures) {
      core::log::error(core::log::target::kClipboardViewSelftest, "panel ui selftest FAILED: {}",
                       failure);
    }
    core::log::info(core::log::target::kClipboardViewSelftest,
                    "panel ui selftest: {} passed, {} failed", tally_.passed,
                    tally_.failures.size());
    const int code = tally_.failures.empty() ? 0 : 1;
    if (parts_.exit_now) return parts_.exit_now(code);
    std::_Exit(code);
  }

  PanelUiSelftestParts parts_;
  QPointer<cb::ClipboardList> list_;
  editing::RequestLog requests_;
  // The intents of the panel's lists, in order; a step clears it before it
  // acts.
  std::vector<cb::PanelIntent> intents_;
  bridge::UiTask page_task_;
  bridge::UiTask count_task_;
  SelftestTally tally_;
  std::vector<Step> steps_;
  std::uint64_t first_load_total_ = 0;
  std::vector<std::string> pinned_;
  bool at_top_ = false;
  bool finished_ = false;
};

}  // namespace

void selftest_check(SelftestTally& tally, std::string_view name, bool ok, std::string_view detail) {
  if (ok) {
    ++tally.passed;
    core::log::info(core::log::target::kClipboardViewSelftest, "panel ui selftest: ok   {}", name);
    return;
  }
  core::log::error(core::log::target::kClipboardViewSelftest, "panel ui selftest: FAIL {}: {}",
                   name, detail);
  tally.failures.push_back(fmt::format("{}: {}", name, detail));
}

std::optional<ParsedKeystroke> parse_selftest_keystroke(std::string_view text) {
  ParsedKeystroke keystroke;
  int modifiers = Qt::NoModifier;
  for (;;) {
    if (text.starts_with("secondary-")) {
      modifiers |= Qt::ControlModifier;
      text.remove_prefix(10);
    } else if (text.starts_with("shift-")) {
      modifiers |= Qt::ShiftModifier;
      text.remove_prefix(6);
    } else {
      break;
    }
  }
  struct Named {
    std::string_view name;
    int key;
  };
  static constexpr Named kNamed[] = {
      {"down", Qt::Key_Down},     {"up", Qt::Key_Up},
      {"left", Qt::Key_Left},     {"right", Qt::Key_Right},
      {"tab", Qt::Key_Tab},       {"enter", Qt::Key_Return},
      {"escape", Qt::Key_Escape}, {"backspace", Qt::Key_Backspace},
      {"delete", Qt::Key_Delete},
  };
  for (const Named& named : kNamed) {
    if (text == named.name) {
      keystroke.key =
          named.key == Qt::Key_Tab && (modifiers & Qt::ShiftModifier) ? Qt::Key_Backtab : named.key;
      keystroke.modifiers = modifiers;
      return keystroke;
    }
  }
  if (text.size() == 1 &&
      ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= '0' && text[0] <= '9'))) {
    const char c = text[0];
    keystroke.key = c >= 'a' ? Qt::Key_A + (c - 'a') : Qt::Key_0 + (c - '0');
    keystroke.modifiers = modifiers;
    if (!(modifiers & Qt::ControlModifier)) {
      keystroke.text = std::string(1, (modifiers & Qt::ShiftModifier) && c >= 'a' ? c - 32 : c);
    }
    return keystroke;
  }
  return std::nullopt;
}

nlohmann::json accessibility_tree_json(QWidget* window) {
  QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window);
  if (root == nullptr) return nlohmann::json::object();
  return node_json(root, 0);
}

bool a11y_has_list_label(const nlohmann::json& tree) {
  return search_tree(tree, [](const nlohmann::json& aria) {
    const auto role = aria.find("role");
    const auto label = aria.find("label");
    return role != aria.end() && *role == "ListBox" && label != aria.end() &&
           (*label == "剪贴板历史" || *label == "Clipboard history");
  });
}

bool a11y_has_option_label(const nlohmann::json& tree) {
  return search_tree(tree, [](const nlohmann::json& aria) {
    const auto role = aria.find("role");
    const auto label = aria.find("label");
    return role != aria.end() && *role == "ListBoxOption" && label != aria.end() &&
           label->is_string() &&
           !core::text::trim_unicode_whitespace(label->get<std::string>()).empty();
  });
}

void start_panel_ui_selftest(PanelUiSelftestParts parts) {
  auto* selftest = new PanelUiSelftest(std::move(parts));
  selftest->start();
}

}  // namespace sv::app::selftest
