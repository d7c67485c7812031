/*
 * Builds the two onboarding steps that change settings: shortcut rows made from control
 * descriptions, and a list of applications to ignore. The widgets hold no settings of their own: a
 * click sends a change to the view, and refresh() reads the view's settings back into the widgets.
 * refresh_look() deals with language and theme, and in the shortcut step it ends with a refresh.
 * Handlers keep references to the view, so it must outlive both steps.
 */
#include "app/preferences/onboarding/onboarding_steps.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>
#include <utility>

#include "app/preferences/onboarding/onboarding_view.h"
#include "app/preferences/settings_values.h"
#include "app/preferences/view/controls/choices.h"
#include "app/preferences/view/controls/rows.h"
#include "app/preferences/view/shortcuts/blocks.h"
#include "app/preferences/view/shortcuts/texts.h"
#include "app/preferences/view/capture/source_apps.h"
#include "app/preferences/view/view_text.h"
#include "app/preferences/window.h"
#include "core/clipboard/app_id.h"
#include "ui/button.h"
#include "ui/select.h"
#include "ui/toggle.h"

namespace sv::app::preferences::onboarding {
namespace {

using view::px;
using view::qs;
using view::set_color;
using view::tr_key;

constexpr float kOnboardingRowSide = 1.0F;
constexpr float kOnboardingRowVertical = 0.75F;

QString onboarding_control_id(const Control& control) { return qs(control.id); }

// The settings path of the control; its id stands in when no separate key is given.
std::string onboarding_row_key(const Control& control) {
  return std::string(control.key.value_or(control.id));
}

// Builds the labels anew on each call. ShortcutStep::refresh_look uses this to get them in the
// current language, in the same order as the options were created.
std::vector<view::ChoiceOption> onboarding_choice_options(const Control& control) {
  std::vector<view::ChoiceOption> options;
  for (auto& [value, label] : control_option_labels(control)) {
    options.push_back({qs(value), qs(label)});
  }
  return options;
}

// Turns the whole settings into JSON for a single lookup, so the result is current but not cheap.
// It is empty when the path yields no text.
std::optional<QString> onboarding_value_at(const Onboarding& view, std::string_view key) {
  const auto text = settings_value_text(settings_to_json(view.settings()), key);
  return text ? std::optional<QString>(qs(*text)) : std::nullopt;
}

// A text that elides to its width, in one line.
class OnboardingElidedText final : public QWidget {
 public:
  OnboardingElidedText(QString text, ui::TextSize size, QWidget* parent)
      : QWidget(parent), text_(std::move(text)) {
    setFont(ui::text_size_font(size));
    // The Ignored policy with a minimum of 0 lets the layout make the text narrower than its hint;
    // otherwise a long name would widen the row instead of being elided.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    setMinimumWidth(0);
  }
  void set_color(const QColor& color) {
    color_ = color;
    update();
  }
  [[nodiscard]] const QString& text() const { return text_; }
  [[nodiscard]] QSize sizeHint() const override {
    // Asks for room for the full text, not the elided one.
    return {fontMetrics().horizontalAdvance(text_), fontMetrics().height()};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setPen(color_);
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text_, Qt::ElideRight, width()));
  }

 private:
  QString text_;
  QColor color_;
};

// The clickable icon and name of an application row.
class IgnoreLabelArea final : public QAbstractButton {
 public:
  // Being a button gives the whole area one clicked signal, with the icon and the name laid out
  // inside it as children.
  explicit IgnoreLabelArea(QWidget* parent) : QAbstractButton(parent) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setMinimumWidth(0);
  }
  [[nodiscard]] QSize sizeHint() const override {
    // A QAbstractButton does not take its size from a layout by itself, so the hint is passed on;
    // before a layout is installed it is an invalid size.
    return layout() != nullptr ? layout()->sizeHint() : QSize();
  }

 protected:
  // QAbstractButton leaves painting abstract, so an override is required. It stays empty because
  // the children draw everything there is to see.
  void paintEvent(QPaintEvent*) override {}
};

}  // namespace

// Compares with the view's present shortcuts and the latest hotkey report at each call, so nothing
// has to be kept in step when either changes.
std::optional<QString> OnboardingShortcutFieldContext::shortcut_in_use_message(
    std::string_view field, std::string_view shortcut, bool recording) const {
  const auto message = view::shortcuts::shortcut_in_use_message(
      field, shortcut, view_.settings().shortcuts, recording, preferences_hooks_hotkey_report());
  return message ? std::optional<QString>(qs(*message)) : std::nullopt;
}

QString OnboardingShortcutFieldContext::shortcut_display_text(std::string_view shortcut) const {
  return qs(view::shortcuts::shortcut_display_label(shortcut));
}

// ---- the shortcut step ----

ShortcutStep::ShortcutStep(Onboarding& view, QWidget* parent)
    : QWidget(parent), view_(view), rows_layout_(nullptr) {
  setObjectName(QStringLiteral("onboarding-step-shortcuts"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, px(0.5F), 0, px(1.0F));
  column->setSpacing(px(0.75F));
  column->addWidget(onboarding_step_heading("onboarding:shortcuts.title",
                                            "onboarding:shortcuts.description", this));
  auto* box = new CardFrame(this);
  box->setObjectName(QStringLiteral("onboarding-shortcut-rows"));
  rows_layout_ = new QVBoxLayout(box);
  rows_layout_->setContentsMargins(0, 0, 0, 0);
  rows_layout_->setSpacing(0);
  column->addWidget(box);
  column->addStretch(1);
  // Rows are created with empty titles and an unset state, so the refresh calls after this loop
  // are what fills them.
  for (const Control& control : view.shortcut_rows()) add_row(control);
  refresh_look();
  refresh();
}

void ShortcutStep::add_row(const Control& control) {
  // A local reference lets the handlers below capture the view itself instead of this step; the
  // key is copied into them because they outlive this call.
  Onboarding& view = view_;
  const std::string key = onboarding_row_key(control);
  QWidget* widget = nullptr;
  std::function<void()> refresh;
  switch (control.kind) {
    case ControlKind::Switch: {
      auto* toggle = new ui::Switch(onboarding_control_id(control));
      // Only sends the patch; the lasting position of the switch comes from the settings at the
      // next refresh.
      toggle->set_on_click([&view, key](bool on) {
        view.apply_settings_patch_task(settings_patch_from_path(key, Document(on)));
      });
      refresh = [&view, toggle, key] {
        // Anything other than the text "true", a missing value included, shows as off.
        toggle->set_checked(onboarding_value_at(view, key) == QStringLiteral("true"));
      };
      widget = toggle;
      break;
    }
    case ControlKind::Select: {
      // Selects are not created here but looked up among those the view already holds. A control
      // without one gets no row.
      const auto found = view.control_selects().find(control.id);
      if (found == view.control_selects().end()) return;
      ui::Select* select = found->second;
      refresh = [&view, select, key] {
        // A setting without a value leaves the selection as it was.
        if (const auto value = onboarding_value_at(view, key)) select->set_value(*value);
      };
      widget = select;
      break;
    }
    case ControlKind::Choice: {
      // Copied out of the control so that the handler can pass on whether the chosen text is to be
      // stored as a number.
      const bool numeric = control.numeric;
      auto* group = view::choice_group(control.id, onboarding_choice_options(control),
                                       onboarding_value_at(view, key), false,
                                       [&view, key, numeric](const QString& value) {
                                         view.apply_settings_patch_task(settings_patch_from_text(
                                             key, value.toStdString(), numeric));
                                       });
      refresh = [&view, group, key] { group->set_selected(onboarding_value_at(view, key)); };
      widget = group;
      break;
    }
    case ControlKind::ShortcutRecorder: {
      // Created blank: its name, label, hint and click handler all depend on the shortcut and on
      // whether it is being recorded, so each refresh sets them again.
      auto* button = new ui::Button({}, {});
      button->set_size(ui::ButtonSize::Small);
      refresh = [&view, button, key] {
        const OnboardingShortcutFieldContext context(view);
        const ShortcutRecorderField field = shortcut_recorder_field(
            key, view::shortcuts::global_shortcut_value(view.settings().shortcuts, key),
            view.recording_key() == key, context,
            [&view, key] { view.onboarding_start_recording(key); });
        button->setObjectName(field.element_id);
        button->set_label(field.label);
        button->set_accessible_label(field.label);
        button->setToolTip(field.hint);
        button->set_on_click(field.on_click);
      };
      widget = button;
      break;
    }
    default:
      // Lists of applications are edited in the preferences window.
      return;
  }
  // `rows_` is still empty for the first row only, which is why the new row is not added to it
  // until the end of this function.
  auto* box = view::setting_section_box(rows_.empty(), this);
  box->setObjectName(QStringLiteral("onboarding-row-") + onboarding_control_id(control));
  auto* line = new QHBoxLayout(box);
  line->setContentsMargins(px(kOnboardingRowSide), px(kOnboardingRowVertical),
                           px(kOnboardingRowSide), px(kOnboardingRowVertical));
  line->setSpacing(px(1.5F));
  auto* labels = view::setting_label_block({}, std::nullopt, box);
  line->addWidget(labels, 1);
  // Moves the control into the row; for a select this takes it over from wherever the view had
  // placed it.
  widget->setParent(box);
  line->addWidget(widget, 0, Qt::AlignVCenter | Qt::AlignRight);
  QLabel* status = view::wrapping_label(ui::TextSize::Small, labels);
  status->setObjectName(QStringLiteral("onboarding-status-") + onboarding_control_id(control));
  // Hidden until refresh() finds a message for it, so a row without one has no empty line.
  status->hide();
  labels->layout()->addWidget(status);
  rows_layout_->addWidget(box);
  // The row keeps the address of the control, not a copy, so the controls given by the view have
  // to stay in place as long as this step lives.
  rows_.push_back({&control, box, labels, status, std::move(refresh)});
}

void ShortcutStep::refresh() {
  const auto& settings = view_.settings();
  // The mark for the first row goes to the first visible one. If row 0 is hidden, row 1 gets
  // set_first(true) and the rows after it get false.
  bool first = true;
  for (Row& row : rows_) {
    const bool hidden = control_is_hidden(*row.control, settings);
    row.box->setVisible(!hidden);
    // A hidden row is not brought up to date; that happens in the refresh that shows it again.
    if (hidden) continue;
    row.box->set_first(first);
    first = false;
    if (row.refresh) row.refresh();
    // The message is looked up under a status key derived from the row's key, so rows may share
    // one.
    const std::string key(view::shortcuts::status_key_of(onboarding_row_key(*row.control)));
    const auto message = view::shortcuts::shortcut_status_message(
        key, settings.shortcuts, view_.recording_key(), preferences_hooks_hotkey_report());
    row.status->setText(message ? qs(*message) : QString());
    row.status->setVisible(message.has_value());
  }
}

void ShortcutStep::refresh_look() {
  for (Row& row : rows_) {
    const auto description = control_description(*row.control);
    row.labels->set_texts(qs(control_title(*row.control)),
                          description ? std::optional<QString>(qs(*description)) : std::nullopt);
    set_color(row.status, QPalette::WindowText, ui::theme_palette().error);
    // A row holds one kind of control, so the searches by type here find either that control or
    // nothing and skip the rest.
    if (auto* group = dynamic_cast<view::ChoiceGroup*>(row.box->findChild<view::ChoiceGroup*>())) {
      std::vector<QString> labels;
      for (auto& option : onboarding_choice_options(*row.control)) labels.push_back(option.label);
      // The labels are passed without their values and so have to come in the order in which the
      // options were created.
      group->set_labels(labels);
    }
    if (auto* toggle = row.box->findChild<ui::Switch*>()) {
      toggle->set_accessible_label(qs(control_title(*row.control)));
    }
    row.box->update();
  }
  // The recorder's label and the status messages are made in refresh(), so without this call they
  // would stay in the former language.
  refresh();
}

// Finds hidden rows too. The result is null for an unknown id and for a control that add_row left
// out.
view::SettingSectionBox* ShortcutStep::row(std::string_view control_id) const {
  for (const Row& row : rows_) {
    if (row.control->id == control_id) return row.box;
  }
  return nullptr;
}

// ---- the ignored-apps step ----

IgnoreAppRow::IgnoreAppRow(const core::ops::SourceAppEntry& app, std::size_t index,
                           Onboarding& view, QWidget* parent)
    : QWidget(parent),
      id_(app.id),
      first_(index == 0),
      checkbox_(new ui::Checkbox(QStringLiteral("onboarding-ignore-") + qs(app.id), this)),
      label_area_(new IgnoreLabelArea(this)) {
  // An application without a name is shown by its id; the second line with the id is then left out
  // below, so that it does not appear twice.
  const QString name = qs(app.name.empty() ? app.id : app.name);
  setObjectName(QStringLiteral("onboarding-ignore-row-") + QString::number(index));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(px(1.0F), px(0.625F), px(1.0F), px(0.625F));
  column->setSpacing(px(0.125F));

  auto* first_line = new QHBoxLayout;
  first_line->setSpacing(px(0.5F));
  // The visible name belongs to the clickable area beside the box, so the box has no label of its
  // own and gets the name for accessibility only.
  checkbox_->set_label(std::nullopt);
  checkbox_->set_accessible_label(name);
  checkbox_->set_on_click(
      [&view, id = id_](bool ticked) { onboarding_app_checkbox_changed(view, id, ticked); });
  first_line->addWidget(checkbox_);

  label_area_->setObjectName(QStringLiteral("onboarding-ignore-label-") + QString::number(index));
  label_area_->setAccessibleName(name);
  auto* area_line = new QHBoxLayout(label_area_);
  area_line->setContentsMargins(0, 0, 0, 0);
  area_line->setSpacing(px(0.5F));
  area_line->addWidget(new view::SourceAppIcon(app.icon_path, view.image_cache(), label_area_));
  auto* label = new OnboardingElidedText(name, ui::TextSize::Small, label_area_);
  label->setObjectName(QStringLiteral("onboarding-ignore-name-") + QString::number(index));
  label->set_color(ui::theme_palette().text);
  area_line->addWidget(label, 1);
  QObject::connect(label_area_, &QAbstractButton::clicked, this,
                   [this, &view] { onboarding_app_row_clicked(view, id_, ignored_); });
  first_line->addWidget(label_area_, 1);
  column->addLayout(first_line);

  if (!app.name.empty()) {
    auto* id_line = new OnboardingElidedText(qs(app.id), ui::TextSize::XSmall, this);
    id_line->setObjectName(QStringLiteral("onboarding-ignore-id-") + QString::number(index));
    id_line->set_color(ui::theme_palette().tertiary);
    // Under the name: past the checkbox and the icon with their gaps.
    auto* indented = new QHBoxLayout;
    // Counted from inside the row's own 1 rem margin, so the id starts about 4.25 rem from the
    // row's left edge.
    indented->setContentsMargins(px(3.25F), 0, 0, 0);
    indented->addWidget(id_line, 1);
    column->addLayout(indented);
  }
}

// Keeps the state beside the checkbox because a click on the name has to report it too; both must
// change together.
void IgnoreAppRow::set_ignored(bool ignored) {
  ignored_ = ignored;
  checkbox_->set_checked(ignored);
}

void IgnoreAppRow::paintEvent(QPaintEvent*) {
  // The line is drawn at the top of a row, so the first one goes without it and does not double
  // the frame's border.
  if (first_) return;
  QPainter painter(this);
  painter.fillRect(QRect(0, 0, width(), 1), ui::theme_palette().border_secondary);
}

IgnoreAppsStep::IgnoreAppsStep(Onboarding& view, QWidget* parent)
    : QWidget(parent),
      view_(view),
      list_(new CardFrame(this)),
      list_layout_(new QVBoxLayout(list_)),
      manage_(new ui::Button(QStringLiteral("onboarding-open-preferences"), {}, this)) {
  setObjectName(QStringLiteral("onboarding-step-ignoreApps"));
  list_->setObjectName(QStringLiteral("onboarding-ignore-list"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, px(0.5F), 0, px(1.0F));
  column->setSpacing(px(0.75F));
  column->addWidget(onboarding_step_heading("onboarding:ignoreApps.title",
                                            "onboarding:ignoreApps.description", this));
  list_layout_->setContentsMargins(0, 0, 0, 0);
  list_layout_->setSpacing(0);
  column->addWidget(list_);
  manage_->set_size(ui::ButtonSize::Small);
  manage_->set_on_click([&view] { view.onboarding_open_preferences(); });
  column->addWidget(manage_, 0, Qt::AlignLeft);
  column->addStretch(1);
  refresh_look();
  rebuild();
}

void IgnoreAppsStep::rebuild() {
  // Deleting a row also takes it out of the layout. All rows are made anew because each carries
  // its index in its object names and in `first_`.
  for (IgnoreAppRow* row : rows_) delete row;
  rows_.clear();
  const auto& apps = view_.source_apps();
  for (std::size_t i = 0; i < apps.size(); ++i) {
    auto* row = new IgnoreAppRow(apps[i], i, view_, list_);
    list_layout_->addWidget(row);
    rows_.push_back(row);
  }
  // Without applications the frame would remain as an empty box, so it is hidden; the button below
  // stays available.
  list_->setVisible(!rows_.empty());
  // New rows do not look at the settings themselves, so their ticks are set here.
  refresh();
}

void IgnoreAppsStep::refresh() {
  // The excluded list in the settings alone decides the ticks, so a change made elsewhere shows up
  // after a refresh.
  const auto& excluded = view_.settings().clipboard.filters.excluded_app_ids;
  for (IgnoreAppRow* row : rows_) {
    row->set_ignored(core::clipboard::app_id_in_list(excluded, row->app_id()));
  }
}

void IgnoreAppsStep::refresh_look() {
  manage_->set_label(tr_key("onboarding:ignoreApps.manage"));
  list_->update();
}

// `ticked` is the state before the click, hence the negation: clicking the name of an ignored
// application passes true, and the view is asked for false.
void onboarding_app_row_clicked(Onboarding& view, std::string_view id, bool ticked) {
  view.toggle_excluded_app(id, !ticked);
}

// Here `ticked` is already the new state of the box, so it is passed on unchanged.
void onboarding_app_checkbox_changed(Onboarding& view, std::string_view id, bool ticked) {
  view.toggle_excluded_app(id, ticked);
}

}  // namespace sv::app::preferences::onboarding
