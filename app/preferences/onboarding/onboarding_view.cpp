/*
 * Builds the onboarding window, a header, one scrolled page per step and a footer, and carries out
 * what the user does in it. Settings changes become patches that go through the view's settings
 * copy; when the copy reports a change, the controls are refreshed from it. Completion is the
 * exception: it is sent to the core directly, because the window may close only once the result is
 * known. A change of language or theme refreshes the texts first and then the controls. The view
 * itself receives the keys of a shortcut recording, and the recorded key being set goes together
 * with the hotkeys being suspended.
 */
#include "app/preferences/onboarding/onboarding_view.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <utility>

#include "app/clipboard/list/image_cache.h"
#include "app/i18n/i18n.h"
#include "app/preferences/onboarding/onboarding_pages.h"
#include "app/preferences/onboarding/onboarding_steps.h"
#include "app/preferences/view/shortcuts/recording.h"
#include "app/preferences/view/shortcuts/texts.h"
#include "app/preferences/view/view_text.h"
#include "app/preferences/window.h"
#include "core/log/log.h"
#include "core/ops/settings.h"
#include "core/root/core_root.h"
#include "core/settings/settings.h"
#include "core/text/utf8.h"
#include "ui/button.h"
#include "ui/component_strings.h"
#include "ui/key_event_chord.h"
#include "ui/overlay.h"
#include "ui/scroll_area.h"
#include "ui/select.h"
#include "ui/theme.h"

namespace sv::app::preferences::onboarding {
namespace {

using view::px;
using view::qs;
using view::set_color;
using view::tr_key;
namespace modifier = core::settings::modifier;

constexpr std::size_t kOnboardingImageCacheLimit = 128;
constexpr float kOnboardingContentMaxWidth = 48.0F;  // rem
constexpr float kOnboardingSidePadding = 1.5F;       // rem, each side of the content column

// The labels are looked up anew on each call, so calling this again after a language change gives
// the new texts. The values are what the patch for the language setting carries and must match
// those of onboarding_language_value.
std::vector<ui::SelectOption> onboarding_language_options() {
  return {{QStringLiteral("zh-CN"),
           tr_key("preferences:schema.settings.appearance.language.options.zh-CN")},
          {QStringLiteral("en-US"),
           tr_key("preferences:schema.settings.appearance.language.options.en-US")}};
}

std::vector<ui::SelectOption> onboarding_select_options(const Control& control) {
  std::vector<ui::SelectOption> options;
  for (auto& [value, label] : control_option_labels(control)) {
    options.push_back({qs(value), qs(label)});
  }
  return options;
}

QString onboarding_language_value(const core::settings::Settings& settings) {
  // Any language other than EnUS is shown as zh-CN, so a further language needs a case here as
  // well as an option above.
  return settings.appearance.language == core::InterfaceLanguage::EnUS ? QStringLiteral("en-US")
                                                                       : QStringLiteral("zh-CN");
}

// The footer's and the header's lines along the body.
class OnboardingDivider final : public QWidget {
 public:
  explicit OnboardingDivider(QWidget* parent) : QWidget(parent) { setFixedHeight(1); }

 protected:
  void paintEvent(QPaintEvent*) override {
    // The colour is read at each paint, so a new theme needs a repaint and nothing else.
    QPainter(this).fillRect(rect(), ui::theme_palette().border_secondary);
  }
};

}  // namespace

// ---- steps ----

std::string_view onboarding_step_name(OnboardingStep step) {
  // Welcome leaves the switch for the final return, which also covers a value outside the
  // enumeration. The names serve as the last part of the translation key of the footer-independent
  // step counter, so a change here needs the same change in the texts.
  switch (step) {
    case OnboardingStep::Welcome:
      break;
    case OnboardingStep::Permissions:
      return "permissions";
    case OnboardingStep::Shortcuts:
      return "shortcuts";
    case OnboardingStep::IgnoreApps:
      return "ignoreApps";
    case OnboardingStep::Done:
      return "done";
  }
  return "welcome";
}

// A step is kept and stored as its position in this list, not by its name. The same number
// therefore means different pages: position 1 is Permissions when that page is shown and Shortcuts
// when it is not.
std::vector<OnboardingStep> onboarding_steps(bool show_permissions) {
  if (show_permissions) {
    return {OnboardingStep::Welcome, OnboardingStep::Permissions, OnboardingStep::Shortcuts,
            OnboardingStep::IgnoreApps, OnboardingStep::Done};
  }
  return {OnboardingStep::Welcome, OnboardingStep::Shortcuts, OnboardingStep::IgnoreApps,
          OnboardingStep::Done};
}

OnboardingStep onboarding_step_at(std::size_t position, bool show_permissions) {
  const auto steps = onboarding_steps(show_permissions);
  // A position past the end falls back to the first page instead of reading outside the list.
  return position < steps.size() ? steps[position] : OnboardingStep::Welcome;
}

std::size_t onboarding_start_step(bool selftest, const char* variable, std::uint32_t last_step,
                                  bool show_permissions) {
  // The position stays 64 bits wide until it has been limited to the last step, so a large parsed
  // number is not cut down to a small one that looks valid.
  std::uint64_t position = last_step;
  if (selftest) {
    // In a self test the stored step is ignored: the start is the variable's number, or 0 when it
    // is unset or unusable. Outside one, the variable has no effect.
    position = 0;
    if (variable != nullptr) {
      const std::string_view text(variable);
      std::uint64_t parsed = 0;
      const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
      // from_chars accepts a number followed by other characters, hence the check that it reached
      // the end. With four steps, "3" starts at 3, "9" is limited to 3 below, and "3x", "-1" or a
      // number too large for 64 bits leaves the start at 0.
      if (!text.empty() && error == std::errc() && end == text.data() + text.size()) {
        position = parsed;
      }
    }
  }
  // Both step lists have entries, four or five, so the subtraction cannot wrap.
  const std::size_t last = onboarding_steps(show_permissions).size() - 1;
  return static_cast<std::size_t>(std::min<std::uint64_t>(position, last));
}

bool is_escape_key(std::string_view name) { return core::text::ascii_lower(name) == "escape"; }

// ---- the frame: header, body and footer ----

class OnboardingFrame final : public QWidget, public FollowsLook {
 public:
  // The view creates the language drop-down and the scroll area and hands them in; they are
  // reparented here so that the frame's layouts can place them. The view keeps its own pointers to
  // both and goes on updating them.
  OnboardingFrame(Onboarding& view, ui::Select* language, ui::ScrollArea* scroll)
      : QWidget(&view), view_(view) {
    setObjectName(QStringLiteral("onboarding-frame"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    auto* header = new QWidget(this);
    header->setObjectName(QStringLiteral("onboarding-header"));
    auto* header_column = new QVBoxLayout(header);
    header_column->setContentsMargins(px(kOnboardingSidePadding), px(1.0F),
                                      px(kOnboardingSidePadding), px(0.875F));
    header_column->setSpacing(px(0.5F));
    auto* top = new QHBoxLayout;
    top->setSpacing(px(0.75F));
    title_ =
        new KeyLabel("onboarding:welcome.title", ui::TextSize::Medium, TextTone::Normal, header);
    title_->setObjectName(QStringLiteral("onboarding-title"));
    title_->setWordWrap(false);
    title_->set_bold(true);
    top->addWidget(title_, 1);
    language_label_ = new KeyLabel("preferences:schema.settings.appearance.language.title",
                                   ui::TextSize::Small, TextTone::Secondary, header);
    language_label_->setWordWrap(false);
    top->addWidget(language_label_, 0, Qt::AlignVCenter);
    language->setParent(header);
    language->set_small(true);
    language->set_width_rems(8.0F);
    top->addWidget(language, 0, Qt::AlignVCenter);
    header_column->addLayout(top);
    auto* progress_line = new QHBoxLayout;
    progress_line->setSpacing(px(0.75F));
    progress_ = new StepProgress(header);
    progress_->setFixedHeight(px(0.75F));
    progress_line->addWidget(progress_, 1);
    counter_ = new QLabel(header);
    counter_->setObjectName(QStringLiteral("onboarding-counter"));
    counter_->setFont(ui::text_size_font(ui::TextSize::Small));
    progress_line->addWidget(counter_, 0, Qt::AlignVCenter);
    header_column->addLayout(progress_line);
    column->addWidget(header);
    column->addWidget(new OnboardingDivider(this));

    scroll->setParent(this);
    column->addWidget(scroll, 1);

    column->addWidget(new OnboardingDivider(this));
    auto* footer = new QWidget(this);
    footer->setObjectName(QStringLiteral("onboarding-footer"));
    auto* buttons = new QHBoxLayout(footer);
    buttons->setContentsMargins(px(kOnboardingSidePadding), px(0.75F), px(kOnboardingSidePadding),
                                px(0.75F));
    buttons->setSpacing(px(0.5F));
    back_ = new ui::Button(QStringLiteral("onboarding-back"), {}, footer);
    // Keeps the footer's layout while the back button is not shown.
    back_placeholder_ = new QWidget(footer);
    skip_ = new ui::Button(QStringLiteral("onboarding-skip"), {}, footer);
    skip_->set_variant(ui::ButtonVariant::Ghost);
    next_ = new ui::Button(QStringLiteral("onboarding-next"), {}, footer);
    next_->set_variant(ui::ButtonVariant::Primary);
    buttons->addWidget(back_);
    buttons->addWidget(back_placeholder_);
    buttons->addStretch(1);
    buttons->addWidget(skip_);
    buttons->addWidget(next_);
    column->addWidget(footer);

    back_->set_on_click([this] { view_.onboarding_save_step(-1); });
    skip_->set_on_click([this] { view_.onboarding_finish(); });
    next_->set_on_click([this] {
      // The last step is tested at the time of the click, so one button serves for starting, going
      // on and finishing; its label is chosen by the same comparison in refresh_state.
      if (view_.step() + 1 == view_.steps().size()) {
        view_.onboarding_finish();
      } else {
        view_.onboarding_save_step(1);
      }
    });
  }

  // The progress, the counter and the buttons, from the view's state.
  void refresh_state() {
    const std::size_t count = view_.steps().size();
    const std::size_t step = view_.step();
    progress_->set_state(count, step);
    set_color(counter_, QPalette::WindowText, ui::theme_palette().tertiary);
    // Positions count from 0 and the counter from 1: position 2 of 4 is shown as 3/4, followed by
    // the translated name of the step.
    counter_->setText(QStringLiteral("%1/%2  ·  %3")
                          .arg(step + 1)
                          .arg(count)
                          .arg(tr_key("onboarding:steps." +
                                      std::string(onboarding_step_name(view_.current_step())))));
    // Just one of the button and its placeholder is visible at a time: the placeholder at position
    // 0, the button from there on.
    back_->setVisible(step > 0);
    back_placeholder_->setVisible(step == 0);
    back_placeholder_->setFixedSize(back_->sizeHint());
    back_->set_label(tr_key("onboarding:actions.previous"));
    skip_->set_label(tr_key("onboarding:actions.skip"));
    // The last step is tested first. With four steps, position 0 gives the start label, 1 and 2
    // the next label, and 3 the finish label.
    const char* next_key = step + 1 == count ? "onboarding:actions.finish"
                           : step > 0        ? "onboarding:actions.next"
                                             : "onboarding:actions.start";
    next_->set_label(tr_key(next_key));
    // All three are off while the completion is being stored, so the step cannot change under it,
    // and they come back when storing fails.
    for (ui::Button* button : {back_, skip_, next_}) button->set_disabled(view_.finishing());
  }

  void refresh_look() override {
    // refresh_texts reaches the frame through its FollowsLook base; setting the labels again here
    // is what brings the buttons into the new language.
    refresh_state();
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), ui::theme_palette().bg_layout);
  }

 private:
  Onboarding& view_;
  KeyLabel* title_;
  KeyLabel* language_label_;
  StepProgress* progress_;
  QLabel* counter_;
  ui::Button* back_;
  QWidget* back_placeholder_;
  ui::Button* skip_;
  ui::Button* next_;
};

// ---- the view ----

Onboarding::Onboarding(OnboardingContext context, QWidget* parent)
    : QWidget(parent),
      context_(std::move(context)),
      settings_(new SettingsCopy(context_.core,
                                 context_.core ? core::root::settings_snapshot(*context_.core)
                                               : core::settings::settings_default(),
                                 this)),
      steps_(onboarding_steps(context_.show_permissions)),
      shortcut_rows_(onboarding_shortcut_rows()),
      image_cache_(std::make_shared<clipboard::SvImageCache>(kOnboardingImageCacheLimit)) {
  setObjectName(QStringLiteral("onboarding"));
  setFocusPolicy(Qt::StrongFocus);
  // The environment variable is read on each construction, but it counts only in a self test;
  // otherwise the last stored step is resumed.
  step_ = onboarding_start_step(context_.selftest, std::getenv("SV_ONBOARDING_STEP"),
                                settings().onboarding.last_step, context_.show_permissions);

  // The drop-downs have to exist before build(), which passes this one to the frame's constructor.
  language_select_ =
      new ui::Select(QStringLiteral("onboarding-language"), onboarding_language_options(),
                     onboarding_language_value(settings()), this);
  connect(language_select_, &ui::Select::value_activated, this,
          [this](const QString& value) { onboarding_language_changed(value); });
  // The settings are turned into a document once, so that the loop can read the current value of
  // any control by its key.
  const Document image = settings_to_json(settings());
  for (const Control& control : shortcut_rows_) {
    // Only drop-downs that stand for a setting are made here; other kinds of control and those
    // without a key have no entry in control_selects_.
    if (control.kind != ControlKind::Select || !control.key) continue;
    const std::string key(*control.key);
    auto* select = new ui::Select(qs(control.id), onboarding_select_options(control),
                                  qs(settings_value_text(image, key).value_or("")), this);
    select->set_small(true);
    select->set_width_rems(10.0F);
    const bool numeric = control.numeric;
    // The key and the numeric flag are captured by value, because the signal comes long after the
    // loop's own variables are gone.
    connect(select, &ui::Select::value_activated, this, [this, key, numeric](const QString& value) {
      apply_settings_patch_task(settings_patch_from_text(key, value.toStdString(), numeric));
    });
    // The map gives access by control id and does not own the widget, which is a child of the
    // view.
    control_selects_.emplace(std::string(control.id), select);
  }

  // The pages and the frame are built before the signals below are connected, since
  // refresh_controls uses frame_ without a null check.
  build();
  connect(settings_, &SettingsCopy::changed, this, &Onboarding::refresh_controls);
  // A refused write is logged here and not shown to the user.
  connect(settings_, &SettingsCopy::refused, this, [](const QString& message) {
    core::log::error(kOnboardingTarget, "onboarding settings update failed: {}",
                     message.toStdString());
  });
  // The language and the theme change after the settings did; the window
  // follows at once.
  connect(&ui::ComponentStringsNotifier::instance(), &ui::ComponentStringsNotifier::changed, this,
          &Onboarding::refresh_texts);
  connect(&ui::ThemeNotifier::instance(), &ui::ThemeNotifier::applied, this,
          &Onboarding::refresh_texts);
  // The accessible names of the drop-downs come with their texts.
  refresh_texts();
  // Without a core there is nothing to ask, and the application list stays as it is until
  // set_source_apps is called.
  if (context_.core) load_onboarding_source_apps();
}

Onboarding::~Onboarding() = default;

void Onboarding::build() {
  scroll_ = new ui::ScrollArea(QStringLiteral("onboarding-scroll"), this);
  scroll_->setFrameShape(QFrame::NoFrame);
  // The viewport and the content paint no background of their own, so the one the frame paints
  // shows through behind the pages.
  QPalette transparent = scroll_->viewport()->palette();
  transparent.setColor(QPalette::Window, Qt::transparent);
  scroll_->viewport()->setPalette(transparent);
  scroll_->content()->setAutoFillBackground(false);
  // The column's margins depend on the content's width, which the view learns of only by watching
  // the content's resize events.
  scroll_->content()->installEventFilter(this);
  frame_ = new OnboardingFrame(*this, language_select_, scroll_);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(frame_);

  QVBoxLayout* content = scroll_->content_layout();
  content->setContentsMargins(0, px(1.0F), 0, 0);
  // One page is added for each step in the same order, so an index into pages_ is also a step
  // position. show_step relies on this; a step without a page would shift all that follow.
  for (const OnboardingStep step : steps_) {
    QWidget* page = nullptr;
    switch (step) {
      case OnboardingStep::Welcome:
        page = welcome_page(scroll_->content());
        break;
      case OnboardingStep::Permissions:
        page = permissions_page(*this, scroll_->content());
        break;
      case OnboardingStep::Shortcuts:
        // The two interactive pages are also kept by pointer, because they are refreshed when
        // settings or applications change, while the others are not refreshed from there.
        shortcut_step_ = new ShortcutStep(*this, scroll_->content());
        page = shortcut_step_;
        break;
      case OnboardingStep::IgnoreApps:
        ignore_step_ = new IgnoreAppsStep(*this, scroll_->content());
        page = ignore_step_;
        break;
      case OnboardingStep::Done:
        page = done_page(scroll_->content());
        break;
    }
    content->addWidget(page);
    pages_.push_back(page);
  }
  // The stretch takes up the spare height, so a short page stays at the top.
  content->addStretch(1);
  show_step();
}

void Onboarding::show_step() {
  // All pages stay alive and only one is visible, so leaving a page does not destroy its widgets.
  for (std::size_t i = 0; i < pages_.size(); ++i) pages_[i]->setVisible(i == step_);
  // The pages share one scroll area; without the reset a new page would open at the offset of the
  // one before.
  scroll_->set_offset(0);
  frame_->refresh_state();
  Q_EMIT state_changed();
}

bool Onboarding::eventFilter(QObject* watched, QEvent* event) {
  // The content column: the scrolled width less the side paddings, at most
  // 48 rem and centred, so that it lines up with the header and the footer.
  if (watched == scroll_->content() && event->type() == QEvent::Resize) {
    const int width = scroll_->content()->width();
    // At 16 pixels to the rem the limit is 768. A width of 1000 leaves (1000 - 768) / 2 = 116 on
    // each side; a width of 700 would give -34, so the side padding of 24 applies. The top and
    // bottom margins are kept as they are.
    const int side =
        std::max(px(kOnboardingSidePadding), (width - px(kOnboardingContentMaxWidth)) / 2);
    const QMargins margins = scroll_->content_layout()->contentsMargins();
    scroll_->content_layout()->setContentsMargins(side, margins.top(), side, margins.bottom());
  }
  // The filter only observes: the resize event still reaches the content.
  return QWidget::eventFilter(watched, event);
}

void Onboarding::refresh_texts() {
  // The value is set again right after the options are replaced, so that the choice does not
  // depend on how the drop-down treats a new list.
  language_select_->set_options(onboarding_language_options());
  language_select_->set_value(onboarding_language_value(settings()));
  language_select_->set_accessible_label(
      tr_key("preferences:schema.settings.appearance.language.title"));
  for (const Control& control : shortcut_rows_) {
    const auto found = control_selects_.find(control.id);
    // The rows also hold controls that are not drop-downs, and those have no entry in the map.
    if (found == control_selects_.end()) continue;
    found->second->set_options(onboarding_select_options(control));
    found->second->set_accessible_label(qs(control_title(control)));
  }
  // The search covers descendants at any depth, the frame and the step pages among them. The cast
  // is dynamic because FollowsLook is a second base beside QWidget, so findChildren cannot look
  // for it.
  for (QWidget* widget : findChildren<QWidget*>()) {
    if (auto* follows = dynamic_cast<FollowsLook*>(widget)) follows->refresh_look();
  }
  // The controls come last, after the options and labels they show have been renewed.
  refresh_controls();
  update();
}

void Onboarding::refresh_controls() {
  language_select_->set_value(onboarding_language_value(settings()));
  // Both step lists include these two pages, so the pointers are null only until build() has
  // created them.
  if (shortcut_step_ != nullptr) shortcut_step_->refresh();
  if (ignore_step_ != nullptr) ignore_step_->refresh();
  frame_->refresh_state();
}

// ---- navigation and completion ----

void Onboarding::onboarding_save_step(int delta) {
  // This comes before the step changes, so the hotkeys are back by the time the page with the
  // recorder disappears.
  onboarding_stop_recording();
  const auto last = static_cast<std::int64_t>(steps_.size()) - 1;
  // The sum is signed so that going back from position 0 gives -1, which is raised to 0; with an
  // unsigned type it would wrap to a huge number and land on the last step. Going forward from the
  // last step stays there.
  const std::int64_t position =
      std::clamp<std::int64_t>(static_cast<std::int64_t>(step_) + delta, 0, last);
  step_ = static_cast<std::size_t>(position);
  // The new page is shown without waiting for the position to be stored, so a failed write does
  // not hold up the navigation.
  show_step();
  // Programs that copied since the window opened are listed on arrival.
  if (current_step() == OnboardingStep::IgnoreApps && context_.core) {
    load_onboarding_source_apps();
  }
  apply_settings_patch_task(Document{{"onboarding", {{"lastStep", position}}}});
}

void Onboarding::onboarding_finish() {
  // A second request while the first is still being stored is dropped, so only one completion is
  // under way at a time.
  if (finishing_) return;
  // With no core the completion cannot be stored, so the window stays open and nothing about its
  // state changes.
  if (!context_.core) {
    core::log::error(kOnboardingTarget, "onboarding cannot finish without the settings core");
    return;
  }
  // The flag is set before the frame is refreshed, as the refresh reads it to turn the buttons
  // off.
  finishing_ = true;
  onboarding_stop_recording();
  frame_->refresh_state();
  Q_EMIT state_changed();
  // The current position is stored with the completion, which matters for the skip button: it
  // finishes from whatever step the user is on.
  Document patch{{"onboarding", {{"completed", true}, {"lastStep", step_}}}};
  const auto& core = context_.core;
  // This goes past the settings copy because the result decides what happens next: the window
  // closes once the completion is stored, and stays open for another attempt when it is not.
  finish_task_ = bridge::UiTask::start(
      core->runtime, this, core::ops::root_update_settings_task(core, std::move(patch)),
      [this](Result<core::settings::Settings> stored) {
        if (!stored) {
          core::log::error(kOnboardingTarget, "onboarding completion could not be saved: {}",
                           stored.error().full());
          onboarding_finish_failed();
          return;
        }
        window()->close();
      });
}

void Onboarding::onboarding_finish_failed() {
  // Clearing the flag lets the next request through again and turns the footer's buttons back on.
  finishing_ = false;
  frame_->refresh_state();
  Q_EMIT state_changed();
}

void Onboarding::apply_settings_patch_task(Document patch) {
  settings_->apply_patch(std::move(patch));
}

void Onboarding::onboarding_language_changed(const QString& value) {
  // Only the setting is written here. The texts change later, when the strings notifier reports
  // the new language and refresh_texts runs.
  apply_settings_patch_task(Document{{"appearance", {{"language", value.toStdString()}}}});
}

// ---- shortcut recording ----

void Onboarding::onboarding_start_recording(std::string_view key) {
  // Starting on another shortcut while one is being recorded only changes the key. The hotkeys are
  // suspended on the first start alone, so the single resume in onboarding_stop_recording matches
  // it.
  const bool was_recording = recording_key_.has_value();
  recording_key_ = std::string(key);
  if (!was_recording) preferences_hooks_suspend_hotkeys();
  // The keys are handled in the view's own keyPressEvent, so the focus has to move from the
  // clicked recorder to the view.
  setFocus(Qt::OtherFocusReason);
  refresh_controls();
  Q_EMIT state_changed();
}

void Onboarding::onboarding_stop_recording() {
  // Stopping is harmless when nothing is being recorded, so navigation, finishing and window
  // deactivation can call it without a check, and the hotkeys are not resumed without having been
  // suspended.
  if (!recording_key_) return;
  // The key is cleared before the refresh, so that the controls are drawn as no longer recording.
  recording_key_.reset();
  preferences_hooks_resume_hotkeys();
  refresh_controls();
  Q_EMIT state_changed();
}

// The result tells whether the press was taken. During a recording that is true for every press,
// even one that stores nothing, so that it has no other effect.
bool Onboarding::onboarding_key_down(const clipboard::KeyPress& press) {
  if (!recording_key_) return false;
  // This is a copy, because ending the recording resets the string in recording_key_ while the key
  // is still needed.
  const std::string key = *recording_key_;
  if (is_escape_key(press.key)) {
    onboarding_stop_recording();
    return true;
  }
  const std::string name = core::text::ascii_lower(press.key);
  const bool modified = (press.modifiers & (modifier::kControl | modifier::kAlt | modifier::kShift |
                                            modifier::kSuper)) != 0;
  // Without a modifier these two keys clear the shortcut. With one they are ordinary chords:
  // Control+Backspace passes on to the code below and is stored as such.
  if (!modified && (name == "backspace" || name == "delete")) {
    onboarding_save_shortcut(key, "");
    return true;
  }
  const auto text = clipboard::accelerator_display_text(press);
  // A press that makes no shortcut, such as a plain letter, is swallowed and the recording waits
  // for the next one.
  if (!text) return true;
  // The check runs before anything is written. If Alt+X already opens the preferences and is
  // pressed for the clipboard shortcut, the owner found is the preferences setting, and both
  // settings keep their values.
  if (const auto owner =
          view::shortcuts::shortcut_conflict_owner(key, *text, settings().shortcuts)) {
    core::log::warn(kOnboardingTarget,
                    "onboarding shortcut {} conflicts with an existing preference shortcut", *text);
    // The log line alone leaves the user guessing why nothing was saved.
    using view::shortcuts::ConflictOwner;
    using view::shortcuts::ConflictOwnerKind;
    // Quick paste is told apart by its special key, as it is not a single shortcut setting; any
    // other owner is named by its own key for the message.
    const ConflictOwner found =
        *owner == view::shortcuts::kQuickPasteKey
            ? ConflictOwner{.kind = ConflictOwnerKind::QuickPaste}
            : ConflictOwner{.kind = ConflictOwnerKind::Global, .key = *owner};
    const view::shortcuts::ShortcutConflict conflict{*text, found, key};
    ui::Toast toast(ui::ToastKind::Warning, qs(view::shortcuts::shortcut_conflict_text(conflict)));
    toast.key = QStringLiteral("onboarding-shortcut-conflict");
    ui::overlays(std::move(toast), window());
    // The refusal ends the recording unsaved, so another attempt needs a new click on the
    // recorder.
    onboarding_stop_recording();
    return true;
  }
  onboarding_save_shortcut(key, *text);
  return true;
}

void Onboarding::onboarding_save_shortcut(std::string_view key, std::string_view accelerator) {
  // The key is resolved before the recording is stopped, because the stop resets recording_key_
  // and a caller's key may be a view into that string.
  const auto global = view::shortcuts::global_shortcut_key(key);
  onboarding_stop_recording();
  // A key that names no global shortcut stores nothing, but the recording has ended by then and
  // the hotkeys are back.
  if (!global) return;
  // An empty accelerator is written like any other value; that is how a shortcut is cleared.
  apply_settings_patch_task(settings_patch_from_path(*global, Document(std::string(accelerator))));
}

bool Onboarding::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::ShortcutOverride:
      // While recording, every chord is a key press for the recorder.
      if (!recording_key_) break;
      // Accepting the override makes Qt deliver the chord as a normal key press instead of
      // triggering a shortcut of the application, so it reaches keyPressEvent.
      event->accept();
      return true;
    case QEvent::WindowDeactivate:
      // Another window took the activation: the recording is abandoned
      // unsaved, and the hotkeys come back.
      onboarding_stop_recording();
      break;
    default:
      break;
  }
  return QWidget::event(event);
}

void Onboarding::keyPressEvent(QKeyEvent* event) {
  if (recording_key_) {
    // A held key repeats; the recorder takes its first press only.
    if (event->isAutoRepeat()) return event->accept();
    // A press that gives no chord is left out, and the recording goes on.
    if (const auto chord = ui::chord_from_key_event(*event)) {
      onboarding_key_down(clipboard::key_press_of(*chord));
    }
    // Every key is accepted during a recording, used or not, so that none travels on to a parent
    // widget.
    return event->accept();
  }
  QWidget::keyPressEvent(event);
}

// ---- the ignored applications ----

void Onboarding::load_onboarding_source_apps() {
  const auto& core = context_.core;
  // This runs at the start and again on each arrival at the ignored-apps step; the new task takes
  // the place of the one held in apps_task_.
  apps_task_ = bridge::UiTask::start(
      core->runtime, this, core::ops::ops_list_source_apps_task(core),
      [this](Result<std::vector<core::ops::SourceAppEntry>> apps) {
        // On failure the list loaded before stays on the page.
        if (!apps) {
          core::log::warn(kOnboardingTarget, "could not load onboarding source apps: {}",
                          apps.error().full());
          return;
        }
        set_source_apps(std::move(*apps));
      });
}

void Onboarding::set_source_apps(std::vector<core::ops::SourceAppEntry> apps) {
  source_apps_ = std::move(apps);
  // The rows are built anew from source_apps_, so the new list has to be in place first; widgets
  // of the old rows must not be kept by callers.
  if (ignore_step_ != nullptr) ignore_step_->rebuild();
}

void Onboarding::toggle_excluded_app(std::string_view id, bool add) {
  // The change is made on a copy and sent as a whole array. With xclip and KeePassXC stored,
  // removing xclip sends a list with KeePassXC alone.
  std::vector<std::string> ids = settings().clipboard.filters.excluded_app_ids;
  // Ids are compared in normalised form, so adding one that differs from a stored id only in
  // letter case does not add a second entry.
  core::ops::app_id_list_set(ids, id, add);
  Document list = Document::array();
  for (std::string& entry : ids) list.push_back(std::move(entry));
  apply_settings_patch_task(
      Document{{"clipboard", {{"filters", {{"excludedAppIds", std::move(list)}}}}}});
}

void Onboarding::onboarding_open_preferences() {
  // The transform drops the widget pointer, so that both branches have the same result type and
  // only success or failure is left to look at. The context's own callback is preferred when there
  // is one.
  const auto opened = context_.open_preferences
                          ? context_.open_preferences()
                          : open_preferences_window().transform([](QWidget*) {});
  if (!opened) {
    core::log::warn(kOnboardingTarget, "could not open preferences from onboarding: {}",
                    opened.error().full());
  }
}

}  // namespace sv::app::preferences::onboarding
