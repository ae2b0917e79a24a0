// A window with a label, shown, painted and described on standard output.
#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLabel>
#include <QPluginLoader>
#include <QStringList>
#include <QSysInfo>
#include <cstdio>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QLabel label(QStringLiteral("Hello from Mirels"));
  label.resize(240, 60);
  label.show();
  QApplication::processEvents();

  // Something was drawn: the label's text leaves pixels unlike the background.
  const QImage shot = label.grab().toImage();
  const QRgb background = shot.pixel(0, 0);
  int inked = 0;
  for (int y = 0; y < shot.height(); ++y)
    for (int x = 0; x < shot.width(); ++x)
      if (shot.pixel(x, y) != background) ++inked;

  QStringList plugins;
  for (const QStaticPlugin& p : QPluginLoader::staticPlugins())
    plugins << p.metaData().value(QStringLiteral("className")).toString();

  std::printf("os: %s\nplatform: %s\nlabel: %s (%dx%d, %d inked pixels)\nstatic plugins: %s\n",
              qPrintable(QSysInfo::productType()), qPrintable(QGuiApplication::platformName()),
              qPrintable(label.text()), shot.width(), shot.height(), inked,
              qPrintable(plugins.join(QStringLiteral(", "))));
  return inked > 0 ? 0 : 1;
}
