#include "app/clipboard/view/context_menu.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include <QDir>
#include <QMenu>
#include <QPainter>

#include "app/bridge/ui_integration.h"
#include "app/clipboard/source/fixture_store.h"
#include "app/clipboard/view/item_ops_test_support.h"
#include "ui/modal_layer.h"
#include "ui/text_area.h"
#include "ui/theme.h"

namespace sv::app::clipboard {
namespace {

using ops_testing::item;
using ops_testing::OpsBench;
using ops_testing::OpsSource;
using ::testing::ElementsAre;
using MC = MenuCommand;

// The names stand in enum order and are found by the command's number, so a command added in the
// middle of the enum needs its name at the same place here.
const char* short_name(MenuCommand command) {
  static constexpr std::array<const char*, kMenuCommandCount> kNames{
      "paste", "asFile", "plain", "path", "copy",    "view",     "save",
      "ocr",   "split",  "link",  "mail", "finder",  "explorer", "fav",
      "pin",   "group",  "note",  "edit", "restore", "select",   "delete"};
  return kNames[static_cast<std::size_t>(command)];
}

// "paste copy | fav | select".
std::string sections_text(const std::vector<std::vector<MenuCommand>>& sections) {
  std::string out;
  for (const auto& section : sections) {
    // The bar is written without a space after it, since each name brings its own leading space.
    // Sections {paste, copy} and {fav} grow as "paste", "paste copy", "paste copy |", "paste copy
    // | fav".
    if (!out.empty()) out += " |";
    for (const MenuCommand command : section) {
      if (!out.empty()) out += " ";
      out += short_name(command);
    }
  }
  return out;
}

// The entries as "label [hint] !" lines, submenus as "label > a, *b".
std::vector<std::string> entries_text(const std::vector<ui::MenuEntry>& entries) {
  std::vector<std::string> out;
  for (const ui::MenuEntry& entry : entries) {
    // The entry's variant decides the form: separator, submenu, or otherwise a plain item.
    if (std::holds_alternative<ui::MenuSeparator>(entry.value)) {
      out.emplace_back("--");
    } else if (const auto* menu = std::get_if<ui::MenuSubmenu>(&entry.value)) {
      std::string line = menu->label.toStdString() + " >";
      for (const ui::MenuEntry& child : menu->children) {
        // Children are expected to be plain items; any other kind makes std::get throw, which
        // fails the test.
        const auto& row = std::get<ui::MenuItem>(child.value);
        line += std::string(" ") + (row.checked ? "*" : "") + row.label.toStdString();
      }
      out.push_back(line);
    } else {
      const auto& row = std::get<ui::MenuItem>(entry.value);
      std::string line = row.label.toStdString();
      if (row.detail) line += " [" + row.detail->toStdString() + "]";
      if (row.danger) line += " !";
      out.push_back(line);
    }
  }
  return out;
}

// Runs every item of the sample page through the real availability rules, so a change to a
// sample's kind or actions shows up here as well as a change to the menu.
TEST(ContextMenu, TheSectionsOfEachSampleItem) {
  auto page = read_page_json(sample_fixture_page());
  ASSERT_TRUE(page) << page.error().full();
  // Keyed by item id, so the order of the page does not matter. A sample without a row here makes
  // at() throw.
  const std::map<std::string, std::string> expected{
      {"sample-text-pinned", "paste plain copy split | fav pin group note edit | select"},
      {"sample-url-pinned", "paste plain copy split | link | fav pin group note edit | select"},
      {"sample-text-multiline", "paste plain copy split | fav pin group note edit | select delete"},
      {"sample-html-note", "paste plain copy split | fav pin group note edit | select"},
      {"sample-image-wide", "paste asFile copy view save | fav pin group note | select delete"},
      {"sample-color", "paste plain copy split | fav pin group note edit | select delete"},
      {"sample-files", "paste path copy | explorer | fav pin group note | select delete"},
      {"sample-secret", "paste plain copy | fav pin group note edit | select delete"},
      {"sample-image-pending", "paste asFile copy view save | fav pin group note | select delete"},
      {"sample-email", "paste plain copy split | mail | fav pin group note edit | select delete"},
      {"sample-synced", "paste plain copy split | fav pin group note edit | select delete"},
      {"sample-files-image", "paste path copy | explorer | fav pin group note | select delete"},
      {"sample-path",
       "paste plain copy split | explorer | fav pin group note edit | select delete"},
      {"sample-image-strip", "paste asFile copy view save | fav pin group note | select delete"},
      {"sample-rtf", "paste plain copy split | fav pin group note edit | select delete"},
      {"sample-image-broken", "paste asFile copy view save | fav pin group note | select delete"},
      {"sample-last-year", "paste plain copy split | fav pin group note edit | select delete"},
  };
  // The table has 17 rows too; together with the lookup by id this notices a sample that was added
  // or dropped.
  ASSERT_EQ(page->list.size(), 17u);
  const DeleteRules rules;  // the defaults: neither favourites nor pinned items go
  for (const ListItem& sample : page->list) {
    SCOPED_TRACE(sample.id.str());
    const bool deletable = item_is_deletable(rules, false, sample.is_favorite, sample.is_pinned);
    // Groups are reported as present, which is why "group" stands in every expected row.
    EXPECT_EQ(sections_text(item_menu_groups(sample, deletable, true)),
              expected.at(sample.id.str()));
  }
}

// Builds items by hand to show the rules one at a time: an empty menu, dropped sections, and the
// commands that have no list action of their own.
TEST(ContextMenu, SectionRules) {
  ListItem none;  // a text item without actions
  // Deletion and groups are both allowed here, and move to group and edit content would pass, yet
  // without an own action there is no menu.
  EXPECT_TRUE(item_menu_groups(none, true, true).empty());
  ListItem image;
  image.kind = ClipboardKind::Image;
  image.available_actions = {ListItemAction::Paste, ListItemAction::SaveImage,
                             ListItemAction::CopyImageText, ListItemAction::Delete};
  // As-file follows from paste and view from save, though neither is among the actions. The two
  // middle sections are empty and leave no trace.
  EXPECT_EQ(sections_text(item_menu_groups(image, true, false)),
            "paste asFile view save ocr | delete");
  // The item still offers delete; the false flag alone removes it, and the last section with it.
  EXPECT_EQ(sections_text(item_menu_groups(image, false, false)), "paste asFile view save ocr");
  ListItem text_only;  // edit content and groups carry the third section
  text_only.available_actions = {ListItemAction::Copy, ListItemAction::RestoreOriginal};
  EXPECT_EQ(sections_text(item_menu_groups(text_only, true, true)), "copy | group edit restore");
  text_only.available_actions = {ListItemAction::Copy};
  // Without groups, edit content alone keeps the third section.
  EXPECT_EQ(sections_text(item_menu_groups(text_only, true, false)), "copy | edit");
  for (std::size_t k = 0; k < kMenuCommandCount; ++k) {
    const auto command = static_cast<MenuCommand>(k);
    // The same four commands must have their own cases in item_menu_entry_available, which reads
    // the action without a check for the rest.
    const bool own = command != MC::PasteImageAsFile && command != MC::ViewImage &&
                     command != MC::MoveToGroup && command != MC::EditContent;
    EXPECT_EQ(item_menu_entry_action(command).has_value(), own) << k;
  }
}

// A bench with two rows, "a" under the pointer. Row "a" is a favourite with a note and sits in the
// first of three groups, the second of which is hidden, so one row covers the changed labels, the
// tick and the filter.
class ContextMenuTest : public ::testing::Test, public OpsBench {
 protected:
  ContextMenuTest() {
    // Copies the helper's item, so it can be altered before the list gets it.
    auto starred = std::make_shared<ListItem>(*item("a", true));
    // Pinning is not among the actions, so no pin entry is expected below, while delete is there
    // but held back by the default rules for favourites.
    starred->available_actions = {ListItemAction::Paste, ListItemAction::ToggleFavorite,
                                  ListItemAction::EditNote, ListItemAction::Delete};
    starred->note = SharedText("n");
    starred->group_id = SharedText("g1");
    load({starred, item("b")});
    list->list_set_groups({{SharedText("g1"), SharedText("Work"), SharedText(), false},
                           {SharedText("g2"), SharedText("Hidden"), SharedText(), true},
                           {SharedText("g3"), SharedText("Home"), SharedText(), false}});
    // The menu is built for the hovered row, so without this each call would return no entries.
    list->set_hovered_id("a");
  }
  // Expected labels go through the same lookup as the menu, so the tests do not depend on the
  // wording of a translation.
  static std::string t(std::string_view key) { return i18n::i18n_text(key); }
};

TEST_F(ContextMenuTest, EntriesCarryLabelsHintsAndTheVisibleGroups) {
  const auto entries = build_item_context_menu(targets());
  // The star marks the item's own group. The hidden group is absent, and the submenu line has no
  // key hint.
  EXPECT_THAT(entries_text(entries), ElementsAre(t("clipboard:menu.paste") + " [Enter]", "--",
                                                 t("clipboard:menu.unfavorite") + " [Ctrl + D]",
                                                 t("clipboard:menu.moveToGroup") + " > *Work Home",
                                                 t("clipboard:menu.editNote") + " [Ctrl + M]",
                                                 t("clipboard:menu.editContent") + " [Ctrl + E]"));
  // Favourites may be deleted from anywhere: delete comes, in the danger tone.
  core::settings::Settings settings;
  settings.clipboard.content.delete_favorite_items = true;
  settings.clipboard.content.delete_favorite_items_only_in_favorite_group = false;
  list->list_apply_settings(settings);
  // Only the settings changed, not the item: the delete rules are read anew at each build. Delete
  // is the last command, so it must be the last entry.
  EXPECT_EQ(entries_text(build_item_context_menu(targets())).back(),
            t("clipboard:menu.delete") + " [Del] !");
}

// Walks through the early returns in turn: the mode, no hovered row, and a hovered id that the
// list does not hold.
TEST_F(ContextMenuTest, NoMenuInMultiSelectModeOrWithoutARow) {
  list->selection().active = true;
  EXPECT_TRUE(build_item_context_menu(targets()).empty());
  // The mode has to be left again, or the two checks below would pass for the wrong reason.
  list->selection().active = false;
  list->set_hovered_id(std::nullopt);
  EXPECT_TRUE(build_item_context_menu(targets()).empty());
  list->set_hovered_id("not-loaded");
  EXPECT_TRUE(build_item_context_menu(targets()).empty());
}

TEST_F(ContextMenuTest, ChoosingTheCheckedGroupTakesTheItemOutOfIt) {
  const auto entries = build_item_context_menu(targets());
  // Index 3, as separators count as entries: 0 is paste, 1 the separator, 2 the favourite entry
  // and 3 the submenu.
  const auto& submenu = std::get<ui::MenuSubmenu>(entries[3].value);
  std::get<ui::MenuItem>(submenu.children[0].value).action();  // "Work", checked
  ASSERT_EQ(source->voids.size(), 1u);
  // The recorded "-" stands for no group: the ticked child hands on an empty target.
  EXPECT_EQ(source->voids[0].name, "group a -");
  // The move is a request that waits for its answer; the toast and the item's lost group are
  // checked only after success is reported.
  OpsSource::answer(source->voids, Result<void>{});
  EXPECT_THAT(toasts, ElementsAre(t("commands:messages.itemRemovedFromGroup")));
  EXPECT_FALSE(list->list_item_by_id("a")->group_id);
  // These entries were built before the move, and each child keeps the target it was given then.
  // For "Home" that is g3 either way.
  std::get<ui::MenuItem>(submenu.children[1].value).action();  // "Home"
  // Index 0 again: the answered request is no longer in the source's list.
  EXPECT_EQ(source->voids[0].name, "group a g3");
}

TEST_F(ContextMenuTest, AFragmentUnderThePointerGetsItsOwnMenu) {
  // Same row as the hovered one, so the fragment's menu replaces the row's. Its entries show no
  // key hints.
  list->set_selected_fragment(SelectedFragment{"a", 0, "www.example.com"});
  EXPECT_THAT(entries_text(build_item_context_menu(targets())),
              ElementsAre(t("clipboard:menu.paste"), t("clipboard:menu.copy"),
                          t("clipboard:menu.openLink")));
  list->set_selected_fragment(SelectedFragment{"a", 0, "ftp://example.com"});
  // This text is marked as a link too, but gets no open entry; the kind alone is not enough.
  EXPECT_THAT(entries_text(build_item_context_menu(targets())),
              ElementsAre(t("clipboard:menu.paste"), t("clipboard:menu.copy")));
  const auto entries = build_item_context_menu(targets());
  std::get<ui::MenuItem>(entries[1].value).action();
  // Lets queued work run before the host's calls are read.
  QCoreApplication::processEvents();
  EXPECT_THAT(host->calls, ElementsAre("copy-fragment a ftp://example.com"));
  // A fragment of another row: the hovered row's own menu.
  list->set_selected_fragment(SelectedFragment{"b", 0, "www.example.com"});
  // The hint tells the two menus apart: the fragment's paste entry has none.
  EXPECT_EQ(entries_text(build_item_context_menu(targets())).front(),
            t("clipboard:menu.paste") + " [Enter]");
}

// Calls the commands directly, without a menu. Paste as path and paste as file are not offered for
// this row, and still reach the host, since list_menu_command leaves availability to the builder.
TEST_F(ContextMenuTest, CommandsFocusTheItemAndRunTheirOperation) {
  const ListItemPtr a = list->list_item_by_id("a");
  list_menu_command(targets(), a, MC::ToggleFavorite);
  // Focus is checked after the first command only; no row was focused by the test itself.
  EXPECT_EQ(list->focus().focused_id, "a");
  ASSERT_EQ(source->bools.size(), 1u);
  EXPECT_EQ(source->bools[0].name, "favorite a");
  list_menu_command(targets(), a, MC::Paste);
  list_menu_command(targets(), a, MC::PasteAsPath);
  list_menu_command(targets(), a, MC::PasteImageAsFile);
  QCoreApplication::processEvents();
  // The order of the calls is kept, and paste as path arrives as a plain paste.
  EXPECT_THAT(host->calls, ElementsAre("paste a", "paste a plain", "paste-file a"));
  list_menu_command(targets(), a, MC::Select);
  EXPECT_TRUE(list->selection().active);
  EXPECT_TRUE(list->selection().checked.contains("a"));
  list_menu_command(targets(), a, MC::Select);  // already checked: stays checked
  EXPECT_TRUE(list->selection().checked.contains("a"));
}

// Spot checks rather than a full table: the prefix is added to the name, and the icon belongs to
// the same action.
TEST(ActionLabels, KeysAndIcons) {
  EXPECT_EQ(item_action_label(ItemAction::PinItem).key, "clipboard:quickActions.pinItem");
  EXPECT_EQ(item_action_label(ItemAction::PinItem).icon, ui::IconName::PushPinBold);
  EXPECT_EQ(item_action_label(ItemAction::Delete).icon, ui::IconName::Trash);
  EXPECT_EQ(item_action_label(ItemAction::PastePlain).key, "clipboard:quickActions.pastePlain");
}

// The menu of an image row and the note and delete dialogs as a person sees
// them, in both themes and languages (SV_UI_SNAPSHOT_DIR writes them): no
// label of the menu is cut short.
TEST(ContextMenuLook, TheMenuAndTheDialogsInBothThemesAndLanguages) {
  // Without this variable nothing is written, but the menus are still laid out and their labels
  // checked.
  const QByteArray dir = qgetenv("SV_UI_SNAPSHOT_DIR");
  auto page = read_page_json(sample_fixture_page());
  ASSERT_TRUE(page);
  bridge::install_ui_integration();
  ui::install_theme(false);
  // Creates the folder on demand. Each theme and language pair saves two menus and three dialogs,
  // so a full run leaves 20 images, with names such as context-menu-sample-color-dark-en.png for a
  // row called sample-color.
  const auto save = [&](const QImage& image, const QString& name) {
    if (dir.isEmpty()) return;
    QDir().mkpath(QString::fromLocal8Bit(dir));
    image.save(QDir(QString::fromLocal8Bit(dir)).filePath(name));
  };
  for (const bool dark : {false, true}) {
    for (const auto language : {core::InterfaceLanguage::EnUS, core::InterfaceLanguage::ZhCN}) {
      // Theme and language are set before the bench and its menus exist, because labels become
      // fixed text when the entries are built.
      ui::theme_set_mode(dark ? ui::ThemeMode::Dark : ui::ThemeMode::Light);
      bridge::component_strings_refresh(language);
      const QString suffix = QStringLiteral("%1-%2.png")
                                 .arg(dark ? "dark" : "light",
                                      language == core::InterfaceLanguage::EnUS ? "en" : "zh");
      // A new bench for each pair, so no dialog, hover or selection carries over from the last
      // one.
      OpsBench bench;
      std::vector<ListItemPtr> rows;
      for (const ListItem& sample : page->list) rows.push_back(std::make_shared<ListItem>(sample));
      bench.load(rows);
      bench.list->list_set_groups({{SharedText("g1"), SharedText("Work"), SharedText(), false},
                                   {SharedText("g2"), SharedText("个人"), SharedText(), false}});
      bench.window.show();
      for (const char* id : {"sample-image-wide", "sample-url-pinned"}) {
        bench.list->set_hovered_id(id);
        QMenu menu(&bench.window);
        ui::popup_menu_build_items(menu, build_item_context_menu(bench.targets()), std::nullopt,
                                   &bench.window);
        menu.ensurePolished();
        // The rows need their final width before the labels are compared; a label is cut according
        // to the space it gets.
        menu.adjustSize();
        for (const auto* row : menu.findChildren<ui::MenuRow*>()) {
          // Compares the text as drawn with the full label, so a shortened label shows up as a
          // difference.
          EXPECT_EQ(row->drawn_label(), row->item().label) << id;
        }
        save(menu.grab().toImage(), QStringLiteral("context-menu-%1-").arg(id) + suffix);
      }
      bench.items->edit_note("sample-text-multiline");
      bench.items->note_input()->setPlainText(QStringLiteral("A note, 备注"));
      QCoreApplication::processEvents();
      save(bench.window.grab().toImage(), QStringLiteral("note-dialog-") + suffix);
      // Each dialog is closed before the next opens, so that a picture shows one dialog and not a
      // stack.
      ui::close_top_dialog(&bench.window);
      bench.items->confirm_delete("sample-text-multiline");
      QCoreApplication::processEvents();
      save(bench.window.grab().toImage(), QStringLiteral("delete-confirm-") + suffix);
      ui::close_top_dialog(&bench.window);
      // Sets the mode and the checked rows directly, as the batch dialog works on the selection
      // and not on the hovered row.
      bench.list->selection().active = true;
      for (const char* id : {"sample-text-multiline", "sample-email"}) {
        bench.list->selection().checked.emplace(id, std::pair(false, false));
      }
      bench.selection->confirm_batch_delete();
      QCoreApplication::processEvents();
      save(bench.window.grab().toImage(), QStringLiteral("batch-delete-confirm-") + suffix);
      ui::close_top_dialog(&bench.window);
    }
  }
  // Theme and language are shared by the whole process, so they go back to light and English for
  // the tests that run afterwards.
  ui::theme_set_mode(ui::ThemeMode::Light);
  bridge::component_strings_refresh(core::InterfaceLanguage::EnUS);
  ui::uninstall_theme_for_tests();
}

}  // namespace
}  // namespace sv::app::clipboard
