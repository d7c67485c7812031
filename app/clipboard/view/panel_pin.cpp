/*
 * Counts open native file dialogs next to the user's pin and turns both into one flag for the
 * panel window. A dialog request takes a hold, makes a one-shot channel, gives the sender to the
 * dialogs in use and listens on the receiver. Whatever comes back runs through finish_dialog,
 * which gives up the hold and then calls the requester. Pin and count share one function-local
 * static that has no lock; a hold or a release passes the change on by itself.
 */
#include "app/clipboard/view/panel_pin.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileDialog>
#include <QPointer>
#include <QStandardPaths>
#include <memory>

#include "app/clipboard/view/editing.h"
#include "core/log/log.h"

namespace sv::app::clipboard {
namespace {

// The optional tells a state nobody has made yet from a default one: readers look here without
// creating it, while writers go through pin().
std::optional<PanelPin>& pin_slot() {
  static std::optional<PanelPin> pin;
  return pin;
}
PanelPin& pin() {
  if (!pin_slot()) pin_slot().emplace();
  return *pin_slot();
}

std::filesystem::path local_path(const QString& file) {
  return std::filesystem::path(file.toStdU16String());
}

// QFileDialog: the platform's own dialog where it has one, Qt's elsewhere.
// Shown without an owner, so that the panel, which never takes the focus,
// does not hold it back.
class QtFileDialogs final : public NativeFileDialogs {
 public:
  void open(const OpenDialogOptions& options, ui::OneShot<OpenAnswer>::Sender answer) override {
    auto* dialog = new QFileDialog(nullptr, options.title, options.directory);
    dialog->setObjectName(QStringLiteral("pin-open-dialog"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // Folders win over multiple: with both set, the dialog picks a single directory.
    if (options.directories) {
      dialog->setFileMode(QFileDialog::Directory);
    } else {
      dialog->setFileMode(options.multiple ? QFileDialog::ExistingFiles
                                           : QFileDialog::ExistingFile);
    }
    if (!options.name_filters.isEmpty()) dialog->setNameFilters(options.name_filters);
    // The shared pointer makes the lambda copyable and lets its const call operator use a
    // non-const sender. The connection owns the lambda, so the sender goes when the dialog does.
    show(dialog, [answer = std::make_shared<ui::OneShot<OpenAnswer>::Sender>(std::move(answer)),
                  dialog](int result) {
      if (result != QDialog::Accepted) return answer->send(OpenAnswer(std::nullopt));
      std::vector<std::filesystem::path> paths;
      for (const QString& file : dialog->selectedFiles()) paths.push_back(local_path(file));
      answer->send(OpenAnswer(std::move(paths)));
    });
  }

  void save(const QString& directory, const QString& suggested_name,
            ui::OneShot<SaveAnswer>::Sender answer) override {
    auto* dialog = new QFileDialog(nullptr, {}, directory);
    dialog->setObjectName(QStringLiteral("pin-save-dialog"));
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->selectFile(suggested_name);
    show(dialog, [answer = std::make_shared<ui::OneShot<SaveAnswer>::Sender>(std::move(answer)),
                  dialog](int result) {
      const QStringList files = dialog->selectedFiles();
      std::optional<std::filesystem::path> chosen;
      // The selection alone does not tell whether the user accepted, so the result is tested too.
      // Accepted with an empty list also ends as none, which keeps front() off an empty list.
      if (result == QDialog::Accepted && !files.isEmpty()) chosen = local_path(files.front());
      answer->send(SaveAnswer(std::move(chosen)));
    });
  }

 private:
  // The answer is sent when the dialog finishes; a dialog destroyed before
  // that drops its sender, which answers none.
  template <class Finished>
  static void show(QFileDialog* dialog, Finished finished) {
    // Nobody keeps a pointer to the dialog, so it deletes itself. Qt defers that deletion to the
    // event loop, and the finished handler can still read selectedFiles.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // The panel is a tool window: closing the only ordinary window must not
    // end the application.
    dialog->setAttribute(Qt::WA_QuitOnClose, false);
    dialog->setWindowFlag(Qt::WindowStaysOnTopHint);
    QObject::connect(dialog, &QDialog::finished, dialog, std::move(finished));
    dialog->open();
    dialog->raise();
    dialog->activateWindow();
  }
};

// Not owned: whoever installs dialogs has to take them out with nullptr before destroying them, or
// the slot keeps a dangling pointer.
NativeFileDialogs*& dialogs_slot() {
  static NativeFileDialogs* installed = nullptr;
  return installed;
}
NativeFileDialogs& dialogs() {
  static QtFileDialogs platform;
  return dialogs_slot() ? *dialogs_slot() : platform;
}

// The dialog task's end: a failure is logged and counts as cancelled; the
// hold goes in every case, before the result is handed on.
template <class T>
void finish_dialog(std::string_view kind, std::optional<Result<std::optional<T>>> answer,
                   const QPointer<QObject>& context,
                   const std::function<void(std::optional<T>)>& done) {
  std::optional<T> chosen;
  // Three layers: an empty outer optional is a sender dropped unanswered, a Result without a value
  // is a failure, an empty inner optional is a cancelled dialog. All three leave chosen empty;
  // **answer is the inner optional.
  if (answer && !*answer) {
    core::log::warn(kPinTarget, "{} dialog failed: {}", kind, answer->error().full());
  } else if (answer) {
    chosen = std::move(**answer);
  }
  pin_release();
  // A destroyed context reads as null through the QPointer. A caller that passed nullptr from the
  // start gets no call either.
  if (context && done) done(std::move(chosen));
}

}  // namespace

QString default_dialog_folder() {
  for (const auto location :
       {QStandardPaths::DocumentsLocation, QStandardPaths::DownloadLocation}) {
    const QString folder = QStandardPaths::writableLocation(location);
    if (!folder.isEmpty() && QDir(folder).exists()) return folder;
  }
  return QDir::homePath();
}

bool pin_is_pinned() { return pin_slot() && pin_slot()->pinned; }

PanelPin pin_state() { return pin_slot().value_or(PanelPin{}); }

// Tells the window nothing: pin_sync_window has to follow, as in panel_toggle_pin.
void pin_set_pinned(bool pinned) { pin().pinned = pinned; }

// Sends the flag on each call, changed or not: two holds in a row send false twice, and the
// release from 1 to 0 sends true unless the pin is set.
void pin_sync_window() {
  const PanelPin& state = pin();
  editing::editing_set_hide_on_outside_click(!state.pinned && state.dialog_holds == 0);
}

void pin_hold() {
  ++pin().dialog_holds;
  pin_sync_window();
}

void pin_release() {
  PanelPin& state = pin();
  // The count is unsigned: without the test, a release at 0 would wrap to 4294967295 and hold the
  // panel open.
  if (state.dialog_holds > 0) --state.dialog_holds;
  pin_sync_window();
}

void pin_reset_for_tests() { pin_slot().reset(); }

void install_native_file_dialogs(NativeFileDialogs* installed) { dialogs_slot() = installed; }

void pin_open_file_dialog(
    const OpenDialogOptions& options, QObject* context,
    std::function<void(std::optional<std::vector<std::filesystem::path>>)> done) {
  pin_hold();
  auto [sender, receiver] = ui::OneShot<OpenAnswer>::make();
  // The application, not the caller, receives the answer: the hold must go
  // even when the caller is gone.
  receiver.then(
      QCoreApplication::instance(), [context = QPointer<QObject>(context),
                                     done = std::move(done)](std::optional<OpenAnswer> answer) {
        finish_dialog<std::vector<std::filesystem::path>>("open", std::move(answer), context, done);
      });
  OpenDialogOptions shown = options;
  if (shown.directory.isEmpty()) shown.directory = default_dialog_folder();
  dialogs().open(shown, std::move(sender));
}

void pin_save_file_dialog(const QString& directory, const QString& suggested_name, QObject* context,
                          std::function<void(std::optional<std::filesystem::path>)> done) {
  pin_hold();
  auto [sender, receiver] = ui::OneShot<SaveAnswer>::make();
  // The listener is attached before the sender is handed over, so even an answer sent from inside
  // save() finds it.
  receiver.then(QCoreApplication::instance(),
                [context = QPointer<QObject>(context),
                 done = std::move(done)](std::optional<SaveAnswer> answer) {
                  finish_dialog<std::filesystem::path>("save", std::move(answer), context, done);
                });
  dialogs().save(directory.isEmpty() ? default_dialog_folder() : directory, suggested_name,
                 std::move(sender));
}

}  // namespace sv::app::clipboard
