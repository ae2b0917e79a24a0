// The welcome page in a simple HTML view, for a build without the browser
// engine (the Windows build: Qt WebEngine does not exist for MinGW). The page
// is fetched through the program's HTTP client on a worker and shown by Qt's
// rich-text engine: text, headings, lists, tables, links and images. A link
// opens in the system's browser (web and mail addresses only); images and
// style sheets come from the page's own server, fetched as the view asks for
// them. No script runs, and style sheets count as far as Qt's subset of HTML
// and CSS reaches.
#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QTextBrowser>
#include <QUrl>
#include <QVariant>
#include <functional>

namespace mirels::shell {

class TextWelcomeView : public QTextBrowser {
  Q_OBJECT

 public:
  // After each navigation: whether the page came and, when it did not, why.
  using Loaded = std::function<void(bool ok, const QString& why)>;

  explicit TextWelcomeView(QWidget* parent = nullptr);

  void setLoaded(Loaded loaded) { loaded_ = std::move(loaded); }
  // Fetches the page at `address` (a web address; one without a scheme is
  // taken as http) and shows it when it comes. A later navigation wins over
  // an earlier one still under way.
  void navigate(const QString& address);
  // The address the view was last sent to, whether or not its page came.
  QString address() const { return address_.toString(); }
  // Shows a page of the caller's (one that says why the page did not come);
  // its links and pictures are not fetched, and address() stays as it was.
  void showHtml(const QString& html);
  // Resources asked for and not yet arrived (images, style sheets).
  int pendingResources() const { return static_cast<int>(pending_.size()); }

 protected:
  QVariant loadResource(int type, const QUrl& name) override;

 private:
  struct Fetched;
  static Fetched Fetch(const QUrl& url);
  void pageArrived(quint64 navigation, const Fetched& page);
  void resourceArrived(quint64 navigation, int type, const QUrl& url, const Fetched& fetched);
  void openLink(const QUrl& link);
  bool sameServer(const QUrl& url) const;
  void render();

  Loaded loaded_;
  QUrl address_;  // the address last sent to
  QUrl page_;     // the address of the page shown; empty for a page of the caller's
  QString html_;  // what is shown
  quint64 navigation_ = 0;
  QHash<QUrl, QVariant> resources_;  // what the page's server gave, by address
  QSet<QUrl> pending_;
  bool renderQueued_ = false;
};

}  // namespace mirels::shell
