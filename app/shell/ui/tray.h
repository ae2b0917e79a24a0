// The notification-area icon: opens the tray menu on any mouse press and
// moves the application's own window off and on the task bar.
#pragma once

#include <QIcon>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QWidget>
#include <cstdint>

namespace mirels::shell {

class TFMXTrayItem : public QObject {
  Q_OBJECT
 public:
  explicit TFMXTrayItem(QWidget* AOwner);

  // The menu that a mouse press opens (property `m`).
  QMenu* m() const { return Fm; }
  void setM(QMenu* menu) { Fm = menu; }

  void HideOnTaskBar();
  void ShowOnTaskBar();

  // The rest of the wrapper; the application's flow does not call these.
  bool getvisible() const;
  void setvisible(bool Value);
  QString icon() const { return Ficon; }
  void SetIcon(const QString& Value);  // loads the tray icon from a file
  QMenu* pm() const { return Fpm; }
  void setpm(QMenu* Value);
  void TrayDblClick();
  void TrayClick() { TrayDblClick(); }
  void mShow();
  void mQuit();
  // The application window's extended style as the two calls leave it.
  std::uint32_t ExStyle() const { return exStyle_; }

  QSystemTrayIcon* Tray = nullptr;
  QWidget* myowner = nullptr;

  // Shared by all instances: the icon new tray icons copy, and the fallback
  // icon file beside the executable when none was given.
  static QIcon ficonObject;
  static QString ficonfile;

 private:
  void TrayMouseDOwn(QSystemTrayIcon::ActivationReason reason);

  QPointer<QMenu> Fm;
  QString Ficon;
  QPointer<QMenu> Fpm;  // an alternative menu; the application never sets it
  std::uint32_t exStyle_;
};

}  // namespace mirels::shell
