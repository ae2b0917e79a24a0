// The simple HTML view of the welcome page (the builds without the browser
// engine, such as the Windows build), against real HTTP servers on loopback.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QDesktopServices>
#include <QImage>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/shell/ui/text_welcome_view.h"
#include "tests/fileservice/fs_fixture.h"

using mirels::shell::TextWelcomeView;

namespace {

// What the system was asked to open (QDesktopServices' handler for a scheme).
class UrlCatcher : public QObject {
  Q_OBJECT

 public:
  explicit UrlCatcher(std::vector<QString> schemes) : schemes_(std::move(schemes)) {
    for (const QString& s : schemes_) QDesktopServices::setUrlHandler(s, this, "open");
  }
  ~UrlCatcher() override {
    for (const QString& s : schemes_) QDesktopServices::unsetUrlHandler(s);
  }
  std::vector<QUrl> opened;

 public slots:
  void open(const QUrl& url) { opened.push_back(url); }

 private:
  std::vector<QString> schemes_;
};

std::string Png(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  image.fill(Qt::darkCyan);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes.toStdString();
}

// A server on loopback with one page (or more) to serve.
struct Site {
  fstest::TempDir dir;
  fstest::TestServer server{dir.path()};
  std::string base() const { return server.base(); }
  void page(const std::string& path, const std::string& html, const std::string& type = "text/html") {
    server.On(path, [html, type](const httplib::Request&, httplib::Response& res) { res.set_content(html, type); });
  }
};

// A view with what it reported after each navigation.
struct View {
  TextWelcomeView view;
  int calls = 0;
  bool ok = false;
  QString why;
  View() {
    view.setLoaded([this](bool o, const QString& w) {
      ++calls;
      ok = o;
      why = w;
    });
  }
  bool go(const std::string& address) {
    const int before = calls;
    view.navigate(QString::fromStdString(address));
    return QTest::qWaitFor([&] { return calls > before; }, 30000);
  }
  QString text() const { return view.document()->toPlainText(); }
};

}  // namespace

TEST(TextWelcomeView, ShowsTextHeadingsListsAndTables) {
  Site site;
  site.page("/welcome",
            "<html><head><title>Mirels</title></head><body><h1>Welcome to Mirels</h1><p>Paths and versions.</p>"
            "<ul><li>First item</li><li>Second item</li></ul>"
            "<table><tr><td>Cell A</td><td>Cell B</td></tr></table></body></html>");
  View v;
  ASSERT_TRUE(v.go(site.base() + "/welcome"));
  EXPECT_TRUE(v.ok) << v.why.toStdString();
  EXPECT_EQ(v.view.address().toStdString(), site.base() + "/welcome");
  const QString text = v.text();
  for (const char* part : {"Welcome to Mirels", "Paths and versions.", "First item", "Second item", "Cell A", "Cell B"})
    EXPECT_TRUE(text.contains(QLatin1String(part))) << part << " in " << text.toStdString();
  // The heading is a heading, the items are list items.
  bool heading = false, listed = false;
  for (QTextBlock b = v.view.document()->begin(); b.isValid(); b = b.next()) {
    if (b.text() == QLatin1String("Welcome to Mirels")) heading = b.blockFormat().headingLevel() == 1;
    if (b.text() == QLatin1String("First item")) listed = b.textList() != nullptr;
  }
  EXPECT_TRUE(heading);
  EXPECT_TRUE(listed);
}

// The page's text in the charset its answer names.
TEST(TextWelcomeView, ReadsThePageInTheCharsetItsAnswerNames) {
  Site site;
  site.page("/latin1", "<p>\xe9t\xe9</p>", "text/html; charset=ISO-8859-1");
  site.page("/utf8", "<p>\xc3\xa9t\xc3\xa9</p>");
  View v;
  ASSERT_TRUE(v.go(site.base() + "/latin1"));
  EXPECT_TRUE(v.text().contains(QString::fromUtf8("\xc3\xa9t\xc3\xa9"))) << v.text().toStdString();
  ASSERT_TRUE(v.go(site.base() + "/utf8"));
  EXPECT_TRUE(v.text().contains(QString::fromUtf8("\xc3\xa9t\xc3\xa9"))) << v.text().toStdString();
}

// Pictures come from the page's own server, once each, and take their place
// on the page when they come; another server's are never asked for.
TEST(TextWelcomeView, PicturesComeFromThePagesOwnServerOnly) {
  Site site, other;
  const std::string tall = Png(40, 400);
  site.server.On("/img/tall.png",
                 [tall](const httplib::Request&, httplib::Response& res) { res.set_content(tall, "image/png"); });
  other.server.On("/other.png",
                  [tall](const httplib::Request&, httplib::Response& res) { res.set_content(tall, "image/png"); });
  site.page("/welcome", "<p>Before</p><img src=\"img/tall.png\"><img src=\"" + other.base() +
                            "/other.png\"><img src=\"missing.png\"><p>After</p>");
  View v;
  // Pictures are asked for when the page is laid out for showing.
  v.view.resize(600, 300);
  v.view.show();
  ASSERT_TRUE(v.go(site.base() + "/welcome"));
  ASSERT_TRUE(v.ok) << v.why.toStdString();
  // Laid out with the picture once it came, and nothing more asked for.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return v.view.document()->size().height() > 400 && v.view.pendingResources() == 0; }, 30000))
      << v.view.document()->size().height() << ", " << v.view.pendingResources() << " pending";
  const QImage shown = v.view.document()
                           ->resource(QTextDocument::ImageResource,
                                      QUrl(QString::fromStdString(site.base() + "/img/tall.png")))
                           .value<QImage>();
  EXPECT_EQ(shown.size(), QSize(40, 400));
  EXPECT_EQ(site.server.seen("/img/tall.png").size(), 1u);
  EXPECT_EQ(site.server.seen("/missing.png").size(), 1u);  // asked once, not again
  EXPECT_TRUE(other.server.seen().empty());
}

// Links open in the system's browser (web and mail addresses only), resolved
// against the page; a link within the page moves the view.
TEST(TextWelcomeView, LinksOpenInTheSystemsBrowser) {
  Site site;
  site.page("/docs/welcome", "<p><a href=\"next.html\">next</a></p>");
  View v;
  ASSERT_TRUE(v.go(site.base() + "/docs/welcome"));
  UrlCatcher caught({"http", "https", "mailto", "file"});
  emit v.view.anchorClicked(QUrl("next.html"));
  emit v.view.anchorClicked(QUrl("https://example.org/a"));
  emit v.view.anchorClicked(QUrl("mailto:team@example.org"));
  emit v.view.anchorClicked(QUrl("#part"));                           // within the page
  emit v.view.anchorClicked(QUrl("file:///C:/Windows/notepad.exe"));  // never a local program
  std::vector<std::string> opened;
  for (const QUrl& u : caught.opened) opened.push_back(u.toString().toStdString());
  EXPECT_EQ(opened, (std::vector<std::string>{site.base() + "/docs/next.html", "https://example.org/a",
                                              "mailto:team@example.org"}));
  EXPECT_EQ(v.view.address().toStdString(), site.base() + "/docs/welcome");  // the view stays
}

// A page that does not come is reported with why; the view keeps the address.
TEST(TextWelcomeView, APageThatDoesNotComeSaysWhy) {
  Site site;
  site.server.On("/gone", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
  View v;
  ASSERT_TRUE(v.go(site.base() + "/gone"));
  EXPECT_FALSE(v.ok);
  EXPECT_TRUE(v.why.startsWith(QLatin1String("the server answered HTTP 404"))) << v.why.toStdString();
  EXPECT_EQ(v.view.address().toStdString(), site.base() + "/gone");

  int closedPort = 0;
  {
    Site gone;
    closedPort = gone.server.port();
  }
  ASSERT_TRUE(v.go("http://127.0.0.1:" + std::to_string(closedPort) + "/welcome"));
  EXPECT_FALSE(v.ok);
  EXPECT_FALSE(v.why.isEmpty());

  ASSERT_TRUE(v.go("ftp://example.org/welcome"));
  EXPECT_FALSE(v.ok);
  EXPECT_TRUE(v.why.contains(QLatin1String("no web address"))) << v.why.toStdString();
}

// A page of the caller's is shown as it is; a later navigation wins over an
// earlier one still under way.
TEST(TextWelcomeView, TheLastNavigationWins) {
  Site site;
  site.server.On("/slow", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    res.set_content("<p>slow page</p>", "text/html");
  });
  site.page("/fast", "<p>fast page</p>");
  View v;
  v.view.navigate(QString::fromStdString(site.base() + "/slow"));
  ASSERT_TRUE(v.go(site.base() + "/fast"));
  QTest::qWait(1500);  // the slow answer has come by now, and is dropped
  EXPECT_EQ(v.calls, 1);
  EXPECT_TRUE(v.text().contains(QLatin1String("fast page"))) << v.text().toStdString();

  v.view.showHtml(QStringLiteral("<p>our own page</p>"));
  EXPECT_TRUE(v.text().contains(QLatin1String("our own page")));
  EXPECT_EQ(v.view.address().toStdString(), site.base() + "/fast");
}

#include "text_welcome_view_test.moc"
