// The file-service client's failures against a loopback server that answers
// badly: each message names the server, its address, the operation and what
// went wrong (the status with its text, where a refused redirect pointed, the
// server's own message), and a download that fails leaves nothing behind.
#include <gtest/gtest.h>

#include <atomic>

#include "app/fileservice/downloader.h"
#include "app/fileservice/fs_client.h"
#include "fs_fixture.h"
#include "platform/http.h"

using namespace mirels;
using namespace fstest;
using namespace std::chrono_literals;

namespace {

// The client under test talks to the fixture's server below "/fs2". Tests compare whole messages,
// which begin with Who().
class FailureTest : public FileServiceTest {
 protected:
  void SetUp() override {
    FileServiceTest::SetUp();
    fsc = txDataService::Create<txFS>(server->fsBase());
  }
  // This reads the port from the running server, so a test that stops the server must take the
  // text first.
  std::string Who() const { return "File server 127.0.0.1:" + std::to_string(server->port()); }
  // The message of what `call` raised, or "(nothing raised)".
  static std::string Failure(const std::function<void()>& call) {
    // The placeholder returned at the end equals none of the expected messages, so a call that
    // wrongly succeeds fails the comparison.
    try {
      call();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "(nothing raised)";
  }
  std::unique_ptr<txFS> fsc;
};

// Builds a handler with a fixed answer. It copies its arguments because it runs later, on a server
// thread. The first character of the body picks the content type, so '{' means JSON and other text
// is sent as HTML, while an empty body sends no content.
httplib::Server::Handler Answer(int status, std::string body, std::string location = {}) {
  return [=](const httplib::Request&, httplib::Response& res) {
    res.status = status;
    if (!location.empty()) res.set_header("Location", location);
    if (!body.empty()) res.set_content(body, body[0] == '{' ? "application/json" : "text/html");
  };
}

// The message is pasted in unescaped, so the caller must pass it already escaped for JSON.
// "D:\\\\data" in the source is D:\\data in the payload and D:\data once parsed.
std::string ErrorPayload(const std::string& message) {
  return R"({"error":{"code":"Failed","message":")" + message + R"("}})";
}

TEST_F(FailureTest, EveryFailureNamesTheServerTheOperationAndTheStatus) {
  // The count is raised on a server thread and read by the test, hence atomic.
  std::atomic<int> trapped{0};
  // The trap gives a well-formed answer and counts its visits, so a client that followed the
  // redirect would be noticed by the count as well as by the missing error.
  server->On("/trap", [&](const httplib::Request&, httplib::Response& res) {
    ++trapped;
    res.set_content(R"({"value":"followed"})", "application/json");
  });
  const std::string trap = server->base() + "/trap";
  // This target is 25 + 300 = 325 characters long. The message may show only its first 200,
  // followed by "...".
  const std::string longTarget = "http://elsewhere.example/" + std::string(300, 'x');
  struct Case {
    const char* path;
    httplib::Server::Handler answer;
    std::function<void()> call;
    // The whole message is expected, word for word. The table also fixes what is left out: an HTML
    // body is not quoted, and a server message that only repeats the status text, as with 503, is
    // not said twice.
    std::string message;
  } cases[] = {
      {"/fl3/sIU/EtoRpqwFuf", Answer(302, "", "file:///etc/passwd"), [&] { fsc->GetPathMap(); },
       Who() + " answered GetPathMap with 302 Found (to file:///etc/passwd); redirects are not followed"},
      {"/fl3/sIU/EtoRpqwFuf", Answer(301, "<html>moved</html>", trap), [&] { fsc->GetPathMap(); },
       Who() + " answered GetPathMap with 301 Moved Permanently (to " + trap + "); redirects are not followed"},
      {"/fs2/iFS/DownloadFileText", Answer(307, "", longTarget), [&] { fsc->DownloadText("a.txt", false); },
       Who() + " answered DownloadFileText with 307 Temporary Redirect (to " + longTarget.substr(0, 200) +
           "...); redirects are not followed"},
      {"/fl3/sIU/EtoRpqwFuf", Answer(308, ""), [&] { fsc->GetPathMap(); },
       Who() + " answered GetPathMap with 308 Permanent Redirect; redirects are not followed"},
      {"/fs2/iFS/UploadFileText", Answer(500, ErrorPayload("disk full")),
       [&] { fsc->UploadText("D:\\data\\t.txt", "hello", false); },
       Who() + " answered UploadFileText with 500 Internal Server Error: disk full"},
      {"/fs2/iFS/renameFile", Answer(409, ErrorPayload("D:\\\\data\\\\m.txt exists")),
       [&] { fsc->RenameFile("D:\\data\\n.txt", "D:\\data\\m.txt"); },
       Who() + " answered renameFile with 409 Conflict: D:\\data\\m.txt exists"},
      {"/fs2/iFS/DeleteFile", Answer(403, "<html>no</html>"), [&] { fsc->DeleteFile("D:\\data\\m.txt"); },
       Who() + " answered DeleteFile with 403 Forbidden"},
      {"/fs2/iFS/DownloadFileText", Answer(404, ErrorPayload("File not found")),
       [&] { fsc->DownloadText("D:\\data\\none.txt", false); },
       Who() + " answered DownloadFileText with 404 Not Found: File not found"},
      {"/fs2/iFS/DownloadFileText", Answer(503, ErrorPayload("Service Unavailable")),
       [&] { fsc->DownloadText("D:\\data\\none.txt", false); },
       Who() + " answered DownloadFileText with 503 Service Unavailable"},
      {"/fs2/iFS/DeleteFile", Answer(200, "<html>not json</html>"), [&] { fsc->DeleteFile("D:\\data\\m.txt"); },
       Who() + " answered DeleteFile with what cannot be read: Value expected but invalid character found"},
      {"/fs2/iFS/renameFile", Answer(200, R"({"FullFN":)"), [&] { fsc->RenameFile("a", "b"); },
       Who() + " answered renameFile with what cannot be read: Value expected but invalid character found"},
      {"/fs2/iFS/DownloadFileText", Answer(200, R"({"text":"x"})"), [&] { fsc->DownloadText("a.txt", false); },
       Who() + " answered DownloadFileText with what cannot be read: no member \"value\""},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.message);
    // Several cases share a path, so each installs its answer just before its call.
    server->On(c.path, c.answer);
    EXPECT_EQ(Failure(c.call), c.message);
    // An empty handler makes Dispatch fall back to its built-in answer for the path.
    server->On(c.path, nullptr);
  }
  EXPECT_EQ(trapped, 0);  // no redirect was followed
}

// Nothing listens at the address: the connection is refused, and each
// operation says so.
TEST_F(FailureTest, ARefusedConnectionIsNamedSo) {
  // Who() asks the server for its port, so it must be called before the reset. The client still
  // holds the old address afterwards.
  const std::string who = Who();
  server.reset();
  struct Case {
    // The name used in the message is the operation on the wire, not the client's method:
    // DownloadText appears as DownloadFileText.
    const char* operation;
    std::function<void()> call;
  } cases[] = {
      {"GetPathMap", [&] { fsc->GetPathMap(); }},
      {"DownloadFileText", [&] { fsc->DownloadText("D:\\data\\a.txt", false); }},
      {"UploadFileText", [&] { fsc->UploadText("D:\\data\\a.txt", "x", false); }},
      {"renameFile", [&] { fsc->RenameFile("D:\\data\\a.txt", "D:\\data\\b.txt"); }},
      {"DeleteFile", [&] { fsc->DeleteFile("D:\\data\\a.txt"); }},
  };
  for (auto& c : cases) EXPECT_EQ(Failure(c.call), who + " refused the connection for " + c.operation);
}

// The server sends a quarter of the file it announced, waits until the
// client has written most of that into its ".part" file, and hangs up.
TEST_F(FailureTest, ADownloadThatBreaksOffLeavesNoPartFile) {
  // 1,048,576 bytes are announced and 262,144 are sent. The second number is the one the error
  // message must give.
  constexpr std::size_t kWhole = 1 << 20, kSent = kWhole / 4;
  const fs::path local = Home() / "dl" / "paths.txt";
  fs::path part = local;
  // += adds to the file name itself, giving paths.txt.part, where /= would name a child of
  // paths.txt.
  part += ".part";
  std::atomic<bool> sawPart{false};
  server->On("/fs2/iFS/DownloadFile", [&](const httplib::Request&, httplib::Response& res) {
    // The provider is called again with a growing offset until the announced length is reached.
    // The call at offset 0 sends the piece, and the call at 262,144 waits and then breaks off.
    res.set_content_provider(kWhole, "application/octet-stream",
                             [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset < kSent) {
                                 static const std::string piece(kSent, 'p');
                                 return sink.write(piece.data(), piece.size());
                               }
                               // Most of it on disk (the file's own buffer may hold the rest).
                               auto written = [&] {
                                 // The error_code form is needed because the ".part" file may not
                                 // exist yet, and that must count as "not written" rather than
                                 // throw.
                                 std::error_code ec;
                                 auto size = fs::file_size(part, ec);
                                 return !ec && size >= kSent / 2;
                               };
                               // The deadline turns a client that never writes to disk into a
                               // failed check instead of a hanging test.
                               auto until = std::chrono::steady_clock::now() + 10s;
                               while (std::chrono::steady_clock::now() < until && !written())
                                 std::this_thread::sleep_for(2ms);
                               sawPart = written();
                               return false;  // hang up
                             });
  });
  // The remote file is described by hand, without asking the server, so that DownloadFile is the
  // request that fails.
  auto remote = TAO::New<TbsFile>();
  remote->FFullFN = "D:\\data\\paths.txt";
  remote->fExists = true;
  // Unlike the operations above, Download does not raise. It returns null and leaves the message
  // in FError, and the log gets an error too.
  EXPECT_EQ(fsc->Download(remote.get(), local.string(), false, false), nullptr);
  EXPECT_TRUE(sawPart);
  const std::string message = "xfs.download " + local.string() + " " + Who() +
                              " broke off its answer to DownloadFile after " + std::to_string(kSent) + " bytes";
  EXPECT_EQ(remote->FError, message);
  EXPECT_TRUE(logs.has("xfs.download " + local.string(), xError));
  EXPECT_FALSE(fs::exists(part));
  EXPECT_FALSE(fs::exists(local));
  EXPECT_FALSE(remote->fDownloaded);
}

// The whole file came, but it cannot take the target's name (a folder is
// there): the ".part" file goes too.
TEST_F(FailureTest, ADownloadThatCannotBeMovedIntoPlaceLeavesNoPartFile) {
  WriteFile(server->Local("D:\\data\\a.txt"), "content");
  const fs::path local = Home() / "dl" / "a.txt";
  // This makes a.txt itself a folder, and one that isn't empty, so a file cannot be renamed over
  // it.
  WriteFile(local / "inside.txt", "a folder with the target's name");
  auto remote = TAO::New<TbsFile>();
  remote->FFullFN = "D:\\data\\a.txt";
  remote->fExists = true;
  EXPECT_EQ(fsc->Download(remote.get(), local.string(), false, false), nullptr);
  // rfind with position 0 tests for a prefix. The rest of the message is left open and only
  // printed on failure.
  EXPECT_EQ(remote->FError.rfind("xfs.download " + local.string() + " ", 0), 0u) << remote->FError;
  fs::path part = local;
  part += ".part";
  EXPECT_FALSE(fs::exists(part));
  EXPECT_EQ(ReadFile(local / "inside.txt"), "a folder with the target's name");

  // The icon downloader the same way.
  WriteFile(home.path() / "server" / "icons" / "x.png", "png");
  tDL d;
  const fs::path icon = Home() / "xicons" / "x.png";
  WriteFile(icon / "inside.txt", "a folder");
  // The icon downloader reports through its return code, and -2 is what this failure must give.
  EXPECT_EQ(d.dl(server->base() + "/icons/x.png", icon.string()), -2);
  fs::path iconPart = icon;
  iconPart += ".part";
  EXPECT_FALSE(fs::exists(iconPart));
}

// Each control character, 0x7F included, becomes one space, so "\r\n" gives two. The limit counts
// bytes and leaves out the "..." added after a cut.
TEST(ServerText, ControlCharactersAndLengthAreTamed) {
  struct Case {
    std::string text;
    // A cut that would split a character moves back to its start. "abcdefgh" plus a two-byte
    // character is 10 bytes, so a limit of 9 falls inside it and 8 bytes stay. With "ab" plus the
    // same character and a limit of 4, the cut falls right behind it and it is kept.
    std::size_t most;
    std::string expected;
  } cases[] = {
      {"Not Found", 100, "Not Found"},
      {"a\r\nb\tc\x7F"
       "d",
       100, "a  b c d"},
      {std::string(12, 'x'), 10, std::string(10, 'x') + "..."},
      {"abcdefgh\xC3\xA9", 9, "abcdefgh..."},  // never half a character
      {"abcdefg\xE2\x82\xAC", 9, "abcdefg..."},
      {"ab\xC3\xA9xyz", 4, "ab\xC3\xA9..."},
      {"", 10, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(ServerText(c.text, c.most), c.expected) << c.text;
}

}  // namespace
