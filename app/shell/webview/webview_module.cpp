// The welcome page's browser: Qt WebEngine. Rendering is software only (the
// tool needs no GPU for one light page); the sandbox switch for root is set
// by the shell before the application starts (see welcome_view.h).
#include "app/shell/webview/webview_module.h"

#include <QQuickWindow>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineSettings>
#include <QWebEngineView>

namespace mirels::shell {

namespace {

// Set on a view while it loads a page of the caller's, and the address it
// was last sent to.
constexpr char kOwnPage[] = "mirelsOwnPage";
constexpr char kAddress[] = "mirelsAddress";

// Why a load failed: in words for the common network errors, with the
// engine's own name of the error (net::ERR_...).
QString Why(const QWebEngineLoadingInfo& info) {
  if (info.errorDomain() == QWebEngineLoadingInfo::HttpStatusCodeDomain)
    return QStringLiteral("the server answered HTTP %1").arg(info.errorCode());
  const QString name = info.errorString().isEmpty() ? QStringLiteral("error %1").arg(info.errorCode())
                                                    : info.errorString();
  QString words;
  if (info.errorDomain() == QWebEngineLoadingInfo::ConnectionErrorDomain) {
    switch (info.errorCode()) {
      case -102:  // ERR_CONNECTION_REFUSED
        words = QStringLiteral("nothing answers at that address (the connection was refused)");
        break;
      case -105:  // ERR_NAME_NOT_RESOLVED
        words = QStringLiteral("the host name is not known");
        break;
      case -106:  // ERR_INTERNET_DISCONNECTED
        words = QStringLiteral("this machine is not connected to a network");
        break;
      case -7:    // ERR_TIMED_OUT
      case -118:  // ERR_CONNECTION_TIMED_OUT
        words = QStringLiteral("the server did not answer in time");
        break;
      default:
        break;
    }
  } else if (info.errorDomain() == QWebEngineLoadingInfo::CertificateErrorDomain) {
    words = QStringLiteral("the server's certificate is not trusted");
  }
  return words.isEmpty() ? name : words + QStringLiteral(" (") + name + QStringLiteral(")");
}

class WebEngineModule final : public IWebViewModule {
 public:
  QWidget* CreateView(QWidget* parent, std::function<void()> ready,
                      std::function<void(bool, const QString&)> loaded) override {
    // Before the first view: the engine's scene graph draws in software.
    static const bool software = [] {
      QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
      return true;
    }();
    (void)software;
    auto* view = new QWebEngineView(parent);
    // A page that does not come is said by the caller's own page.
    view->page()->settings()->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    QObject::connect(view->page(), &QWebEnginePage::loadingChanged, view,
                     [view, loaded = std::move(loaded)](const QWebEngineLoadingInfo& info) {
                       const auto status = info.status();
                       if (status == QWebEngineLoadingInfo::LoadStartedStatus) return;
                       if (view->property(kOwnPage).toBool()) {
                         view->setProperty(kOwnPage, false);
                         return;
                       }
                       // A load stopped for another one is no result.
                       if (status == QWebEngineLoadingInfo::LoadStoppedStatus || !loaded) return;
                       if (status == QWebEngineLoadingInfo::LoadSucceededStatus)
                         loaded(true, QString());
                       else
                         loaded(false, Why(info));
                     });
    // The engine is set up once the view exists; tell the caller when the
    // event loop runs again, as an engine that starts asynchronously would.
    QTimer::singleShot(0, view, [ready = std::move(ready)] {
      if (ready) ready();
    });
    return view;
  }

  void Navigate(QWidget* view, const QString& address) override {
    auto* v = qobject_cast<QWebEngineView*>(view);
    if (!v) return;
    const QUrl url = QUrl::fromUserInput(address);
    v->setProperty(kAddress, url.toString());
    v->setProperty(kOwnPage, false);
    v->setUrl(url);
  }

  QString Address(QWidget* view) override {
    auto* v = qobject_cast<QWebEngineView*>(view);
    if (!v) return QString();
    const QVariant sent = v->property(kAddress);
    return sent.isValid() ? sent.toString() : v->url().toString();
  }

  void ShowHtml(QWidget* view, const QString& html) override {
    auto* v = qobject_cast<QWebEngineView*>(view);
    if (!v) return;
    // Not from within the engine's report of the failed load.
    QTimer::singleShot(0, v, [v, html] {
      v->setProperty(kOwnPage, true);
      v->setHtml(html);
    });
  }
};

}  // namespace

}  // namespace mirels::shell

extern "C" Q_DECL_EXPORT mirels::shell::IWebViewModule* MirelsWebViewModule() {
  static mirels::shell::WebEngineModule module;
  return &module;
}
