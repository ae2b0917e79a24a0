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
// This build has no browser engine: the page goes into a simple HTML view.
QWidget* CreateTextView(QWidget* parent, std::function<void()> ready,
                        std::function<void(bool ok, const QString& why)> loaded) {
  auto* view = new TextWelcomeView(parent);
  view->setLoaded(std::move(loaded));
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
  // One small page in a window that is hidden most of the time: the engine
  // is set for little memory. Measured with the welcome page loaded, hidden
  // and idle, the tree's pages each counted once (bench/shell/idle_bench.sh):
  // the script engine without its optimising compilers takes 2.1 MiB off the
  // page's process, the engine's low-memory mode 1.8 MiB. (One renderer at
  // most changed nothing for one page; the engine in one process would take
  // the sandbox with it.)
  if (flags.find("--js-flags=") == std::string::npos) AppendFlag(flags, "--js-flags=--lite-mode");
  AppendFlag(flags, "--enable-low-end-device-mode");
  if (platform::RunningAsRootUser() && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"))
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
  // Without the sandbox the engine's zygote processes (there to start
  // renderers inside it) serve nothing: the renderer is started directly,
  // two processes fewer (8.8 MiB). With the sandbox they stay.
  const QByteArray noSandbox = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
  if ((!noSandbox.isEmpty() && noSandbox != "0") || (" " + flags + " ").find(" --no-sandbox ") != std::string::npos)
    AppendFlag(flags, "--no-zygote");
  qputenv("QTWEBENGINE_CHROMIUM_FLAGS", QByteArray::fromStdString(flags));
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

void ShowWelcomeViewHtml(QWidget* view, const QString& html) {
  if (auto* text = qobject_cast<TextWelcomeView*>(view)) return text->showHtml(html);
  if (IWebViewModule* m = Module(nullptr); m && view) m->ShowHtml(view, html);
}

}  // namespace mirels::shell
