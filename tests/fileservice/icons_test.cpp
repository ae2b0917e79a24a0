#include <gtest/gtest.h>

#include "app/fileservice/downloader.h"
#include "app/fileservice/icons.h"
#include "fs_fixture.h"
#include "platform/settings.h"

using namespace mirels;
using namespace fstest;

namespace {

const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, 'p');
const std::string kSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";

class IconsTest : public FileServiceTest {
 protected:
  void SetUp() override {
    FileServiceTest::SetUp();
    platform::Settings s;
    s.iconServer = server->base();  // plain HTTP on the test's port
    platform::SetCurrentSettings(s);
    WriteFile(home.path() / "server" / "icons" / "mirels" / "a.png", kPng);
    WriteFile(home.path() / "server" / "icons" / "mirels" / "b.svg", kSvg);
    WriteFile(home.path() / "server" / "icons" / "mirels" / "broken.png", "not a picture");
  }
  void TearDown() override {
    platform::ResetCurrentSettings();
    FileServiceTest::TearDown();
  }
  std::string Url(const std::string& name) const { return server->base() + "/icons/" + name; }
};

TEST_F(IconsTest, DownloaderSavesOnlyWhatTheServerAnswers200For) {
  tDL d;
  fs::path target = Home() / "dl" / "deep" / "a.png";
  EXPECT_EQ(d.dl(Url("mirels/a.png"), target.string()), 200);
  EXPECT_EQ(ReadFile(target), kPng);
  EXPECT_EQ(d.lastfile(), target.string());
  EXPECT_TRUE(logs.has("Downloaded " + Url("mirels/a.png"), xNormal));

  fs::path missing = Home() / "dl" / "none.png";
  EXPECT_EQ(d.dl(Url("mirels/none.png"), missing.string()), 404);
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_TRUE(logs.has(Url("mirels/none.png") + " - Not Found", xError));

  EXPECT_EQ(d.dl(Url("mirels/a.png"), ""), 200);  // fetched, nothing written
  EXPECT_EQ(d.lastfile(), target.string());

  int port = server->port();
  server.reset();
  EXPECT_EQ(d.dl("http://127.0.0.1:" + std::to_string(port) + "/icons/a.png", missing.string()), -2);
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(IconsTest, DownloaderGivesUpAfterItsTimeOut) {
  server->On("/icons/slow.png", [](const httplib::Request&, httplib::Response& res) {
    std::this_thread::sleep_for(std::chrono::milliseconds(3000));
    res.set_content("late", "image/png");
  });
  tDL d;
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(d.dl(Url("slow.png"), (Home() / "slow.png").string()), -2);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2800));
}

TEST_F(IconsTest, NameRules) {
  txIconsDL s;
  s.SetRoot(false, "https://Icons.Example.com/icons/mirels");
  EXPECT_EQ(s.RootHost(), "icons.example.com");
  EXPECT_EQ(s.RootPath(), "\\icons\\mirels");
  EXPECT_TRUE(txIconsDL::isURL("HTTPS://x"));
  EXPECT_FALSE(txIconsDL::isURL("x-y-png"));
  EXPECT_EQ(txIconsDL::ext("a\\B.PNG"), ".png");
  EXPECT_EQ(txIconsDL::ext("dir.d\\noext"), "");
  EXPECT_TRUE(txIconsDL::isBitmap("x.JPG"));
  EXPECT_FALSE(txIconsDL::isBitmap("x.svg"));
  EXPECT_EQ(txIconsDL::Urltobn("https://h.com/icons/a.png"), "h-com-icons-a-png");
  EXPECT_EQ(s.bntoURL("tools-hammer-png"), "https://Icons.Example.com/icons/mirels/tools/hammer.png");
  EXPECT_EQ(s.bntoURL("plain"), "https://Icons.Example.com/icons/mirels/plain");

  fs::path cache(s.FlocalFolder);
  EXPECT_EQ(cache, Home() / "xicons");
  EXPECT_EQ(s.urltofn("https://H.com/icons/a.png"), (cache / "h.com" / "icons" / "a.png").string());
  EXPECT_EQ(s.urltofn("tools-hammer-png"),
            (cache / "icons.example.com" / "icons" / "mirels" / "tools" / "hammer.png").string());
  EXPECT_EQ(s.urltofn("plain"), (cache / "icons.example.com" / "icons" / "mirels" / "plain").string());
  EXPECT_EQ(s.fntobn(s.urltofn("https://h.com/icons/a.png"), false), "-h-com-icons-a-png");
  EXPECT_EQ(s.fntobn("/some/where/pack/ok.svg", true), "pack-ok-svg");
}

TEST_F(IconsTest, AddressesThatWouldLeaveTheCacheAreRefused) {
  txIconsDL s;
  s.SetRoot(false, server->base() + "/icons");
  for (const char* bad : {"https://h.com/icons/../../../etc/passwd", "http://h.com/a/..\\..\\x.png",
                          "https://h.com/c:/x.png", "..-..-x-png"})
    EXPECT_THROW(s.urltofn(bad), std::invalid_argument) << bad;
  EXPECT_EQ(s.getIcon("http://h.com/icons/../../x.png"), nullptr);
  EXPECT_TRUE(server->seen().empty());
  EXPECT_EQ(s.IconCount(), 0);
}

TEST_F(IconsTest, GetIconDownloadsOnceAndFindsTheIconAgain) {
  txIconsDL s;
  txIcon* a = s.getIcon(Url("mirels/a.png"));
  ASSERT_NE(a, nullptr);
  EXPECT_TRUE(a->FDidDownload);
  EXPECT_EQ(a->Furl, Url("mirels/a.png"));
  EXPECT_EQ(ReadFile(a->Ffn), kPng);
  EXPECT_EQ(a->Fbn, s.fntobn(a->Ffn, false));
  ASSERT_NE(s.Fbc->Find(a->Fbn), nullptr);
  EXPECT_EQ(s.Fbc->Find(a->Fbn)->picture.format, "png");
  EXPECT_EQ(s.FcxSmall->Width, 16);
  EXPECT_EQ(s.FcxLarge->Height, 128);
  EXPECT_EQ(s.FcxLarge->Count(), 1);

  txIcon* again = s.getIcon(Url("mirels/a.png"));
  EXPECT_EQ(again, a);
  EXPECT_FALSE(again->FDidDownload);
  EXPECT_EQ(server->seen("/icons/mirels/a.png").size(), 1u);

  // A second store over the same cache loads from the file.
  txIconsDL other;
  txIcon* cached = other.getIcon(Url("mirels/a.png"));
  ASSERT_NE(cached, nullptr);
  EXPECT_FALSE(cached->FDidDownload);
  EXPECT_EQ(server->seen("/icons/mirels/a.png").size(), 1u);

  txIcon* svg = s.getIcon(Url("mirels/b.svg"));
  ASSERT_NE(svg, nullptr);
  EXPECT_EQ(svg->FSVG, kSvg);
  EXPECT_EQ(svg->FcxMedium, 1);

  auto names = s.GetIconNames(true);
  EXPECT_EQ(names->Text(), Url("mirels/a.png") + "\r\n" + Url("mirels/b.svg") + "\r\n");
  auto keys = s.GetIconNames(false);
  EXPECT_EQ(keys->Strings(0), a->Fbn + " - " + a->Fbn);
}

TEST_F(IconsTest, MissingAndBrokenIcons) {
  txIconsDL s;
  EXPECT_EQ(s.getIcon(Url("mirels/none.png")), nullptr);
  EXPECT_EQ(s.IconCount(), 0);
  EXPECT_TRUE(logs.has("DownloadIcon", xError));
  EXPECT_FALSE(fs::exists(s.urltofn(Url("mirels/none.png"))));

  EXPECT_EQ(s.getIcon(Url("mirels/broken.png")), nullptr);
  EXPECT_TRUE(logs.has("Addicon", xError));
  EXPECT_TRUE(logs.has("Geticon", xError));
  ASSERT_EQ(s.IconCount(), 1);
  std::string fn = s.urltofn(Url("mirels/broken.png"));
  txIcon* entry = s.AddIcon(fn, false);
  ASSERT_NE(entry, nullptr);
  EXPECT_EQ(entry->Ffn, fn);
  EXPECT_EQ(entry->Fbn, "");
}

TEST_F(IconsTest, RootedKeysAndFolderLoading) {
  txIconsDL s;
  s.SetRoot(true, "mirels");
  EXPECT_EQ(s.RootURL(), server->base() + "/icons/mirels");
  std::string fn = s.DownloadIcon("a-png");
  ASSERT_FALSE(fn.empty());
  EXPECT_EQ(ReadFile(fn), kPng);
  EXPECT_EQ(s.geticonXfn("mirels/a.png"), fn);
  EXPECT_EQ(s.geticonXfn("mirels/none.png"), "");

  WriteFile(Home() / "pack" / "x.png", kPng);
  WriteFile(Home() / "pack" / "sub" / "y.svg", kSvg);
  WriteFile(Home() / "pack" / "skip.txt", "no");
  txIconsDL local;
  EXPECT_EQ(local.AddIcons("pack"), 2);
  EXPECT_NE(local.Find("pack-x-png"), nullptr);
  EXPECT_NE(local.Find("sub-y-svg"), nullptr);
}

TEST_F(IconsTest, CreatingTheStoreFetchesNothingUnlessAsked) {
  txIconsDL s;
  EXPECT_TRUE(s.FEnableBC);
  EXPECT_TRUE(s.FEnableCX);
  EXPECT_FALSE(fs::exists(s.FlocalFolder));
  EXPECT_TRUE(server->seen().empty());
  WriteFile(home.path() / "server" / "icons" / "mirelgreen.png", kPng);
  txIconsDL ombra(true);
  EXPECT_EQ(server->seen().size(), 11u);
  EXPECT_EQ(ombra.IconCount(), 1);
}

}  // namespace
