#include "app/shell/ui/welcome_view.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <string>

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

QWidget* CreateWelcomeView(QWidget* parent, std::function<void()> ready,
                           std::function<void(bool ok, const QString& why)> loaded, QString* error) {
  IWebViewModule* m = Module(error);
  return m ? m->CreateView(parent, std::move(ready), std::move(loaded)) : nullptr;
}

void NavigateWelcomeView(QWidget* view, const QString& address) {
  if (IWebViewModule* m = Module(nullptr); m && view) m->Navigate(view, address);
}

QString WelcomeViewAddress(QWidget* view) {
  IWebViewModule* m = Module(nullptr);
  return m && view ? m->Address(view) : QString();
}

void ShowWelcomeViewHtml(QWidget* view, const QString& html) {
  if (IWebViewModule* m = Module(nullptr); m && view) m->ShowHtml(view, html);
}

}  // namespace mirels::shell
