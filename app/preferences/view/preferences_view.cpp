#include "app/preferences/view/preferences_view.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cstdlib>
#include <limits>
#include <utility>

#include "app/i18n/i18n.h"
#include "core/log/log.h"
#include "core/ops/groups.h"
#include "core/root/core_root.h"
#include "ui/icon.h"
#include "ui/icon_name.h"
#include "ui/input_state.h"
#include "ui/number_input.h"
#include "ui/component_strings.h"
#include "ui/overlay.h"
#include "ui/select.h"
#include "ui/slider.h"
#include "ui/text_input.h"
#include "ui/theme.h"
#include "ui/toggle.h"

namespace sv::app::preferences::view {
namespace {

QString qs(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
QString tr_key(std::string_view key) { return qs(i18n::i18n_text(key)); }

constexpr std::string_view kRetentionValueId = "history.retention.value";
constexpr std::string_view kRetentionUnitId = "history.retention.unit";
constexpr std::string_view kStartupGroupId = "window.selectGroupOnOpen";
constexpr std::array<std::string_view, 6> kRetentionUnits{"minutes", "hours",  "days",
                                                          "weeks",   "months", "forever"};

ui::IconName tab_icon(PreferenceTab tab) {
  switch (tab) {
    case PreferenceTab::General:
      return ui::IconName::SettingsIcon;
    case PreferenceTab::Shortcuts:
      return ui::IconName::Keyboard;
    case PreferenceTab::Appearance:
      return ui::IconName::PaletteIcon;
    case PreferenceTab::Window:
      return ui::IconName::AppWindow;
    case PreferenceTab::Paste:
      return ui::IconName::ClipboardPaste;
    case PreferenceTab::Capture:
      return ui::IconName::ClipboardType;
    case PreferenceTab::Sync:
      return ui::IconName::RotateCw;
    case PreferenceTab::Extensions:
      return ui::IconName::Widget;
    case PreferenceTab::Data:
      return ui::IconName::Inbox;
    case PreferenceTab::About:
      break;
  }
  return ui::IconName::Info;
}

// A page row of the sidebar: its icon and title on the selection
// background when it is the current page.
class SidebarTab final : public QAbstractButton {
 public:
  SidebarTab(PreferenceTab tab, QWidget* parent) : QAbstractButton(parent), tab_(tab) {
    setObjectName(qs(tab_id(tab)));
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  void set_title(const QString& title) {
    setText(title);
    setAccessibleName(title);
    updateGeometry();
  }
  [[nodiscard]] QSize sizeHint() const override {
    const QFontMetrics metrics(ui::text_size_font(ui::TextSize::Small));
    return {static_cast<int>(ui::rems(2.5F)) + metrics.horizontalAdvance(text()) +
                static_cast<int>(ui::rems(1.0F)),
            static_cast<int>(ui::rems(2.25F))};
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    const ui::Palette& palette = ui::theme_palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = Qt::transparent;
    QColor ink = palette.secondary;
    if (isChecked()) {
      fill = palette.primary_bg;
      ink = palette.primary_text;
    } else if (underMouse()) {
      fill = palette.fill_tertiary;
      ink = palette.text;
    }
    painter.setPen(Qt::NoPen);
    painter.setBrush(fill);
    painter.drawRoundedRect(QRectF(rect()), ui::corner_radius(), ui::corner_radius());
    const int icon = static_cast<int>(ui::rems(1.0F));
    const int pad = static_cast<int>(ui::rems(0.625F));
    painter.drawImage(pad, (height() - icon) / 2,
                      ui::render_icon(ui::icon_asset_path(tab_icon(tab_)), icon, ink));
    painter.setPen(ink);
    QFont font = ui::text_size_font(ui::TextSize::Small);
    font.setWeight(isChecked() ? QFont::DemiBold : QFont::Normal);
    painter.setFont(font);
    const int text_left = pad + icon + static_cast<int>(ui::rems(0.625F));
    painter.drawText(QRect(text_left, 0, width() - text_left - pad, height()),
                     Qt::AlignVCenter | Qt::AlignLeft, text());
  }

 private:
  PreferenceTab tab_;
};

// A titled card of rows.
class SectionBox final : public QWidget {
 public:
  explicit SectionBox(QWidget* parent) : QWidget(parent) {}

 protected:
  void paintEvent(QPaintEvent*) override {
    const ui::Palette& palette = ui::theme_palette();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette.border, 1));
    painter.setBrush(palette.bg_container);
    const float radius = ui::corner_radius_large();
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
  }
};

void set_color(QWidget* widget, QPalette::ColorRole role, const QColor& color) {
  QPalette palette = widget->palette();
  palette.setColor(role, color);
  widget->setPalette(palette);
}

// A wrapping label; its text and colour are set by follow_look.
QLabel* text_label(ui::TextSize size, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setFont(ui::text_size_font(size));
  label->setWordWrap(true);
  return label;
}

// The control kinds whose rows this view draws itself; the other kinds
// bring their own rows.
bool drawn_here(ControlKind kind) {
  switch (kind) {
    case ControlKind::Switch:
    case ControlKind::Select:
    case ControlKind::Number:
    case ControlKind::Slider:
    case ControlKind::GroupSelect:
      return true;
    default:
      return false;
  }
}

std::vector<ui::SelectOption> startup_group_options(
    std::string_view key, const std::vector<core::db::ClipboardGroupRow>& groups) {
  std::vector<ui::SelectOption> options;
  for (const std::string_view value : {"all", "preserve"}) {
    options.push_back({qs(value), tr_key(std::string("preferences:schema.settings.") +
                                         std::string(key) + ".options." + std::string(value))});
  }
  for (const auto& group : groups) {
    options.push_back({qs("group:" + group.id), qs(group.name)});
  }
  return options;
}

// Chinese first; "English" is the same in every language.
std::vector<ui::SelectOption> language_options() {
  return {{QStringLiteral("zh-CN"),
           tr_key("preferences:schema.settings.appearance.language.options.zh-CN")},
          {QStringLiteral("en-US"), QStringLiteral("English")}};
}

std::vector<ui::SelectOption> control_select_options(const Control& control) {
  std::vector<ui::SelectOption> options;
  for (auto& [value, label] : control_option_labels(control)) {
    options.push_back({qs(value), qs(label)});
  }
  return options;
}

std::vector<ui::SelectOption> retention_unit_options() {
  std::vector<ui::SelectOption> units;
  for (const std::string_view unit : kRetentionUnits) {
    units.push_back(
        {qs(unit), tr_key(std::string("preferences:schema.retentionUnits.") + std::string(unit))});
  }
  return units;
}

const Control* find_control(const std::vector<Tab>& schema, std::string_view id) {
  for (const Tab& tab : schema) {
    for (const Section& section : tab.sections) {
      for (const Control& control : section.controls) {
        if (control.id == id) return &control;
      }
    }
  }
  return nullptr;
}

}  // namespace

PreferenceTab start_page(bool selftest, const char* variable) {
  if (!selftest || variable == nullptr) return PreferenceTab::General;
  const std::string_view value(variable);
  if (value == "overview") return PreferenceTab::Data;
  return tab_of_id(value).value_or(PreferenceTab::General);
}

Preferences::Preferences(PreferencesContext context, QWidget* parent)
    : QWidget(parent),
      context_(std::move(context)),
      schema_(preferences_schema_rows(context_.scope)),
      settings_(new SettingsCopy(context_.core,
                                 context_.core ? core::root::settings_snapshot(*context_.core)
                                               : core::settings::settings_default(),
                                 this)) {
  setObjectName(QStringLiteral("preferences"));
  if (context_.core) {
    if (auto location = core::retention::storage_location_info(context_.core->paths)) {
      storage_location_ = std::move(*location);
    }
  }
  create_inputs();
  page_ = start_page(context_.selftest, std::getenv("SV_PREFERENCES_TAB"));
  build_frame();

  connect(settings_, &SettingsCopy::changed, this, &Preferences::refresh_inputs);
  // The process changes its language and theme after the settings did; the
  // open window follows at once.
  connect(&ui::ComponentStringsNotifier::instance(), &ui::ComponentStringsNotifier::changed, this,
          &Preferences::apply_look);
  connect(&ui::ThemeNotifier::instance(), &ui::ThemeNotifier::applied, this,
          &Preferences::apply_look);
  connect(settings_, &SettingsCopy::refused, this, &Preferences::show_refusal);
  if (context_.core_events != nullptr) {
    connect(
        context_.core_events, &bridge::CoreEventBridge::coreEvent, this,
        [this](const core::root::CoreEvent& event) { preferences_on_core_event(*this, event); });
  }
  startup_groups_task(*this);
  if (const char* demo = std::getenv("SV_PREFERENCES_DEMO"); demo != nullptr && context_.selftest) {
    QTimer::singleShot(0, this,
                       [this, name = std::string(demo)] { preferences_demo_task(*this, name); });
  }
}

bool Preferences::storage_location_notice() const {
  return storage_location_ && storage_location_->unavailable_dir.has_value();
}

void Preferences::create_inputs() {
  const Document image = settings_to_json(settings());

  search_input_ = ui::TextInput::search(QStringLiteral("preferences-search"), this);
  follow_look([this] {
    search_input_->set_placeholder(tr_key("preferences:search.placeholder"));
    search_input_->setAccessibleName(tr_key("preferences:search.placeholder"));
  });
  connect(search_input_, &QLineEdit::textChanged, this, [this] { search_input_changed(*this); });

  const Control* language = find_control(schema_, "appearance.language");
  language_select_ = new ui::Select(QStringLiteral("appearance.language"), language_options(),
                                    settings().appearance.language == core::InterfaceLanguage::EnUS
                                        ? QStringLiteral("en-US")
                                        : QStringLiteral("zh-CN"),
                                    this);
  follow_look([this, language] {
    language_select_->set_options(language_options());
    if (language != nullptr) language_select_->set_accessible_label(qs(control_title(*language)));
  });
  connect(language_select_, &ui::Select::value_activated, this,
          [this](const QString& value) { language_select_changed(*this, value); });

  device_name_input_ = new ui::TextInput(QStringLiteral("lan-device-name"), this);
  device_name_input_->setText(qs(settings_value_text(image, "sync.lan.deviceName").value_or("")));
  max_image_input_ = new ui::NumberInput(QStringLiteral("lan-max-image"), 1, 100, this);
  max_image_input_->set_value(settings_u64_at_path(image, "sync.lan.maxImageMb"));

  for (const Tab& tab : schema_) {
    for (const Section& section : tab.sections) {
      for (const Control& control : section.controls) {
        const QString id = qs(control.id);
        const std::string key(control.key.value_or(""));
        switch (control.kind) {
          case ControlKind::Select: {
            if (control.id == "appearance.language") break;
            auto* select = new ui::Select(id, control_select_options(control),
                                          qs(settings_value_text(image, key).value_or("")), this);
            follow_look([select, &control] {
              select->set_options(control_select_options(control));
              select->set_accessible_label(qs(control_title(control)));
            });
            connect(select, &ui::Select::value_activated, this, [this, key](const QString& value) {
              schema_select_changed(*this, key, value);
            });
            select_inputs_[std::string(control.id)] = select;
            break;
          }
          case ControlKind::Number: {
            auto* input = new ui::NumberInput(id, control.min, control.max, this);
            const Document* stored = json_value_at_path(image, key);
            input->set_value(stored != nullptr ? settings_u64_at_path(image, key) : control.min);
            follow_look([input, &control] {
              input->setAccessibleName(qs(control_title(control)));
              input->set_unit(tr_key(std::string("preferences:schema.numberSuffixes.") +
                                     std::string(control.unit)));
            });
            connect(input, &ui::NumberInput::committed, this,
                    [this, input, key] { numeric_setting_input_commit(*this, *input, key); });
            number_inputs_[std::string(control.id)] = input;
            break;
          }
          case ControlKind::Slider: {
            const auto min = static_cast<std::uint8_t>(control.min);
            const auto max = static_cast<std::uint8_t>(control.max);
            const std::uint64_t stored = settings_u64_at_path(image, key);
            auto* slider = new ui::IntegerSlider(
                id, {}, min, max, static_cast<std::uint8_t>(std::min<std::uint64_t>(stored, max)),
                this);
            follow_look(
                [slider, &control] { slider->setAccessibleName(qs(control_title(control))); });
            connect(slider, &ui::IntegerSlider::value_edited, this,
                    [this, key](std::uint8_t value) {
                      preferences_set_value(*this, key, Document(value));
                    });
            slider_inputs_[std::string(control.id)] = slider;
            break;
          }
          case ControlKind::GroupSelect: {
            auto* select =
                new ui::Select(id, startup_group_options(key, groups_),
                               qs(settings_value_text(image, key).value_or("all")), this);
            follow_look([this, select, key, &control] {
              select->set_options(startup_group_options(key, groups_));
              select->set_accessible_label(qs(control_title(control)));
            });
            connect(select, &ui::Select::value_activated, this, [this, key](const QString& value) {
              preferences_set_value(*this, key, Document(value.toStdString()));
            });
            select_inputs_[std::string(control.id)] = select;
            break;
          }
          default:
            break;
        }
      }
    }
  }

  const auto& retention = settings().clipboard.history.retention;
  auto* retention_value = new ui::NumberInput(qs(kRetentionValueId), 0,
                                              std::numeric_limits<std::uint32_t>::max(), this);
  retention_value->set_value(retention.value);
  number_inputs_[std::string(kRetentionValueId)] = retention_value;
  auto* retention_unit =
      new ui::Select(qs(kRetentionUnitId), retention_unit_options(),
                     qs(kRetentionUnits.at(static_cast<std::size_t>(retention.unit))), this);
  follow_look([retention_unit] { retention_unit->set_options(retention_unit_options()); });
  select_inputs_[std::string(kRetentionUnitId)] = retention_unit;

  // Inputs wait hidden until a page row places them.
  for (QWidget* input : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    input->hide();
  }
}

void Preferences::build_frame() {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(0);

  sidebar_ = new QWidget(this);
  sidebar_->setObjectName(QStringLiteral("preferences-sidebar-nav"));
  sidebar_->setFixedWidth(static_cast<int>(ui::rems(13.0F)));
  sidebar_->setAutoFillBackground(true);
  follow_look([this] {
    sidebar_->setAccessibleName(tr_key("preferences:windowTitle"));
    set_color(sidebar_, QPalette::Window, ui::theme_palette().bg_layout);
  });
  auto* nav = new QVBoxLayout(sidebar_);
  const int margin = static_cast<int>(ui::rems(0.75F));
  nav->setContentsMargins(margin, margin, margin, margin);
  nav->setSpacing(static_cast<int>(ui::rems(0.125F)));
  std::optional<std::uint8_t> group;
  for (const Tab& tab : schema_) {
    if (group && *group != tab.group) {
      auto* divider = new QWidget(sidebar_);
      divider->setFixedHeight(1);
      divider->setAutoFillBackground(true);
      follow_look([divider] { set_color(divider, QPalette::Window, ui::theme_palette().border); });
      nav->addSpacing(static_cast<int>(ui::rems(0.375F)));
      nav->addWidget(divider);
      nav->addSpacing(static_cast<int>(ui::rems(0.375F)));
    }
    group = tab.group;
    auto* button = new SidebarTab(tab.tab, sidebar_);
    follow_look([button, page = tab.tab] { button->set_title(qs(tab_title(page))); });
    connect(button, &QAbstractButton::clicked, this,
            [this, page = tab.tab] { preferences_select_page(page); });
    tab_buttons_.at(static_cast<std::size_t>(tab.tab)) = button;
    nav->addWidget(button);
  }
  nav->addStretch(1);
  row->addWidget(sidebar_);

  auto* body = new QWidget(this);
  body->setAutoFillBackground(true);
  follow_look([body] { set_color(body, QPalette::Window, ui::theme_palette().bg_layout); });
  auto* column = new QVBoxLayout(body);
  const int pad = static_cast<int>(ui::rems(1.5F));
  column->setContentsMargins(pad, static_cast<int>(ui::rems(1.0F)), 0, 0);
  column->setSpacing(static_cast<int>(ui::rems(0.75F)));
  auto* header = new QHBoxLayout();
  header->setContentsMargins(0, 0, pad, 0);
  page_title_ = text_label(ui::TextSize::XLarge, body);
  page_title_->setObjectName(QStringLiteral("preferences-page-title"));
  QFont title_font = page_title_->font();
  title_font.setWeight(QFont::DemiBold);
  page_title_->setFont(title_font);
  follow_look([this] {
    page_title_->setText(qs(tab_title(page_)));
    set_color(page_title_, QPalette::WindowText, ui::theme_palette().text);
  });
  header->addWidget(page_title_, 1);
  search_input_->setParent(body);
  search_input_->set_width_rems(16.0F);
  search_input_->show();
  header->addWidget(search_input_, 0, Qt::AlignVCenter);
  column->addLayout(header);

  body_scroll_ = new QScrollArea(body);
  body_scroll_->setObjectName(QStringLiteral("preferences-scroll"));
  body_scroll_->setFrameShape(QFrame::NoFrame);
  body_scroll_->setWidgetResizable(true);
  body_scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  body_scroll_->viewport()->setAutoFillBackground(false);
  column->addWidget(body_scroll_, 1);
  row->addWidget(body, 1);

  preferences_select_page(page_);
}

QWidget* Preferences::control_widget(const Control& control) {
  const std::string id(control.id);
  switch (control.kind) {
    case ControlKind::Switch: {
      const Document image = settings_to_json(settings());
      const Document* value = json_value_at_path(image, *control.key);
      auto* toggle = toggle_setting_switch(
          *control.key, value != nullptr && value->is_boolean() && value->get<bool>(), {}, *this);
      follow_look([toggle, &control] { toggle->set_accessible_label(qs(control_title(control))); });
      switches_[std::string(*control.key)] = toggle;
      return toggle;
    }
    case ControlKind::Select:
      if (control.id == "appearance.language") return language_select_;
      [[fallthrough]];
    case ControlKind::GroupSelect:
      return select_inputs_.at(id);
    case ControlKind::Number:
      return number_inputs_.at(id);
    case ControlKind::Slider:
      return slider_inputs_.at(id);
    default:
      return nullptr;
  }
}

QWidget* Preferences::build_page(PreferenceTab tab) {
  auto* page = new QWidget(this);
  page->setObjectName(QStringLiteral("preferences-page-") + qs(tab_id(tab)));
  auto* column = new QVBoxLayout(page);
  const int pad = static_cast<int>(ui::rems(1.5F));
  column->setContentsMargins(0, 0, pad, pad);
  column->setSpacing(static_cast<int>(ui::rems(1.25F)));
  const Tab& record = schema_.at(static_cast<std::size_t>(tab));
  const std::size_t rules = settings().clipboard.history.rules.size();

  std::vector<std::pair<const Section*, std::vector<const Control*>>> shown;
  for (const Section& section : record.sections) {
    std::vector<const Control*> controls;
    for (const Control& control : section.controls) {
      if (drawn_here(control.kind) && control.key && !control_is_folded(control, rules)) {
        controls.push_back(&control);
      }
    }
    if (!controls.empty()) shown.emplace_back(&section, std::move(controls));
  }
  for (const auto& [section, controls] : shown) {
    auto* group = new QWidget(page);
    group->setObjectName(QStringLiteral("preferences-section-") + qs(section->id));
    auto* group_column = new QVBoxLayout(group);
    group_column->setContentsMargins(0, 0, 0, 0);
    group_column->setSpacing(static_cast<int>(ui::rems(0.5F)));
    if (shown.size() >= 2) {
      auto* title = text_label(ui::TextSize::Small, group);
      follow_look([title, id = section->id] {
        title->setText(qs(section_title(id)));
        set_color(title, QPalette::WindowText, ui::theme_palette().secondary);
      });
      QFont font = title->font();
      font.setWeight(QFont::DemiBold);
      title->setFont(font);
      title->setContentsMargins(static_cast<int>(ui::rems(0.25F)), 0, 0, 0);
      group_column->addWidget(title);
    }
    auto* box = new SectionBox(group);
    auto* rows = new QVBoxLayout(box);
    rows->setContentsMargins(0, static_cast<int>(ui::rems(0.25F)), 0,
                             static_cast<int>(ui::rems(0.25F)));
    rows->setSpacing(0);
    std::vector<QPointer<QWidget>> placed;
    for (const Control* control : controls) {
      auto* row = new QWidget(box);
      row->setObjectName(QStringLiteral("preferences-row-") + qs(control->id));
      auto* line = new QHBoxLayout(row);
      const int side = static_cast<int>(ui::rems(1.0F));
      const int indent = control->parent ? static_cast<int>(ui::rems(2.25F)) : side;
      line->setContentsMargins(indent, static_cast<int>(ui::rems(0.75F)), side,
                               static_cast<int>(ui::rems(0.75F)));
      line->setSpacing(static_cast<int>(ui::rems(1.5F)));
      auto* labels = new QVBoxLayout();
      labels->setSpacing(static_cast<int>(ui::rems(0.125F)));
      auto* title = text_label(ui::TextSize::Medium, row);
      auto* description = text_label(ui::TextSize::Small, row);
      labels->addWidget(title);
      labels->addWidget(description);
      // A control without a description text shows its title alone.
      follow_look([title, description, control] {
        title->setText(qs(control_title(*control)));
        set_color(title, QPalette::WindowText, ui::theme_palette().text);
        set_color(description, QPalette::WindowText, ui::theme_palette().tertiary);
        const auto text = control_description(*control);
        description->setText(text ? qs(*text) : QString());
        description->setVisible(text.has_value());
      });
      line->addLayout(labels, 1);
      if (QWidget* input = control_widget(*control)) {
        input->setParent(row);
        input->show();
        line->addWidget(input, 0, Qt::AlignVCenter | Qt::AlignRight);
      }
      rows->addWidget(row);
      anchors_[std::string(control->id)] = row;
      if (control->parent) sub_rows_.emplace_back(control, row);
      placed.emplace_back(row);
    }
    section_rows_.emplace_back(group, std::move(placed));
    group_column->addWidget(box);
    column->addWidget(group);
  }
  column->addStretch(1);
  return page;
}

void Preferences::follow_look(std::function<void()> apply) {
  apply();
  looks_.push_back(std::move(apply));
}

void Preferences::apply_look() {
  for (const auto& apply : looks_) apply();
}

void Preferences::preferences_select_page(PreferenceTab page,
                                          std::optional<std::string_view> anchor) {
  page_ = page;
  if (!search_input_->text().isEmpty()) input_clear_text(*search_input_);
  const auto index = static_cast<std::size_t>(page);
  if (anchor) {
    const Tab& tab = schema_.at(index);
    for (const Section& section : tab.sections) {
      for (const Control& control : section.controls) {
        if (control.id == *anchor &&
            control_is_folded(control, settings().clipboard.history.rules.size())) {
          expanded_tabs_.insert(page);
        }
      }
    }
    if (*anchor == "ocr.status") expanded_extensions_.insert("ocr");
  }
  if (!pages_.at(index)) pages_.at(index) = build_page(page);
  if (QWidget* shown = body_scroll_->widget(); shown != pages_.at(index)) {
    if (shown != nullptr) {
      body_scroll_->takeWidget();
      shown->setParent(this);
      shown->hide();
    }
    body_scroll_->setWidget(pages_.at(index));
    pages_.at(index)->show();
  }
  body_scroll_->verticalScrollBar()->setValue(0);
  for (std::size_t i = 0; i < tab_buttons_.size(); ++i) {
    if (auto* button = qobject_cast<QAbstractButton*>(tab_buttons_.at(i))) {
      button->setChecked(i == index);
    }
  }
  page_title_->setText(qs(tab_title(page)));
  refresh_rows();
  if (anchor) {
    if (const auto found = anchors_.find(std::string(*anchor));
        found != anchors_.end() && found->second) {
      QPointer<QWidget> target = found->second;
      QTimer::singleShot(0, this, [this, target] {
        if (target) body_scroll_->ensureWidgetVisible(target);
      });
    }
  }
  if (page == PreferenceTab::Data) preferences_reload_task(*this);
  Q_EMIT page_changed(page);
}

void Preferences::set_number_setting(std::string_view key, std::uint64_t value) {
  preferences_set_value(*this, key, Document(value));
}

void Preferences::set_lan_max_image_mb(std::uint64_t value) {
  set_number_setting("sync.lan.maxImageMb", value);
}

void Preferences::preferences_set_startup_groups(std::vector<core::db::ClipboardGroupRow> groups) {
  groups_ = std::move(groups);
  const Control* control = find_control(schema_, kStartupGroupId);
  const auto select = select_inputs_.find(std::string(kStartupGroupId));
  if (control == nullptr || select == select_inputs_.end()) return;
  select->second->set_options(startup_group_options(*control->key, groups_));
  select->second->set_value(
      qs(settings_value_text(settings_to_json(settings()), *control->key).value_or("all")));
}

void Preferences::set_storage_overview(core::retention::StorageOverview overview) {
  storage_overview_ = std::move(overview);
  update();
}

void Preferences::preferences_window_shown() { preferences_reload_task(*this); }

void Preferences::refresh_inputs() {
  const Document image = settings_to_json(settings());
  for (const Tab& tab : schema_) {
    for (const Section& section : tab.sections) {
      for (const Control& control : section.controls) {
        if (!control.key) continue;
        const std::string id(control.id);
        if (const auto select = select_inputs_.find(id); select != select_inputs_.end()) {
          if (const auto text = settings_value_text(image, *control.key)) {
            select->second->set_value(qs(*text));
          }
        }
        if (const auto number = number_inputs_.find(id); number != number_inputs_.end()) {
          number->second->set_value(settings_u64_at_path(image, *control.key));
        }
        if (const auto slider = slider_inputs_.find(id); slider != slider_inputs_.end()) {
          slider->second->set_value(static_cast<std::uint8_t>(
              std::min<std::uint64_t>(settings_u64_at_path(image, *control.key), 100)));
        }
        if (const auto toggle = switches_.find(std::string(*control.key));
            toggle != switches_.end()) {
          const Document* value = json_value_at_path(image, *control.key);
          toggle->second->set_checked(value != nullptr && value->is_boolean() &&
                                      value->get<bool>());
        }
      }
    }
  }
  if (const auto language = settings_value_text(image, "appearance.language")) {
    language_select_->set_value(qs(*language));
  }
  const QString device = qs(settings_value_text(image, "sync.lan.deviceName").value_or(""));
  if (device_name_input_->text() != device) input_set_text(*device_name_input_, device);
  max_image_input_->set_value(settings_u64_at_path(image, "sync.lan.maxImageMb"));
  const auto& retention = settings().clipboard.history.retention;
  number_inputs_.at(std::string(kRetentionValueId))->set_value(retention.value);
  select_inputs_.at(std::string(kRetentionUnitId))
      ->set_value(qs(kRetentionUnits.at(static_cast<std::size_t>(retention.unit))));
  refresh_rows();
}

void Preferences::refresh_rows() {
  for (const auto& [control, row] : sub_rows_) {
    if (row) row->setVisible(!control_is_hidden(*control, settings()));
  }
  for (const auto& [group, rows] : section_rows_) {
    if (!group) continue;
    group->setVisible(std::any_of(rows.begin(), rows.end(), [](const QPointer<QWidget>& row) {
      return row && !row->isHidden();
    }));
  }
}

void Preferences::show_refusal(const QString& message) {
  core::log::error(kViewTarget, "preferences update failed: {}", message.toStdString());
  const std::vector<i18n::TranslationArg> args{
      {"label", i18n::i18n_text("commands:labels.saveSettings")},
      {"message", message.toStdString()}};
  ui::overlays(ui::Toast(ui::ToastKind::Error, qs(i18n::i18n_text_args("commands:error", args))),
               this);
}

ui::Switch* toggle_setting_switch(std::string_view key, bool on, const QString& label,
                                  Preferences& view) {
  auto* toggle = new ui::Switch(qs(key));
  toggle->set_checked(on);
  toggle->set_accessible_label(label);
  toggle->set_on_click([target = &view, key = std::string(key)](bool value) {
    preferences_set_value(*target, key, Document(value));
  });
  return toggle;
}

void schema_select_changed(Preferences& view, std::string_view key,
                           const std::optional<QString>& value) {
  if (!value) return;
  preferences_set_value(view, key, Document(value->toStdString()));
}

void language_select_changed(Preferences& view, const std::optional<QString>& value) {
  schema_select_changed(view, "appearance.language", value);
}

void numeric_setting_input_commit(Preferences& view, ui::NumberInput& input,
                                  std::optional<std::string_view> key) {
  const auto& bounds = input.state();
  const std::uint64_t value = ui::parse_clamped_integer(input.text(), bounds.min, bounds.max);
  const QString text = QString::number(value);
  if (input.text() != text) input_set_text(input, text);
  if (key) view.set_number_setting(*key, value);
}

void search_input_changed(Preferences& view) {
  view.body_scroll()->verticalScrollBar()->setValue(0);
  view.body_scroll()->horizontalScrollBar()->setValue(0);
  view.update();
}

void input_set_text(ui::TextInput& input, const QString& text) { input.setText(text); }

void input_clear_text(ui::TextInput& input) { input.clear(); }

void preferences_on_core_event(Preferences& view, const core::root::CoreEvent& event) {
  namespace ev = core::root::core_event;
  const auto& core = view.core();
  const bool settings_changed = std::holds_alternative<ev::SettingsUpdated>(event);
  if (settings_changed && core) {
    view.settings_copy().replace_from_core(core::root::settings_snapshot(*core));
  }
  if (settings_changed || std::holds_alternative<ev::GroupsUpdated>(event) ||
      std::holds_alternative<ev::ClipboardReloaded>(event)) {
    startup_groups_task(view);
  }
  const bool data_changed = std::holds_alternative<ev::ClipboardUpserted>(event) ||
                            std::holds_alternative<ev::ClipboardCleaned>(event) ||
                            std::holds_alternative<ev::GroupsUpdated>(event) ||
                            std::holds_alternative<ev::ClipboardReloaded>(event);
  if (view.page() == PreferenceTab::Data && data_changed) preferences_reload_task(view);
}

void startup_groups_task(Preferences& view) {
  const auto core = view.core();
  if (!core) return;
  view.groups_task() = bridge::UiTask::start(
      core->runtime, &view, core::ops::ops_list_groups_task(core),
      [target = &view](Result<std::vector<core::db::ClipboardGroupRow>> groups) {
        if (!groups) {
          core::log::warn(kViewTarget, "startup groups could not be loaded: {}",
                          groups.error().full());
          return;
        }
        target->preferences_set_startup_groups(std::move(*groups));
      });
}

std::map<std::string, DemoOpener, std::less<>>& preferences_demo_openers() {
  static std::map<std::string, DemoOpener, std::less<>> openers;
  return openers;
}

void preferences_demo_task(Preferences& view, std::string name) {
  const auto& openers = preferences_demo_openers();
  if (const auto opener = openers.find(name); opener != openers.end()) {
    opener->second(view);
    return;
  }
  core::log::warn(kViewTarget, "unknown preferences demo {}", name);
}

}  // namespace sv::app::preferences::view
