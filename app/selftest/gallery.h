#pragma once

// The component gallery ("--selftest-gallery"): one scrolling page with the
// theme's palette, the type scale and every widget of the library in its
// variants and states, under a header that switches the theme mode, the
// interface language and the text scale of the running process. Nothing it
// changes is written to the settings.

#include <optional>
#include <string_view>

#include <QString>
#include <QWidget>

#include "ui/select.h"
#include "ui/toast.h"

class QScrollArea;

namespace sv::ui {
class TextInput;
class Select;
}  // namespace sv::ui

namespace sv::app::selftest {

// SV_GALLERY_THEME ("light", "dark", "system"), SV_GALLERY_LANG ("zh-CN",
// "en-US") and SV_TEXT_SCALE (a number, limited to 1.0..2.25); any other
// value changes nothing.
void gallery_apply_environment();

// The three sort options of the search settings, labels translated now.
[[nodiscard]] std::vector<ui::SelectOption> search_sort_options();
// The sample message of a toast kind.
[[nodiscard]] QString gallery_feedback_text(ui::ToastKind kind);

class Gallery final : public QWidget {
 public:
  // `theme_gate`: the self-test theme gate, which starts "check-focus" off.
  explicit Gallery(bool theme_gate, QWidget* parent = nullptr);

  // The demo actions of SV_GALLERY_DEMO: "toasts", "confirm", "bottom",
  // separated by commas.
  void run_demo(std::string_view actions);
  void open_confirm(bool danger);
  void push_toast(ui::ToastKind kind, std::chrono::milliseconds shown);
  [[nodiscard]] std::optional<bool> last_answer() const { return last_answer_; }

 private:
  void rebuild();
  QWidget* header();
  QWidget* palette_section();
  QWidget* type_section();
  QWidget* buttons_section();
  QWidget* tags_section();
  QWidget* form_section();
  QWidget* feedback_section();

  QWidget* page_ = nullptr;
  QScrollArea* scroll_ = nullptr;
  QString name_text_;
  QString search_text_;
  QString sort_value_ = QStringLiteral("createdAtDesc");
  bool check_focus_ = true;
  bool check_clear_ = false;
  bool switch_focus_ = true;
  bool switch_small_ = false;
  std::optional<bool> last_answer_;
  bool scroll_to_end_ = false;
};

// Opens the gallery window (1200 x 900, centred) and starts the demo of
// SV_GALLERY_DEMO; the application quits when its last window closes.
void open_gallery_window();

}  // namespace sv::app::selftest
