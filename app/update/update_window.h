#pragma once

// The update window: the one small top-level window in which the user sees
// an available release with its notes and the progress of a download, and
// starts the download, the installation or a new check. `UpdateWindow` is
// its view; at most one is open, and `update_window_host` remembers it.
//
// The work it starts runs on the core runtime; the results come back to the
// UI thread and reach the window only while it is open (a closed window's
// result is dropped with a DEBUG line). Cancel closes the window and stops
// nothing: a download goes on, and its verified package stays with the
// updater for the next prompt. A second click while work runs is ignored.

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "app/bridge/ui_task.h"
#include "app/update/update_window_content.h"
#include "core/error.h"
#include "core/runtime/runtime.h"
#include "ui/animation.h"
#include "updater/handles.h"
#include "updater/state.h"

class QLabel;
class QHBoxLayout;
class QVBoxLayout;

namespace sv::updater {
class Updater;
}
namespace sv::ui {
class Button;
class ScrollArea;
}  // namespace sv::ui

namespace sv::app::update {

inline constexpr int kUpdateWindowWidth = 520;
inline constexpr int kUpdateWindowHeightWithNotes = 392;
inline constexpr int kUpdateWindowHeight = 262;
inline constexpr int kUpdateProgressBarHeight = 6;
// The checking pulse: one period, and the opacity it swings between; under
// reduced motion the bar stays at the middle.
inline constexpr std::chrono::milliseconds kUpdatePulsePeriod{2000};
inline constexpr float kUpdatePulseLow = 0.35F;
inline constexpr float kUpdatePulseHigh = 0.65F;

// What the window reaches of the rest of the program.
struct UpdateWindowServices {
  // Where the work runs; none: nothing is started.
  std::optional<core::runtime::RuntimeHandle> runtime;
  // Outlives every window and receives the work's results (the application).
  QObject* context = nullptr;
  // The manual update check.
  std::function<asio::awaitable<Result<sv::updater::UpdateStatus>>()> check;
  // Download and verification of a version, its progress posted to the
  // update host loop.
  std::function<asio::awaitable<Result<sv::updater::UpdateDetails>>(std::string version)> download;
  // The installation hand-off of a downloaded version.
  std::function<asio::awaitable<Result<void>>(std::string version)> install;
  // Opens the release page with the desktop's opener.
  std::function<Result<void>(std::string_view url)> open_link;
  // Brings a window of ours (its native id) to the front.
  std::function<void(std::uint64_t native_window)> take_foreground;
};

// The services over the running updater.
[[nodiscard]] UpdateWindowServices update_window_services(
    std::shared_ptr<sv::updater::Updater> updater, sv::updater::UpdaterUi ui, QObject* context,
    std::function<Result<void>(std::string_view url)> open_link,
    std::function<void(std::uint64_t native_window)> take_foreground);

// The progress bar, 6 pixels high across the window: filled to a share of
// its width, pulsing while a check runs ("update-checking").
class UpdateProgressBar final : public QWidget {
  Q_OBJECT

 public:
  explicit UpdateProgressBar(QWidget* parent = nullptr);
  ~UpdateProgressBar() override;

  void set_fill(float fill);
  void set_pulsing(bool pulsing);
  [[nodiscard]] float fill() const { return fill_; }
  [[nodiscard]] bool pulsing() const { return pulse_.has_value(); }
  [[nodiscard]] float opacity() const { return opacity_; }
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void start_pulse_period();

  float fill_ = 0;
  float opacity_ = 1;
  std::optional<ui::AnimationId> pulse_;
};

class UpdateWindow final : public QWidget {
  Q_OBJECT

 public:
  UpdateWindow(sv::updater::UpdateStatus status, UpdateWindowServices services, bool english,
               QWidget* parent = nullptr);
  ~UpdateWindow() override;

  [[nodiscard]] const UpdateWindowState& state() const { return state_; }
  [[nodiscard]] const UpdateWindowContent& content() const { return content_; }
  [[nodiscard]] const UpdateWindowServices& services() const { return services_; }

  // Shows a new status; the download state stays for the same release
  // version and goes for another. Answers whether `has_notes` changed, in
  // which case the caller reopens the window at the other height.
  bool update_window_apply_status(sv::updater::UpdateStatus status);
  // "Check Again": a manual check, unless work runs.
  void update_window_check_again();
  // "Install Update": the download of the offered release.
  void update_window_download();
  // "Install and Relaunch": the installation of the downloaded release.
  void update_window_install();
  // The download's latest progress, from the update host loop; ignored
  // while no download started here runs.
  void set_progress(const sv::updater::DownloadProgress& progress);
  // The end of a manual check started here.
  void apply_check_result(Result<sv::updater::UpdateStatus> result);
  // Closes the window ("Remind Me Later", "Cancel", "OK").
  void close_window();

 Q_SIGNALS:
  // The window's title changed.
  void titleChanged(const QString& title);

 private:
  // The interface language changed: the texts and the notes follow it.
  void follow_language();
  void refresh();
  void open_release_page();
  void rebuild_buttons();
  void rebuild_notes();
  template <class T, class Done>
  void start_task(asio::awaitable<Result<T>> operation, Done done);

  UpdateWindowState state_;
  UpdateWindowServices services_;
  bool english_;
  UpdateWindowContent content_;
  QString title_cache_;
  QVBoxLayout* column_ = nullptr;
  int filler_index_ = 0;
  QLabel* heading_;
  QLabel* body_;
  QLabel* manual_install_;
  QLabel* notes_label_;
  ui::ScrollArea* notes_scroll_;
  UpdateProgressBar* bar_;
  QLabel* progress_text_;
  ui::Button* release_link_;
  QHBoxLayout* buttons_row_;
  std::vector<ui::Button*> buttons_;
  std::vector<bridge::UiTask> tasks_;
};

// The open update window, or none.
[[nodiscard]] UpdateWindow* update_window_host();
// Clears the host when it still holds `window`.
void update_window_host_forget(const UpdateWindow* window);

// The single entry for opening: applies the status to the open window
// (reopening it when `has_notes` changed, else raising it) or opens one.
// Answers the window that shows the status, none when it could not open.
UpdateWindow* show_update_window(sv::updater::UpdateStatus status,
                                 const UpdateWindowServices& services);
// Opens a new window (520 x 392 with notes, else 520 x 262, centred) and
// records it.
UpdateWindow* open_update_window(sv::updater::UpdateStatus status,
                                 const UpdateWindowServices& services);
// Closes `window` and opens a new one for `status`.
UpdateWindow* reopen_update_window(UpdateWindow& window, sv::updater::UpdateStatus status);
// Brings the window in front of other applications.
void update_window_force_foreground(UpdateWindow& window);

}  // namespace sv::app::update
