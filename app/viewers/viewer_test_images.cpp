// The pictures of the image viewer's desktop test, written as PNG files into
// the folder given: two photos of different sizes, a QR code and a sign with
// text for the recognition extension.
//
//   sv_viewer_test_images FOLDER QR-TEXT

#include <cstdio>
#include <string>

#include <QFont>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>

#include "testing/qr_drawing.h"

namespace {

bool save(const QImage& image, const QString& folder, const char* name) {
  const QString path = folder + QLatin1Char('/') + QString::fromLatin1(name);
  if (image.save(path, "PNG")) return true;
  std::fprintf(stderr, "could not write %s\n", path.toLocal8Bit().constData());
  return false;
}

QImage photo(int width, int height, QColor from, QColor to) {
  QImage image(width, height, QImage::Format_RGB32);
  QPainter painter(&image);
  QLinearGradient gradient(0, 0, width, height);
  gradient.setColorAt(0, from);
  gradient.setColorAt(1, to);
  painter.fillRect(image.rect(), gradient);
  painter.setPen(QPen(Qt::white, 6));
  painter.drawEllipse(QRect(width / 4, height / 4, width / 2, height / 2));
  return image;
}

// Black text on white, as a screenshot of a sign would show it.
QImage sign(const QString& text) {
  QImage image(900, 220, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  QFont font;
  font.setFamilies({QStringLiteral("DejaVu Sans")});
  font.setPixelSize(72);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(image.rect(), Qt::AlignCenter, text);
  return image;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s FOLDER QR-TEXT\n", argv[0]);
    return 2;
  }
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  const QString folder = QString::fromLocal8Bit(argv[1]);
  const bool written = save(photo(1600, 1000, QColor(0x2f, 0x80, 0xc0), QColor(0xf0, 0xa0, 0x20)),
                            folder, "photo.png") &&
                       save(photo(1200, 800, QColor(0x3a, 0xa0, 0x60), QColor(0x20, 0x30, 0x80)),
                            folder, "second.png") &&
                       save(sv::testing::draw_qr_code(argv[2], 360), folder, "qr.png") &&
                       save(sign(QStringLiteral("Exit 13 ahead")), folder, "sign.png");
  return written ? 0 : 1;
}
