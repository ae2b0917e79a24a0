// What an answer of the file server costs in memory, measured as this
// process's peak resident memory over its size before the call: a valid
// answer is parsed once where it arrived, without copies of its text, and an
// answer that never ends is refused at the bound having held little over it.
// The server sends from a body made beforehand, without copying it.
#include <gtest/gtest.h>
#include <httplib.h>
#ifdef DeleteFile
#undef DeleteFile
#endif

#include <atomic>
#include <cstdio>
#include <thread>

#include "app/fileservice/fs_client.h"
#include "platform/http.h"
#include "platform/memory/memory_platform.h"
#include "platform/settings.h"
#include "tests/peak_memory.h"

using namespace mirels;
using mirels::testing::PeakMemory;

namespace {

constexpr std::uint64_t kMiB = PeakMemory::kMiB;
constexpr std::size_t kPiece = 64 * 1024;  // what the server writes at a time

// Lines of a path map as a file server writes them: Windows paths, CR LF.
std::string PathLines(std::size_t bytes, const std::string& word) {
  std::string text;
  text.reserve(bytes + 256);
  for (int i = 0; text.size() < bytes; ++i)
    text += "http://srv/" + word + std::to_string(i) + "=D:\\data\\projects\\" + word + std::to_string(i) +
            "\\sources\\library\r\n";
  return text;
}

// {"value": text} with the escapes a JSON writer uses.
std::string ValueAnswer(const std::string& text) {
  std::string out = "{\"value\":\"";
  out.reserve(text.size() + text.size() / 8 + 16);
  for (char c : text) {
    if (c == '\\')
      out += "\\\\";
    else if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else
      out += c;
  }
  return out + "\"}";
}

class AnswerServer {
 public:
  // Every operation answers `body`, with its length declared or in chunks;
  // `endless` answers chunks until the server stops.
  AnswerServer(const std::string& body, bool declared, bool endless = false) {
    svr_.Post(R"(/fs2/iFS/.*)", [this, &body, declared, endless](const httplib::Request&, httplib::Response& res) {
      if (endless) {
        res.set_chunked_content_provider("application/json", [this, &body](std::size_t, httplib::DataSink& sink) {
          return !stopping_ && sink.write(body.data(), std::min(kPiece, body.size()));
        });
      } else if (declared) {
        res.set_content_provider(body.size(), "application/json",
                                 [&body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                   return sink.write(body.data() + offset, std::min(length, kPiece));
                                 });
      } else {
        res.set_chunked_content_provider("application/json", [&body](std::size_t offset, httplib::DataSink& sink) {
          if (offset >= body.size()) {
            sink.done();
            return true;
          }
          return sink.write(body.data() + offset, std::min(kPiece, body.size() - offset));
        });
      }
    });
    port_ = svr_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { svr_.listen_after_bind(); });
    while (!svr_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~AnswerServer() {
    stopping_ = true;
    svr_.stop();
    thread_.join();
  }
  std::string fsBase() const { return "http://127.0.0.1:" + std::to_string(port_) + "/fs2"; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server svr_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
};

class AnswerMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string why = PeakMemory::Unavailable(); !why.empty()) GTEST_SKIP() << why;
  }
  void TearDown() override { platform::ResetCurrentSettings(); }
  void Bound(std::uint64_t bytes) {
    platform::Settings s;
    s.maxResponseBytes = bytes;
    s.callTimeout = std::chrono::seconds(120);
    platform::SetCurrentSettings(s);
  }
  platform::memory::MemoryPlatform platform_;
};

// A text answer of N bytes: the body and the text read from it, nothing more
// of its size (at most three times N over the size before the call).
TEST_F(AnswerMemory, AValidAnswerIsParsedOnceWhereItArrived) {
  Bound(256 * kMiB);
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"ASCII", PathLines(24 * kMiB, "root")},
      // Two-byte characters: escaped for the code page, the text would grow
      // threefold before it was read.
      {"UTF-8", PathLines(24 * kMiB, "\xC3\xA9t\xC3\xA9")},
  };
  for (const auto& c : cases) {
    const std::string body = ValueAnswer(c.text);
    for (bool declared : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (declared ? ", length declared" : ", in chunks"));
      AnswerServer server(body, declared);
      auto fsc = txDataService::Create<txFS>(server.fsBase());
      ASSERT_EQ(fsc->DownloadText("D:\\warm.txt", false).size(), c.text.size());  // first use of the libraries
      PeakMemory m;
      ASSERT_TRUE(m.Start());
      std::string got = fsc->DownloadText("D:\\data\\paths.txt", false);
      const std::uint64_t peak = m.Peak();
      EXPECT_TRUE(got == c.text);
      EXPECT_LE(peak, 3 * body.size()) << "peak " << PeakMemory::MB(peak) << " for an answer of "
                                       << PeakMemory::MB(body.size());
      std::printf("%s answer of %s, %s: peak %s (%.2f x the answer)\n", c.name, PeakMemory::MB(body.size()).c_str(),
                  declared ? "length declared" : "in chunks", PeakMemory::MB(peak).c_str(),
                  static_cast<double>(peak) / static_cast<double>(body.size()));
    }
  }
}

// A path map of N bytes: the body and the text read from it, then its lines
// and their items (each line split into its address and its folder). The
// body and the text are given back before the items are made, so the peak is
// what the map keeps: for lines of 70 bytes, each a line and an item of three
// texts, about four and a half times N.
TEST_F(AnswerMemory, AValidPathMapIsParsedOnceWhereItArrived) {
  Bound(256 * kMiB);
  const std::string text = PathLines(24 * kMiB, "root");
  const std::string body = ValueAnswer(text);
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n';
  for (bool declared : {true, false}) {
    SCOPED_TRACE(declared ? "length declared" : "in chunks");
    AnswerServer server(body, declared);
    auto fsc = txDataService::Create<txFS>(server.fsBase());
    ASSERT_EQ(fsc->GetPathMap()->count(), static_cast<int>(lines));  // first use of the libraries
    fsc->PathMap()->Pathmap()->Clear();
    PeakMemory m;
    ASSERT_TRUE(m.Start());
    const auto start = std::chrono::steady_clock::now();
    const int count = fsc->GetPathMap()->count();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const std::uint64_t peak = m.Peak();
    const std::uint64_t kept = m.Now();
    EXPECT_EQ(count, static_cast<int>(lines));
    EXPECT_EQ(fsc->PathMap()->toPath("http://srv/root7/a.txt"), "D:\\data\\projects\\root7\\sources\\library\\a.txt");
    EXPECT_LE(peak, kept + body.size() / 8) << "peak " << PeakMemory::MB(peak) << ", kept " << PeakMemory::MB(kept)
                                            << " for an answer of " << PeakMemory::MB(body.size());
    EXPECT_LE(peak, 5 * body.size()) << "peak " << PeakMemory::MB(peak);
    std::printf("path map answer of %s (%zu lines), %s: peak %s (%.2f x the answer), kept %s, %.2f s\n",
                PeakMemory::MB(body.size()).c_str(), lines, declared ? "length declared" : "in chunks",
                PeakMemory::MB(peak).c_str(), static_cast<double>(peak) / static_cast<double>(body.size()),
                PeakMemory::MB(kept).c_str(), seconds);
  }
}

// An answer that never ends is refused at MaxResponseMB, having held little
// more than that, and the failure says who answered what.
TEST_F(AnswerMemory, AnEndlessAnswerIsRefusedAtTheBound) {
  const std::string body = ValueAnswer(PathLines(64 * 1024, "root"));
  AnswerServer server(body, false, true);
  for (std::uint64_t bound : {8 * kMiB, 24 * kMiB}) {
    SCOPED_TRACE(PeakMemory::MB(bound));
    Bound(bound);
    auto fsc = txDataService::Create<txFS>(server.fsBase());
    EXPECT_ANY_THROW(fsc->GetIP());  // first use of the libraries (refused too)
    PeakMemory m;
    ASSERT_TRUE(m.Start());
    try {
      fsc->GetPathMap();
      FAIL() << "an endless answer must be refused";
    } catch (const platform::EHttpError& e) {
      EXPECT_EQ(std::string(e.what()), "File server " + server.address() + " answered GetPathMap with more than " +
                                           std::to_string(bound / kMiB) + " MB");
    }
    const std::uint64_t peak = m.Peak();
    EXPECT_LE(peak, bound + 4 * kMiB) << "peak " << PeakMemory::MB(peak);
    std::printf("endless answer, MaxResponseMB %llu: peak %s\n", static_cast<unsigned long long>(bound / kMiB),
                PeakMemory::MB(peak).c_str());
    EXPECT_EQ(fsc->PathMap()->count(), 0);
  }
}

}  // namespace
