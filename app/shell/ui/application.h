// The application object: its exception handler catches what an event
// handler lets escape, logs it and shows it, so the event loop goes on.
#pragma once

#include <QApplication>
#include <functional>
#include <string>

namespace mirels::shell {

class TApplication : public QApplication {
  Q_OBJECT
 public:
  // Also shows the log layer's own messages ("Cannot find client") in a
  // message box, on the user-interface thread, for as long as it lives.
  TApplication(int& argc, char** argv);
  ~TApplication() override;
  bool notify(QObject* receiver, QEvent* event) override;
  // Where caught failures are shown; by default a message box.
  std::function<void(const std::string&)> showException;
};

// A light style in place of the window's designed style; reports a failure
// itself and goes on with the default style.
bool TrySetLightStyle(QApplication& app);

// Registers the window's pictures; the window calls it before it builds.
void InitShellResources();

}  // namespace mirels::shell
