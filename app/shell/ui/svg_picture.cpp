#include "app/shell/ui/svg_picture.h"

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

#else

struct SvgDrawing::Impl {};
SvgDrawing::SvgDrawing(const QString&) : impl_(std::make_unique<Impl>()) {}
bool SvgDrawing::valid() const { return false; }
void SvgDrawing::render(QPainter&, const QRectF&) {}
QIcon SvgIcon(const QString&) { return {}; }

#endif

SvgDrawing::~SvgDrawing() = default;

}  // namespace mirels::shell
