#pragma once

// The harness of the panel UI self-test and the demo stages: the context
// every step reaches (tally, window, panel, list, fixture store, recorders,
// the values kept between sections) and the steps themselves: checks,
// waits and polls, keystrokes and pointer input sent through the panel
// window, and the probes that read the panel's state back.
//
// Steps run on the UI thread. A step that waits takes the continuation to
// call when it is done; the UI thread renders frames and runs the panel's
// own tasks in between.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <QEvent>
#include <QObject>
#include <QPointF>
#include <QPointer>

#include "app/bridge/ui_task.h"
#include "app/clipboard/view/editing.h"
#include "app/clipboard/view/context_menu.h"
#include "app/clipboard/model/filter.h"
#include "app/clipboard/source/fixture_store.h"
#include "app/clipboard/list/list.h"
#include "app/clipboard/list/list_operations.h"
#include "app/commands/panel_commands.h"
#include "app/selftest/panel_ui_selftest.h"

class QWidget;

namespace sv::app::clipboard {
class ClipboardPanel;
}

namespace sv::app::selftest {

using Next = std::function<void()>;
// One step of a scenario: it calls its continuation once it is done.
using Step = std::function<void(Next)>;

// The standard card point of the panel's default layout.
inline constexpr QPointF kCardPoint{180, 360};
// A point of the header, away from every card.
inline constexpr QPointF kOffCardPoint{20, 20};

// Every ListIntent the panel's lists emit while the run lasts, in order.
using IntentRecorder = std::vector<clipboard::PanelIntent>;
// The open-preferences events of the panel while the run lasts.
using PreferencesIntentCounter = std::uint64_t;

// The sample rows of the first load, in this order, as far as present.
inline constexpr std::string_view kSampleRowIds[] = {"sample-text-multiline", "sample-image-wide",
                                                     "sample-image-strip"};

// What every step reaches.
struct SelftestContext {
  SelftestTally tally;
  QPointer<QWidget> window;
  QPointer<clipboard::ClipboardPanel> panel;
  QPointer<clipboard::ClipboardList> list;
  panel::PanelEvents* events = nullptr;
  // The fixture source's store; none when the list reads another source.
  std::shared_ptr<clipboard::SharedFixtureStore> store;
  IntentRecorder intents;
  PreferencesIntentCounter preferences = 0;
  editing::RequestLog requests;
  std::vector<clipboard::ListItemPtr> sample_rows;
  std::uint64_t first_load_total = 0;
  // The scenario ends after the current step (the fixture did not load).
  bool stopped = false;
};

class PanelHarness final : public QObject {
 public:
  // Subscribes the recorders. Logged requests of the panel (a hide, the
  // begin of editing) end in the request log instead of reaching the panel
  // window; the demo stages have them delivered.
  enum class Requests : std::uint8_t { Logged, Delivered };
  explicit PanelHarness(PanelUiSelftestParts parts, Requests requests = Requests::Logged);
  ~PanelHarness() override;

  [[nodiscard]] SelftestContext& context() { return context_; }
  [[nodiscard]] clipboard::ClipboardList& list() const { return *context_.list; }
  [[nodiscard]] clipboard::ClipboardPanel& panel() const { return *context_.panel; }
  [[nodiscard]] bool alive() const { return context_.list && context_.window; }

  // Runs the steps in turn, then `done`; stops when the window is gone.
  void run_steps(std::vector<Step> steps, Next done);
  // Runs a scenario built on first use, so that it sees the state of the
  // steps before it.
  [[nodiscard]] Step section(std::function<std::vector<Step>()> build);

  void selftest_check(std::string_view name, bool ok, std::string_view detail);
  void selftest_wait_ms(int ms, Next next);
  // Answers true as soon as the condition holds, false after 5 s.
  void poll(std::function<bool()> condition, std::function<void(bool)> done,
            int interval_ms = kPollMs);

  // Input through the panel window, as typed keys and the pointer would.
  void selftest_press_keys(std::string_view text);
  // One key event alone (a press or a release) to where typed keys go;
  // false for a keystroke that does not parse. `receiver` gets the widget
  // it went to.
  bool selftest_key_event(std::string_view text, QEvent::Type type,
                          QPointer<QWidget>* receiver = nullptr);
  void selftest_set_modifier(bool held);
  void selftest_emit_panel_event(panel::PanelEvent event);
  void selftest_focus_list();
  void selftest_hover_at(QPointF point);
  void selftest_drag_move(QPointF point);
  void selftest_mouse_down(QPointF point);
  void selftest_mouse_up(QPointF point);
  void selftest_right_click(QPointF point);
  void selftest_drag(QPointF start, QPointF end, bool release);
  void selftest_drag_from_card(QPointF end);
  // Lets a drag-out that a gesture started reach the panel's intents, then
  // ends the desktop's drag it runs, which would hold the pointer.
  void selftest_settle_drag_out(Next next);

  // The centre of the card of an item, none after 100 attempts.
  void selftest_card_center(const std::string& id,
                            std::function<void(std::optional<QPointF>)> done);
  // The item under the card point, none after 100 attempts.
  void selftest_hover_first_card(std::function<void(clipboard::ListItemPtr)> done);

  [[nodiscard]] std::uint64_t selftest_active_row() const;
  [[nodiscard]] std::optional<panel::PanelCommand> selftest_last_request() const;
  [[nodiscard]] bool selftest_dialog_open() const;
  [[nodiscard]] bool selftest_popup_menu_open() const;
  [[nodiscard]] bool selftest_search_focused() const;
  [[nodiscard]] const clipboard::SourceHandle& selftest_list_source() const;
  // A record made from the template with the text "新记录 " and the name,
  // inserted after the pinned records; the list reads its rows again.
  void selftest_insert_record(const clipboard::ListItem& record, std::string_view name);
  [[nodiscard]] static std::optional<clipboard::PanelIntent> selftest_find_intent(
      const IntentRecorder& intents);
  void selftest_wait_popup_menu(bool expected, std::function<void(bool)> done);
  // Waits for the list to settle on the filter with the source's total,
  // then records the named check.
  void selftest_expect_filter(clipboard::ListFilter expected, std::string name, Next next);
  [[nodiscard]] Step keys_then_filter(std::vector<std::string> keys, clipboard::ListFilter expected,
                                      std::string name);

  // The list has applied the answer of its last reload.
  [[nodiscard]] bool settled() const;
  // Focuses the first row whose item meets the condition; its id.
  std::optional<std::string> pick_row(
      const std::function<bool(const clipboard::ListItem&)>& condition);
  // The list's checked rows.
  [[nodiscard]] std::size_t checked() const;
  // The item of a row of the list model.
  [[nodiscard]] clipboard::ListItemPtr row_item(std::uint64_t row) const;
  // The loaded item of an id, none when it is no longer in the model.
  [[nodiscard]] clipboard::ListItemPtr item_of(std::string_view id) const;
  // The ids of the model's first rows, for failure details.
  [[nodiscard]] std::vector<std::string> row_ids(std::size_t count) const;
  // The item operations and the selection of the main list.
  [[nodiscard]] clipboard::ItemMenuTargets targets() const;

  static constexpr int kPollMs = 16;
  static constexpr std::chrono::seconds kSettleLimit{5};

 private:
  [[nodiscard]] QWidget* key_receiver() const;
  void send_mouse(QEvent::Type type, QPointF point, Qt::MouseButton button,
                  Qt::MouseButtons buttons);

  SelftestContext context_;
  bool logs_requests_;
  bridge::UiTask page_task_;
  bridge::UiTask count_task_;
};

// Debug forms for failure details.
[[nodiscard]] std::string filter_debug(const clipboard::ListFilter& filter);
[[nodiscard]] std::string request_debug(const std::optional<panel::PanelCommand>& request);
[[nodiscard]] std::string intent_debug(const std::optional<clipboard::PanelIntent>& intent);
[[nodiscard]] std::string intents_debug(const IntentRecorder& intents);
[[nodiscard]] std::string ids_debug(const std::vector<std::string>& ids);
[[nodiscard]] std::string id_debug(const std::optional<std::string>& id);
[[nodiscard]] std::string point_debug(const std::optional<QPointF>& point);
[[nodiscard]] std::string rect_debug(const std::optional<QRectF>& rect);

// Notes the first-load total and the sample rows after the fixture loaded.
void collect_first_load(PanelHarness& harness);

// The sections of the main scenario, in their order.
[[nodiscard]] std::vector<Step> panel_ui_navigation_steps(PanelHarness& harness);
[[nodiscard]] std::vector<Step> panel_ui_search_steps(PanelHarness& harness);
[[nodiscard]] std::vector<Step> panel_ui_rows_steps(PanelHarness& harness);
[[nodiscard]] std::vector<Step> panel_ui_menus_steps(PanelHarness& harness);
[[nodiscard]] std::vector<Step> panel_ui_groups_steps(PanelHarness& harness);
[[nodiscard]] std::vector<Step> panel_ui_preview_steps(PanelHarness& harness);
[[nodiscard]] std::vector<Step> panel_ui_reorder_steps(PanelHarness& harness);
[[nodiscard]] std::vector<Step> panel_ui_finale_steps(PanelHarness& harness);

}  // namespace sv::app::selftest
