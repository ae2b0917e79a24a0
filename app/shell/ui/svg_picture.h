// The window's pictures (icons, splash, running indicator, System page) are
// SVG assets, drawn by Qt's SVG image plugin (svg_picture.cpp), which Qt
// opens when the first picture is drawn. A build without Qt's SVG module
// draws the same pictures from PNG copies made at build time
// (MIRELS_PNG_PICTURES); without either, icons are empty and pictures blank.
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
  // Lets go of what drawing keeps for the next frame; the next one reads the
  // picture again.
  void release();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace mirels::shell
