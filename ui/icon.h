#pragma once

// Drawing icons: an SVG document of the asset source rendered at a fixed
// size into a mask and tinted with one colour, cached by (path, size,
// colour, device pixel ratio). The document's own size never matters: it is
// scaled into the requested square.

#include <optional>

#include <QColor>
#include <QImage>
#include <QPixmap>
#include <QString>
#include <QWidget>

#include "ui/icon_name.h"
#include "ui/themed_widget.h"

namespace sv::ui {

// The icon of `asset_path` as a `size` x `size` logical-pixel image at
// `device_pixel_ratio`, every covered pixel in `color`; a null image when
// the path draws nothing.
[[nodiscard]] QImage render_icon(const QString& asset_path, int size, const QColor& color,
                                 qreal device_pixel_ratio = 1.0);
// The same, from the cache.
[[nodiscard]] QPixmap icon_pixmap(const QString& asset_path, int size, const QColor& color,
                                  qreal device_pixel_ratio = 1.0);

// An icon given by name, rotated name or asset path.
struct IconSource {
  enum class Kind { Named, Rotated, Path };
  Kind kind = Kind::Named;
  IconName name = IconName::Folder;
  float rotation = 0;  // radians, for Rotated
  QString path;        // for Path

  static IconSource named(IconName name) { return {Kind::Named, name, 0, {}}; }
  static IconSource rotated(IconName name, float radians) {
    return {Kind::Rotated, name, radians, {}};
  }
  static IconSource from_path(QString path) {
    return {Kind::Path, IconName::Folder, 0, std::move(path)};
  }
  [[nodiscard]] QString asset_path() const;
};

// The default icon size: 1 rem.
inline constexpr float kDefaultIconRems = 1.0F;

struct IconStyle {
  int size_px;
  QColor color;
};

// The icon widget: a square of `size` rem (default 1 rem) drawing the icon
// in `color` (default: the text colour of its palette), rotated by
// `rotation` radians about its centre.
class Icon final : public ThemedWidget {
  Q_OBJECT

 public:
  explicit Icon(IconSource source, QWidget* parent = nullptr);

  void set_source(IconSource source);
  void set_size_rems(std::optional<float> size);
  void set_color(std::optional<QColor> color);
  void set_rotation(std::optional<float> radians);

  [[nodiscard]] IconStyle style_record() const;
  [[nodiscard]] QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  IconSource source_;
  std::optional<float> size_rems_;
  std::optional<QColor> color_;
  std::optional<float> rotation_;
};

}  // namespace sv::ui
