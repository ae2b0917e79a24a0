#include "app/shell/ui/animated_image.h"

#include <QPainter>

namespace mirels::shell {

TAnimatedImage::TAnimatedImage(const QString& svgResource, QWidget* parent) : QWidget(parent), drawing_(svgResource) {
  timer_.setInterval(40);
  connect(&timer_, &QTimer::timeout, this, [this] {
    angle_ = angle_ >= 354 ? 0 : angle_ + 6;
    update();
  });
}

void TAnimatedImage::start() { timer_.start(); }
void TAnimatedImage::stop() {
  timer_.stop();
  angle_ = 0;
  update();
}

// A hidden picture keeps nothing drawn: the splash, drawn at the window's
// size, is hidden for the rest of the run.
void TAnimatedImage::hideEvent(QHideEvent*) { drawing_.release(); }

void TAnimatedImage::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const qreal side = qMin(width(), height());
  const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
  p.translate(box.center());
  p.rotate(angle_);
  p.translate(-box.center());
  drawing_.render(p, box);
}

}  // namespace mirels::shell
