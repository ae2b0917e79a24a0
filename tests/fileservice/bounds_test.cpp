// Every call to the file server is bounded in time and size, and a failure
// names the server, its address and the operation; downloads stream into
// their ".part" file instead of being held in memory.
#include <gtest/gtest.h>

#include <atomic>

#include "app/fileservice/downloader.h"
#include "app/fileservice/fs_client.h"
#include "fs_fixture.h"
#include "platform/http.h"
#include "platform/settings.h"

using namespace mirels;
using namespace fstest;
using namespace std::chrono_literals;

namespace {

class BoundsTest : public FileServiceTest {
 protected:
  void TearDown() override {
    released = true;  // stalled handlers end, so the server stops at once
    FileServiceTest::TearDown();
  }
  // The settings of this test, in force for clients made after the call.
  void Use(std::chrono::milliseconds call, std::uint64_t maxBytes = 64ull << 20) {
    platform::Settings s;
    s.connectTimeout = 2s;
    s.callTimeout = call;
    s.maxResponseBytes = maxBytes;
    platform::SetCurrentSettings(s);
  }
  // The operation's answer comes only when the test ends.
  void Stall(const std::string& op) {
    server->On("/fs2/iFS/" + op, [this](const httplib::Request&, httplib::Response& res) {
      while (!released) std::this_thread::sleep_for(5ms);
      res.set_content(R"({"value":""})", "application/json");
    });
  }
  std::string Address() const { return "127.0.0.1:" + std::to_string(server->port()); }
  std::atomic<bool> released{false};
};

TEST_F(BoundsTest, AStalledServerFailsTheCallInBoundedTimeNamingServerAndOperation) {
  Use(500ms);
  Stall("GetPathMap");
  auto fsc = txDataService::Create<txFS>(server->fsBase());
  auto t0 = std::chrono::steady_clock::now();
  try {
    fsc->GetPathMap();
    FAIL() << "a stalled server must not answer";
  } catch (const platform::EHttpError& e) {
    EXPECT_EQ(std::string(e.what()), "File server " + Address() + " did not answer GetPathMap within 0.5 s");
  }
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 3s);
}

TEST_F(BoundsTest, TheDefaultBoundsComeFromTheSettings) {
  auto fsc = txDataService::Create<txFS>(server->fsBase());
  const platform::HttpLimits& l = fsc->Connection()->xdclient->Limits;
  EXPECT_EQ(l.connect, 5s);
  EXPECT_EQ(l.total, 30s);
  EXPECT_EQ(l.maxBody, 64ull << 20);
}

TEST_F(BoundsTest, AnOversizedAnswerIsRefusedAndLeavesNothingOnDisk) {
  Use(10s, 1 << 20);
  WriteFile(server->Local("D:\\data\\big.bin"), std::string((1 << 20) + 1, 'b'));
  auto fsc = txDataService::Create<txFS>(server->fsBase());
  fs::path local = Home() / "dl" / "big.bin";
  auto remote = TAO::New<TbsFile>();
  remote->FFullFN = "D:\\data\\big.bin";
  remote->fExists = true;
  EXPECT_EQ(fsc->Download(remote.get(), local.string(), false, false), nullptr);
  EXPECT_NE(remote->FError.find("File server " + Address() + " answered DownloadFile with more than 1 MB"),
            std::string::npos)
      << remote->FError;
  EXPECT_FALSE(fs::exists(local));
  EXPECT_FALSE(fs::exists(Home() / "dl" / "big.bin.part"));

  // A text answer past the bound is refused the same way.
  WriteFile(server->Local("D:\\data\\big.txt"), std::string((1 << 20) + 1, 't'));
  try {
    fsc->DownloadText("D:\\data\\big.txt", false);
    FAIL();
  } catch (const platform::EHttpError& e) {
    EXPECT_EQ(e.kind(), platform::EHttpError::Kind::TooLarge);
  }
}

// The server holds back the last piece until the ".part" file beside the
// target has the first half: only a download that writes as it receives
// gets to the end.
TEST_F(BoundsTest, ADownloadStreamsIntoItsPartFile) {
  constexpr std::size_t kPiece = 128 * 1024, kPieces = 16;
  fs::path local = Home() / "dl" / "stream.bin";
  fs::path part = Home() / "dl" / "stream.bin.part";
  std::atomic<bool> sawPart{false};
  server->On("/fs2/iFS/DownloadFile", [&](const httplib::Request&, httplib::Response& res) {
    res.set_content_provider(kPiece * kPieces, "application/octet-stream",
                             [&](std::size_t offset, std::size_t, httplib::DataSink& sink) {
                               if (offset == kPiece * (kPieces - 1)) {
                                 // (A file not there yet has no size: file_size then answers the largest number.)
                                 auto half = [&] {
                                   std::error_code ec;
                                   auto size = fs::file_size(part, ec);
                                   return !ec && size >= kPiece * kPieces / 2;
                                 };
                                 auto until = std::chrono::steady_clock::now() + 10s;
                                 while (std::chrono::steady_clock::now() < until && !half())
                                   std::this_thread::sleep_for(2ms);
                                 sawPart = half();
                               }
                               std::string piece(kPiece, 'p');
                               return sink.write(piece.data(), piece.size());
                             });
  });
  auto fsc = txDataService::Create<txFS>(server->fsBase());
  auto remote = TAO::New<TbsFile>();
  remote->FFullFN = "D:\\data\\stream.bin";
  remote->fExists = true;
  auto r = fsc->Download(remote.get(), local.string(), false, false);
  ASSERT_TRUE(r) << remote->FError;
  EXPECT_TRUE(sawPart);
  EXPECT_EQ(fs::file_size(local), kPiece * kPieces);
  EXPECT_FALSE(fs::exists(part));
}

TEST_F(BoundsTest, TheIconDownloaderKeepsItsOwnPhaseBoundsAndTheSizeBound) {
  Use(30s, 1 << 20);
  server->On("/icons/huge.png", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string((1 << 20) + 1, 'i'), "image/png");
  });
  tDL d;
  EXPECT_EQ(d.limits.connect, 2000ms);
  EXPECT_EQ(d.limits.response, 2000ms);
  EXPECT_EQ(d.limits.maxBody, 1u << 20);
  fs::path target = Home() / "xicons" / "huge.png";
  EXPECT_EQ(d.dl(server->base() + "/icons/huge.png", target.string()), -2);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(fs::exists(Home() / "xicons" / "huge.png.part"));
}

}  // namespace
