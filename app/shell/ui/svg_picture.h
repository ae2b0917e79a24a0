// The window's pictures (icons, splash, running indicator, System page) are
// SVG assets. Every use of Qt's SVG module is in svg_picture.cpp: a build
// without the module (MIRELS_HAVE_QT_SVG unset) still builds, with empty
// icons and blank pictures.
#pragma once

#include <QIcon>
#include <QPainter>
#include <QString>
#include <memory>

namespace mirels::shell {

// An icon rendered from an SVG resource at the usual icon sizes.
QIcon SvgIcon(const QString& resource);

// An SVG resource drawn into a box of a painter.
class SvgDrawing {
 public:
  explicit SvgDrawing(const QString& resource);
  ~SvgDrawing();
  SvgDrawing(const SvgDrawing&) = delete;
  SvgDrawing& operator=(const SvgDrawing&) = delete;
  bool valid() const;
  void render(QPainter& painter, const QRectF& box);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace mirels::shell
