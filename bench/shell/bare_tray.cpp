// The baseline of the start-up benchmark: the least a Qt 6 Widgets tray
// application does. An icon in the notification area with a two-item menu,
// and nothing else. It writes the same start-up marks as Diradu64
// ("mirels-startup <name>" on standard error when MIRELS_STARTUP_MARKS is set).
#include <QApplication>
#include <QByteArray>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QTimer>
#include <cstdio>

namespace {

void Mark(const char* name) {
  static const QByteArray mode = qgetenv("MIRELS_STARTUP_MARKS");
  if (mode.isEmpty()) return;
  std::fprintf(stderr, "mirels-startup %s\n", name);
  std::fflush(stderr);
  if (mode == "step")  // measured at this point: wait for the benchmark
    for (int c = std::getchar(); c != '\n' && c != EOF;) c = std::getchar();
}

}  // namespace

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  app.setQuitOnLastWindowClosed(false);
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  {
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(QColor(0x2B, 0x6C, 0xD4));
    p.setPen(Qt::NoPen);
    p.drawEllipse(2, 2, 28, 28);
  }
  QMenu menu;
  menu.addAction(QStringLiteral("Show"));
  menu.addAction(QStringLiteral("Quit"), &app, &QCoreApplication::quit);
  QSystemTrayIcon tray{QIcon(pixmap)};
  tray.setContextMenu(&menu);
  tray.setToolTip(QStringLiteral("bare"));
  tray.show();
  // The icon goes to the tray host when the event loop runs.
  QTimer::singleShot(0, &app, [&tray] {
    Mark(tray.isVisible() && QSystemTrayIcon::isSystemTrayAvailable() ? "tray-visible" : "tray-unavailable");
    Mark("settled");
  });
  return app.exec();
}
