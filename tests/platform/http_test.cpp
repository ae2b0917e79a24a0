// The HTTP client against a real server on an ephemeral loopback port: its
// bounds (time, size) end a call in bounded time and say which bound it was,
// and a body named for a file streams into it.
#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "platform/curl_api.h"
#include "platform/http.h"
#include "test_support.h"
#include "tests/peak_memory.h"

namespace mirels::platform {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

class Server {
 public:
  Server() {
    port_ = svr_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { svr_.listen_after_bind(); });
    while (!svr_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~Server() {
    stopping = true;
    svr_.stop();
    thread_.join();
  }
  httplib::Server& svr() { return svr_; }
  std::string url(const std::string& path) const { return "http://127.0.0.1:" + std::to_string(port_) + path; }
  // A handler that stalls: it answers only after `d`, or when the server stops.
  void Stall(const std::string& path, std::chrono::milliseconds d) {
    svr_.Get(path, [this, d](const httplib::Request&, httplib::Response& r) {
      auto until = std::chrono::steady_clock::now() + d;
      while (!stopping && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(5ms);
      r.set_content("late", "text/plain");
    });
  }
  std::atomic<bool> stopping{false};

 private:
  httplib::Server svr_;
  int port_ = 0;
  std::thread thread_;
};

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

TEST(HttpClient, AStalledServerEndsTheCallAtTheTotalBoundAndSaysSo) {
  Server s;
  s.Stall("/stall", 20s);
  HttpRequest req;
  req.url = s.url("/stall");
  req.limits.connect = 2s;
  req.limits.total = 300ms;
  auto t0 = std::chrono::steady_clock::now();
  try {
    CreateHttpClient()->Execute(req);
    FAIL() << "a stalled server must not answer";
  } catch (const EHttpError& e) {
    EXPECT_EQ(e.kind(), EHttpError::Kind::Timeout) << e.what();
    EXPECT_EQ(e.limit(), 300ms);
  }
  EXPECT_LT(Seconds(std::chrono::steady_clock::now() - t0), 3.0);
}

TEST(HttpClient, TheResponsePhaseBoundCountsFromTheConnection) {
  Server s;
  s.Stall("/stall", 20s);
  HttpRequest req;
  req.url = s.url("/stall");
  req.limits.response = 250ms;
  try {
    CreateHttpClient()->Execute(req);
    FAIL();
  } catch (const EHttpError& e) {
    EXPECT_EQ(e.kind(), EHttpError::Kind::Timeout);
    EXPECT_EQ(e.limit(), 250ms);
  }
}

TEST(HttpClient, AnAnswerWithinTheBoundsArrivesWhole) {
  Server s;
  s.Stall("/slow", 100ms);
  HttpRequest req;
  req.url = s.url("/slow");
  req.limits.total = 5s;
  req.limits.maxBody = 4;
  HttpResponse r = CreateHttpClient()->Execute(req);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.body, "late");
  EXPECT_EQ(r.bodyBytes, 4u);
}

// A declared length over the bound is refused before the body is read; a
// chunked body without a length is cut off once it passes the bound.
TEST(HttpClient, ABodyOverTheBoundIsRefused) {
  Server s;
  const std::string big(3 * 1024 * 1024, 'x');
  s.svr().Get("/declared", [&](const httplib::Request&, httplib::Response& r) { r.set_content(big, "text/plain"); });
  s.svr().Get("/chunked", [&](const httplib::Request&, httplib::Response& r) {
    r.set_chunked_content_provider("text/plain", [&](std::size_t offset, httplib::DataSink& sink) {
      if (offset >= big.size()) {
        sink.done();
        return true;
      }
      return sink.write(big.data() + offset, std::min<std::size_t>(65536, big.size() - offset));
    });
  });
  for (const char* path : {"/declared", "/chunked"}) {
    SCOPED_TRACE(path);
    TempDir dir;
    HttpRequest req;
    req.url = s.url(path);
    req.limits.maxBody = 1024 * 1024;
    req.bodyFile = dir / "sub" / "f.part";
    try {
      CreateHttpClient()->Execute(req);
      FAIL();
    } catch (const EHttpError& e) {
      EXPECT_EQ(e.kind(), EHttpError::Kind::TooLarge) << e.what();
    }
    // A refused body never passes the bound on disk either.
    std::error_code ec;
    auto size = std::filesystem::file_size(req.bodyFile, ec);
    EXPECT_TRUE(ec || size <= req.limits.maxBody);
  }
}

// A body held in memory holds what arrived and no more: one that never ends
// is refused at the bound having held little over the bound, and one within
// it holds its own size, whether the server declared it or not. Measured as
// this process's peak resident memory; the server sends from one piece made
// beforehand.
TEST(HttpClient, ABodyInMemoryHoldsWhatArrivedAndNoMore) {
  using mirels::testing::PeakMemory;
  if (std::string why = PeakMemory::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  constexpr std::uint64_t kMiB = PeakMemory::kMiB;
  constexpr std::uint64_t kSlack = 4 * kMiB;  // the HTTP library's buffers, the server's thread
  constexpr std::size_t kPiece = 64 * 1024;
  constexpr std::uint64_t kValid = 32 * kMiB;
  static const std::string piece(kPiece, 'x');
  Server s;
  auto endless = [&s](std::size_t, httplib::DataSink& sink) {
    return !s.stopping && sink.write(piece.data(), piece.size());
  };
  auto chunked = [](std::size_t offset, httplib::DataSink& sink) {
    if (offset >= kValid) {
      sink.done();
      return true;
    }
    return sink.write(piece.data(), piece.size());
  };
  s.svr().Get("/endless", [&](const httplib::Request&, httplib::Response& r) {
    r.set_chunked_content_provider("text/plain", endless);
  });
  s.svr().Get("/chunked", [&](const httplib::Request&, httplib::Response& r) {
    r.set_chunked_content_provider("text/plain", chunked);
  });
  s.svr().Get("/declared", [](const httplib::Request&, httplib::Response& r) {
    r.set_content_provider(kValid, "text/plain", [](std::size_t, std::size_t, httplib::DataSink& sink) {
      return sink.write(piece.data(), piece.size());
    });
  });
  s.svr().Get("/small", [](const httplib::Request&, httplib::Response& r) { r.set_content("ok", "text/plain"); });
  auto client = CreateHttpClient();
  HttpRequest warm;  // the library is loaded and its first-use memory taken before measuring
  warm.url = s.url("/small");
  ASSERT_EQ(client->Execute(warm).body, "ok");

  for (std::uint64_t bound : {16 * kMiB, 48 * kMiB}) {
    SCOPED_TRACE("bound " + PeakMemory::MB(bound));
    HttpRequest req;
    req.url = s.url("/endless");
    req.limits.total = 60s;
    req.limits.maxBody = bound;
    PeakMemory m;
    ASSERT_TRUE(m.Start());
    try {
      client->Execute(req);
      FAIL() << "an endless body must be refused";
    } catch (const EHttpError& e) {
      EXPECT_EQ(e.kind(), EHttpError::Kind::TooLarge) << e.what();
    }
    EXPECT_LE(m.Peak(), bound + kSlack) << "peak " << PeakMemory::MB(m.Peak());
    std::printf("endless body, bound %s: peak %s\n", PeakMemory::MB(bound).c_str(), PeakMemory::MB(m.Peak()).c_str());
  }
  for (const char* path : {"/declared", "/chunked"}) {
    SCOPED_TRACE(path);
    HttpRequest req;
    req.url = s.url(path);
    req.limits.total = 60s;
    req.limits.maxBody = 64 * kMiB;
    PeakMemory m;
    ASSERT_TRUE(m.Start());
    HttpResponse r = client->Execute(req);
    const std::uint64_t peak = m.Peak();
    EXPECT_EQ(r.body.size(), kValid);
    EXPECT_EQ(r.bodyBytes, kValid);
    EXPECT_LE(peak, kValid + kSlack) << "peak " << PeakMemory::MB(peak);
    std::printf("%s body of %s: peak %s\n", path + 1, PeakMemory::MB(kValid).c_str(), PeakMemory::MB(peak).c_str());
  }
}

// The server holds back the body's last piece until the first pieces are in
// the file: only a client that writes as it receives lets the call finish.
TEST(HttpClient, ABodyForAFileStreamsIntoIt) {
  Server s;
  TempDir dir;
  const std::filesystem::path file = dir / "deep" / "down.part";
  constexpr std::size_t kPiece = 256 * 1024, kPieces = 16;
  std::atomic<bool> sawFileGrow{false};
  s.svr().Get("/big", [&](const httplib::Request&, httplib::Response& r) {
    r.set_content_provider(kPiece * kPieces, "application/octet-stream",
                           [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                             if (offset == kPiece * (kPieces - 1)) {
                               // (A file not there yet has no size: file_size then answers the largest number.)
                               auto half = [&] {
                                 std::error_code ec;
                                 auto size = std::filesystem::file_size(file, ec);
                                 return !ec && size >= kPiece * (kPieces / 2);
                               };
                               auto until = std::chrono::steady_clock::now() + 10s;
                               while (std::chrono::steady_clock::now() < until && !half())
                                 std::this_thread::sleep_for(2ms);
                               sawFileGrow = half();
                             }
                             std::string piece(kPiece, static_cast<char>('a' + offset / kPiece));
                             return sink.write(piece.data(), piece.size());
                           });
  });
  HttpRequest req;
  req.url = s.url("/big");
  req.bodyFile = file;
  req.limits.maxBody = kPiece * kPieces;
  HttpResponse r = CreateHttpClient()->Execute(req);
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(sawFileGrow);
  EXPECT_TRUE(r.body.empty());
  EXPECT_EQ(r.bodyBytes, kPiece * kPieces);
  std::string got = testing::ReadAll(file);
  ASSERT_EQ(got.size(), kPiece * kPieces);
  EXPECT_EQ(got[0], 'a');
  EXPECT_EQ(got.back(), static_cast<char>('a' + kPieces - 1));
}

TEST(HttpClient, AnErrorAnswerForAFileWritesNothing) {
  Server s;
  s.svr().Get("/missing", [](const httplib::Request&, httplib::Response& r) {
    r.status = 404;
    r.set_content("no such file", "text/plain");
  });
  s.svr().Get("/empty", [](const httplib::Request&, httplib::Response& r) { r.status = 200; });
  TempDir dir;
  HttpRequest req;
  req.url = s.url("/missing");
  req.bodyFile = dir / "new" / "x.part";
  HttpResponse r = CreateHttpClient()->Execute(req);
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.body, "no such file");
  EXPECT_FALSE(std::filesystem::exists(dir / "new"));
  // An empty successful answer still leaves its (empty) file.
  req.url = s.url("/empty");
  r = CreateHttpClient()->Execute(req);
  EXPECT_EQ(r.status, 200);
  EXPECT_TRUE(std::filesystem::exists(req.bodyFile));
  EXPECT_EQ(std::filesystem::file_size(req.bodyFile), 0u);
}

TEST(HttpClient, ANoListenerIsAFailureNotATimeout) {
  std::string url;
  {
    Server gone;
    url = gone.url("/x");
  }  // stopped: nothing listens there now
  HttpRequest req;
  req.url = url;
  req.limits.connect = 2s;
  try {
    CreateHttpClient()->Execute(req);
    FAIL();
  } catch (const EHttpError& e) {
    EXPECT_EQ(e.kind(), EHttpError::Kind::Refused) << e.what();
    EXPECT_EQ(std::string(e.what()), "Connection refused (" + url + ")");
  }
}

TEST(HttpClient, ServerAddressAndSecondsAsPeopleWriteThem) {
  struct Case {
    const char* url;
    const char* address;
  } cases[] = {
      {"http://127.0.0.1:8080/fs2", "127.0.0.1:8080"},
      {"http://files.example/fs2/iFS/GetPathMap", "files.example:80"},
      {"https://icons.example/icons/a.png", "icons.example:443"},
      {"http://user:pw@host:81/x?q=1", "host:81"},
      {"http://[::1]:9000/fs2", "[::1]:9000"},
      {"http://[::1]/fs2", "[::1]:80"},
      {"localhost:8080", "localhost:8080"},
  };
  for (const auto& c : cases) EXPECT_EQ(HttpServerAddress(c.url), c.address) << c.url;
  EXPECT_EQ(SecondsText(30s), "30 s");
  EXPECT_EQ(SecondsText(500ms), "0.5 s");
  EXPECT_EQ(SecondsText(2250ms), "2.25 s");
}

#ifndef _WIN32
// Whether the HTTP library is mapped into this process.
bool CurlMapped() {
  std::ifstream maps("/proc/self/maps");
  const std::string name = CurlLibraryName();
  for (std::string line; std::getline(maps, line);)
    if (line.find("/" + name) != std::string::npos) return true;
  return false;
}

// The program does not link libcurl: it is opened by the first HTTP call.
// Checked in a fresh process (the test re-runs this program for itself
// alone), where no other test can have made a call before.
TEST(HttpClientLoading, TheLibraryIsOpenedByTheFirstCall) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (CurlMapped()) std::_Exit(2);
        Server s;
        s.svr().Get("/x", [](const httplib::Request&, httplib::Response& r) { r.set_content("ok", "text/plain"); });
        HttpRequest req;
        req.url = s.url("/x");
        req.limits.total = 5s;
        HttpResponse r = CreateHttpClient()->Execute(req);
        std::_Exit(r.body == "ok" && CurlMapped() ? 0 : 3);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST(HttpClientLoading, AMissingLibraryOrFunctionSaysWhich) {
  CurlApi api;
  std::string why;
  EXPECT_FALSE(LoadCurlApi("libmirels-no-such-http-library.so.9", api, why));
  EXPECT_NE(why.find("libmirels-no-such-http-library.so.9"), std::string::npos) << why;
  // A library that is there but is not libcurl (the C library).
  why.clear();
  EXPECT_FALSE(LoadCurlApi("libc.so.6", api, why));
  EXPECT_NE(why.find("curl_"), std::string::npos) << why;
  why.clear();
  EXPECT_TRUE(LoadCurlApi("", api, why)) << why;
  EXPECT_NE(api.multi_poll, nullptr);
}
#endif

}  // namespace
}  // namespace mirels::platform
