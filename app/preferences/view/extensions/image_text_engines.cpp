/*
 * Turns the states of the engine extensions into the picker's tiles, and a click on a tile into an
 * extension command. One pure step decides for each tile whether it is in use, its status text and
 * the single command it may send. The picker runs that step on every change, drops its old tiles
 * and builds new ones, so a tile keeps what it was built with. A click only sends the stored
 * command; the picture changes when the picker is handed new states.
 */
#include "app/preferences/view/extensions/image_text_engines.h"

#include <QAbstractButton>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>
#include <algorithm>
#include <limits>
#include <utility>

#include "app/clipboard/model/display_helpers.h"
#include "app/i18n/i18n.h"
#include "app/preferences/view/preferences_view.h"
#include "app/preferences/view/controls/rows.h"
#include "app/preferences/view/view_text.h"
#include "ui/component_strings.h"
#include "ui/tag.h"
#include "ui/theme.h"

namespace sv::app::preferences::view::image_text {
namespace {

using extensions::ExtensionCommand;
using extensions::ExtensionEntry;
using Phase = sv::updater::extensions::ExtensionPhase::Kind;

// On Linux the system's recognizer is the Tesseract engine that the "ocr"
// extension brings: its summary and figures (measured here) are its own.
std::string engine_key(std::string_view suffix, std::string_view field) {
  // With suffix "system" and field "speed" the key is "preferences:ocrEngine.system.speed", and
  // outside Windows it ends in ".speed.linux". The name has no such variant, so both platforms
  // read the same string for it.
  std::string key = "preferences:ocrEngine." + std::string(suffix) + "." + std::string(field);
#ifndef _WIN32
  if (suffix == "system" && field != "name") key += ".linux";
#endif
  return key;
}

// Walks kOcrEngineIds rather than the states, so the result has the picker's order whatever order
// the states come in. Ids without a state are skipped, and so are states of other extensions such
// as "ocr". The pointers lead into the caller's vector, which must outlive them and stay unchanged
// meanwhile.
std::vector<const ExtensionEntry*> engine_states(const std::vector<ExtensionEntry>& states) {
  std::vector<const ExtensionEntry*> engines;
  for (const std::string_view id : kOcrEngineIds) {
    const auto found = std::find_if(states.begin(), states.end(),
                                    [&](const ExtensionEntry& state) { return state.id == id; });
    if (found != states.end()) engines.push_back(&*found);
  }
  return engines;
}

QLabel* tile_label(ui::TextSize size, QWidget* parent, bool bold = false) {
  QLabel* label = wrapping_label(size, parent);
  if (bold) {
    QFont font = label->font();
    font.setWeight(QFont::DemiBold);
    label->setFont(font);
  }
  // A label lies on top of the button and would otherwise be the widget under the cursor; with
  // this the press and the hover reach the tile itself.
  label->setAttribute(Qt::WA_TransparentForMouseEvents);
  return label;
}

}  // namespace

std::vector<OcrEngineEntry> ocr_engine_entries(const std::vector<ExtensionEntry>& states) {
  const std::vector<const ExtensionEntry*> engines = engine_states(states);
  // The first in the order of kOcrEngineIds: with "ocr-medium" and "ocr-small" both installed this
  // is "ocr-small", and that is the one the System tile removes.
  const auto installed = std::find_if(engines.begin(), engines.end(),
                                      [](const ExtensionEntry* e) { return e->installed; });
  // One busy engine takes the action from every tile, so no second command can start from here
  // while the first still runs. The status texts stay.
  const bool busy = std::any_of(engines.begin(), engines.end(), [](const ExtensionEntry* e) {
    return extensions::extension_busy(*e);
  });
  std::vector<OcrEngineEntry> entries;
  OcrEngineEntry system{.suffix = "system", .selected = installed == engines.end()};
  if (installed != engines.end() && !busy) {
    system.action = OcrEngineAction{(*installed)->id, ExtensionCommand::RemoveWithoutConfirmation};
  }
  entries.push_back(std::move(system));
  for (const ExtensionEntry* engine : engines) {
    // For "ocr-tiny" the dash is at 3, so the suffix starts at 4 and is "tiny". The suffix goes
    // into the translation keys and object names.
    OcrEngineEntry entry{.suffix = engine->id.substr(engine->id.find('-') + 1),
                         .recommended = engine->id == kOcrEngineIds[0]};
    // The order of the branches is a ranking. An installed engine gets neither status nor action,
    // even if it is busy or failed; busy hides an older offer; and a failure comes before the
    // catalog, so a failed engine shows the retry text although it could also be downloaded.
    if (engine->installed) {
      entry.selected = true;
    } else if (extensions::extension_busy(*engine)) {
      entry.status = extensions::extension_status_text(*engine);
    } else if (engine->phase.kind == Phase::Failed) {
      entry.status = i18n::i18n_text("preferences:extensions.retry");
      // The retry sends Refresh and not Install, so it is offered to a failed engine without a
      // catalog entry too.
      if (!busy) entry.action = OcrEngineAction{engine->id, ExtensionCommand::Refresh};
    } else if (engine->catalog) {
      // The size is unsigned and the formatter is given a signed number: without the limit a value
      // above the signed maximum would turn negative in the cast.
      const auto size = static_cast<std::int64_t>(
          std::min<std::uint64_t>(engine->catalog->size, std::numeric_limits<std::int64_t>::max()));
      const std::vector<i18n::TranslationArg> args{{"size", clipboard::format_byte_size(size)}};
      entry.status = i18n::i18n_text_args("preferences:ocrEngine.download", args);
      if (!busy) entry.action = OcrEngineAction{engine->id, ExtensionCommand::Install};
    } else {
      entry.status = i18n::i18n_text("preferences:ocrEngine.unavailable");
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::optional<std::string> ocr_engine_failure_line(const std::vector<ExtensionEntry>& states) {
  for (const ExtensionEntry* engine : engine_states(states)) {
    // A failure without a message is passed over, so the line can come from a later engine that
    // has one.
    if (engine->phase.kind == Phase::Failed && !engine->phase.message.empty()) {
      return engine->phase.message;
    }
  }
  return std::nullopt;
}

// One tile: the name (with "Recommended"), the summary, the three figures
// and the status. Its accessible name is the engine's name.
class OcrEngineTile final : public QAbstractButton {
 public:
  // Texts and label colours are read once, here. A change of language, theme or state reaches the
  // labels only through a new tile.
  OcrEngineTile(const OcrEngineEntry& entry, QWidget* parent)
      : QAbstractButton(parent), selected_(entry.selected), clickable_(entry.action.has_value()) {
    setObjectName(QStringLiteral("ocr-engine-") + qs(entry.suffix));
    // Makes Qt repaint the tile when the cursor enters or leaves; the hover fill in paintEvent
    // depends on it.
    setAttribute(Qt::WA_Hover);
    // The summary wraps: the height follows the width.
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // A tile without an action keeps its colours (the one in use among
    // them) and only ignores clicks.
    if (clickable_) {
      setCursor(Qt::PointingHandCursor);
    } else {
      setFocusPolicy(Qt::NoFocus);
    }
    const ui::Palette& palette = ui::theme_palette();
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(px(0.75F), px(0.625F), px(0.75F), px(0.625F));
    column->setSpacing(px(0.25F));
    auto* heading = new QHBoxLayout();
    heading->setSpacing(px(0.5F));
    QLabel* name = tile_label(ui::TextSize::Medium, this, true);
    name->setWordWrap(false);
    const QString name_text = tr_key(engine_key(entry.suffix, "name"));
    name->setText(name_text);
    set_color(name, QPalette::WindowText, palette.text);
    heading->addWidget(name);
    if (entry.recommended) {
      auto* badge =
          new ui::Tag(tr_key("preferences:ocrEngine.recommended"), ui::TagKind::Primary, this);
      badge->setAttribute(Qt::WA_TransparentForMouseEvents);
      heading->addWidget(badge, 0, Qt::AlignVCenter);
    }
    heading->addStretch(1);
    column->addLayout(heading);
    QLabel* summary = tile_label(ui::TextSize::Small, this);
    summary->setText(tr_key(engine_key(entry.suffix, "summary")));
    set_color(summary, QPalette::WindowText, palette.secondary);
    column->addWidget(summary);
    auto* figures = new QHBoxLayout();
    figures->setSpacing(px(1.25F));
    // Each word serves three times: as the caption's key, as the field of the engine's own key and
    // as the end of the value's object name, for example "ocr-engine-tiny-speed". Renaming one
    // needs the translations changed as well.
    for (const std::string_view field : {"errors", "speed", "memory"}) {
      auto* figure = new QVBoxLayout();
      figure->setSpacing(0);
      QLabel* caption = tile_label(ui::TextSize::XSmall, this);
      caption->setWordWrap(false);
      caption->setText(tr_key("preferences:ocrEngine.columns." + std::string(field)));
      set_color(caption, QPalette::WindowText, palette.tertiary);
      QLabel* value = tile_label(ui::TextSize::Small, this, true);
      value->setWordWrap(false);
      value->setObjectName(objectName() + QStringLiteral("-") + qs(field));
      value->setText(tr_key(engine_key(entry.suffix, field)));
      set_color(value, QPalette::WindowText, palette.text);
      figure->addWidget(caption);
      figure->addWidget(value);
      figures->addLayout(figure);
    }
    figures->addStretch(1);
    column->addLayout(figures);
    if (entry.status) {
      QLabel* status = tile_label(ui::TextSize::Small, this);
      status->setObjectName(objectName() + QStringLiteral("-status"));
      status->setText(qs(*entry.status));
      // The link colour marks a status that a click acts on. "Retry" takes the quieter colour
      // while another engine is busy, since it has no action then.
      set_color(status, QPalette::WindowText, entry.action ? palette.link : palette.tertiary);
      column->addWidget(status);
    }
    // The button has no text of its own, only child labels, so assistive tools would find no name
    // without this.
    setAccessibleName(name_text);
    setCheckable(false);
  }

  [[nodiscard]] bool selected() const { return selected_; }
  [[nodiscard]] bool clickable() const { return clickable_; }

 protected:
  // Returning false keeps a mouse press from arming the button, so no click is emitted. The
  // keyboard is kept out by the focus policy in the constructor.
  [[nodiscard]] bool hitButton(const QPoint& position) const override {
    return clickable_ && QAbstractButton::hitButton(position);
  }
  void paintEvent(QPaintEvent*) override {
    const ui::Palette& palette = ui::theme_palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = selected_ ? palette.primary_bg : palette.bg_container;
    if (!selected_ && clickable_ && underMouse()) fill = palette.fill_quaternary;
    painter.setBrush(fill);
    painter.setPen(
        QPen(selected_ ? palette.primary : palette.border_secondary, selected_ ? 1.5 : 1.0));
    // The pen is centred on the outline, so the widest one, 1.5, reaches 0.75 beyond it. One pixel
    // of inset keeps the border inside the widget.
    const QRectF frame = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.drawRoundedRect(frame, ui::corner_radius(), ui::corner_radius());
  }

 private:
  bool selected_;
  bool clickable_;
};

// Builds the frame only. The labels are empty and there are no tiles until show_states runs. The
// view is held by reference and must outlive the picker.
OcrEnginePicker::OcrEnginePicker(Preferences& view, QWidget* parent)
    : QWidget(parent), view_(view) {
  setObjectName(QStringLiteral("ocr-engine-picker"));
  auto* box = setting_section_box(false, this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(box);
  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(px(1.0F), px(0.75F), px(1.0F), px(0.875F));
  column->setSpacing(px(0.5F));
  title_ = wrapping_label(ui::TextSize::Medium, box);
  QFont font = title_->font();
  font.setWeight(QFont::DemiBold);
  title_->setFont(font);
  description_ = wrapping_label(ui::TextSize::Small, box);
  failure_ = wrapping_label(ui::TextSize::Small, box);
  failure_->setObjectName(QStringLiteral("ocr-engine-failure"));
  auto* grid_host = new QWidget(box);
  tiles_ = new QVBoxLayout(grid_host);
  tiles_->setContentsMargins(0, px(0.25F), 0, px(0.25F));
  footnote_ = wrapping_label(ui::TextSize::XSmall, box);
  for (QWidget* part :
       {static_cast<QWidget*>(title_), static_cast<QWidget*>(description_),
        static_cast<QWidget*>(failure_), grid_host, static_cast<QWidget*>(footnote_)}) {
    column->addWidget(part);
  }
}

// Sets every text and colour again, not only the tiles, so a call also picks up a changed language
// or theme.
void OcrEnginePicker::show_states(const std::vector<ExtensionEntry>& states) {
  const ui::Palette& palette = ui::theme_palette();
  title_->setText(tr_key("preferences:ocrEngine.title"));
  set_color(title_, QPalette::WindowText, palette.text);
  description_->setText(tr_key("preferences:ocrEngine.description"));
  set_color(description_, QPalette::WindowText, palette.tertiary);
  const auto failure = ocr_engine_failure_line(states);
  failure_->setVisible(failure.has_value());
  failure_->setText(qs(failure.value_or(std::string())));
  set_color(failure_, QPalette::WindowText, palette.error);
  footnote_->setText(tr_key("preferences:ocrEngine.footnote"));
  set_color(footnote_, QPalette::WindowText, palette.tertiary);

  // A click on a tile can be what changes the states: the old tiles go
  // once it has returned.
  while (QLayoutItem* item = tiles_->takeAt(0)) {
    if (QLayout* row = item->layout()) {
      while (QLayoutItem* cell = row->takeAt(0)) {
        if (QWidget* tile = cell->widget()) {
          // Until deleteLater takes effect the old tile is still a child of the host. Hidden, it
          // isn't drawn beside the new ones; without names, a lookup of "ocr-engine-tiny" or its
          // status finds only the new tile.
          tile->hide();
          tile->setObjectName({});
          for (QWidget* part : tile->findChildren<QWidget*>()) part->setObjectName({});
          tile->deleteLater();
        }
        delete cell;
      }
    }
    delete item;
  }
  const std::vector<OcrEngineEntry> entries = ocr_engine_entries(states);
  QHBoxLayout* row = nullptr;
  for (std::size_t index = 0; index < entries.size(); ++index) {
    // Two tiles to a row: four entries give the rows 0, 1 and 2, 3.
    if (index % 2 == 0) {
      row = new QHBoxLayout();
      row->setSpacing(px(0.75F));
      tiles_->addLayout(row);
    }
    auto* tile = new OcrEngineTile(entries[index], tiles_->parentWidget());
    if (const auto& action = entries[index].action) {
      // The action is copied, because the entries are local and gone by the time of a click. With
      // the picker as context the connection ends when the picker does.
      connect(tile, &QAbstractButton::clicked, this, [this, action = *action] {
        extensions::run_extension_action(view_, action.id, action.command);
      });
    }
    row->addWidget(tile, 1);
  }
  // With three entries the last row holds one tile. The stretch has the same factor as a tile, so
  // that tile doesn't spread over the whole width.
  if (entries.size() % 2 == 1) row->addStretch(1);
  tiles_->setSpacing(px(0.75F));
}

}  // namespace sv::app::preferences::view::image_text
