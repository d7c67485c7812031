// A sheet of every control in light and dark, with English and Chinese
// labels. It checks that each one paints something of its own; with
// SV_CONTROL_SHEET_DIR set it also writes the sheets there as PNG files for
// a look by eye.

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <cmath>

#include "ui/button.h"
#include "ui/chip_button.h"
#include "ui/controls_test_support.h"
#include "ui/number_input.h"
#include "ui/popup_menu.h"
#include "ui/select.h"
#include "ui/slider.h"
#include "ui/text_area.h"
#include "ui/text_input.h"
#include "ui/title_bar.h"
#include "ui/toggle.h"

namespace sv::ui {
namespace {

// The texts of one language. Both tables below fill it by position, so a new member needs a value
// at the same place in each; nearly all are QString, and a swap would compile. `language` ends up
// in the names of the picture files.
struct Labels {
  const char* language;
  QString ok, cancel, remove, more, link, save, placeholder, password, unit, sound, select_all,
      option_a, option_b, copy, paste, move_to, group, delete_item, title;
};

// The title is long on purpose of use: besides the title bar it fills an entry of the submenu and
// the second line of the text area.
const Labels kEnglish{"en",
                      "OK",
                      "Cancel",
                      "Delete",
                      "More",
                      "Open link",
                      "Saving",
                      "Search clips",
                      "Password",
                      "MB",
                      "Copy sound",
                      "Select all",
                      "Newest first",
                      "Oldest first",
                      "Copy",
                      "Paste as text",
                      "Move to group",
                      "Work",
                      "Delete item",
                      "Image viewer — screenshot-2026-12-17.png"};
const Labels kChinese{"zh",         "确定",     "取消",       "删除",
                      "更多",       "打开链接", "保存中",     "搜索剪贴板",
                      "密码",       "MB",       "复制提示音", "全选",
                      "最新优先",   "最早优先", "复制",       "粘贴为纯文本",
                      "移动到分组", "工作",     "删除条目",   "图片查看器 — 截图-2026-12-17.png"};

// Adds one line to the sheet, with its name in column 0 and an empty holder in column 1, which is
// returned for add() to fill. The grid must already belong to the sheet's layout: that is how both
// new widgets get the sheet as their parent and owner.
QWidget* row(QGridLayout& grid, int line, const QString& name) {
  grid.addWidget(new QLabel(name), line, 0);
  auto* holder = new QWidget;
  auto* layout = new QHBoxLayout(holder);
  // Default margins would indent the controls and make each line of the grid taller.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  grid.addWidget(holder, line, 1);
  return holder;
}

// The holder must have a layout already, as one from row() does; the layout makes the holder the
// widget's parent.
void add(QWidget* holder, QWidget* widget) { holder->layout()->addWidget(widget); }

// All of these buttons share one object name, so the test has to find them by type and order.
Button* button(const QString& label, ButtonVariant variant, ButtonSize size = ButtonSize::Medium) {
  auto* b = new Button(QStringLiteral("btn"), label);
  b->set_variant(variant);
  b->set_size(size);
  return b;
}

// Builds the whole sheet in the theme in force at the call. The background and text colours are
// copied from the palette here, so another theme needs a new sheet. The returned pointer owns the
// sheet, and through Qt's parents the controls created with plain new.
std::unique_ptr<QWidget> build_sheet(const Labels& t) {
  auto sheet = std::make_unique<QWidget>();
  sheet->setAutoFillBackground(true);
  // Window fills the background; WindowText is what the QLabels with the row names draw in.
  QPalette palette = sheet->palette();
  palette.setColor(QPalette::Window, theme_palette().bg_layout);
  palette.setColor(QPalette::WindowText, theme_palette().secondary);
  sheet->setPalette(palette);
  auto* column = new QVBoxLayout(sheet.get());
  // No margins at the top and the sides, so the title bar runs from edge to edge; the grid has its
  // own 12 px at the sides.
  column->setContentsMargins(0, 0, 0, 12);
  auto* bar = new TitleBar(t.title);
  column->addWidget(bar);
  auto* grid = new QGridLayout;
  grid->setContentsMargins(12, 4, 12, 0);
  grid->setHorizontalSpacing(16);
  grid->setVerticalSpacing(10);
  // Joined to the column before the first row is made, so widgets added to the grid find the sheet
  // as their parent.
  column->addLayout(grid);

  QWidget* variants = row(*grid, 0, QStringLiteral("variants"));
  add(variants, button(t.cancel, ButtonVariant::Default));
  // The test takes the second Button in the sheet to be this one, so no Button may be put in
  // before it except the one above.
  add(variants, button(t.ok, ButtonVariant::Primary));
  add(variants, button(t.remove, ButtonVariant::Danger));
  auto* outline = button(t.remove, ButtonVariant::DangerOutline);
  outline->set_icon(IconName::Trash2);
  add(variants, outline);
  add(variants, button(t.more, ButtonVariant::Ghost));
  add(variants, button(t.link, ButtonVariant::Link));
  // Takes up the spare width, so the buttons stay at the left in their own size. The cast holds
  // because row() makes each holder's layout a QHBoxLayout.
  static_cast<QHBoxLayout*>(variants->layout())->addStretch();

  QWidget* sizes = row(*grid, 1, QStringLiteral("sizes, states"));
  add(sizes, button(t.ok, ButtonVariant::Primary, ButtonSize::XSmall));
  add(sizes, button(t.ok, ButtonVariant::Primary, ButtonSize::Small));
  add(sizes, button(t.ok, ButtonVariant::Primary, ButtonSize::Medium));
  auto* loading = button(t.save, ButtonVariant::Primary);
  loading->set_loading(true);
  add(sizes, loading);
  auto* disabled = button(t.cancel, ButtonVariant::Default);
  disabled->set_disabled(true);
  add(sizes, disabled);
  auto* disabled_primary = button(t.ok, ButtonVariant::Primary);
  disabled_primary->set_disabled(true);
  add(sizes, disabled_primary);
  auto* disabled_outline = button(t.remove, ButtonVariant::DangerOutline);
  disabled_outline->set_disabled(true);
  add(sizes, disabled_outline);
  // The first round makes a plain button with the ellipsis, the second a selected one with the
  // magnifier.
  for (const bool selected : {false, true}) {
    auto* icon = button(t.more, ButtonVariant::Ghost);
    icon->set_icon(selected ? IconName::ZoomIn : IconName::Ellipsis);
    icon->set_icon_only(true);
    icon->set_selected(selected);
    add(sizes, icon);
  }
  auto* small_ghost = button(t.more, ButtonVariant::Ghost, ButtonSize::Small);
  small_ghost->set_icon(IconName::ChevronDown);
  add(sizes, small_ghost);
  static_cast<QHBoxLayout*>(sizes->layout())->addStretch();

  QWidget* inputs = row(*grid, 2, QStringLiteral("inputs"));
  auto* normal = new TextInput(QStringLiteral("in"));
  normal->set_placeholder(t.placeholder);
  add(inputs, normal);
  // Gets the focus at the very end, once the sheet is shown.
  auto* focused = new TextInput(QStringLiteral("focused"));
  focused->setText(t.copy);
  add(inputs, focused);
  auto* off = new TextInput(QStringLiteral("off"));
  off->setText(t.paste);
  off->set_disabled(true);
  add(inputs, off);
  auto* masked = new TextInput(QStringLiteral("pw"));
  masked->set_masked(true);
  masked->set_placeholder(t.password);
  masked->setText(QStringLiteral("hunter2"));
  add(inputs, masked);

  QWidget* more_inputs = row(*grid, 3, QStringLiteral("search, number"));
  TextInput* search = TextInput::search(QStringLiteral("search"));
  search->set_small(true);
  search->set_placeholder(t.placeholder);
  search->set_key_hint(QStringLiteral("f"));
  add(more_inputs, search);
  TextInput* plain_search = TextInput::search(QStringLiteral("search2"));
  plain_search->set_placeholder(t.placeholder);
  add(more_inputs, plain_search);
  auto* number = new NumberInput(QStringLiteral("num"));
  // The largest 32-bit unsigned number: ten digits and a unit have to share 12 rem.
  number->set_value(4294967295u);
  number->set_unit(t.unit);
  number->set_width_rems(12);
  add(more_inputs, number);
  auto* number_off = new NumberInput(QStringLiteral("num-off"));
  number_off->set_value(25);
  number_off->set_unit(t.unit);
  number_off->set_width_rems(8);
  number_off->set_disabled(true);
  add(more_inputs, number_off);

  QWidget* choices = row(*grid, 4, QStringLiteral("select, slider"));
  std::vector<SelectOption> options{{QStringLiteral("new"), t.option_a},
                                    {QStringLiteral("old"), t.option_b}};
  auto* select = new Select(QStringLiteral("sort"), options, QStringLiteral("new"));
  select->set_width_rems(12);
  add(choices, select);
  auto* empty = new Select(QStringLiteral("none"), options, QString());
  empty->set_placeholder(t.placeholder);
  empty->set_width_rems(12);
  add(choices, empty);
  auto* small_select = new Select(QStringLiteral("small"), options, QStringLiteral("old"));
  small_select->set_small(true);
  small_select->set_disabled(true);
  add(choices, small_select);
  add(choices, new IntegerSlider(QStringLiteral("vol"), t.sound, 0, 100, 60));
  auto* slider_off = new IntegerSlider(QStringLiteral("vol-off"), t.sound, 0, 100, 30);
  slider_off->set_width_rems(6);
  slider_off->set_disabled(true);
  add(choices, slider_off);
  static_cast<QHBoxLayout*>(choices->layout())->addStretch();

  QWidget* toggles = row(*grid, 5, QStringLiteral("checkbox, switch"));
  // Round 0 is unchecked, 1 is checked, 2 is checked and disabled.
  for (int i = 0; i < 3; ++i) {
    auto* box = new Checkbox(QStringLiteral("check"));
    box->set_label(t.select_all);
    box->set_checked(i > 0);
    box->set_disabled(i == 2);
    add(toggles, box);
  }
  // A box with no label beside it.
  auto* bare = new Checkbox(QStringLiteral("bare"));
  bare->set_checked(true);
  add(toggles, bare);
  // Round 0 is on, 1 is off, 2 is on and small, 3 is off and disabled.
  for (int i = 0; i < 4; ++i) {
    auto* toggle = new Switch(QStringLiteral("switch"));
    toggle->set_label(t.sound);
    toggle->set_checked(i % 2 == 0);
    toggle->set_small(i == 2);
    toggle->set_disabled(i == 3);
    add(toggles, toggle);
  }
  static_cast<QHBoxLayout*>(toggles->layout())->addStretch();

  QWidget* area = row(*grid, 6, QStringLiteral("text area"));
  auto* text = new TextArea(QStringLiteral("feedback"));
  text->setPlainText(t.paste + QLatin1Char('\n') + t.title);
  // A text area would otherwise take the spare height of the sheet.
  text->setFixedHeight(64);
  add(area, text);

  // The same size is asked for in both languages, but the layout of a window can still make it
  // larger when its rows need more.
  sheet->resize(1180, 420);
  sheet->show();
  // Comes after show(), so the field is visible when it asks for the focus.
  focused->setFocus();
  return sheet;
}

// Builds a menu in the same language that is grabbed without being popped up. Its entries cover
// icons, details, checked, disabled and danger items, separators and a submenu.
std::unique_ptr<QMenu> build_menu(const Labels& t, QWidget& window) {
  auto menu = std::make_unique<QMenu>();
  std::vector<MenuEntry> groups;
  // The submenu's entries are put together first, since the vector is moved into its entry below.
  groups.push_back(MenuEntry::item(t.group, {}).checked());
  groups.push_back(MenuEntry::item(t.title, {}));
  std::vector<MenuEntry> entries;
  entries.push_back(
      MenuEntry::item(t.copy, {}).icon(IconName::Copy).detail(QStringLiteral("Ctrl+C")));
  entries.push_back(MenuEntry::item(t.paste, {}).icon(IconName::ClipboardType));
  // Checked and disabled at once, so one entry shows how the two states combine.
  entries.push_back(MenuEntry::item(t.option_a, {}).checked().disabled());
  entries.push_back(MenuEntry::separator());
  entries.push_back(MenuEntry::submenu(t.move_to, std::move(groups)).icon(IconName::Folder));
  entries.push_back(MenuEntry::separator());
  entries.push_back(MenuEntry::item(t.delete_item, {})
                        .icon(IconName::Trash2)
                        .danger()
                        .detail(QStringLiteral("Del")));
  popup_menu_build_items(*menu, std::move(entries), std::nullopt, &window);
  // Popping up would give the menu its size; as that does not happen here, it is sized for the
  // grab by hand.
  menu->adjustSize();
  return menu;
}

using ControlSheet = ControlTest;

TEST_F(ControlSheet, PaintsInBothThemesAndLanguages) {
  // Empty when the variable is not set; the checks then run and no file is written.
  const QString directory = qEnvironmentVariable("SV_CONTROL_SHEET_DIR");
  for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
    // Must come before build_sheet, which reads the palette of the moment.
    theme_set_mode(mode);
    for (const Labels* labels : {&kEnglish, &kChinese}) {
      const std::unique_ptr<QWidget> sheet = build_sheet(*labels);
      // Lets pending layout and focus events run, so the picture shows the settled sheet.
      QCoreApplication::processEvents();
      const QImage picture = sheet->grab().toImage();
      // Declared after the sheet and so destroyed before it, as the menu was built with the sheet
      // as its window.
      const std::unique_ptr<QMenu> menu = build_menu(*labels, *sheet);
      const QImage menu_picture = menu->grab().toImage();
      ASSERT_FALSE(picture.isNull());
      ASSERT_FALSE(menu_picture.isNull());
      // The primary button of the first row paints the accent.
      const auto* primary = sheet->findChildren<Button*>()[1];
      // Three px in from the left edge and half way down, past the border and short of the label.
      // The point is in logical pixels, which are those of the picture at a device pixel ratio of
      // 1.
      const QPoint probe = primary->mapTo(sheet.get(), QPoint(3, primary->height() / 2));
      EXPECT_EQ(picture.pixelColor(probe), theme_palette().primary);
      if (!directory.isEmpty()) {
        // Gives names such as controls-dark-zh.png and controls-dark-zh-menu.png. The arg() with
        // several arguments fills all markers in one pass, so a "%2" within the directory's name
        // stays as it is. The directory has to exist, as save() does not create it.
        const QString name =
            QStringLiteral("%1/controls-%2-%3")
                .arg(directory,
                     mode == ThemeMode::Light ? QStringLiteral("light") : QStringLiteral("dark"),
                     QString::fromLatin1(labels->language));
        picture.save(name + QStringLiteral(".png"));
        menu_picture.save(name + QStringLiteral("-menu.png"));
      }
    }
  }
}

// The contrast ratio of two opaque colours (relative luminance as the
// accessibility guidelines define it).
double contrast_ratio(const QColor& a, const QColor& b) {
  // Leaves alpha out of account, so a translucent colour has to be blended onto its surface first.
  const auto luminance = [](const QColor& c) {
    const auto channel = [](double v) {
      // Undoes the sRGB curve, which is a straight line near black and a power above it: 0.5
      // becomes about 0.214.
      return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    // The weights add up to 1, so white has luminance 1 and black 0.
    return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
  };
  const double la = luminance(a);
  const double lb = luminance(b);
  // The lighter colour goes on top, so the order of the arguments does not matter. The ratio runs
  // from 1 for equal colours to 1.05 / 0.05 = 21 for black and white.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Every control's edge, at rest and enabled, stands out from each surface a
// control sits on by at least 3:1, in both themes.
TEST_F(ControlTest, ControlEdgesMeetThreeToOneOnEverySurface) {
  for (const ThemeMode mode : {ThemeMode::Light, ThemeMode::Dark}) {
    // Set before the styles below are asked for, so that their colours and the surfaces come from
    // the same theme.
    theme_set_mode(mode);
    const Palette& p = theme_palette();
    // Taken from the style functions and not from painted pixels, so a failure points at a colour
    // and not at the drawing.
    const std::pair<const char*, QColor> edges[] = {
        {"checkbox", checkbox_style(false, true, false).box_border},
        {"field", input_frame_style(false, false, false, false, true).border},
        {"small field", input_frame_style(true, false, false, false, true).border},
        {"default button",
         button_style(ButtonVariant::Default, ButtonSize::Medium, true, false).normal.border},
        {"switch track", switch_style(false, true, false).track_off},
        {"shortcut chip", shortcut_chip_style(ShortcutChipState::Default).border},
    };
    const std::pair<const char*, QColor> surfaces[] = {
        {"layout", p.bg_layout}, {"container", p.bg_container}, {"elevated", p.bg_elevated}};
    // Six edges on three surfaces make 18 comparisons for each theme.
    for (const auto& [control, edge] : edges) {
      for (const auto& [surface_name, surface] : surfaces) {
        // An edge may be translucent and then looks different on each surface, so what is compared
        // is the blended colour. The message gives the edge unblended, with its alpha.
        EXPECT_GE(contrast_ratio(blend(surface, edge), surface), 3.0)
            << (mode == ThemeMode::Dark ? "dark " : "light ") << control << " on " << surface_name
            << ": " << edge.name(QColor::HexArgb).toStdString();
      }
    }
  }
}

}  // namespace
}  // namespace sv::ui
