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
#include <memory>

#include "app/clipboard/editing.h"
#include "app/clipboard/list.h"
#include "app/clipboard/list_model.h"
#include "app/clipboard/panel_view.h"
#include "ui/text_input.h"
#include "core/log/log.h"
#include "core/text/utf8.h"

namespace sv::app::selftest {
namespace {

namespace cb = sv::app::clipboard;
using Clock = std::chrono::steady_clock;
using Next = std::function<void()>;
using Step = std::function<void(Next)>;

constexpr std::string_view kTarget = "Skelvoran::clipboard::view::selftest";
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

std::string filter_debug(const cb::ListFilter& filter) {
  return fmt::format("ListFilter {{ range: {}, category: {}, group_id: {}, keyword: \"{}\" }}",
                     filter.range == cb::ListRange::Favorites ? "favorites" : "all",
                     filter.category ? std::to_string(static_cast<int>(*filter.category)) : "None",
                     filter.group_id ? *filter.group_id : "None", filter.keyword);
}

std::string request_debug(const std::optional<editing::EditingRequest>& request) {
  if (!request) return "None";
  return fmt::format("EditingRequest {{ begin: {}, source: {} }}", request->begin,
                     panel::editing_mode_name(request->source));
}

class PanelUiSelftest final : public QObject {
 public:
  explicit PanelUiSelftest(PanelUiSelftestParts parts)
      : QObject(parts.window), parts_(std::move(parts)), list_(parts_.panel->list()) {
    editing::install_request_log(&requests_);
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
      core::log::error(kTarget, "bad keystroke {}", text);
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

  void emit_panel_event(panel::PanelEvent event) {
    if (parts_.events) parts_.events->emit_event(event);
  }

  [[nodiscard]] std::uint64_t active_row() const {
    return cb::list_focused_row(list_->focus(), list_->model());
  }

  [[nodiscard]] std::optional<editing::EditingRequest> last_request() const {
    if (requests_.requests().empty()) return std::nullopt;
    return requests_.requests().back();
  }

  [[nodiscard]] bool search_focused() const {
    QWidget* focus = parts_.window->focusWidget();
    QWidget* search = parts_.panel->search();
    return focus != nullptr && (focus == search || search->isAncestorOf(focus));
  }

  // Sends a left press and release to the widget under a point of the
  // window, as the pointer would, and answers what the press reached.
  void click_window_at(QPoint point) {
    QWidget* under = parts_.window->childAt(point);
    if (under == nullptr) under = parts_.window;
    const QPointF local = under->mapFrom(parts_.window, QPointF(point));
    const QPointF global = parts_.window->mapToGlobal(QPointF(point));
    QMouseEvent down(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(under, &down);
    QMouseEvent up(QEvent::MouseButtonRelease, local, global, Qt::LeftButton, Qt::NoButton,
                   Qt::NoModifier);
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
      click_window_at(*free_point);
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
      click_window_at(centre);
      if (!begun.empty()) covered += " " + control->objectName().toStdString();
    }
    root->set_drag_handler(saved);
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
        core::log::info(kTarget, "panel ui selftest: a11y tree exported to {}", dump);
      } else {
        check("exports the accessibility tree", false,
              fmt::format("{}: the file could not be written", dump));
      }
    } else {
      core::log::info(kTarget,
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
      check("mod+f requests keyboard editing",
            request && request->begin && request->source == panel::EditingMode::Keyboard,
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
                  fmt::format("total {}, key {} (filter {})", total, key,
                              filter_debug(list_->query())));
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
    return steps;
  }

  void finish() {
    if (finished_) return;
    finished_ = true;
    for (const auto& failure : tally_.failures) {
      core::log::error(kTarget, "panel ui selftest FAILED: {}", failure);
    }
    core::log::info(kTarget, "panel ui selftest: {} passed, {} failed", tally_.passed,
                    tally_.failures.size());
    const int code = tally_.failures.empty() ? 0 : 1;
    if (parts_.exit_now) return parts_.exit_now(code);
    std::_Exit(code);
  }

  PanelUiSelftestParts parts_;
  QPointer<cb::ClipboardList> list_;
  editing::RequestLog requests_;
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
    core::log::info(kTarget, "panel ui selftest: ok   {}", name);
    return;
  }
  core::log::error(kTarget, "panel ui selftest: FAIL {}: {}", name, detail);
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
