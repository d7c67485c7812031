/*
 * Shows one card per listed extension and turns clicks on it into commands for the extension host
 * that the Preferences view supplies. State flows one way: extensions_page_states reads the host
 * or the core registry, ExtensionCardList::refresh matches the entries to cards, and each card
 * writes its entry into controls it keeps. A click changes no entry here; it goes through
 * run_extension_action to the host, and the card follows when a change signal brings the next
 * refresh. Card bodies take their texts and colours when built, so a language or theme change
 * discards them before refreshing.
 */
#include "app/preferences/view/extensions/extensions.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "app/clipboard/model/display_helpers.h"
#include "app/i18n/i18n.h"
#include "app/update/update_client.h"
#include "app/platform/update_state.h"
#include "app/preferences/view/controls/badges.h"
#include "app/preferences/view/extensions/image_text.h"
#include "app/preferences/view/extensions/image_text_engines.h"
#include "app/preferences/view/preferences_view.h"
#include "app/preferences/view/controls/rows.h"
#include "app/preferences/view/view_text.h"
#include "app/preferences/view/extensions/wetype.h"
#include "core/extensions/registry.h"
#include "core/root/core_root.h"
#include "ui/button.h"
#include "ui/component_strings.h"
#include "ui/confirm.h"
#include "ui/icon.h"
#include "ui/overlay.h"
#include "ui/tag.h"
#include "ui/theme.h"
#include "ui/toggle.h"

namespace sv::app::preferences::view::extensions {
namespace {

using Phase = sv::updater::extensions::ExtensionPhase::Kind;

// Shared by the error toast and the status line, so both give the same wording.
constexpr std::string_view kUnavailableKey = "preferences:extensions.unavailable";

// The key is joined from its parts: "ocr" with "name" looks up "preferences:extensions.ocr.name".
// Each extension id therefore needs its own group of texts under that prefix.
QString extension_text(std::string_view id, std::string_view key) {
  return tr_key("preferences:extensions." + std::string(id) + "." + std::string(key));
}

QString extension_name(std::string_view id) { return extension_text(id, "name"); }

void unavailable_toast(const QWidget& view) {
  ui::overlays(ui::Toast(ui::ToastKind::Error, tr_key(kUnavailableKey)), &view);
}

// The question an action asks first, if any.
std::optional<ui::ConfirmRequest> extension_confirmation(std::string_view id,
                                                         ExtensionCommand command) {
  if (command == ExtensionCommand::Install && id == core::extensions::kWeTypeExtensionId) {
    return ui::ConfirmRequest{
        .title = tr_key("preferences:extensions.wetype.installTitle"),
        .message = extension_text(id, "installContent"),
        .ok_text = tr_key("preferences:extensions.install"),
        .cancel_text = tr_key("common:actions.cancel"),
    };
  }
  // Every removal asks, whatever the id; only the message is particular to the extension.
  if (command == ExtensionCommand::Remove) {
    return ui::ConfirmRequest{
        .title = tr_key("preferences:extensions.uninstallTitle"),
        .message = extension_text(id, "uninstallContent"),
        .ok_text = tr_key("preferences:extensions.uninstall"),
        .cancel_text = tr_key("common:actions.cancel"),
        .danger = true,
    };
  }
  // Refresh, the two switch commands and the install of any other extension start without a
  // question.
  return std::nullopt;
}

// Fills in only what the registry knows. Phase and catalogue keep their defaults, so such an entry
// offers no download.
ExtensionEntry registry_entry(std::string_view id,
                              const core::extensions::InstalledMap& installed) {
  ExtensionEntry entry;
  entry.id = std::string(id);
  // An id absent from the map leaves `installed` empty, which the cards read as not installed.
  if (const auto found = installed.find(entry.id); found != installed.end()) {
    entry.installed = found->second;
  }
  return entry;
}

// The card header's open and close area: a chevron, the title and the
// badge. Its accessible name is the title.
class ExtensionToggle final : public QAbstractButton {
 public:
  ExtensionToggle(std::string_view id, QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("extension-") + qs(id) + QStringLiteral("-toggle"));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    auto* line = new QHBoxLayout(this);
    line->setContentsMargins(0, px(0.125F), px(0.25F), px(0.125F));
    line->setSpacing(px(0.5F));
    chevron_ = badge_element(badge::kChevronDown, 1.0F, ui::theme_palette().tertiary, this);
    line->addWidget(chevron_, 0, Qt::AlignVCenter);
    title_ = new QLabel(this);
    title_->setTextFormat(Qt::PlainText);
    QFont font = ui::text_size_font(ui::TextSize::Medium);
    font.setWeight(QFont::DemiBold);
    title_->setFont(font);
    line->addWidget(title_, 0, Qt::AlignVCenter);
    badge_ = new ui::Tag({}, ui::TagKind::Default, this);
    badge_->setObjectName(QStringLiteral("extension-") + qs(id) + QStringLiteral("-badge"));
    line->addWidget(badge_, 0, Qt::AlignVCenter);
    line->addStretch(1);
    // The children let the mouse through, so a press on the chevron, title or badge reaches the
    // button and the whole strip clicks as one.
    for (QWidget* child : {static_cast<QWidget*>(chevron_), static_cast<QWidget*>(title_),
                           static_cast<QWidget*>(badge_)}) {
      child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
  }

  // Called on every refresh, so the colours are read from the palette again each time and follow a
  // theme change.
  void show_state(const QString& title, const std::optional<std::string>& badge, bool open) {
    title_->setText(title);
    set_color(title_, QPalette::WindowText, ui::theme_palette().text);
    setAccessibleName(title);
    badge_->setVisible(badge.has_value());
    // Without a badge the tag is only hidden and keeps its former text.
    if (badge) badge_->set_text(qs(*badge));
    chevron_->set_color(ui::theme_palette().tertiary);
    // A quarter turn to the right points the chevron at the title while the
    // card is closed.
    chevron_->set_rotation(open ? std::nullopt : std::optional(-std::numbers::pi_v<float> / 2));
  }

  [[nodiscard]] QString title() const { return title_->text(); }

 protected:
  // Draws only the hover background; the children paint themselves over it. WA_Hover, set in the
  // constructor, makes Qt repaint when the pointer enters or leaves, which this test depends on.
  void paintEvent(QPaintEvent*) override {
    if (!underMouse()) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(ui::theme_palette().fill_quaternary);
    painter.drawRoundedRect(QRectF(rect()), ui::corner_radius(), ui::corner_radius());
  }

 private:
  ui::Icon* chevron_;
  QLabel* title_;
  ui::Tag* badge_;
};

}  // namespace

// Each function looks the updater up when called instead of capturing it, so a host made before
// the updater exists works once it does.
ExtensionHost extension_updater_host() {
  return ExtensionHost{
      .available = [] { return update::updater_global() != nullptr; },
      .states = [] { return update::updater_extension_states(); },
      .send =
          [](std::string id, ExtensionCommand command,
             std::optional<ui::OneShot<bool>::Receiver> confirmation, QObject* issuer,
             update::ExtensionCommandFailure on_failure) {
            // Looked up again because the updater may have gone since `available` was asked.
            // Without one the command is dropped and on_failure is not called.
            const auto running = update::updater_global();
            if (!running) return;
            update::extension_command_task(running->extensions, std::move(id), command,
                                           std::move(confirmation), issuer, std::move(on_failure));
          },
  };
}

std::vector<ExtensionEntry> extensions_page_states(const Preferences& view) {
  const ExtensionHost& host = view.extension_host();
  if (host.available()) return host.states();
  // Without the updater the registry still tells what is installed and
  // switched on, so that the cards do not call a running extension missing.
  if (!view.core()) return {registry_entry(core::extensions::kOcrExtensionId, {})};
  // Read once, so both entries describe the same moment.
  const core::extensions::InstalledMap installed = view.core()->extensions.installed_map();
  return {registry_entry(core::extensions::kOcrExtensionId, installed),
          registry_entry(core::extensions::kWeTypeExtensionId, installed)};
}

// While this holds, the card disables its buttons and its switch.
bool extension_busy(const ExtensionEntry& entry) {
  return entry.phase.kind == Phase::Downloading || entry.phase.kind == Phase::Installing;
}

// An extension that is installed but switched off is not active, so its card falls back to the
// descriptive body.
bool extension_active(const ExtensionEntry& entry) {
  return entry.installed && entry.installed->enabled;
}

std::optional<std::string> extension_status_text(const ExtensionEntry& entry) {
  switch (entry.phase.kind) {
    case Phase::Downloading: {
      // A fraction of 0.426 becomes 42.6 and shows as 43; 1.2 is clamped to 1.0 and shows as 100.
      const double fraction = std::clamp(entry.phase.progress.fraction.value_or(0.0), 0.0, 1.0);
      const auto percent = static_cast<long>(std::lround(fraction * 100.0));
      const std::vector<i18n::TranslationArg> args{{"percent", std::to_string(percent)}};
      return i18n::i18n_text_args("preferences:extensions.downloading", args);
    }
    case Phase::Installing:
      return i18n::i18n_text("preferences:extensions.installing");
    case Phase::Failed:
      return entry.phase.message;
    // Idle leaves the switch because its text depends on the installed and catalogue fields tested
    // below.
    case Phase::Idle:
      break;
  }
  if (!entry.installed && !entry.catalog) return i18n::i18n_text(kUnavailableKey);
  return std::nullopt;
}

std::optional<std::string> extension_badge_text(const ExtensionEntry& entry) {
  // An installed copy with an empty version falls through to the catalogue size, or to no badge.
  if (entry.installed && !entry.installed->version.empty()) return entry.installed->version;
  if (entry.catalog) {
    // The cap comes before the cast so that a huge unsigned size cannot turn negative: 2^63
    // becomes 2^63 - 1.
    return clipboard::format_byte_size(static_cast<std::int64_t>(
        std::min<std::uint64_t>(entry.catalog->size, std::numeric_limits<std::int64_t>::max())));
  }
  return std::nullopt;
}

void run_extension_action(Preferences& view, const std::string& id, ExtensionCommand command) {
  const ExtensionHost& host = view.extension_host();
  // Tested before the question, so the user is not asked to confirm something that cannot start.
  if (!host.available()) {
    unavailable_toast(view);
    return;
  }
  // Stays empty when the command needs no question. Otherwise it carries the receiving end of the
  // dialog's answer, and waiting for that answer is left to the host.
  std::optional<ui::OneShot<bool>::Receiver> confirmation;
  if (auto question = extension_confirmation(id, command)) {
    confirmation = ui::open_confirm(view.window(), std::move(*question));
  }
  // The failure may be reported after the view is gone. The QPointer is null by then, and the
  // toast is skipped.
  const QPointer<Preferences> target(&view);
  host.send(id, command, std::move(confirmation), &view, [target](const Error& error) {
    if (target) ui::overlays(ui::Toast(ui::ToastKind::Error, qs(error.message())), target);
  });
}

void refresh_extension_catalog(Preferences& view) {
  // Entering the page is not something the user asked for: no notice when
  // there is no updater, and a failure shows only in the cards' status.
  const ExtensionHost& host = view.extension_host();
  if (!host.available()) return;
  // Sent with no id and no failure handler. The cards' retry button sends the same command through
  // run_extension_action instead, with the card's id and a toast on failure.
  host.send({}, ExtensionCommand::Refresh, std::nullopt, &view, nullptr);
}

void extension_button_clicked(Preferences& view, const std::string& id, ExtensionCommand command) {
  // The card opens before any question is answered, and it stays open if the user declines.
  if (command == ExtensionCommand::Install) view.expand_extension(id);
  run_extension_action(view, id, command);
}

// Only the command is derived from the switch's new position. The position itself is set again
// from the entry at the next refresh, so it ends up matching the real state.
void extension_enabled_changed(Preferences& view, const std::string& id, bool on) {
  run_extension_action(view, id, on ? ExtensionCommand::SwitchOn : ExtensionCommand::SwitchOff);
}

// Texts and colours are fixed when the box is built. It has no update path, so the card throws it
// away and builds another after a language or theme change.
QWidget* extension_details(std::string_view id, QWidget* parent) {
  SettingSectionBox* box = setting_section_box(false, parent);
  box->setObjectName(QStringLiteral("extension-") + qs(id) + QStringLiteral("-details"));
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(px(1.0F), px(0.75F), px(1.0F), px(0.75F));
  column->setSpacing(px(0.75F));
  const ui::Palette& palette = ui::theme_palette();
  // Each key serves twice: "how" gives the common heading "preferences:extensions.details.how"
  // and, for "ocr", the paragraph "preferences:extensions.ocr.how". A key added here needs both
  // texts.
  for (const std::string_view key : {"feature", "how", "privacy"}) {
    auto* block = new QWidget(box);
    auto* lines = new QVBoxLayout(block);
    lines->setContentsMargins(0, 0, 0, 0);
    lines->setSpacing(px(0.25F));
    QLabel* heading = wrapping_label(ui::TextSize::Small, block);
    QFont font = heading->font();
    font.setWeight(QFont::DemiBold);
    heading->setFont(font);
    heading->setText(tr_key("preferences:extensions.details." + std::string(key)));
    set_color(heading, QPalette::WindowText, palette.text);
    QLabel* paragraph = wrapping_label(ui::TextSize::Small, block);
    paragraph->setText(extension_text(id, key));
    paragraph->setObjectName(QStringLiteral("extension-") + qs(id) + QStringLiteral("-") + qs(key));
    set_color(paragraph, QPalette::WindowText, palette.secondary);
    lines->addWidget(heading);
    lines->addWidget(paragraph);
    column->addWidget(block);
  }
  return box;
}

// One card. It keeps its controls and shows each state through them; only
// its body is made anew, when what the body holds changes.
class ExtensionCard final : public QWidget {
 public:
  // Builds the controls once. The title, description, status and switch state stay unset until the
  // first show_state, which the list calls right after construction. The view is held by reference
  // and must outlive the card.
  ExtensionCard(Preferences& view, std::string id, QWidget* parent)
      : QWidget(parent), view_(view), id_(std::move(id)) {
    setObjectName(QStringLiteral("extension-") + qs(id_) + QStringLiteral("-card"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    header_ = setting_section_box(true);
    auto* header_column = new QVBoxLayout(header_);
    header_column->setContentsMargins(px(0.75F), px(0.625F), px(1.0F), px(0.75F));
    header_column->setSpacing(px(0.25F));
    auto* line = new QHBoxLayout();
    line->setSpacing(px(0.75F));
    toggle_ = new ExtensionToggle(id_, header_);
    // The click only tells the view. The card opens or closes when expanded_extensions_changed
    // makes the list refresh.
    toggle_->connect(toggle_, &QAbstractButton::clicked, this,
                     [this] { view_.toggle_extension_expanded(id_); });
    line->addWidget(toggle_, 1);
    install_ = action_button("install", ExtensionCommand::Install);
    line->addWidget(install_, 0, Qt::AlignVCenter);
    enabled_ = new ui::Switch(QStringLiteral("extension-") + qs(id_) + QStringLiteral("-enabled"),
                              header_);
    enabled_->set_on_click([this](bool on) { extension_enabled_changed(view_, id_, on); });
    line->addWidget(enabled_, 0, Qt::AlignVCenter);
    uninstall_ = action_button("uninstall", ExtensionCommand::Remove);
    line->addWidget(uninstall_, 0, Qt::AlignVCenter);
    header_column->addLayout(line);
    description_ = wrapping_label(ui::TextSize::Small, header_);
    description_->setObjectName(QStringLiteral("extension-") + qs(id_) +
                                QStringLiteral("-description"));
    // Under the title, past the chevron.
    description_->setContentsMargins(px(1.5F), 0, 0, 0);
    header_column->addWidget(description_);

    retry_ = action_button("retry", ExtensionCommand::Refresh);
    status_row_ = setting_row(false, {}, std::nullopt, retry_);
    status_row_->setObjectName(QStringLiteral("extension-") + qs(id_) + QStringLiteral("-status"));
    // Found by type because the row is all that is kept from setting_row. show_state writes
    // through this pointer, so the row must contain such a block.
    status_labels_ = status_row_->findChild<SettingLabelBlock*>();

    body_ = new QWidget();
    body_column_ = new QVBoxLayout(body_);
    body_column_->setContentsMargins(0, 0, 0, 0);
    body_column_->setSpacing(0);

    // The parts are stacked in this order: header, status row, body.
    box_ = titled_group_box(std::nullopt, nullptr, {header_, status_row_, body_}, this);
    outer->addWidget(box_);
  }

  // `all` is every state, the engines' too (the "ocr" card picks them).
  void show_state(const ExtensionEntry& entry, const std::vector<ExtensionEntry>& all, bool open) {
    const bool busy = extension_busy(entry);
    const bool failed = entry.phase.kind == Phase::Failed;
    const QString name = extension_name(id_);
    toggle_->show_state(name, extension_badge_text(entry), open);

    // Hidden once installed and after a failure, when the status row offers Retry instead.
    // Otherwise it needs something to install or an operation under way: a first download without
    // a catalogue entry still shows the button, disabled by the next lines.
    install_->setVisible(!entry.installed && !failed && (entry.catalog || busy));
    enabled_->setVisible(entry.installed.has_value());
    uninstall_->setVisible(entry.installed.has_value());
    // Busy controls are disabled and not hidden, so a second command cannot be started from them.
    // The toggle stays usable, and the card can be opened during a download.
    for (ui::Button* button : {install_, uninstall_, retry_}) button->set_disabled(busy);
    enabled_->set_checked(entry.installed && entry.installed->enabled);
    enabled_->set_disabled(busy);
    // The name goes into the label so that a screen reader can tell the cards' switches apart.
    const std::vector<i18n::TranslationArg> args{{"name", name.toStdString()}};
    enabled_->set_accessible_label(qs(i18n::i18n_text_args("preferences:extensions.enable", args)));

    description_->setText(extension_text(id_, "description"));
    set_color(description_, QPalette::WindowText, ui::theme_palette().tertiary);

    const auto status = extension_status_text(entry);
    status_row_->setVisible(status.has_value());
    if (status) status_labels_->set_texts(qs(*status), std::nullopt);
    // Other statuses use the same row without the button.
    retry_->setVisible(failed);

    // Closing a card discards its body, and opening it builds a new one.
    show_body(open ? body_for(entry) : Body::None);
    // Must follow show_body, which may just have created the picker or reset the pointer to null.
    if (engine_picker_ != nullptr) engine_picker_->show_states(all);
  }

  // The texts of the buttons follow the language.
  void retranslate() {
    // Button captions are otherwise set only at construction, while show_state rewrites the header
    // texts. The body stays empty after this call until the next show_state.
    for (auto [button, label] : {std::pair{install_, "install"}, std::pair{uninstall_, "uninstall"},
                                 std::pair{retry_, "retry"}}) {
      const QString caption = tr_key(std::string("preferences:extensions.") + label);
      button->set_label(caption);
      button->set_accessible_label(caption);
    }
    // A body made in the old language is made again.
    show_body(Body::None);
  }

 private:
  // The kind decides whether a body is rebuilt. Two states that need different widgets must have
  // different kinds, or show_body keeps the old ones.
  enum class Body : std::uint8_t { None, Details, WeType, ImageText, DetailsThenImageText };

  // extension_action_button: "extension-<id>-<label>", captioned by
  // "preferences:extensions.<label>"; a click sends the command.
  ui::Button* action_button(std::string_view label, ExtensionCommand command) {
    auto* button =
        new ui::Button(QStringLiteral("extension-") + qs(id_) + QStringLiteral("-") + qs(label),
                       tr_key("preferences:extensions." + std::string(label)));
    button->set_size(ui::ButtonSize::Small);
    button->set_variant(command == ExtensionCommand::Install ? ui::ButtonVariant::Primary
                                                             : ui::ButtonVariant::Default);
    button->set_accessible_label(tr_key("preferences:extensions." + std::string(label)));
    button->set_on_click([this, command] { extension_button_clicked(view_, id_, command); });
    return button;
  }

  // Unmatched cases end at Details, so a card with any other id still has a body, as does "wetype"
  // while switched off.
  [[nodiscard]] Body body_for(const ExtensionEntry& entry) const {
    if (id_ == core::extensions::kWeTypeExtensionId && extension_active(entry)) return Body::WeType;
    if (id_ == core::extensions::kOcrExtensionId) {
      if (extension_active(entry)) return Body::ImageText;
      // Switched off, the section tells of the saved text.
      if (image_text::ocr_status_has_content(view_.ocr_status())) {
        return Body::DetailsThenImageText;
      }
    }
    return Body::Details;
  }

  void show_body(Body body) {
    // Refreshes come often, for instance with download progress. Keeping a body of the same kind
    // preserves its widgets and whatever state they hold.
    if (body == body_kind_) return;
    body_kind_ = body;
    // takeAt hands over the layout item but does not delete its widget, so the two are disposed of
    // separately.
    while (QLayoutItem* item = body_column_->takeAt(0)) {
      if (QWidget* widget = item->widget()) {
        // A click inside the old body may be what replaces it.
        widget->hide();
        // The old widgets live on until the event loop deletes them. Clearing their names, and
        // those of all their descendants, keeps a lookup by object name from finding them instead
        // of the new body's.
        widget->setObjectName({});
        for (QWidget* child : widget->findChildren<QWidget*>()) child->setObjectName({});
        widget->deleteLater();
      }
      delete item;
    }
    // The former picker is among the widgets queued for deletion, so show_state must not reach it
    // any more.
    engine_picker_ = nullptr;
    if (body == Body::Details || body == Body::DetailsThenImageText) {
      body_column_->addWidget(extension_details(id_, body_));
    }
    if (body == Body::ImageText || body == Body::DetailsThenImageText) {
      body_column_->addWidget(image_text::image_text_page_render(view_, false, body_));
    }
    if (body == Body::ImageText) {
      // Kept in a field because, unlike the other sections, it is handed the states again on every
      // refresh.
      engine_picker_ = new image_text::OcrEnginePicker(view_, body_);
      body_column_->addWidget(engine_picker_);
    }
    if (body == Body::WeType) body_column_->addWidget(new wetype::WeTypeSection(view_, body_));
    // An empty body is hidden so that a closed card ends at its header or status row.
    body_->setVisible(body != Body::None);
  }

  Preferences& view_;
  // Fixed for the card's life and equal to its key in the list's map.
  const std::string id_;
  TitledGroupBox* box_;
  SettingSectionBox* header_;
  ExtensionToggle* toggle_;
  ui::Button* install_;
  ui::Switch* enabled_;
  ui::Button* uninstall_;
  QLabel* description_;
  SettingSectionBox* status_row_;
  SettingLabelBlock* status_labels_;
  ui::Button* retry_;
  QWidget* body_;
  QVBoxLayout* body_column_;
  // What body_ holds at present. Only show_body may change either of them, or its comparison goes
  // wrong.
  Body body_kind_ = Body::None;
  // Null unless the present body is ImageText; the widget itself belongs to body_.
  image_text::OcrEnginePicker* engine_picker_ = nullptr;
};

// Every source below leads to a full reread of the states, so no handler needs the details of what
// changed.
ExtensionCardList::ExtensionCardList(Preferences& view, QWidget* parent)
    : QWidget(parent), view_(view), column_(new QVBoxLayout(this)) {
  setObjectName(QStringLiteral("extension-cards"));
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(px(1.0F));
  connect(&view_, &Preferences::expanded_extensions_changed, this, &ExtensionCardList::refresh);
  // Whether the text-recognition section joins a switched-off "ocr" card.
  connect(&view_, &Preferences::ocr_status_changed, this, &ExtensionCardList::refresh);
  if (platform::ExtensionState* state = platform::extension_state_global()) {
    connect(state, &platform::ExtensionState::changed, this, &ExtensionCardList::refresh);
  }
  if (view_.context().core_events != nullptr) {
    connect(view_.context().core_events, &bridge::CoreEventBridge::coreEvent, this,
            [this](const core::root::CoreEvent& event) {
              // The bridge delivers other core events too, and those do not concern the cards.
              if (std::holds_alternative<core::root::core_event::ExtensionsChanged>(event)) {
                refresh();
              }
            });
  }
  connect(&ui::ComponentStringsNotifier::instance(), &ui::ComponentStringsNotifier::changed, this,
          &ExtensionCardList::retranslate);
  // A theme change takes the retranslate path because a plain refresh would keep open bodies in
  // their old colours.
  connect(&ui::ThemeNotifier::instance(), &ui::ThemeNotifier::applied, this,
          &ExtensionCardList::retranslate);
  // No cards exist yet, so this amounts to the first refresh, which creates them.
  retranslate();
}

// The map holds plain pointers; the cards are child widgets, and Qt deletes them with the list.
ExtensionCardList::~ExtensionCardList() = default;

void ExtensionCardList::refresh() {
  const std::vector<ExtensionEntry> all = extensions_page_states(view_);
  // The engines get no card of their own, so they are filtered from this copy. `all` keeps them
  // for the engine picker.
  std::vector<ExtensionEntry> states = all;
  std::erase_if(states, [](const ExtensionEntry& entry) {
    return core::extensions::is_ocr_engine_id(entry.id);
  });
  // Cards of ids no longer listed go; the others stand in the states' order.
  for (auto card = cards_.begin(); card != cards_.end();) {
    const bool listed = std::any_of(states.begin(), states.end(),
                                    [&](const ExtensionEntry& e) { return e.id == card->first; });
    if (listed) {
      ++card;
      continue;
    }
    // Hidden at once but deleted later, since the refresh may have been started by a click inside
    // this very card.
    card->second->hide();
    card->second->deleteLater();
    // erase returns the next position, so the loop does not advance by itself.
    card = cards_.erase(card);
  }
  int position = 0;
  for (const ExtensionEntry& entry : states) {
    auto found = cards_.find(entry.id);
    if (found == cards_.end()) {
      found = cards_.emplace(entry.id, new ExtensionCard(view_, entry.id, this)).first;
    }
    // Taking the card out and inserting it again moves it to its place. If the cards stand as A, B
    // and the states come as B, A, then B goes to 0 and A to 1. For a new card the removal does
    // nothing.
    column_->removeWidget(found->second);
    column_->insertWidget(position++, found->second);
    found->second->show_state(entry, all, view_.expanded_extensions().contains(entry.id));
    // A child added to a parent that is already visible stays hidden until it is shown.
    found->second->show();
  }
}

// The order matters: the bodies are dropped first and refresh rebuilds the open ones. The other
// way round, open cards would be left without a body.
void ExtensionCardList::retranslate() {
  for (auto& [id, card] : cards_) card->retranslate();
  refresh();
}

void extensions_page_fill(Preferences& view, QWidget* host) {
  // The host's placeholder box gives way to the cards.
  for (QWidget* child : host->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    // The old children are only hidden and still belong to the host.
    child->hide();
  }
  // The host must already have a layout. Each call adds another list, so a host is meant to be
  // filled once.
  host->layout()->addWidget(new ExtensionCardList(view, host));
}

}  // namespace sv::app::preferences::view::extensions
