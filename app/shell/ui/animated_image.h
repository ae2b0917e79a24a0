// A small animated picture: one of our SVG assets turning about its centre.
// It stands in for the splash and running-state animations; never started,
// it is a still picture.
#pragma once

#include <QTimer>
#include <QWidget>

#include "app/shell/ui/svg_picture.h"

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
  void hideEvent(QHideEvent*) override;

 private:
  SvgDrawing drawing_;
  QTimer timer_;
  qreal angle_ = 0;
};

}  // namespace mirels::shell
