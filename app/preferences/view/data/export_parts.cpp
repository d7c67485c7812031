#include "app/preferences/view/data/export_parts.h"

#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/preferences/view/rows.h"
#include "app/preferences/view/view_text.h"

namespace sv::app::preferences::view::data {

QLabel* wrapped_text(ui::TextSize size, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setFont(ui::text_size_font(size));
  label->setWordWrap(true);
  label->setTextFormat(Qt::PlainText);
  return label;
}

QWidget* widget_column(std::initializer_list<QWidget*> children, float gap) {
  auto* column = new QWidget();
  auto* layout = new QVBoxLayout(column);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(px(gap));
  for (QWidget* child : children) layout->addWidget(child);
  return column;
}

QWidget* natural_width_row(QWidget* control) {
  auto* row = new QWidget();
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->addWidget(control);
  line->addStretch(1);
  return row;
}

LabelledField::LabelledField(QWidget* control, QWidget* parent)
    : QWidget(parent), caption_(wrapped_text(ui::TextSize::Small, this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(px(0.5F));
  column->addWidget(caption_);
  control->setParent(this);
  column->addWidget(control);
  apply_look();
}

void LabelledField::apply_look() {
  set_color(caption_, QPalette::WindowText, ui::theme_palette().secondary);
}

ui::Checkbox* export_group_checkbox(const core::db::ClipboardGroupRow& group,
                                    std::span<const std::string> selected, std::string_view prefix,
                                    bool enabled, GroupToggle on_toggle, QWidget* parent) {
  auto* box = new ui::Checkbox(qs(std::string(prefix) + group.id), parent);
  box->set_label(qs(group.name));
  box->set_checked(std::find(selected.begin(), selected.end(), group.id) != selected.end());
  box->set_disabled(!enabled);
  box->set_on_click(
      [id = group.id, on_toggle = std::move(on_toggle)](bool checked) { on_toggle(id, checked); });
  return box;
}

GroupChecklist::GroupChecklist(std::string prefix, const QString& ungrouped_id,
                               GroupToggle on_toggle, ui::ToggleHandler on_ungrouped,
                               QWidget* parent)
    : QWidget(parent),
      prefix_(std::move(prefix)),
      on_toggle_(std::move(on_toggle)),
      card_(info_card(this)),
      ungrouped_(new ui::Checkbox(ungrouped_id, card_)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->addWidget(card_);
  card_->column()->setSpacing(px(0.25F));
  card_->column()->addWidget(ungrouped_);
  ungrouped_->set_on_click(std::move(on_ungrouped));
}

void GroupChecklist::set_groups(const std::vector<core::db::ClipboardGroupRow>& groups) {
  if (groups == groups_) return;
  groups_ = groups;
  for (ui::Checkbox* box : boxes_) delete box;
  boxes_.clear();
  int position = 0;
  for (const auto& group : groups_) {
    ui::Checkbox* box = export_group_checkbox(group, {}, prefix_, true, on_toggle_, card_);
    card_->column()->insertWidget(position++, box);
    boxes_.push_back(box);
  }
}

void GroupChecklist::show_state(std::span<const std::string> selected, bool include_ungrouped,
                                bool groups_enabled) {
  for (std::size_t i = 0; i < boxes_.size(); ++i) {
    const std::string& id = groups_[i].id;
    boxes_[i]->set_checked(std::find(selected.begin(), selected.end(), id) != selected.end());
    boxes_[i]->set_disabled(!groups_enabled);
  }
  ungrouped_->set_checked(include_ungrouped);
}

void GroupChecklist::retranslate(const QString& ungrouped_label) {
  ungrouped_->set_label(ungrouped_label);
}

}  // namespace sv::app::preferences::view::data
