#include "app/shell/ui/svg_picture.h"

#include <QImage>
#include <QPixmap>

#if defined(MIRELS_HAVE_QT_SVG)
#include <QApplication>
#include <QFile>
#include <QIconEngine>
#include <QPixmapCache>
#include <QStyle>
#include <QStyleOption>
#include <QSvgRenderer>
#endif

namespace mirels::shell {

#if defined(MIRELS_HAVE_QT_SVG)

// The picture is read when it is first drawn, not when the widget that
// shows it is made.
struct SvgDrawing::Impl {
  explicit Impl(const QString& r) : resource(r) {}
  QSvgRenderer& renderer() {
    if (!loaded) {
      loaded = true;
      svg.load(resource);
    }
    return svg;
  }
  QString resource;
  QSvgRenderer svg;
  bool loaded = false;
};

SvgDrawing::SvgDrawing(const QString& resource) : impl_(std::make_unique<Impl>(resource)) {}
bool SvgDrawing::valid() const { return impl_->renderer().isValid(); }
void SvgDrawing::render(QPainter& painter, const QRectF& box) { impl_->renderer().render(&painter, box); }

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
    const QString key = QStringLiteral("mirels-svg:%1:%2x%3:%4")
                            .arg(resource_)
                            .arg(size.width())
                            .arg(size.height())
                            .arg(int(mode));
    QPixmap pm;
    if (QPixmapCache::find(key, &pm)) return pm;
    pm = QPixmap(size);
    pm.fill(Qt::transparent);
    {
      QSvgRenderer renderer(resource_);
      QPainter p(&pm);
      p.setRenderHint(QPainter::Antialiasing);
      renderer.render(&p, QRectF(0, 0, size.width(), size.height()));
    }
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
