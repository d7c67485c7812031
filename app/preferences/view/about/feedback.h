#pragma once

// The "Report a Problem" dialog of the preferences window. It opens while
// the report's diagnostics are still being prepared, shows every file the
// report includes (each expandable into a plain-text preview), takes a
// description and an optional e-mail address, checks them on Send and hands
// a copy of the report to the feedback service. A failed send offers to
// save the same report as a file. Clipboard contents are never part of it.

#include <QString>
#include <QWidget>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>
#include <tl/expected.hpp>

#include "app/feedback/feedback.h"
#include "app/preferences/window.h"
#include "core/settings/settings.h"
#include "os/hotkeys.h"
#include "ui/list/variable_list.h"
#include "ui/one_shot.h"

class QLabel;

namespace sv::ui {
class Icon;
class TextArea;
class TextInput;
}  // namespace sv::ui

namespace sv::app::preferences::view {
class Preferences;
class InfoCard;
}  // namespace sv::app::preferences::view

namespace sv::app::preferences::view::feedback {

using app::feedback::PreparedFeedback;
using app::feedback::PreviewEntry;
using sv::updater::feedback::FeedbackErrorKind;
using PreparationResult = tl::expected<PreparedFeedback, FeedbackErrorKind>;
using PendingPreparation = ui::OneShot<PreparationResult>::Receiver;

// ---- the status objects of a problem report

// {"openClipboard", "openPreference", "pastePlain"}: each {"accelerator",
// "registered"}, registered null without a hotkey report or for a blank
// shortcut; and "quickPasteFailed", null without a report.
[[nodiscard]] nlohmann::ordered_json feedback_hotkeys_object(
    const core::settings::Shortcuts& shortcuts, const std::optional<os::HotkeyFailures>& report);
// {"pauseInFullscreen", "pauseAppCount", "paused", "winV", "doubleTap"}.
[[nodiscard]] nlohmann::ordered_json feedback_triggers_object(
    const core::settings::Shortcuts& shortcuts, const std::optional<TriggerHookStates>& states);
// {"keyboardTrigger", "panelKeyboard", "mouse"}: each {"expected",
// "running"}.
[[nodiscard]] nlohmann::ordered_json feedback_hooks_object(
    const core::settings::Shortcuts& shortcuts, const std::optional<TriggerHookStates>& states);

// ---- the preview of one attachment

// One line of a preview text: bytes [begin, end), without its line end.
struct PreviewLine {
  std::size_t begin = 0;
  std::size_t end = 0;
  friend bool operator==(const PreviewLine&, const PreviewLine&) = default;
};
struct PreviewLines {
  std::vector<PreviewLine> lines;
  std::size_t widest = 0;  // the longest line in bytes; the later one of equals
};
// Splits at every "\n" (a text ending in one has a last empty line) and
// drops every "\r" at the end of a line.
[[nodiscard]] PreviewLines split_preview_lines(std::string_view text);

// "feedback-preview": the lines of the expanded attachment, one row each,
// in the monospace font, no wider than the dialog: a line longer than the
// view scrolls sideways instead of wrapping.
class FeedbackPreview final : public ui::VariableList {
  Q_OBJECT

 public:
  explicit FeedbackPreview(QWidget* parent = nullptr);

  // Shows `text` from its first line, at the left. The text must outlive
  // the preview (the dialog's ready state holds it).
  void set_text(std::string_view text, PreviewLines lines);
  [[nodiscard]] std::size_t line_count() const { return lines_.lines.size(); }
  // The line as drawn: an empty line is one space.
  [[nodiscard]] QString line_text(std::size_t row) const;
  [[nodiscard]] std::size_t widest_line() const { return lines_.widest; }
  // The width of the longest line with its padding, in pixels.
  [[nodiscard]] int content_width() const { return content_width_; }
  [[nodiscard]] int row_height() const { return row_height_; }
  [[nodiscard]] const QFont& line_font() const { return font_; }

  [[nodiscard]] QSize sizeHint() const override;
  [[nodiscard]] QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void after_layout() override;
  [[nodiscard]] float measure_row(std::size_t row, float width) override;
  void paint_row(QPainter& painter, std::size_t row, const QRectF& bounds) override;
  [[nodiscard]] std::uint64_t frame_fingerprint() override;
  void scrollContentsBy(int dx, int dy) override;

 private:
  void apply_look();

  std::string_view text_;
  PreviewLines lines_;
  QFont font_;
  int row_height_ = 0;
  int padding_ = 0;
  int content_width_ = 0;
};

// ---- the dialog

struct FeedbackLoading {};
using FeedbackState = std::variant<FeedbackLoading, PreparedFeedback, FeedbackErrorKind>;

// What an accepted Send hands on: copies taken when OK was pressed.
struct FeedbackSubmission {
  sv::updater::feedback::FeedbackReport report;
  std::string description;  // as typed
  std::string email;        // trimmed
};

class FeedbackAttachmentRow;

class FeedbackDialog final : public QWidget {
  Q_OBJECT

 public:
  explicit FeedbackDialog(QWidget* parent = nullptr);

  [[nodiscard]] const FeedbackState& state() const { return state_; }
  // Loading becomes Ready or Failed once; later results change nothing.
  void set_preparation(PreparationResult result);

  [[nodiscard]] ui::TextArea* description() const { return description_; }
  [[nodiscard]] ui::TextInput* email() const { return email_; }
  [[nodiscard]] QLabel* status_card_text() const { return status_text_; }
  [[nodiscard]] const std::vector<FeedbackAttachmentRow*>& attachment_rows() const { return rows_; }
  [[nodiscard]] FeedbackPreview* preview() const { return preview_; }
  // The expanded attachment, if any.
  [[nodiscard]] std::optional<std::size_t> preview_index() const { return preview_index_; }

  // Clicking attachment row `index`: collapses it when it is the expanded
  // one, otherwise expands it (Ready only, an index of the list).
  void feedback_attachment_toggle(std::size_t index);

 private:
  void render_card();
  void apply_look();

  FeedbackState state_;
  ui::TextArea* description_;
  ui::TextInput* email_;
  QWidget* card_host_;
  QWidget* card_ = nullptr;
  QLabel* status_text_ = nullptr;
  std::vector<FeedbackAttachmentRow*> rows_;
  FeedbackPreview* preview_ = nullptr;
  QWidget* preview_frame_ = nullptr;  // the preview's box in the card
  std::optional<std::size_t> preview_index_;
  std::vector<QLabel*> labels_;
  QLabel* note_ = nullptr;
};

// One row of the "Included" card: "feedback-attachment-" + index, a
// disclosure icon, the name and the size.
class FeedbackAttachmentRow final : public QWidget {
  Q_OBJECT

 public:
  FeedbackAttachmentRow(std::size_t index, const PreviewEntry& entry, FeedbackDialog& dialog);
  void set_expanded(bool expanded);
  [[nodiscard]] bool expanded() const { return expanded_; }
  [[nodiscard]] QString size_text() const;
  [[nodiscard]] QString name_text() const;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  std::size_t index_;
  FeedbackDialog& dialog_;
  ui::Icon* icon_;
  QLabel* name_;
  QLabel* size_;
  bool expanded_ = false;
};

// The translation of "preferences:feedback.errors." + the kind's name.
[[nodiscard]] std::string feedback_error_text(FeedbackErrorKind kind);

// A card with small padding holding one small text in `color`.
[[nodiscard]] InfoCard* feedback_status_card(const QString& text, const QColor& color,
                                             QLabel** label = nullptr);

// The OK check: the typed texts first, then the preparation. A refusal
// shows its text as an error toast in `window` and keeps the dialog open;
// an acceptance stores the copies to send in `submission`.
bool feedback_send_check(FeedbackDialog& dialog, QWidget& window,
                         std::optional<FeedbackSubmission>& submission);

// Awaits the preparation and hands it to the dialog while it exists; a
// preparation that ends unanswered is a collect failure.
void feedback_result_task(FeedbackDialog& dialog, PendingPreparation pending);

// Opens the dialog in the view's window; the dialog follows `pending`.
void open_feedback_dialog(Preferences& view, PendingPreparation pending);

// The "diagnostics.reportProblem" entry: the status objects, the
// preparation on the core (none: Failed(collect) at once), then the dialog.
void open_report_problem(Preferences& view);

// After an accepted Send: the sending toast, the send, its outcome.
void feedback_send_task(ui::OneShot<bool>::Receiver answer, QWidget* window,
                        std::shared_ptr<std::optional<FeedbackSubmission>> submission,
                        std::shared_ptr<core::root::CoreRoot> core);
// The outcome in `window`: the toast (id "feedback-send"), then the
// acknowledgement or the failure dialog with its save offer.
void feedback_send_result(QWidget* window, const tl::expected<std::string, FeedbackErrorKind>& sent,
                          std::shared_ptr<FeedbackSubmission> submission,
                          std::shared_ptr<core::root::CoreRoot> core);
// "Save as File": the save prompt in the Downloads folder, then the file.
void feedback_save_task(ui::OneShot<bool>::Receiver answer, QWidget* window,
                        std::shared_ptr<FeedbackSubmission> submission,
                        std::shared_ptr<core::root::CoreRoot> core);
// Where the save prompt starts: the Downloads folder, else the current one.
[[nodiscard]] QString feedback_save_folder();

inline constexpr std::string_view kFeedbackFileName = "Skelvoran-feedback.json.gz";
inline constexpr std::string_view kFeedbackToastId = "feedback-send";

}  // namespace sv::app::preferences::view::feedback
