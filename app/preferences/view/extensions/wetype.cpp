/*
 * Shows the companion's state as rows in a settings card and drives pairing and unpairing from
 * there. A refresh reads the status from the core and passes it to show_status, which rebuilds the
 * state rows and updates the fixed switches in place. The buttons open a dialog; its answer
 * arrives later in a task function, which checks that the view and the core still exist and then
 * starts a coroutine on the core's runtime. The outcome comes back as a toast, while the rows
 * themselves are redrawn by core events and settings changes rather than by the tasks.
 */
#include "app/preferences/view/extensions/wetype.h"

#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>
#include <algorithm>
#include <utility>

#include "app/bridge/ui_task.h"
#include "app/i18n/i18n.h"
#include "app/preferences/view/controls/dialog_bodies.h"
#include "app/preferences/view/preferences_view.h"
#include "app/preferences/view/controls/rows.h"
#include "app/preferences/view/view_text.h"
#include "core/root/core_root.h"
#include "core/text/utf8.h"
#include "ui/button.h"
#include "ui/component_strings.h"
#include "ui/dialog.h"
#include "ui/overlay.h"
#include "ui/text_input.h"
#include "ui/theme.h"
#include "ui/toggle.h"

namespace sv::app::preferences::view::wetype {
namespace {

using core::wetype::WeTypeStatus;

// Both fields are keys: the first names the setting, the second is a translation key looked up
// again on each refresh, not finished text.
struct WeTypeSwitch {
  std::string_view key;
  std::string_view label;
};
// The order is shared with the values array in show_status, which is matched by index. An entry
// added, removed or moved here needs the same change there.
constexpr WeTypeSwitch kWeTypeSwitches[] = {
    {"extensions.wetype.sendText", "preferences:extensions.wetype.sendText"},
    {"extensions.wetype.sendImage", "preferences:extensions.wetype.sendImage"},
    {"extensions.wetype.writeClipboard", "preferences:extensions.wetype.writeClipboard"},
};

QString wetype_tr_name(std::string_view key, std::string_view name) {
  const std::vector<i18n::TranslationArg> args{{"name", std::string(name)}};
  return qs(i18n::i18n_text_args(key, args));
}

ui::Button* wetype_button(const QString& id, const QString& label, ui::ButtonVariant variant) {
  auto* button = new ui::Button(id, label);
  button->set_size(ui::ButtonSize::Small);
  button->set_variant(variant);
  button->set_accessible_label(label);
  return button;
}

void wetype_toast(const QWidget& view, ui::ToastKind kind, const QString& text) {
  ui::overlays(ui::Toast(kind, text), &view);
}

// Keeps the core alive while the companion answers.
asio::awaitable<Result<void>> wetype_pair_on_core(std::shared_ptr<core::root::CoreRoot> root,
                                                  std::string code) {
  auto pairing = core::wetype::wetype_pair(*root, std::move(code));
  co_return co_await std::move(pairing);
}

// The shared_ptr is taken by value so that it lives in the coroutine frame; the reference passed
// on as *root then stays valid until the awaited call ends.
asio::awaitable<Result<void>> wetype_unpair_on_core(std::shared_ptr<core::root::CoreRoot> root) {
  auto unpairing = core::wetype::wetype_unpair(*root);
  co_return co_await std::move(unpairing);
}

}  // namespace

Result<std::string> wetype_pairing_code(std::string_view typed) {
  // Trimming comes before the length check, so a pasted " 123456 " passes, while "123 456" still
  // fails because the inner space makes it seven bytes.
  const std::string_view code = core::text::trim_unicode_whitespace(typed);
  // The size is in bytes and the range is plain ASCII, so six full-width digits, 18 bytes in
  // UTF-8, are refused. The code stays a string, which keeps the leading zero of "012345".
  const bool digits = code.size() == 6 && std::all_of(code.begin(), code.end(),
                                                      [](char c) { return c >= '0' && c <= '9'; });
  if (!digits) return fail(std::string(kInvalidCodeMessage));
  return std::string(code);
}

WeTypeSection::WeTypeSection(Preferences& view, QWidget* parent)
    : QWidget(parent), view_(view), state_rows_(new QVBoxLayout()) {
  setObjectName(QStringLiteral("wetype-section"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  state_rows_->setContentsMargins(0, 0, 0, 0);
  state_rows_->setSpacing(0);
  // The state rows get their own layout above the switches, so show_status can empty it without
  // touching the switch rows. Adding it here also hands its ownership to the column.
  column->addLayout(state_rows_);
  for (const WeTypeSwitch& entry : kWeTypeSwitches) {
    ui::Switch* toggle = toggle_setting_switch(entry.key, false, tr_key(entry.label), view_);
    SettingSectionBox* row = setting_row(false, tr_key(entry.label), std::nullopt, toggle, this);
    row->setObjectName(QStringLiteral("wetype-setting-") + qs(entry.key));
    toggle->show();
    column->addWidget(row);
    // Both vectors grow together, so one index finds a switch, its row and its table entry.
    switches_.push_back(toggle);
    switch_rows_.push_back(row);
  }

  connect(&view_.settings_copy(), &SettingsCopy::changed, this, &WeTypeSection::refresh);
  // Without an event bridge the section still follows changes of the settings copy.
  if (view_.context().core_events != nullptr) {
    connect(view_.context().core_events, &bridge::CoreEventBridge::coreEvent, this,
            [this](const core::root::CoreEvent& event) {
              namespace ev = core::root::core_event;
              if (std::holds_alternative<ev::WeTypeChanged>(event) ||
                  std::holds_alternative<ev::ExtensionsChanged>(event)) {
                refresh();
              }
            });
  }
  // This must follow the loop: it gives the switches their first real values, and show_status can
  // only reach those already in the vectors.
  refresh();
}

void WeTypeSection::refresh() {
  const auto& root = view_.core();
  if (!root) {
    // Not a plain return: show_status also sets the switches, whose values come from the settings
    // and need no core.
    show_status(WeTypeStatus{}, false);
    return;
  }
  const WeTypeStatus status = core::wetype::wetype_status(*root);
  // The desktop program matters only next to a pairing, so the check is skipped when unpaired.
  show_status(status, status.paired && core::wetype::is_wetype_source(*root));
}

void WeTypeSection::show_status(const WeTypeStatus& status, bool desktop_program) {
  // takeAt returns null once the layout is empty, which ends the loop, and passes ownership of the
  // item to the caller. Deleting the item does not delete its widget, so that is handled
  // separately.
  while (QLayoutItem* item = state_rows_->takeAt(0)) {
    if (QWidget* widget = item->widget()) {
      // A click on the old Pair or Unpair may be what redraws.
      widget->hide();
      // Until the event loop runs the deferred deletion, old rows remain children of the section.
      // Clearing their names and those of their children keeps a lookup by name from finding an
      // old row instead of its replacement.
      widget->setObjectName({});
      for (QWidget* child : widget->findChildren<QWidget*>()) child->setObjectName({});
      widget->deleteLater();
    }
    delete item;
  }
  const ui::Palette& palette = ui::theme_palette();
  Preferences* view = &view_;
  // setParent hides a widget, so the row has to be shown again after it.
  const auto add = [this](SettingSectionBox* row, const QString& id) {
    row->setObjectName(id);
    row->setParent(this);
    state_rows_->addWidget(row);
    row->show();
  };

  // Running is tested first: a companion that is not running gets the starting row even if the
  // status says paired.
  if (!status.running) {
    add(setting_text_row(false, tr_key("preferences:extensions.wetype.starting"), palette.tertiary),
        QStringLiteral("wetype-starting"));
  } else if (status.paired) {
    ui::Button* unpair =
        wetype_button(QStringLiteral("wetype-unpair"),
                      tr_key("preferences:extensions.wetype.unpair"), ui::ButtonVariant::Default);
    unpair->set_on_click([view] { wetype_unpair_confirm(*view); });
    add(setting_row(
            false, tr_key("preferences:extensions.wetype.paired"),
            wetype_tr_name("preferences:extensions.wetype.pairedDescription", status.self_name),
            unpair),
        QStringLiteral("wetype-paired"));
    if (!status.devices.empty()) {
      QString names;
      const QString separator = tr_key("preferences:extensions.wetype.deviceSeparator");
      for (const auto& device : status.devices) {
        // The separator goes only between names: devices A and B give A, separator, B, and a
        // single device gives just its name.
        if (!names.isEmpty()) names += separator;
        names += qs(device.name);
      }
      add(setting_row(false, tr_key("preferences:extensions.wetype.devices"), names, nullptr),
          QStringLiteral("wetype-devices"));
    }
  } else {
    ui::Button* pair =
        wetype_button(QStringLiteral("wetype-pair"), tr_key("preferences:extensions.wetype.pair"),
                      ui::ButtonVariant::Primary);
    pair->set_on_click([view] { wetype_pair_dialog(*view); });
    add(setting_row(false, tr_key("preferences:extensions.wetype.notPaired"),
                    tr_key("preferences:extensions.wetype.notPairedDescription"), pair),
        QStringLiteral("wetype-not-paired"));
  }
  if (status.paired && desktop_program) {
    add(setting_text_row(false, tr_key("preferences:extensions.wetype.coexist"), palette.tertiary),
        QStringLiteral("wetype-coexist"));
  }
  if (status.running && status.error) {
    add(setting_text_row(false, qs(*status.error), palette.error), QStringLiteral("wetype-error"));
  }

  const auto& settings = view_.settings().extensions.wetype;
  // Same order as kWeTypeSwitches, and at least as many values as there are switches.
  const bool values[] = {settings.send_text, settings.send_image, settings.write_clipboard};
  for (std::size_t i = 0; i < switches_.size(); ++i) {
    switches_[i]->set_checked(values[i]);
    const QString label = tr_key(kWeTypeSwitches[i].label);
    switches_[i]->set_accessible_label(label);
    // Relies on each switch row containing a SettingLabelBlock, as the result of findChild is used
    // directly.
    switch_rows_[i]->findChild<SettingLabelBlock*>()->set_texts(label, std::nullopt);
  }
}

void wetype_pair_dialog(Preferences& view) {
  if (!view.core()) return;
  auto body = std::make_unique<QWidget>();
  auto* column = new QVBoxLayout(body.get());
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(px(0.5F));
  QLabel* instruction = wrapping_label(ui::TextSize::Small, body.get());
  instruction->setText(tr_key("preferences:extensions.wetype.notPairedDescription"));
  set_color(instruction, QPalette::WindowText, ui::theme_palette().secondary);
  column->addWidget(instruction);
  // The body owns the input. Moving the body into the request moves only the pointer, so this raw
  // pointer stays valid for the call that opens the dialog.
  ui::TextInput* input =
      dialog_input(QStringLiteral("wetype-code"),
                   tr_key("preferences:extensions.wetype.codePlaceholder"), body.get());
  column->addWidget(input);
  ui::DialogRequest request;
  request.title = tr_key("preferences:extensions.wetype.pairTitle");
  request.ok_label = tr_key("preferences:extensions.wetype.pair");
  request.cancel_label = tr_key("common:actions.cancel");
  request.body = std::move(body);
  auto dialog = open_text_input_dialog(view.window(), std::move(request), input);
  wetype_pair_task(view, std::move(dialog.answer), std::move(dialog.text));
}

void wetype_pair_task(Preferences& view, ui::OneShot<bool>::Receiver answer,
                      std::shared_ptr<std::optional<std::string>> typed) {
  const QPointer<Preferences> guarded(&view);
  answer.then(&view, [guarded, typed = std::move(typed)](std::optional<bool> ok) {
    // An answer without a value counts as a cancel.
    if (!guarded || !ok.value_or(false)) return;
    // The core is fetched again because it may have gone while the dialog was open.
    const auto root = guarded->core();
    if (!root) return;
    // If no text was stored, the empty string fails the six-digit check and ends in the same error
    // toast as a mistyped code.
    Result<std::string> code = wetype_pairing_code(typed->value_or(std::string()));
    if (!code) {
      wetype_pair_result(*guarded, fail(std::move(code.error())));
      return;
    }
    (void)bridge::UiTask::start(root->runtime, guarded.data(),
                                wetype_pair_on_core(root, std::move(*code)),
                                [guarded](Result<void> paired) {
                                  // The view can be closed while the companion answers, so the
                                  // guard is tested a second time.
                                  if (guarded) wetype_pair_result(*guarded, paired);
                                });
  });
}

void wetype_pair_result(Preferences& view, const Result<void>& result) {
  if (result) {
    wetype_toast(view, ui::ToastKind::Success, tr_key("preferences:extensions.wetype.pairedToast"));
  } else {
    wetype_toast(view, ui::ToastKind::Error, qs(result.error().message()));
  }
}

void wetype_unpair_confirm(Preferences& view) {
  const auto root = view.core();
  if (!root) return;
  // The status is read at the click, so the name in the question is current even if the drawn row
  // is older.
  const WeTypeStatus status = core::wetype::wetype_status(*root);
  ui::DialogRequest request;
  request.title = tr_key("preferences:extensions.wetype.unpairTitle");
  request.ok_label = tr_key("preferences:extensions.wetype.unpair");
  request.cancel_label = tr_key("common:actions.cancel");
  // The name comes from the companion: a plain-text body.
  request.body = message_detail_body(
      wetype_tr_name("preferences:extensions.wetype.unpairContent", status.self_name));
  request.danger = true;
  wetype_unpair_task(view, ui::open_dialog(view.window(), std::move(request)));
}

void wetype_unpair_task(Preferences& view, ui::OneShot<bool>::Receiver answer) {
  const QPointer<Preferences> guarded(&view);
  answer.then(&view, [guarded](std::optional<bool> ok) {
    if (!guarded || !ok.value_or(false)) return;
    const auto root = guarded->core();
    if (!root) return;
    (void)bridge::UiTask::start(
        root->runtime, guarded.data(), wetype_unpair_on_core(root), [guarded](Result<void> done) {
          // Success shows no toast; only a failure is reported, and only while the view still
          // exists.
          if (!done && guarded) {
            wetype_toast(*guarded, ui::ToastKind::Error, qs(done.error().message()));
          }
        });
  });
}

}  // namespace sv::app::preferences::view::wetype
