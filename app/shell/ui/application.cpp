/*
 * Gives the program its process-wide behaviour: picture registration, a last catch for exceptions
 * out of event handlers, and a light look. A failure that escapes a handler is logged first and
 * then passed to showException, which the constructor sets to a message box. The constructor also
 * routes the log layer's messages to a box, and the destructor withdraws that route because it
 * refers to the object.
 */
#include "app/shell/ui/application.h"

#include <QMessageBox>
#include <QMetaObject>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>
#include <exception>

#include "core/object.h"
#include "foundation/log/logger.h"

// The pictures live in a static library: register them explicitly.
static void InitMirelsResources() { Q_INIT_RESOURCE(mirels); }

namespace mirels::shell {

// The flag turns repeated calls into no-ops; it is a plain bool without a lock, so the calls
// belong on one thread.
void InitShellResources() {
  static bool done = false;
  if (!done) {
    InitMirelsResources();
    done = true;
  }
}

TApplication::TApplication(int& argc, char** argv) : QApplication(argc, argv) {
  showException = [](const std::string& message) {
    QMessageBox::critical(nullptr, QStringLiteral("Diradu64"), QString::fromStdString(message));
  };
  SetShowMessageHandler([this](const std::string& text) {
    // On the application's own thread the box opens at once; from another thread the call is
    // queued, which is why the text is copied into the lambda.
    QMetaObject::invokeMethod(
        this, [text] { QMessageBox::information(nullptr, QStringLiteral("Diradu64"), QString::fromStdString(text)); },
        Qt::AutoConnection);
  });
}

TApplication::~TApplication() { SetShowMessageHandler(nullptr); }

bool TApplication::notify(QObject* receiver, QEvent* event) {
  std::string message;
  try {
    return QApplication::notify(receiver, event);
  } catch (const std::exception& e) {
    message = e.what();
  } catch (...) {
    message = "unknown failure";
  }
  MainLogger().error("Application", mirels::Variant(message), xError);
  if (showException) showException(message);
  return false;
}

bool TrySetLightStyle(QApplication& app) {
  QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"));
  // Returning here keeps the default look whole: palette and font are still untouched.
  if (!style) {
    MainLogger().warn("Style", mirels::Variant("Fusion style not available"), xWarn);
    return false;
  }
  app.setStyle(style);
  // A polar light palette: white surfaces, soft grey frames, a blue accent.
  QPalette p;
  const QColor window(0xF3, 0xF5, 0xF8), base(0xFF, 0xFF, 0xFF), text(0x1F, 0x23, 0x28), accent(0x2B, 0x6C, 0xD4),
      mid(0xD6, 0xDB, 0xE2);
  p.setColor(QPalette::Window, window);
  p.setColor(QPalette::WindowText, text);
  p.setColor(QPalette::Base, base);
  p.setColor(QPalette::AlternateBase, QColor(0xF7, 0xF9, 0xFB));
  p.setColor(QPalette::ToolTipBase, base);
  p.setColor(QPalette::ToolTipText, text);
  p.setColor(QPalette::Text, text);
  p.setColor(QPalette::Button, QColor(0xFA, 0xFB, 0xFC));
  p.setColor(QPalette::ButtonText, text);
  p.setColor(QPalette::Highlight, accent);
  p.setColor(QPalette::HighlightedText, Qt::white);
  p.setColor(QPalette::Mid, mid);
  p.setColor(QPalette::Light, base);
  p.setColor(QPalette::Midlight, QColor(0xEC, 0xEF, 0xF3));
  p.setColor(QPalette::Dark, QColor(0xB8, 0xBF, 0xC8));
  // setColor without a group writes the active, inactive and disabled groups alike, so the
  // disabled greys have to come after those calls.
  p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x9A, 0xA1, 0xAA));
  p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x9A, 0xA1, 0xAA));
  app.setPalette(p);
  QFont f = app.font();
  f.setFamilies({QStringLiteral("Segoe UI"), QStringLiteral("Noto Sans"), QStringLiteral("DejaVu Sans")});
  app.setFont(f);
  return true;
}

}  // namespace mirels::shell
