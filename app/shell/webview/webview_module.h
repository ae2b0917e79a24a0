// The contract between the shell and its browser-engine module. The module
// (libmirels_webview) is a shared library of its own, opened only when the
// first welcome view is made, so that the engine's libraries stay out of the
// process until then; a build without the engine has no module at all.
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

namespace mirels::shell {

class IWebViewModule {
 public:
  // A new view on `parent`. `ready` runs once, on the user-interface thread,
  // when the view has finished its initialisation and can navigate;
  // `loaded` after each navigation, with whether the page came and, when it
  // did not, why. The engine shows no error page of its own.
  virtual QWidget* CreateView(QWidget* parent, std::function<void()> ready,
                              std::function<void(bool ok, const QString& why)> loaded) = 0;
  virtual void Navigate(QWidget* view, const QString& address) = 0;
  // The address the view was last sent to, whether or not its page came.
  virtual QString Address(QWidget* view) = 0;
  // Shows a page of the caller's (the one that says why a page did not
  // come); `loaded` is not told of it, and Address() stays as it was.
  virtual void ShowHtml(QWidget* view, const QString& html) = 0;

 protected:
  ~IWebViewModule() = default;
};

}  // namespace mirels::shell

// The module's one entry point, looked up by name.
extern "C" mirels::shell::IWebViewModule* MirelsWebViewModule();
