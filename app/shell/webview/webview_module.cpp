// The welcome page's browser: Qt WebEngine. Rendering is software only (the
// tool needs no GPU for one light page); the sandbox switch for root is set
// by the shell before the application starts (see welcome_view.h).
#include "app/shell/webview/webview_module.h"

#include <QQuickWindow>
#include <QTimer>
#include <QUrl>
#include <QWebEngineView>

namespace mirels::shell {

namespace {

class WebEngineModule final : public IWebViewModule {
 public:
  QWidget* CreateView(QWidget* parent, std::function<void()> ready, std::function<void(bool)> loaded) override {
    // Before the first view: the engine's scene graph draws in software.
    static const bool software = [] {
      QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
      return true;
    }();
    (void)software;
    auto* view = new QWebEngineView(parent);
    if (loaded) QObject::connect(view, &QWebEngineView::loadFinished, view, std::move(loaded));
    // The engine is set up once the view exists; tell the caller when the
    // event loop runs again, as an engine that starts asynchronously would.
    QTimer::singleShot(0, view, [ready = std::move(ready)] {
      if (ready) ready();
    });
    return view;
  }

  void Navigate(QWidget* view, const QString& address) override {
    if (auto* v = qobject_cast<QWebEngineView*>(view)) v->setUrl(QUrl::fromUserInput(address));
  }

  QString Address(QWidget* view) override {
    auto* v = qobject_cast<QWebEngineView*>(view);
    return v ? v->url().toString() : QString();
  }
};

}  // namespace

}  // namespace mirels::shell

extern "C" Q_DECL_EXPORT mirels::shell::IWebViewModule* MirelsWebViewModule() {
  static mirels::shell::WebEngineModule module;
  return &module;
}
