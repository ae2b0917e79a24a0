// The device facts' display source, from Qt's screens. The facts may be read
// on the log transport's thread, where Qt's screens must not be touched: the
// source answers a copy taken on the user-interface thread and taken again
// whenever a screen comes, goes or changes.
#include <QGuiApplication>
#include <QScreen>
#include <mutex>
#include <vector>

#include "app/shell/ui/bindings.h"
#include "foundation/log/loginfo.h"

namespace mirels::shell {

namespace {

std::mutex& SnapshotMutex() {
  static std::mutex m;
  return m;
}

std::vector<platform::DisplayInfo>& Snapshot() {
  static std::vector<platform::DisplayInfo> displays;
  return displays;
}

void TakeSnapshot() {
  std::vector<platform::DisplayInfo> displays;
  const QScreen* primary = QGuiApplication::primaryScreen();
  for (const QScreen* s : QGuiApplication::screens()) {
    const QRect g = s->geometry();
    displays.push_back({static_cast<double>(g.left()), static_cast<double>(g.top()), static_cast<double>(g.width()),
                        static_cast<double>(g.height()), s->devicePixelRatio(), s == primary});
  }
  std::lock_guard<std::mutex> lock(SnapshotMutex());
  Snapshot() = std::move(displays);
}

void Follow(QScreen* screen) {
  QObject::connect(screen, &QScreen::geometryChanged, qApp, [] { TakeSnapshot(); });
  QObject::connect(screen, &QScreen::physicalDotsPerInchChanged, qApp, [] { TakeSnapshot(); });
}

}  // namespace

void InstallDisplaySource() {
  auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance());
  if (!app) return;
  TakeSnapshot();
  for (QScreen* s : QGuiApplication::screens()) Follow(s);
  QObject::connect(app, &QGuiApplication::screenAdded, app, [](QScreen* s) {
    Follow(s);
    TakeSnapshot();
  });
  QObject::connect(app, &QGuiApplication::screenRemoved, app, [] { TakeSnapshot(); });
  QObject::connect(app, &QGuiApplication::primaryScreenChanged, app, [] { TakeSnapshot(); });
  SetDisplaySource([] {
    std::lock_guard<std::mutex> lock(SnapshotMutex());
    return Snapshot();
  });
}

}  // namespace mirels::shell
