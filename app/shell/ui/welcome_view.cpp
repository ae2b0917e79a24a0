#include "app/shell/ui/welcome_view.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QTimer>
#include <string>

#include "app/shell/ui/text_welcome_view.h"
#include "app/shell/webview/webview_module.h"
#include "platform/device.h"

namespace mirels::shell {

namespace {

QString& ModulePath() {
  static QString path;
  return path;
}

// The module, opened once per path; nullptr with the reason when it cannot
// be. A library once loaded stays for the rest of the run (QLibrary does not
// unload on destruction).
IWebViewModule* Module(QString* error) {
  static IWebViewModule* module = nullptr;
  static QString failure;
  static QString tried;
  static bool once = false;
  const QString path = WebViewModulePath();
  if (!once || path != tried) {
    once = true;
    tried = path;
    module = nullptr;
    failure.clear();
    QLibrary library(path);
    using Entry = IWebViewModule* (*)();
    if (auto entry = reinterpret_cast<Entry>(library.resolve("MirelsWebViewModule"))) module = entry();
    if (!module) failure = QStringLiteral("The browser module cannot be loaded: ") + library.errorString();
  }
  if (!module && error) *error = failure;
  return module;
}

#ifdef MIRELS_WELCOME_TEXT_VIEW
// This build has no browser engine: the page goes into a simple HTML view,
// which says so itself when a page does not come.
QWidget* CreateTextView(QWidget* parent, std::function<void()> ready, std::function<void(bool)> loaded) {
  auto* view = new TextWelcomeView(parent);
  view->setLoaded([view, loaded = std::move(loaded)](bool ok, const QString& why) {
    if (!ok)
      view->showHtml(QStringLiteral("<p>The welcome page could not be loaded from %1: %2</p>")
                         .arg(view->address().toHtmlEscaped(), why.toHtmlEscaped()));
    if (loaded) loaded(ok);
  });
  // Ready once the event loop runs again, as the engine's view is.
  if (ready) QTimer::singleShot(0, view, std::move(ready));
  return view;
}
#endif

void AppendFlag(std::string& flags, const std::string& flag) {
  if ((" " + flags + " ").find(" " + flag + " ") != std::string::npos) return;
  if (!flags.empty()) flags += ' ';
  flags += flag;
}

}  // namespace

void PrepareWebEngineEnvironment() {
  std::string flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS").toStdString();
  AppendFlag(flags, "--disable-gpu");
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", QByteArray::fromStdString(flags));
  if (platform::RunningAsRootUser() && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  if (!qEnvironmentVariableIsSet("QT_XCB_GL_INTEGRATION")) qputenv("QT_XCB_GL_INTEGRATION", "none");
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

void SetWebViewModulePath(const QString& path) { ModulePath() = path; }

QString WebViewModulePath() {
  if (!ModulePath().isEmpty()) return ModulePath();
  return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("mirels_webview"));
}

QWidget* CreateWelcomeView(QWidget* parent, std::function<void()> ready, std::function<void(bool)> loaded,
                           QString* error) {
#ifdef MIRELS_WELCOME_TEXT_VIEW
  (void)error;
  return CreateTextView(parent, std::move(ready), std::move(loaded));
#else
  IWebViewModule* m = Module(error);
  return m ? m->CreateView(parent, std::move(ready), std::move(loaded)) : nullptr;
#endif
}

void NavigateWelcomeView(QWidget* view, const QString& address) {
  if (auto* text = qobject_cast<TextWelcomeView*>(view)) return text->navigate(address);
  if (IWebViewModule* m = Module(nullptr); m && view) m->Navigate(view, address);
}

QString WelcomeViewAddress(QWidget* view) {
  if (auto* text = qobject_cast<TextWelcomeView*>(view)) return text->address();
  IWebViewModule* m = Module(nullptr);
  return m && view ? m->Address(view) : QString();
}

}  // namespace mirels::shell
