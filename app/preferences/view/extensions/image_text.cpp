/*
 * Shows the state of image text recognition on the extensions page and offers the actions that fit
 * it. A refresh asks the core for its counts and, if needed, probes the engine; the answers are
 * stored in the view's OcrPageState, and the view's change signal makes the section redraw. What
 * is shown is derived from that state in one function, ocr_view_state. Every refresh takes a new
 * generation number, and answers that carry an older one are dropped. Both clearing actions ask
 * first and finish with another refresh.
 */
#include "app/preferences/view/extensions/image_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "app/bridge/ui_task.h"
#include "app/i18n/i18n.h"
#include "app/preferences/schema.h"
#include "app/preferences/view/preferences_view.h"
#include "app/preferences/view/controls/rows.h"
#include "app/preferences/view/view_text.h"
#include "core/extensions/registry.h"
#include "core/log/log.h"
#include "core/root/core_root.h"
#include "core/text/utf8.h"
#include "ui/button.h"
#include "ui/component_strings.h"
#include "ui/confirm.h"
#include "ui/icon.h"
#include "ui/overlay.h"
#include "ui/theme.h"

#ifdef _WIN32
#include "os/win/open_link.h"
#endif

namespace sv::app::preferences::view::image_text {
namespace {

using Kind = OcrViewState::Kind;
using SupportKind = core::ocr::OcrSupport::Kind;

// The engine is Tesseract. On Windows it comes with the extension and reads
// its language data from the tessdata folder beside the extension, which the
// missing-language button opens; on Linux its texts name the system's
// language packages and there is no folder to open.
#ifdef _WIN32
constexpr bool kHasLanguageFolder = true;
constexpr std::string_view kMissingLanguageDescription =
    "preferences:imageText.missingLanguage.description";
constexpr std::string_view kUnsupportedDescription =
    "preferences:imageText.unsupported.descriptionWindows";
#else
// With this false, the missing-language state shows its text without a button.
constexpr bool kHasLanguageFolder = false;
constexpr std::string_view kMissingLanguageDescription =
    "preferences:imageText.missingLanguage.description.linux";
constexpr std::string_view kUnsupportedDescription =
    "preferences:imageText.unsupported.description.linux";
#endif

// Values above the signed maximum are held there; a plain cast would turn them negative.
std::int64_t as_count(std::uint64_t value) {
  return static_cast<std::int64_t>(
      std::min<std::uint64_t>(value, std::numeric_limits<std::int64_t>::max()));
}

std::string counted(std::string_view key, std::uint64_t count) {
  return i18n::i18n_text_count(key, as_count(count));
}

// The core's counts are signed. A negative one becomes 0, since a cast would turn -1 into the
// largest unsigned value.
std::uint64_t clamp_count(std::int64_t value) {
  return value < 0 ? 0 : static_cast<std::uint64_t>(value);
}

// "zh-Hant" for the traditional tags, "zh-Hans" for the other Chinese
// ones, else the primary language.
std::string language_code(std::string_view tag) {
  // Lowering the tag first lets "zh-Hant-HK" and "zh-TW" match whatever their case. "en-US" gives
  // "en"; a tag without a hyphen is returned whole, because find then gives npos.
  const std::string lowered = core::text::ascii_lower(tag);
  // Must come before the general "zh" test, which would take the traditional tags as well.
  if (lowered.starts_with("zh-hant") || lowered == "zh-tw" || lowered == "zh-hk") return "zh-Hant";
  if (lowered.starts_with("zh")) return "zh-Hans";
  return lowered.substr(0, lowered.find('-'));
}

void image_text_toast(const QWidget& view, ui::ToastKind kind, const QString& text) {
  ui::overlays(ui::Toast(kind, text), &view);
}

// Opens the installed extension's tessdata folder, made first when it is
// missing so that the user has a place to put the language data.
void open_language_folder([[maybe_unused]] const Preferences& view) {
#ifdef _WIN32
  const auto root = view.core();
  if (!root) return;
  // The folder is found from the registered program's path, so without an installed extension
  // there is nothing to open.
  const auto exe = core::extensions::installed_extension_exe(root->extensions,
                                                             core::extensions::kOcrExtensionId);
  if (!exe) {
    core::log::warn(kImageTextTarget, "language folder not opened: the extension is not installed");
    return;
  }
  const std::filesystem::path folder = exe->parent_path() / "tessdata";
  // The overload with an error code does not throw on a filesystem error, and a folder that
  // already exists is left alone.
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (auto opened = os::win::open_file_with_shell(folder); !opened) {
    core::log::warn(kImageTextTarget, "language folder could not be opened: {}",
                    opened.error().full());
  }
#endif
}

// Clears every result once the user said yes, then hands the outcome to
// `finished`.
void clear_when_confirmed(Preferences& view, ui::OneShot<bool>::Receiver answer,
                          void (*finished)(Preferences&, const Result<void>&)) {
  // The answer and the clearing both arrive later, when the view may be gone; the guarded pointer
  // is null by then, and each callback tests it before use.
  const QPointer<Preferences> guarded(&view);
  answer.then(&view, [guarded, finished](std::optional<bool> ok) {
    // A dialog closed without an answer gives no value and counts as no.
    if (!guarded || !ok.value_or(false)) return;
    // The core is fetched after the answer and not before the question, since the dialog may have
    // stayed open for a while.
    const auto root = guarded->core();
    if (!root) return;
    (void)bridge::UiTask::start(root->runtime, guarded.data(), core::ocr::ocr_clear_results(root),
                                [guarded, finished](Result<void> cleared) {
                                  if (guarded) finished(*guarded, cleared);
                                });
  });
}

// The Running bar: a track with the filled part.
class OcrProgressBar final : public QWidget {
 public:
  explicit OcrProgressBar(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("image-text-progress"));
    setFixedHeight(px(0.375F));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  // Expects 0 to 1, which ocr_progress_fraction guarantees for its result. The call to update()
  // schedules a repaint and does not draw at once.
  void set_fraction(float fraction) {
    fraction_ = fraction;
    update();
  }
  [[nodiscard]] float fraction() const { return fraction_; }

 protected:
  // Draws the whole track first and the filled part over it. The radius is half the height, which
  // gives both round ends, and the colours are read on each paint, so a new theme needs only a
  // repaint.
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    const QRectF track(rect());
    const qreal radius = track.height() / 2;
    painter.setBrush(ui::theme_palette().fill_secondary);
    painter.drawRoundedRect(track, radius, radius);
    QRectF filled = track;
    filled.setWidth(track.width() * fraction_);
    painter.setBrush(ui::theme_palette().primary);
    painter.drawRoundedRect(filled, radius, radius);
  }

 private:
  float fraction_ = 0.0F;
};

// Creates all its widgets once; show_state then changes texts, colours and visibility and never
// adds or removes any. It holds the view by reference, so the view must outlive it.
class ImageTextSection final : public SettingSectionBox {
 public:
  ImageTextSection(Preferences& view, bool first_row, QWidget* parent)
      : SettingSectionBox(first_row, parent), view_(view) {
    setObjectName(QStringLiteral("preferences-ocr-anchor"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(px(1.0F), px(0.75F), px(1.0F), px(0.75F));
    column->setSpacing(px(0.5F));
    auto* line = new QHBoxLayout();
    line->setSpacing(px(0.75F));
    // This icon is a placeholder: show_state sets the real one, or hides it.
    icon_ = new ui::Icon(ui::IconSource::named(ui::IconName::CircleCheck), this);
    icon_->setObjectName(QStringLiteral("image-text-icon"));
    icon_->set_size_rems(1.25F);
    line->addWidget(icon_, 0, Qt::AlignTop);
    auto* texts = new QVBoxLayout();
    texts->setSpacing(px(0.125F));
    title_ = wrapping_label(ui::TextSize::Medium, this);
    title_->setObjectName(QStringLiteral("image-text-title"));
    description_ = wrapping_label(ui::TextSize::Small, this);
    description_->setObjectName(QStringLiteral("image-text-description"));
    texts->addWidget(title_);
    texts->addWidget(description_);
    // The texts take the spare width, so the button stays at the right edge and the labels wrap
    // before they push it out.
    line->addLayout(texts, 1);
    // All three buttons are made without a caption. Their texts are set in show_state, which also
    // runs when the language changes.
    language_ = action("image-text-language", ui::ButtonVariant::Default,
                       [this] { open_language_folder(view_); });
    recognize_all_ = action("image-text-recognize-all", ui::ButtonVariant::Default,
                            [this] { recognize_all_confirm(view_); });
    delete_ = action("image-text-delete", ui::ButtonVariant::DangerOutline,
                     [this] { delete_image_text(view_); });
    for (ui::Button* button : {language_, recognize_all_, delete_}) {
      line->addWidget(button, 0, Qt::AlignVCenter);
    }
    column->addLayout(line);
    bar_ = new OcrProgressBar(this);
    column->addWidget(bar_);

    // The connections use `this` as their context, so Qt drops them when the section is destroyed.
    connect(&view_, &Preferences::ocr_status_changed, this, &ImageTextSection::show_state);
    connect(&ui::ComponentStringsNotifier::instance(), &ui::ComponentStringsNotifier::changed, this,
            &ImageTextSection::show_state);
    // The label and icon colours are copied from the palette when set, so a new theme does not
    // reach them unless they are set again.
    connect(&ui::ThemeNotifier::instance(), &ui::ThemeNotifier::applied, this,
            &ImageTextSection::show_state);
    // Fills the section from the state the view already has; without this it would stay blank
    // until the next signal.
    show_state();
  }

 private:
  // The id becomes the button's own, the one the tests look it up by, such as "image-text-delete".
  // The callback captures the section, which is also the button's parent, so it does not outlive
  // what it uses.
  ui::Button* action(std::string_view id, ui::ButtonVariant variant, std::function<void()> click) {
    auto* button = new ui::Button(qs(id), {}, this);
    button->set_size(ui::ButtonSize::Small);
    button->set_variant(variant);
    button->set_on_click(std::move(click));
    return button;
  }

  static void caption(ui::Button* button, std::string_view key) {
    const QString text = tr_key(key);
    button->set_label(text);
    button->set_accessible_label(text);
  }

  // Works out everything from the current state and keeps nothing from the last run, so it may be
  // called at any time and any number of times.
  void show_state() {
    const OcrPageState& state = view_.ocr_status();
    const OcrViewState shown = ocr_view_state(state);
    std::string title;
    // What a case leaves unset is hidden at the end, so a new kind has to name only what it shows.
    std::optional<std::string> description;
    std::optional<ui::IconName> icon;
    ui::Button* button = nullptr;
    switch (shown.kind) {
      case Kind::Checking:
        title = i18n::i18n_text("preferences:imageText.checking");
        break;
      case Kind::MissingLanguage:
        title = i18n::i18n_text("preferences:imageText.missingLanguage.title");
        description = i18n::i18n_text(kMissingLanguageDescription);
        icon = ui::IconName::TriangleAlert;
        // Without a folder to open, `button` stays null and the loop further down hides all three.
        if (kHasLanguageFolder) button = language_;
        break;
      case Kind::Unsupported:
        title = i18n::i18n_text("preferences:imageText.unsupported.title");
        description = i18n::i18n_text(kUnsupportedDescription);
        icon = ui::IconName::TriangleAlert;
        break;
      case Kind::Running: {
        const std::vector<i18n::TranslationArg> args{{"done", std::to_string(shown.done)},
                                                     {"total", std::to_string(shown.total)}};
        // The total is passed twice on purpose: as the count that selects the plural form and as
        // text for the placeholder beside "done".
        title = i18n::i18n_text_count("preferences:imageText.running.title", as_count(shown.total),
                                      args);
        description = i18n::i18n_text("preferences:imageText.running.description");
        break;
      }
      case Kind::Queued:
        title = counted("preferences:imageText.queued.title", shown.pending);
        // Has no value when the languages are not known, and then the description line is hidden.
        description = ocr_language_line(state);
        break;
      case Kind::Done: {
        // Joins up to three parts with a dot. With 40 images with text, 2 failed and known
        // languages, the line has the text count, the failed count and the languages; with no
        // failures the middle part is left out.
        std::string parts = counted("preferences:imageText.withText", shown.with_text);
        if (shown.failed > 0) {
          parts += " · " + counted("preferences:imageText.failed", shown.failed);
        }
        if (auto languages = ocr_language_line(state)) parts += " · " + *languages;
        title = counted("preferences:imageText.done.title", shown.total);
        description = std::move(parts);
        icon = ui::IconName::CircleCheck;
        button = recognize_all_;
        break;
      }
      case Kind::Empty:
        title = i18n::i18n_text("preferences:imageText.empty.title");
        description = i18n::i18n_text("preferences:imageText.empty.description");
        break;
      case Kind::Saved:
        title = i18n::i18n_text("preferences:imageText.saved.title");
        description = counted("preferences:imageText.saved.description", shown.with_text);
        button = delete_;
        break;
    }
    const ui::Palette& palette = ui::theme_palette();
    title_->setText(qs(title));
    set_color(title_, QPalette::WindowText, palette.text);
    // An empty text hides the label too, so no blank line is left in the layout.
    description_->setVisible(description.has_value() && !description->empty());
    description_->setText(qs(description.value_or(std::string())));
    set_color(description_, QPalette::WindowText, palette.tertiary);
    icon_->setVisible(icon.has_value());
    if (icon) {
      icon_->set_source(ui::IconSource::named(*icon));
      icon_->set_color(*icon == ui::IconName::CircleCheck ? palette.success : palette.warning);
    }
    // Captions are set for hidden buttons as well, so that a button shown later already has the
    // current language.
    caption(language_, "preferences:imageText.missingLanguage.action");
    caption(recognize_all_, "preferences:imageText.recognizeAll.action");
    caption(delete_, "preferences:imageText.saved.action");
    // At most one button is visible; a null `button` equals none of them and hides them all.
    for (ui::Button* each : {language_, recognize_all_, delete_}) each->setVisible(each == button);
    bar_->setVisible(shown.kind == Kind::Running);
    // Set even while the bar is hidden. Other kinds leave both numbers or `done` at their
    // defaults, which the fraction function accepts.
    bar_->set_fraction(ocr_progress_fraction(shown.done, shown.total));
  }

  // The widgets below are plain pointers because the section is their Qt parent and deletes them.
  Preferences& view_;
  ui::Icon* icon_;
  QLabel* title_;
  QLabel* description_;
  ui::Button* language_;
  ui::Button* recognize_all_;
  ui::Button* delete_;
  OcrProgressBar* bar_;
};

}  // namespace

// The order of the tests decides what wins: first whether counts have arrived, then whether
// recognition is ready, then what the engine supports, and last the counts. Moving one changes the
// meaning of those after it, which rely on the earlier ones having passed.
OcrViewState ocr_view_state(const OcrPageState& state) {
  if (state.running == kRunningUnknown) return {.kind = Kind::Empty};
  if (!state.ready) {
    // Text from earlier runs is still there when recognition is off, so it is offered for
    // deletion. This is decided before the engine's support is looked at, because no engine is
    // needed for that.
    if (state.with_text > 0) return {.kind = Kind::Saved, .with_text = state.with_text};
    return {.kind = Kind::Empty};
  }
  // The counts are here but the probe has not answered yet.
  if (!state.support) return {.kind = Kind::Checking};
  switch (state.support->kind) {
    case SupportKind::MissingLanguage:
      return {.kind = Kind::MissingLanguage};
    case SupportKind::Unsupported:
    case SupportKind::NotInstalled:
    case SupportKind::Disabled:
      return {.kind = Kind::Unsupported};
    case SupportKind::Available:
      break;
  }
  // Tested before `running`, so a pass over no images does not show a progress bar.
  if (state.total == 0) return {.kind = Kind::Empty};
  if (state.running == 1) {
    // Counts down from the images still waiting: with 10 in total and 3 pending, 7 are done. More
    // pending than total would wrap around in unsigned arithmetic, so it gives 0.
    const std::uint64_t done = state.pending > state.total ? 0 : state.total - state.pending;
    return {.kind = Kind::Running, .done = done, .total = state.total};
  }
  // Images are waiting but no pass is running, which sets Queued apart from Running.
  if (state.pending > 0) return {.kind = Kind::Queued, .pending = state.pending};
  return {.kind = Kind::Done,
          .total = state.total,
          .with_text = state.with_text,
          .failed = state.failed};
}

// Three situations give Empty: counts not known, not ready without saved text, and ready without
// images. Only the last one is worth showing, since it tells the user that recognition works and
// has nothing to do yet.
bool ocr_status_has_content(const OcrPageState& state) {
  if (ocr_view_state(state).kind != Kind::Empty) return true;
  return state.running != kRunningUnknown && state.ready;
}

std::optional<std::string> ocr_language_line(const OcrPageState& state) {
  if (!state.support || state.support->kind != SupportKind::Available ||
      state.support->languages.empty()) {
    return std::nullopt;
  }
  std::string names;
  const std::string separator = i18n::i18n_text("preferences:imageText.languageSeparator");
  for (const std::string& tag : state.support->languages) {
    if (!names.empty()) names += separator;
    // A language without a translated name appears under its own tag. "zh-TW" is looked up as
    // "zh-Hant", but if that has no name the list shows "zh-TW".
    names +=
        translate_or_none("preferences:imageText.languages." + language_code(tag)).value_or(tag);
  }
  const std::vector<i18n::TranslationArg> args{{"languages", names}};
  return i18n::i18n_text_args("preferences:imageText.language", args);
}

// The lower bound keeps a sliver of the bar visible from the start: 1 of 200 is 0.005 and becomes
// 0.02, while 50 of 200 stays 0.25. A total of 0 is handled first, as dividing would not give a
// usable number.
float ocr_progress_fraction(std::uint64_t done, std::uint64_t total) {
  const float fraction = total == 0 ? 0.0F : static_cast<float>(done) / static_cast<float>(total);
  return std::clamp(fraction, 0.02F, 1.0F);
}

void refresh_ocr_status(Preferences& view) {
  const auto root = view.core();
  if (!root) return;
  // Taken before any request starts, so that answers still on their way from an earlier refresh no
  // longer match and are ignored.
  const std::uint64_t generation = view.next_ocr_request_generation();
  // The engine is probed only while its answer is unknown and the extension is installed. Later
  // refreshes reuse the stored answer until an extension change clears it.
  const bool probe =
      !view.ocr_status().support && core::extensions::ocr_extension_installed(root->extensions);
  const QPointer<Preferences> guarded(&view);
  (void)bridge::UiTask::start(
      root->runtime, &view, core::ocr::ocr_stats(root),
      [guarded, root, generation, probe](Result<core::ocr::OcrStatus> counts) {
        if (!guarded) return;
        // Counts go first so that the section can show something while the probe is running. A
        // failed count does not stop the probe.
        apply_ocr_counts(*guarded, generation, counts);
        if (!probe) return;
        (void)bridge::UiTask::start(root->runtime, guarded.data(), core::ocr::ocr_probe(root),
                                    [guarded, generation](Result<core::ocr::OcrSupport> support) {
                                      // Carries the same generation as the counts. If another
                                      // refresh began in the meantime this answer is dropped, and
                                      // that refresh, having found the support still unknown,
                                      // probes for itself.
                                      if (guarded) apply_ocr_support(*guarded, generation, support);
                                    });
      });
}

void apply_ocr_counts(Preferences& view, std::uint64_t generation,
                      const Result<core::ocr::OcrStatus>& counts) {
  // A newer refresh is under way and will bring fresher numbers.
  if (generation != view.ocr_request_generation()) return;
  if (!counts) {
    core::log::warn(kImageTextTarget, "image text status failed: {}", counts.error().full());
    // The old counts stay in place and nothing is redrawn, so a passing error does not empty the
    // section.
    return;
  }
  OcrPageState& state = view.ocr_status();
  state.total = clamp_count(counts->total_images);
  state.done = clamp_count(counts->recognized);
  state.with_text = clamp_count(counts->with_text);
  state.failed = clamp_count(counts->failed);
  state.pending = clamp_count(counts->pending);
  state.ready = counts->enabled;
  // Replaces the unknown value with 0 or 1. From here on ocr_view_state looks at the other fields
  // and no longer returns Empty straight away.
  state.running = counts->running ? 1 : 0;
  // Called once after all fields are set, so that listeners do not see a half-updated state.
  view.ocr_status_updated();
}

void apply_ocr_support(Preferences& view, std::uint64_t generation,
                       const Result<core::ocr::OcrSupport>& support) {
  if (generation != view.ocr_request_generation()) return;
  // On failure the support stays unset, which makes the next refresh probe again.
  if (!support) {
    core::log::warn(kImageTextTarget, "image text support probe failed: {}",
                    support.error().full());
    return;
  }
  view.ocr_status().support = *support;
  view.ocr_status_updated();
}

void image_text_on_core_event(Preferences& view, const core::root::CoreEvent& event) {
  namespace ev = core::root::core_event;
  // Told apart from OcrChanged because only a change of extensions can make the stored engine
  // answer outdated; a change of results needs new counts alone.
  const bool extensions_changed = std::holds_alternative<ev::ExtensionsChanged>(event);
  if (!extensions_changed && !std::holds_alternative<ev::OcrChanged>(event)) return;
  // The engine may be another one now: its answer is asked again.
  if (extensions_changed) view.ocr_status().support.reset();
  // On another page the counts are not fetched, but the reset above has already happened, so the
  // next refresh asks the engine again.
  if (view.page() == PreferenceTab::Extensions) refresh_ocr_status(view);
}

void recognize_all_confirm(Preferences& view) {
  if (!view.core()) return;
  const OcrPageState& state = view.ocr_status();
  // Before the first counts arrive the total means nothing yet, so the question names 0.
  const std::uint64_t count = state.running == kRunningUnknown ? 0 : state.total;
  ui::ConfirmRequest question{
      .title = tr_key("preferences:imageText.recognizeAll.title"),
      .message = qs(counted("preferences:imageText.recognizeAll.content", count)),
      .ok_text = tr_key("preferences:imageText.recognizeAll.ok"),
      .cancel_text = tr_key("common:actions.cancel"),
  };
  // The new pass is not started from here: a yes clears the stored results, and the section then
  // shows whatever the core reports.
  clear_when_confirmed(view, ui::open_confirm(view.window(), std::move(question)),
                       &recognize_all_finished);
}

// Success brings no toast, since the refreshed counts show it. After a failure the refresh still
// runs, so the section matches what the core really holds.
void recognize_all_finished(Preferences& view, const Result<void>& cleared) {
  if (!cleared) {
    core::log::warn(kImageTextTarget, "image text could not be reset: {}", cleared.error().full());
    preferences_error_toast(view, "preferences:imageText.recognizeAll.title",
                            cleared.error().message());
  }
  refresh_ocr_status(view);
}

void delete_image_text(Preferences& view) {
  if (!view.core()) return;
  // Getting the text back takes the extension again and a pass over every
  // image: asked first.
  ui::ConfirmRequest question{
      .title = tr_key("preferences:imageText.saved.confirmTitle"),
      .message =
          qs(counted("preferences:imageText.saved.confirmContent", view.ocr_status().with_text)),
      .ok_text = tr_key("preferences:imageText.saved.action"),
      .cancel_text = tr_key("common:actions.cancel"),
      .danger = true,
  };
  // The same clearing as for recognizing all again; the two actions differ in their question and
  // in the function that reports the outcome.
  clear_when_confirmed(view, ui::open_confirm(view.window(), std::move(question)),
                       &delete_image_text_finished);
}

// Unlike recognize_all_finished this reports success too. The refresh follows in both cases, and
// after a deletion it brings the new count of images with text.
void delete_image_text_finished(Preferences& view, const Result<void>& cleared) {
  if (cleared) {
    image_text_toast(view, ui::ToastKind::Success, tr_key("preferences:imageText.deleted"));
  } else {
    core::log::warn(kImageTextTarget, "image text could not be deleted: {}",
                    cleared.error().full());
    preferences_error_toast(view, "preferences:imageText.deleteFailed", cleared.error().message());
  }
  refresh_ocr_status(view);
}

// The parent owns the returned section, so the caller must not delete it while the parent lives on
// to do so.
QWidget* image_text_page_render(Preferences& view, bool first_row, QWidget* parent) {
  return new ImageTextSection(view, first_row, parent);
}

}  // namespace sv::app::preferences::view::image_text
