// A small animated picture: one of our SVG assets turning about its centre.
// It stands in for the splash and running-state animations.
#pragma once

#include <QSvgRenderer>
#include <QTimer>
#include <QWidget>

namespace mirels::shell {

class TAnimatedImage : public QWidget {
  Q_OBJECT
 public:
  explicit TAnimatedImage(const QString& svgResource, QWidget* parent = nullptr);
  void start();
  void stop();
  bool animating() const { return timer_.isActive(); }
  QSize sizeHint() const override { return {48, 48}; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  QSvgRenderer renderer_;
  QTimer timer_;
  qreal angle_ = 0;
};

}  // namespace mirels::shell
