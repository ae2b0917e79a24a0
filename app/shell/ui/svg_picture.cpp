#include "app/shell/ui/svg_picture.h"

#include <QImage>
#include <QPixmap>

#if defined(MIRELS_HAVE_QT_SVG)
#include <QApplication>
#include <QFile>
#include <QIconEngine>
#include <QImageReader>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOption>
#endif

namespace mirels::shell {

#if defined(MIRELS_HAVE_QT_SVG)

// Qt's SVG image-format plugin draws the pictures: the program does not link
// the SVG module, so it and its plugin are opened when the first picture is
// drawn, not when the program starts. Each picture is read at the size it is
// drawn at and kept until the size changes.

namespace {

QImage Drawn(const QString& resource, const QSize& size) {
  if (size.isEmpty()) return {};
  QImageReader reader(resource);
  reader.setScaledSize(size);
  return reader.read();
}

}  // namespace

struct SvgDrawing::Impl {
  explicit Impl(const QString& r) : resource(r) {}
  QString resource;
  QImage image;
};

SvgDrawing::SvgDrawing(const QString& resource) : impl_(std::make_unique<Impl>(resource)) {}
bool SvgDrawing::valid() const { return QImageReader(impl_->resource).canRead(); }
void SvgDrawing::release() { impl_->image = QImage(); }
void SvgDrawing::render(QPainter& painter, const QRectF& box) {
  const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
  const QSize size = (box.size() * dpr).toSize();
  if (impl_->image.size() != size) impl_->image = Drawn(impl_->resource, size);
  if (impl_->image.isNull()) return;
  painter.save();
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.drawImage(box, impl_->image);
  painter.restore();
}

namespace {

// An icon drawn from its SVG at the size asked for, when it is asked for:
// the tray and the tabs need one or two sizes each, not every usual one.
class SvgIconEngine : public QIconEngine {
 public:
  explicit SvgIconEngine(const QString& resource) : resource_(resource) {}
  void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
    const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    QPixmap pm = pixmap(rect.size() * dpr, mode, state);
    pm.setDevicePixelRatio(dpr);
    painter->drawPixmap(rect, pm);
  }
  QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
    if (size.isEmpty()) return {};
    const QString key =
        QStringLiteral("mirels-svg:%1:%2x%3:%4").arg(resource_).arg(size.width()).arg(size.height()).arg(int(mode));
    QPixmap pm;
    if (QPixmapCache::find(key, &pm)) return pm;
    pm = QPixmap::fromImage(Drawn(resource_, size));
    if (pm.isNull()) return pm;
    if (mode == QIcon::Disabled) {
      QStyleOption opt;
      pm = QApplication::style()->generatedIconPixmap(mode, pm, &opt);
    }
    QPixmapCache::insert(key, pm);
    return pm;
  }
  QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override { return size; }
  QIconEngine* clone() const override { return new SvgIconEngine(resource_); }
  QString key() const override { return QStringLiteral("mirels-svg"); }
  bool isNull() override { return !QFile::exists(resource_); }

 private:
  QString resource_;
};

}  // namespace

QIcon SvgIcon(const QString& resource) {
  if (!QFile::exists(resource)) return {};
  return QIcon(new SvgIconEngine(resource));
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
void SvgDrawing::release() {}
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
    icon.addPixmap(QPixmap::fromImage(image.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
  return icon;
}

#else

struct SvgDrawing::Impl {};
SvgDrawing::SvgDrawing(const QString&) : impl_(std::make_unique<Impl>()) {}
bool SvgDrawing::valid() const { return false; }
void SvgDrawing::release() {}
void SvgDrawing::render(QPainter&, const QRectF&) {}
QIcon SvgIcon(const QString&) { return {}; }

#endif

SvgDrawing::~SvgDrawing() = default;

}  // namespace mirels::shell
