/*
 * Puts an icon in the system tray for one owner window and turns clicks on it into a menu. The
 * constructor picks the icon, connects the activation signal and then shows the icon. Showing or
 * hiding the owner also updates a stored window style, which is only kept as a number here.
 */
#include "app/shell/ui/tray.h"

#include <QCoreApplication>
#include <QCursor>
#include <QDir>
#include <QFileInfo>

#include "app/shell/logic/texts.h"

namespace mirels::shell {

QIcon TFMXTrayItem::ficonObject;
QString TFMXTrayItem::ficonfile;

TFMXTrayItem::TFMXTrayItem(QWidget* AOwner) : QObject(AOwner), myowner(AOwner), exStyle_(WS_EX_APPWINDOW) {
  Tray = new QSystemTrayIcon(AOwner);
  // A shared icon that is already set wins, and the file is then not looked at.
  if (!ficonObject.isNull()) {
    Tray->setIcon(ficonObject);
  } else {
    if (ficonfile.isEmpty()) ficonfile = QDir(QCoreApplication::applicationDirPath()).filePath("ombra.ico");
    // QIcon reports no error for a missing file, so the check is made here.
    if (!QFileInfo::exists(ficonfile)) throw std::runtime_error("Cannot open file \"" + ficonfile.toStdString() + "\"");
    Tray->setIcon(QIcon(ficonfile));
  }
  connect(Tray, &QSystemTrayIcon::activated, this, &TFMXTrayItem::TrayMouseDOwn);
  Tray->setVisible(true);
}

void TFMXTrayItem::TrayMouseDOwn(QSystemTrayIcon::ActivationReason) {
  // With Fpm set, Qt opens that context menu itself, and a popup here would add a second one. Fpm
  // reads null again once its menu is deleted.
  if (!Fpm && Fm) Fm->popup(QCursor::pos());
}

// There is no separate application window on this desktop: the main window
// owns its task-bar entry. The style is still kept as the calls leave it.
void TFMXTrayItem::HideOnTaskBar() { exStyle_ = TaskBarHiddenStyle(exStyle_); }

void TFMXTrayItem::ShowOnTaskBar() { exStyle_ = TaskBarHiddenStyle(exStyle_); }

bool TFMXTrayItem::getvisible() const { return myowner && myowner->isVisible(); }

void TFMXTrayItem::setvisible(bool Value) {
  if (!myowner) return;
  if (Value) {
    myowner->show();
    ShowOnTaskBar();
  } else {
    myowner->hide();
    HideOnTaskBar();
  }
}

void TFMXTrayItem::SetIcon(const QString& Value) {
  // The same path again does not reload the file, even if its content has changed.
  if (Value == Ficon) return;
  Ficon = Value;
  Tray->setIcon(QIcon(Ficon));
}

void TFMXTrayItem::setpm(QMenu* Value) {
  Fpm = Value;
  Tray->setContextMenu(Value);
}

void TFMXTrayItem::TrayDblClick() {
  if (Fpm && !Fpm->actions().isEmpty()) Fpm->actions().first()->setText(QStringLiteral("Show"));
  if (!myowner) return;
  myowner->show();
  ShowOnTaskBar();
  // show() leaves a minimized window minimized. Other windows skip showNormal(), which would undo
  // a maximized state.
  if (myowner->isMinimized()) myowner->showNormal();
  myowner->raise();
  myowner->activateWindow();
}

void TFMXTrayItem::mShow() {
  TrayDblClick();
  ShowOnTaskBar();
}

// Only asks the event loop to end, so code after this call still runs.
void TFMXTrayItem::mQuit() { QCoreApplication::quit(); }

}  // namespace mirels::shell
