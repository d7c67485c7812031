#pragma once

// A one-line label that cuts its plain text with an ellipsis to the width
// within its margins; the full text stays its tooltip and accessible name.

#include <QLabel>
#include <QString>

class QEvent;
class QResizeEvent;

namespace sv::app::preferences::view {

class ElidedLabel final : public QLabel {
  Q_OBJECT

 public:
  explicit ElidedLabel(QString text, QWidget* parent = nullptr);
  [[nodiscard]] const QString& full_text() const { return full_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void elide();

  QString full_;
};

}  // namespace sv::app::preferences::view
