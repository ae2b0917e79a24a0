// The welcome page's view, made through the browser-engine module that is
// opened on first use. When the module or the engine cannot start, no view
// is made and the reason is given; the rest of the window does not need it.
// A build without the engine (the Windows build) shows the page in a simple
// HTML view instead (text_welcome_view.h).
#pragma once

#include <QString>
#include <QWidget>
#include <functional>

namespace mirels::shell {

// Sets what the engine needs before the application object exists: software
// rendering with no GPU process and no OpenGL in the window system's
// connection (else the shared context the engine asks for would load the
// whole GL stack at start, long before the welcome view), the shared-context
// switch the engine checks, the engine's switches for little memory (one
// small page), and, for a process running as root, no sandbox (Chromium
// refuses to start its sandbox as root), then no zygote processes either. Call it before the
// application object is made and before any other thread starts; values
// already set by the user are kept.
void PrepareWebEngineEnvironment();

// Where the module is looked for; by default "mirels_webview" beside the
// program (the system's prefix and suffix are added when looking).
void SetWebViewModulePath(const QString& path);
QString WebViewModulePath();

// A new view on `parent`, or nullptr with `error` set. `ready` runs once when
// the view can navigate, `loaded` after each navigation (true: the page came;
// false, with why it did not).
QWidget* CreateWelcomeView(QWidget* parent, std::function<void()> ready,
                           std::function<void(bool ok, const QString& why)> loaded, QString* error);
void NavigateWelcomeView(QWidget* view, const QString& address);
// The address the view was last sent to.
QString WelcomeViewAddress(QWidget* view);
// Shows a page of our own in the view (the one that says why the welcome
// page could not be loaded).
void ShowWelcomeViewHtml(QWidget* view, const QString& html);

}  // namespace mirels::shell
