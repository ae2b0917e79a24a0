#include "app/shell/ui/svg_picture.h"

#include <QImage>
#include <QPixmap>

#if defined(MIRELS_HAVE_QT_SVG)
#include <QSvgRenderer>
#endif

namespace mirels::shell {

#if defined(MIRELS_HAVE_QT_SVG)

struct SvgDrawing::Impl {
  explicit Impl(const QString& resource) : renderer(resource) {}
  QSvgRenderer renderer;
};

SvgDrawing::SvgDrawing(const QString& resource) : impl_(std::make_unique<Impl>(resource)) {}
bool SvgDrawing::valid() const { return impl_->renderer.isValid(); }
void SvgDrawing::render(QPainter& painter, const QRectF& box) { impl_->renderer.render(&painter, box); }

QIcon SvgIcon(const QString& resource) {
  QSvgRenderer renderer(resource);
  QIcon icon;
  if (!renderer.isValid()) return icon;
  for (int side : {16, 20, 24, 32, 48, 64}) {
    QPixmap pixmap(side, side);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    renderer.render(&p, QRectF(0, 0, side, side));
    p.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

#elif defined(MIRELS_PNG_PICTURES)

namespace {

// The build drew every picture to PNG at twice its size: ":/mirels/x.svg" is
// ":/mirels/x.png" here.
QImage Picture(const QString& resource) {
  QString png = resource;
  if (png.endsWith(QStringLiteral(".svg"))) png.replace(png.size() - 4, 4, QStringLiteral(".png"));
  return QImage(png);
}

}  // namespace

struct SvgDrawing::Impl {
  explicit Impl(const QString& resource) : image(Picture(resource)) {}
  QImage image;
};

SvgDrawing::SvgDrawing(const QString& resource) : impl_(std::make_unique<Impl>(resource)) {}
bool SvgDrawing::valid() const { return !impl_->image.isNull(); }
void SvgDrawing::render(QPainter& painter, const QRectF& box) {
  if (impl_->image.isNull()) return;
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(box, impl_->image);
  painter.restore();
}

QIcon SvgIcon(const QString& resource) {
  const QImage image = Picture(resource);
  QIcon icon;
  if (image.isNull()) return icon;
  for (int side : {16, 20, 24, 32, 48, 64})
    icon.addPixmap(QPixmap::fromImage(
        image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  return icon;
}

#else

struct SvgDrawing::Impl {};
SvgDrawing::SvgDrawing(const QString&) : impl_(std::make_unique<Impl>()) {}
bool SvgDrawing::valid() const { return false; }
void SvgDrawing::render(QPainter&, const QRectF&) {}
QIcon SvgIcon(const QString&) { return {}; }

#endif

SvgDrawing::~SvgDrawing() = default;

}  // namespace mirels::shell
