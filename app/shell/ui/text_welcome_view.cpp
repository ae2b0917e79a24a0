#include "app/shell/ui/text_welcome_view.h"

#include <QDesktopServices>
#include <QImage>
#include <QScrollBar>
#include <QStringDecoder>
#include <QTextDocument>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>
#include <exception>
#include <string>

#include "platform/http.h"
#include "platform/settings.h"

namespace mirels::shell {

struct TextWelcomeView::Fetched {
  int status = 0;          // the HTTP status; 0 when no answer came
  QString why;             // why no usable answer came; empty when one did
  QByteArray body;         // the answer's body
  QByteArray contentType;  // its Content-Type header
};

namespace {

bool IsSuccess(int status) { return status >= 200 && status < 300; }

// The text of a page: the charset its header names, else what the page says
// of itself (a byte-order mark or a meta tag), else UTF-8.
QString PageText(const QByteArray& body, const QByteArray& contentType) {
  const int at = contentType.toLower().indexOf("charset=");
  if (at >= 0) {
    QByteArray name = contentType.mid(at + 8).trimmed();
    if (const int end = name.indexOf(';'); end >= 0) name.truncate(end);
    name = name.trimmed();
    if (name.startsWith('"') && name.endsWith('"') && name.size() >= 2) name = name.mid(1, name.size() - 2);
    QStringDecoder byName(name.constData());
    if (byName.isValid()) return byName.decode(body);
  }
  QStringDecoder fromPage = QStringDecoder::decoderForHtml(body);
  if (fromPage.isValid()) return fromPage.decode(body);
  return QString::fromUtf8(body);
}

}  // namespace

TextWelcomeView::TextWelcomeView(QWidget* parent) : QTextBrowser(parent) {
  // Links are ours to open: in the system's browser, never in this view.
  setOpenLinks(false);
  setOpenExternalLinks(false);
  connect(this, &QTextBrowser::anchorClicked, this, &TextWelcomeView::openLink);
}

TextWelcomeView::Fetched TextWelcomeView::Fetch(const QUrl& url) {
  Fetched out;
  try {
    platform::HttpRequest request;
    request.url = url.toString(QUrl::FullyEncoded).toStdString();
    request.limits = platform::CurrentSettings().httpLimits();
    const platform::HttpResponse response = platform::CreateHttpClient()->Execute(request);
    out.status = response.status;
    out.body = QByteArray::fromStdString(response.body);
    if (const std::string* type = response.Header("Content-Type")) out.contentType = QByteArray::fromStdString(*type);
    if (!IsSuccess(response.status)) {
      out.why = QStringLiteral("the server answered HTTP %1").arg(response.status);
      if (!response.reason.empty()) out.why += QLatin1Char(' ') + QString::fromStdString(response.reason);
    }
  } catch (const std::exception& e) {
    out.why = QString::fromStdString(e.what());
  }
  return out;
}

void TextWelcomeView::navigate(const QString& address) {
  address_ = QUrl::fromUserInput(address);
  const quint64 navigation = ++navigation_;
  pending_.clear();
  const QUrl url = address_;
  if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https"))) {
    // Nothing to fetch: say so, as a page that did not come.
    QTimer::singleShot(0, this, [this, navigation, address] {
      if (navigation != navigation_) return;
      if (loaded_) loaded_(false, QStringLiteral("\"%1\" is no web address").arg(address));
    });
    return;
  }
  QtConcurrent::run([url] { return Fetch(url); }).then(this, [this, navigation](const Fetched& page) {
    pageArrived(navigation, page);
  });
}

void TextWelcomeView::pageArrived(quint64 navigation, const Fetched& page) {
  if (navigation != navigation_) return;  // a later navigation wins
  if (!page.why.isEmpty()) {
    if (loaded_) loaded_(false, page.why);
    return;
  }
  page_ = address_;
  resources_.clear();
  html_ = PageText(page.body, page.contentType);
  document()->setBaseUrl(page_);
  render();
  if (loaded_) loaded_(true, QString());
}

void TextWelcomeView::showHtml(const QString& html) {
  ++navigation_;  // whatever is under way no longer counts
  pending_.clear();
  page_ = QUrl();
  resources_.clear();
  html_ = html;
  document()->setBaseUrl(QUrl());
  render();
}

void TextWelcomeView::render() {
  // Set afresh, so the engine asks again for what it could not have before;
  // the reader's place on the page stays.
  const int at = verticalScrollBar()->value();
  setHtml(html_);
  verticalScrollBar()->setValue(at);
}

bool TextWelcomeView::sameServer(const QUrl& url) const {
  return !page_.isEmpty() && url.scheme() == page_.scheme() && url.host() == page_.host() &&
         url.port(url.scheme() == QLatin1String("https") ? 443 : 80) ==
             page_.port(page_.scheme() == QLatin1String("https") ? 443 : 80);
}

QVariant TextWelcomeView::loadResource(int type, const QUrl& name) {
  if (type != QTextDocument::ImageResource && type != QTextDocument::StyleSheetResource) return {};
  const QUrl url = page_.resolved(name);
  if (auto found = resources_.constFind(url); found != resources_.constEnd()) return found.value();
  // Only the page's own server is asked, once per address and page.
  if (!sameServer(url) || pending_.contains(url)) return {};
  pending_.insert(url);
  const quint64 navigation = navigation_;
  QtConcurrent::run([url] { return Fetch(url); }).then(this, [this, navigation, type, url](const Fetched& fetched) {
    resourceArrived(navigation, type, url, fetched);
  });
  return {};
}

void TextWelcomeView::resourceArrived(quint64 navigation, int type, const QUrl& url, const Fetched& fetched) {
  if (navigation != navigation_) return;
  pending_.remove(url);
  QVariant value;
  if (fetched.why.isEmpty()) {
    if (type == QTextDocument::ImageResource) {
      QImage image;
      if (image.loadFromData(fetched.body)) value = image;
    } else {
      value = PageText(fetched.body, fetched.contentType);
    }
  }
  // What did not come (or is no picture) is not asked for again on this page.
  resources_.insert(url, value);
  if (!value.isValid() || renderQueued_) return;
  // Pictures that come together are laid out once.
  renderQueued_ = true;
  QTimer::singleShot(0, this, [this] {
    renderQueued_ = false;
    render();
  });
}

void TextWelcomeView::openLink(const QUrl& link) {
  const QUrl url = page_.isEmpty() ? link : page_.resolved(link);
  if (!page_.isEmpty() && url.adjusted(QUrl::RemoveFragment) == page_.adjusted(QUrl::RemoveFragment)) {
    if (url.hasFragment()) scrollToAnchor(url.fragment());
    return;
  }
  // Web and mail addresses only: a page must not make the system open a
  // local file or program.
  const QString scheme = url.scheme();
  if (scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto"))
    QDesktopServices::openUrl(url);
}

}  // namespace mirels::shell
