/*
 * Runs the group manager and the group editor, and stores what they produce. The manager keeps an
 * ordered list of groups and a set of visible ids, renders its rows from both after a change, and
 * stores order and visibility only when its dialog is confirmed; single groups are saved or
 * deleted at once. The editor turns its name, icon and hidden flag into checked input. Storing is
 * asynchronous, so callbacks hold guarded pointers and end in free functions that show a toast,
 * update the manager if it still exists, and then tell the caller.
 */
#include "app/clipboard/view/group_dialogs.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "app/clipboard/source/core_source.h"
#include "app/clipboard/view/editing.h"
#include "app/clipboard/view/group_dialog_cells.h"
#include "app/clipboard/view/panel_pin.h"
#include "app/clipboard/model/qt_text.h"
#include "app/i18n/core_messages.h"
#include "app/i18n/i18n.h"
#include "app/probe/probe_log.h"
#include "core/db/groups.h"
#include "core/log/log.h"
#include "core/text/utf8.h"
#include "ui/confirm.h"
#include "ui/dialog.h"
#include "ui/overlay.h"
#include "ui/scroll_area.h"
#include "ui/text_input.h"
#include "ui/theme.h"

namespace sv::app::clipboard {
namespace {

// Layouts take whole pixels, so the value is rounded to the nearest one. It holds for the theme in
// force at the call; whoever needs it to follow a theme change has to compute it again.
int rem_px(float rem) { return static_cast<int>(std::lround(ui::rems(rem))); }

// Where the `count`-th character (a Unicode scalar value) of `text` starts;
// none when the text has no more than `count`.
std::optional<qsizetype> scalar_start(const QString& text, std::size_t count) {
  // QString counts UTF-16 units, and a character outside the basic plane takes two. For "a", an
  // emoji and "b", the walk stops at 0, 1 and 3: a count of 2 gives 3, and a count of 3 gives
  // none.
  std::size_t seen = 0;
  for (qsizetype at = 0; at < text.size(); ++seen) {
    if (seen == count) return at;
    // A high surrogate without its partner counts as one character, so broken text still moves the
    // walk forward and nothing is read past the end.
    const bool pair =
        text[at].isHighSurrogate() && at + 1 < text.size() && text[at + 1].isLowSurrogate();
    at += pair ? 2 : 1;
  }
  return std::nullopt;
}

bool blank(const QString& text) {
  return core::text::trim_unicode_whitespace(text.toStdString()).empty();
}

// The panel refuses activation: its dialogs ask for the keyboard before
// the user types. Other windows take it on a click like any window.
bool window_refuses_focus(const QWidget* window) {
  return window != nullptr && window->windowFlags().testFlag(Qt::WindowDoesNotAcceptFocus);
}

// The probe line of a dialog for the desktop tests: the screen rectangle
// of every named control of the window's top dialog, once its layout has
// settled.
void probe_log_dialog(QWidget* content, const char* kind) {
  // A manager renders in its constructor, before a dialog has taken it in, so the parent is looked
  // up only when the timer fires. With the content as context, nothing runs once the content is
  // gone.
  QTimer::singleShot(0, content, [content, kind] {
    QWidget* box = content->parentWidget();
    if (box == nullptr) return;
    std::string controls;
    // The search starts at the content's parent, so named controls that sit beside the content are
    // listed too. Names beginning with "qt_" belong to Qt's own helper widgets, such as a scroll
    // area's viewport.
    for (const QWidget* child : box->findChildren<QWidget*>()) {
      const QString name = child->objectName();
      if (name.isEmpty() || name.startsWith(QLatin1String("qt_")) || !child->isVisible()) continue;
      const QPoint at = child->mapToGlobal(QPoint(0, 0));
      controls += fmt::format(R"({}{}:[{},{},{},{}])", controls.empty() ? "" : ",",
                              probe::probe_json_string(name.toStdString()), at.x(), at.y(),
                              child->width(), child->height());
    }
    probe::probe_log_event("group_dialog",
                           fmt::format(R"(,"kind":"{}","controls":{{{}}})", kind, controls));
  });
}

}  // namespace

// Only the start of the text is looked at, after leading whitespace; nothing is parsed.
// "i-lets-icons:star" is a stored name, while "  <svg ..." counts as a custom icon.
bool group_icon_is_custom(std::string_view icon) {
  return core::text::trim_unicode_whitespace(icon).starts_with("<svg");
}

void group_dialogs_report_failure(std::string_view label_key, const Error& error,
                                  const QWidget* window) {
  // The log gets the full error, while the toast shows only its message with the translated label.
  core::log::warn(kGroupDialogsTarget, "{} failed: {}", i18n::i18n_log_text(label_key),
                  error.full());
  ui::overlays(ui::Toast(ui::ToastKind::Error, qs(i18n::error_text(label_key, error.message()))),
               window);
}

void group_dialogs_show_success(std::string_view key, const QWidget* window) {
  ui::overlays(ui::Toast(ui::ToastKind::Success, tr_key(key)), window);
}

// The manager.

GroupManager::GroupManager(std::vector<Group> groups, SourceHandle source, GroupsChanged on_changed,
                           QWidget* parent)
    : QWidget(parent),
      rows_(std::move(groups)),
      source_(std::move(source)),
      on_changed_(std::move(on_changed)) {
  // The flags only seed the set. From here on visible_ holds the visibility shown and saved, and a
  // toggle leaves is_hidden in rows_ as it was.
  for (const Group& group : rows_) {
    if (!group.is_hidden) visible_.insert(group.id.str());
  }
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  scroll_ = new ui::ScrollArea(QStringLiteral("group-manager"), this);
  scroll_->content_layout()->setSpacing(rem_px(0.125F));
  column->addWidget(scroll_);
  // Both the spacing and the height limit are measured in rem, so they are worked out again
  // whenever a theme is applied.
  connect(&ui::ThemeNotifier::instance(), &ui::ThemeNotifier::applied, this, [this] {
    scroll_->content_layout()->setSpacing(rem_px(0.125F));
    fit_height();
  });
  render();
}

GroupManager::~GroupManager() = default;

GroupManager* group_manager_new(std::vector<Group> groups, SourceHandle source,
                                GroupsChanged on_changed) {
  return new GroupManager(std::move(groups), std::move(source), std::move(on_changed));
}

// The pointer leads into rows_ and is good only until the list next changes. A caller that waits
// for an answer must copy the group first.
const Group* GroupManager::find(const std::string& id) const {
  const auto at = std::find_if(rows_.begin(), rows_.end(),
                               [&](const Group& group) { return group.id.view() == id; });
  return at == rows_.end() ? nullptr : &*at;
}

GroupManagerRow* GroupManager::row_widget(std::string_view id) const {
  for (GroupManagerRow* row : row_widgets_) {
    if (row->group().id.view() == id) return row;
  }
  return nullptr;
}

void GroupManager::group_manager_move_row(std::size_t from, std::size_t to) {
  // The handler casts its int indexes to size_t, so a negative one becomes huge and is turned away
  // here, like any index past the end.
  if (from == to || from >= rows_.size() || to >= rows_.size()) return;
  Group moved = std::move(rows_[from]);
  rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(from));
  // `to` is the index the group has after the move, with no correction for the erased place. In A
  // B C D, moving 0 to 2 gives B C A D, and moving 3 to 1 gives A D B C.
  rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(to), std::move(moved));
  render();
}

void GroupManager::group_manager_set_visible(const std::string& id, bool on) {
  if (on) {
    visible_.insert(id);
  } else {
    visible_.erase(id);
  }
  render();
}

// `order` names every group, and `visible` is the part of it whose ids are in the set, in the same
// order.
GroupLayout GroupManager::group_manager_layout() const {
  GroupLayout layout;
  for (const Group& group : rows_) {
    layout.order.push_back(group.id);
    if (visible_.contains(group.id.str())) layout.visible.push_back(group.id);
  }
  return layout;
}

void GroupManager::group_manager_apply_saved(const Group& group) {
  // A known group is replaced in its place and keeps the visibility chosen in this manager, even
  // if not saved yet. A new one goes to the end and takes its visibility from its flag.
  const auto at = std::find_if(rows_.begin(), rows_.end(),
                               [&](const Group& row) { return row.id == group.id; });
  if (at != rows_.end()) {
    *at = group;
  } else {
    rows_.push_back(group);
    if (!group.is_hidden) visible_.insert(group.id.str());
  }
  render();
}

void GroupManager::group_manager_remove_group(const std::string& id) {
  std::erase_if(rows_, [&](const Group& group) { return group.id.view() == id; });
  visible_.erase(id);
  render();
}

void GroupManager::render() {
  // A row whose group is unchanged keeps its widget, so that a reorder or a
  // switch never loses the pointer's place; the others are made anew.
  std::vector<GroupManagerRow*> old = std::move(row_widgets_);
  // A vector that was moved from has no guaranteed content, so it is cleared before the new rows
  // are added.
  row_widgets_.clear();
  QVBoxLayout* column = scroll_->content_layout();
  // The layout appends what it is given, so the old rows leave it first; adding them again one by
  // one then produces the new order.
  for (GroupManagerRow* row : old) column->removeWidget(row);
  const GroupRowHandlers handlers{
      .visibility = [this](const std::string& id,
                           bool visible) { group_manager_set_visible(id, visible); },
      .edit = [this](const std::string& id) { group_manager_edit(id); },
      .remove = [this](const std::string& id) { group_manager_confirm_delete(id); },
      .drop =
          [this](int from, int to) {
            group_manager_move_row(static_cast<std::size_t>(from), static_cast<std::size_t>(to));
          },
  };
  for (std::size_t index = 0; index < rows_.size(); ++index) {
    const Group& group = rows_[index];
    // The whole group is compared, so a changed name or icon leads to a new row while a mere move
    // does not. A row that is taken is set to null in `old`, and what remains there at the end is
    // obsolete.
    const auto kept = std::find_if(old.begin(), old.end(), [&](const GroupManagerRow* row) {
      return row != nullptr && row->group() == group;
    });
    GroupManagerRow* row = nullptr;
    if (kept != old.end()) {
      row = *kept;
      *kept = nullptr;
    } else {
      // The index 0 is only a placeholder: kept and new rows alike get their index and visibility
      // just below.
      row = group_manager_row(group, 0, visible_, handlers, scroll_->content());
    }
    row->set_index(static_cast<int>(index));
    row->set_visible(visible_.contains(group.id.str()));
    column->addWidget(row);
    // A child made under a parent that is already on screen stays hidden until it is shown.
    row->show();
    row_widgets_.push_back(row);
  }
  // A row may be the sender of the input that changed the rows.
  for (GroupManagerRow* row : old) {
    if (row != nullptr) {
      // deleteLater waits for the event loop, so the row is hidden at once to keep it from being
      // seen outside the layout until then.
      row->hide();
      row->deleteLater();
    }
  }
  fit_height();
  // Sent last, when rows, layout and height agree, so a listener sees the finished state.
  Q_EMIT changed();
  probe_log_dialog(this, "manager");
}

void GroupManager::fit_height() {
  const int rows = scroll_->content_layout()->sizeHint().height();
  // The area is as tall as its rows up to 22.5 rem, which is 360 pixels at 16 pixels to the rem;
  // beyond that it scrolls. Without groups it takes no height.
  scroll_->setFixedHeight(rows_.empty() ? 0 : std::min(rows, rem_px(22.5F)));
}

void GroupManager::group_manager_add() {
  QPointer<GroupManager> self(this);
  // The change handler is copied into the callback, because the manager may be gone when the save
  // ends; the caller is still told then.
  open_group_editor_dialog(
      std::nullopt, source_,
      [self, on_changed = on_changed_](QWidget* window, Result<Group> saved) {
        group_manager_group_saved(window, self, saved, on_changed);
      },
      window());
}

void GroupManager::group_manager_edit(const std::string& id) {
  const Group* group = find(id);
  // The id may no longer be in the list, and then no editor opens. Otherwise the dialog gets its
  // own copy of the group, which a later render cannot disturb.
  if (group == nullptr) return;
  QPointer<GroupManager> self(this);
  open_group_editor_dialog(
      *group, source_,
      [self, on_changed = on_changed_](QWidget* window, Result<Group> saved) {
        group_manager_group_saved(window, self, saved, on_changed);
      },
      window());
}

void GroupManager::group_manager_confirm_delete(const std::string& id) {
  const Group* found = find(id);
  if (found == nullptr) return;
  // The copy outlives the wait for the user's answer, during which rows_ may change and leave
  // `found` dangling.
  const Group group = *found;
  const std::vector<i18n::TranslationArg> args{{"group", group.name.str()}};
  ui::ConfirmRequest request;
  request.title = tr_key("clipboard:groups.delete");
  request.message = qs(i18n::i18n_text_args("clipboard:groups.deleteConfirmDescription", args));
  request.ok_text = tr_key("common:actions.delete");
  request.cancel_text = tr_key("common:actions.cancel");
  request.danger = true;
  QWidget* host = window();
  QPointer<GroupManager> self(this);
  QPointer<QWidget> guarded_host(host);
  ui::open_confirm(host, std::move(request))
      .then(host, [self, guarded_host, group](std::optional<bool> confirmed) {
        // A dialog closed without an answer gives no value and counts as a refusal.
        if (!confirmed.value_or(false) || !self || !guarded_host) return;
        // The deletion is stored right away, not with the manager's own save, so cancelling the
        // manager afterwards does not bring the group back.
        self->source()->delete_group(group.id).start(
            guarded_host, [guarded_host, self, deleted_id = group.id.str(),
                           on_changed = self->on_changed()](Result<void> deleted) {
              group_deleted(guarded_host, self, deleted_id, deleted, on_changed);
            });
      });
}

void open_group_manager_dialog(std::vector<Group> groups, SourceHandle source,
                               GroupsChanged on_changed, QWidget* window) {
  GroupManager* manager =
      group_manager_new(std::move(groups), std::move(source), std::move(on_changed));
  // The guard is taken while the manager surely exists. The dialog request owns the manager
  // further down, so the callbacks reach it only through this pointer.
  const QPointer<GroupManager> guarded(manager);
  auto add = std::make_unique<ui::Button>(QStringLiteral("manage-group-add"),
                                          tr_key("common:actions.add"));
  add->set_icon(ui::IconName::Plus);
  add->set_on_click([guarded] {
    if (guarded) guarded->group_manager_add();
  });
  ui::DialogRequest request;
  request.title = tr_key("clipboard:groups.manage");
  request.ok_label = tr_key("common:actions.save");
  request.cancel_label = tr_key("common:actions.cancel");
  request.body = std::unique_ptr<QWidget>(manager);
  request.footer_extra = std::move(add);
  const QPointer<QWidget> host(window);
  ui::open_dialog(window, std::move(request))
      .then(window, [guarded, host](std::optional<bool> confirmed) {
        if (!confirmed.value_or(false) || !guarded || !host) return;
        // The layout is read from the manager when the answer arrives, so it includes each move
        // and toggle up to then. The save itself needs only the window and a copy of the change
        // handler.
        const GroupLayout layout = guarded->group_manager_layout();
        guarded->source()
            ->update_groups_layout(layout.order, layout.visible)
            .start(host, [host, on_changed = guarded->on_changed()](Result<void> saved) {
              group_layout_saved(host, saved, on_changed);
            });
      });
}

void group_layout_saved(const QWidget* window, const Result<void>& saved,
                        const GroupsChanged& on_changed) {
  // A failed save shows its error and stops here, so the caller is not told of a change that was
  // never stored.
  if (!saved) return group_dialogs_report_failure(kLabelSaveGroupsLayout, saved.error(), window);
  group_dialogs_show_success("commands:messages.clipboardGroupsLayoutSaved", window);
  if (on_changed) on_changed();
}

void group_deleted(const QWidget* window, const QPointer<GroupManager>& manager,
                   const std::string& id, const Result<void>& deleted,
                   const GroupsChanged& on_changed) {
  if (!deleted) return group_dialogs_report_failure(kLabelDeleteGroup, deleted.error(), window);
  group_dialogs_show_success("commands:messages.clipboardGroupDeleted", window);
  // The row goes only after the source has confirmed the deletion, so a failure leaves it in
  // place. The manager is updated before the caller hears of the change.
  if (manager) manager->group_manager_remove_group(id);
  if (on_changed) on_changed();
}

void group_manager_group_saved(const QWidget* window, const QPointer<GroupManager>& manager,
                               const Result<Group>& saved, const GroupsChanged& on_changed) {
  if (!saved) return group_dialogs_report_failure(kLabelSaveGroup, saved.error(), window);
  group_dialogs_show_success("commands:messages.clipboardGroupSaved", window);
  // The manager takes the group as it was stored; for a new group this is where its id becomes
  // known to the list.
  if (manager) manager->group_manager_apply_saved(*saved);
  if (on_changed) on_changed();
}

// The editor.

QWidget* form_field_label(std::string_view label_key, bool required, QWidget* parent) {
  auto* line = new QWidget(parent);
  auto* row = new QHBoxLayout(line);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(rem_px(0.25F));
  // Each part keeps its palette role through theme changes.
  const auto label = [line](const QString& text, QColor ui::Palette::*role) {
    auto* part = new QLabel(text, line);
    const auto apply_theme = [part, role] {
      part->setFont(ui::text_size_font(ui::TextSize::Small));
      QPalette palette = part->palette();
      palette.setColor(QPalette::WindowText, ui::theme_palette().*role);
      part->setPalette(palette);
    };
    apply_theme();
    QObject::connect(&ui::ThemeNotifier::instance(), &ui::ThemeNotifier::applied, part,
                     apply_theme);
    return part;
  };
  if (required) row->addWidget(label(QStringLiteral("*"), &ui::Palette::error));
  row->addWidget(label(tr_key(label_key), &ui::Palette::secondary));
  row->addStretch(1);
  return line;
}

// Without a group the editor starts with an empty name, the default icon and the group not hidden.
// It offers no control for the hidden flag, which passes from the edited group to the input
// unchanged.
GroupEditor::GroupEditor(std::optional<Group> group, SourceHandle source, QWidget* parent)
    : QWidget(parent),
      icon_(group ? qs(group->icon) : qs(kDefaultGroupIconName)),
      source_(std::move(source)),
      is_hidden_(group && group->is_hidden) {
  setObjectName(QStringLiteral("group-editor"));
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, rem_px(0.75F));
  root->setSpacing(rem_px(1.5F));

  auto* name_section = new QVBoxLayout();
  name_section->setSpacing(rem_px(0.5F));
  name_section->addWidget(form_field_label("clipboard:groups.name", true, this));
  name_input_ = new ui::TextInput(QStringLiteral("group-editor-name"), this);
  name_input_->set_placeholder(tr_key("clipboard:groups.namePlaceholder"));
  name_input_->setAccessibleName(tr_key("clipboard:groups.name"));
  // The stored name is filled in before the signal is connected, so it is not handled as an edit
  // while the other controls do not exist yet.
  if (group) name_input_->setText(qs(group->name));
  connect(name_input_, &QLineEdit::textChanged, this, [this] { group_editor_on_name_changed(); });
  name_section->addWidget(name_input_);
  name_error_label_ = new QLabel(tr_key("clipboard:groups.nameRequired"), this);
  name_error_label_->setObjectName(QStringLiteral("group-editor-name-error"));
  name_section->addWidget(name_error_label_);
  root->addLayout(name_section);

  auto* icon_section = new QVBoxLayout();
  icon_section->setSpacing(rem_px(0.5F));
  icon_section->addWidget(form_field_label("clipboard:groups.icon", false, this));
  auto* grid = new QVBoxLayout();
  grid->setSpacing(rem_px(0.5F));
  constexpr std::size_t kPerRow = 6;
  QHBoxLayout* line = nullptr;
  for (std::size_t index = 0; index < kGroupIcons.size(); ++index) {
    // A line begins at index 0, 6, 12 and so on. The stretch after the sixth cell, at 5, 11 and so
    // on, keeps the cells together on the left.
    if (index % kPerRow == 0) {
      line = new QHBoxLayout();
      line->setSpacing(rem_px(0.5F));
      grid->addLayout(line);
    }
    GroupIconCell* cell = group_icon_cell(
        qs(kGroupIcons[index]), icon_, [this](const QString& name) { group_editor_set_icon(name); },
        this);
    line->addWidget(cell);
    cells_.push_back(cell);
    if (index % kPerRow == kPerRow - 1) line->addStretch(1);
  }
  icon_section->addLayout(grid);
  auto* custom_row = new QHBoxLayout();
  custom_row->setSpacing(rem_px(0.5F));
  custom_row->setContentsMargins(0, rem_px(0.25F), 0, 0);
  custom_ = new GroupCustomIconButton(this);
  connect(custom_, &QAbstractButton::clicked, this, [this] { group_editor_import_svg(); });
  custom_row->addWidget(custom_, 1);
  remove_ = small_button(QStringLiteral("group-icon-remove"), tr_key("clipboard:groups.removeIcon"),
                         this);
  // The default name takes the place of the SVG text, and the render that follows hides this
  // button, which is shown only for a custom icon.
  remove_->set_on_click([this] { group_editor_set_icon(qs(kDefaultGroupIconName)); });
  custom_row->addWidget(remove_);
  icon_section->addLayout(custom_row);
  root->addLayout(icon_section);

  const auto apply_theme = [this] {
    name_error_label_->setFont(ui::text_size_font(ui::TextSize::Small));
    QPalette palette = name_error_label_->palette();
    palette.setColor(QPalette::WindowText, ui::theme_palette().error);
    name_error_label_->setPalette(palette);
  };
  apply_theme();
  connect(&ui::ThemeNotifier::instance(), &ui::ThemeNotifier::applied, this, apply_theme);
  // The first render comes last because it touches the cells, both buttons and the error label,
  // which must all exist by then.
  render();
}

GroupEditor* group_editor_new(std::optional<Group> group, SourceHandle source) {
  return new GroupEditor(std::move(group), std::move(source));
}

void GroupEditor::render() {
  const std::string icon = icon_.toStdString();
  // A custom icon's SVG text equals no cell's name, so no cell is selected while one is in use.
  for (GroupIconCell* cell : cells_) cell->set_selected(cell->icon_name() == icon_);
  const bool custom = group_icon_is_custom(icon);
  custom_->set_icon_text(icon_);
  custom_->set_label(
      tr_key(custom ? "clipboard:groups.customIcon" : "clipboard:groups.useCustomIcon"));
  remove_->setVisible(custom);
  name_error_label_->setVisible(name_error_);
  Q_EMIT changed();
}

void GroupEditor::group_editor_on_name_changed() {
  const QString text = name_input_->text();
  // The limit counts characters, not UTF-16 units, so the cut never splits a surrogate pair. A
  // name of exactly the limit gives no position and stays whole.
  if (const auto cut = scalar_start(text, core::db::kMaxGroupNameChars)) {
    // A longer name, pasted or typed, is cut, and the editor says so.
    // Setting the cut text runs this handler again, with the rest of it.
    name_input_->setText(text.left(*cut));
    ui::Toast toast(
        ui::ToastKind::Warning,
        qs(i18n::i18n_text_count("clipboard:groups.nameCut",
                                 static_cast<std::int64_t>(core::db::kMaxGroupNameChars))));
    toast.key = QStringLiteral("group-name-cut");
    ui::overlays(std::move(toast), window());
    // The nested run has already handled the shortened text, including clearing the name error, so
    // nothing is left to do here.
    return;
  }
  // Typing can only take the error away. It is raised when input is asked for, so a field that is
  // still empty shows no error before the user confirms.
  if (name_error_ && !blank(text)) {
    name_error_ = false;
    render();
  }
}

std::optional<GroupInput> GroupEditor::group_editor_input() {
  // The name that is stored is the one the check returns, not the raw text of the field. A refused
  // name turns the error label on and yields no input.
  const Result<SharedText> name = group_name_check(name_input_->text().toStdString());
  if (!name) {
    name_error_ = true;
    render();
    return std::nullopt;
  }
  return GroupInput{name->str(), icon_.toStdString(), is_hidden_};
}

bool GroupEditor::group_editor_validate() { return group_editor_input().has_value(); }

void GroupEditor::group_editor_set_icon(const QString& icon) {
  icon_ = icon;
  render();
}

void GroupEditor::group_editor_selftest_set_name(const QString& name) {
  name_input_->setText(name);
  // QLineEdit signals only a real change of text, so the handler is called directly to make sure
  // it runs even when the name was already there.
  group_editor_on_name_changed();
  group_editor_set_icon(qs(kSelftestGroupIcon));
}

void GroupEditor::group_editor_import_svg() {
  QPointer<GroupEditor> self(this);
  pin_open_file_dialog({}, this, [self](std::optional<std::vector<std::filesystem::path>> paths) {
    // The file dialog may outlast the editor, and cancelling gives no paths. If several are
    // returned, the first one is used.
    if (!self || !paths || paths->empty()) return;
    self->source_->import_group_icon(paths->front()).start(self, [self](Result<std::string> svg) {
      // The import is a second wait, so the guard is tested again. On failure the icon stays as it
      // was.
      if (!self) return;
      if (!svg) {
        group_dialogs_report_failure(kLabelImportGroupSvg, svg.error(), self->window());
        return;
      }
      self->group_editor_set_icon(qs(*svg));
    });
  });
}

bridge::UiTask save_group(const SourceHandle& source, GroupInput input,
                          const std::optional<Group>& edited, QObject* context,
                          std::function<void(Result<Group>)> done) {
  // Without an edited group this is a creation, and the source returns the complete group with its
  // id.
  if (!edited) return source->create_group(std::move(input)).start(context, std::move(done));
  // An update reports only success or failure, so the resulting group is put together here from
  // the known id and the input. This has to come before the input is moved into the call.
  const Group stored{edited->id, SharedText(input.name), SharedText(input.icon), input.is_hidden};
  return source->update_group(edited->id, std::move(input))
      .start(context, [stored, done = std::move(done)](Result<void> updated) {
        if (!updated) return done(fail(updated.error()));
        done(stored);
      });
}

void open_group_editor_dialog(std::optional<Group> group, SourceHandle source, GroupSavedStep saved,
                              QWidget* window) {
  // The editor gets a copy of the group, because the answer handler needs the original to choose
  // between creating and updating.
  GroupEditor* editor = group_editor_new(group, source);
  const QPointer<GroupEditor> guarded(editor);
  ui::DialogRequest request;
  request.title = tr_key(group ? "clipboard:groups.edit" : "clipboard:groups.add");
  request.ok_label = tr_key("common:actions.save");
  request.cancel_label = tr_key("common:actions.cancel");
  request.body = std::unique_ptr<QWidget>(editor);
  // The name is checked while OK is being handled, so a refused name shows its error in the editor
  // itself.
  request.on_ok = [guarded] { return guarded && guarded->group_editor_validate(); };
  ui::OneShot<bool>::Receiver answer = ui::open_dialog(window, std::move(request));
  const bool asks_for_keyboard = window_refuses_focus(window);
  if (asks_for_keyboard) {
    // The dialog's editing session is opened before the name field is made its target, and the
    // answer handler below closes it.
    editing::editing_begin_dialog(editor);
    editing::editing_on_left_press(editor->name_input(), editing::EditingTarget::Dialog);
  }
  editor->name_input()->setFocus(Qt::OtherFocusReason);
  probe_log_dialog(editor, "editor");
  const QPointer<QWidget> host(window);
  answer.then(window, [guarded, host, group = std::move(group), source = std::move(source),
                       saved = std::move(saved), asks_for_keyboard](std::optional<bool> confirmed) {
    // The release comes before the early returns, so the keyboard is given back on cancel as well
    // as on confirm.
    if (asks_for_keyboard) editing::editing_release_dialog();
    if (!confirmed.value_or(false) || !guarded || !host) return;
    // Validation kept only a yes or no, so the input is built again here from the editor's present
    // state.
    std::optional<GroupInput> input = guarded->group_editor_input();
    if (!input) return;
    save_group(source, std::move(*input), group, host,
               [host, saved](Result<Group> stored) { saved(host, std::move(stored)); });
  });
}

// The auto-group rule editor's new group.

void open_new_group_editor(QWidget* rule_editor, std::shared_ptr<core::root::CoreRoot> core,
                           std::function<void(const Group&)> take_group) {
  // Without a rule editor there is no window to open over, and without a core nowhere to store the
  // group, so nothing opens.
  if (rule_editor == nullptr || !core) return;
  const QPointer<QWidget> guarded(rule_editor);
  open_group_editor_dialog(
      std::nullopt, std::make_shared<CoreSource>(std::move(core)),
      [guarded, take_group = std::move(take_group)](QWidget* window, Result<Group> saved) {
        rule_editor_group_saved(window, guarded, saved, take_group);
      },
      rule_editor->window());
}

void rule_editor_group_saved(const QWidget* window, const QPointer<QWidget>& rule_editor,
                             const Result<Group>& saved,
                             const std::function<void(const Group&)>& take_group) {
  if (!saved) return group_dialogs_report_failure(kLabelSaveGroup, saved.error(), window);
  group_dialogs_show_success("commands:messages.clipboardGroupSaved", window);
  // The group is stored and announced even if the rule editor has closed meanwhile; only handing
  // it over depends on the editor still being there.
  if (rule_editor && take_group) take_group(*saved);
}

}  // namespace sv::app::clipboard
