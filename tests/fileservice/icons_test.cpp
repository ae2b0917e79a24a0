/*
 * Exercises the downloader tDL and the icon store txIconsDL against a local test server that
 * answers /icons/ from a folder under the fixture's home. An address or dashed name goes through
 * the store's naming rules to a cache file, is downloaded if that file is absent, and then becomes
 * a txIcon entry with its pictures in the bitmap container and image lists. Stores in one test
 * share the cache folder, so a second store can find what the first one fetched. The last tests
 * read the same objects through their member tables, log dumps and JSON, whose expected texts
 * depend on member names and order.
 */
#include <gtest/gtest.h>

#include "app/fileservice/downloader.h"
#include "app/fileservice/icons.h"
#include "foundation/json/xjops.h"
#include "foundation/log/remotelog.h"
#include "fs_fixture.h"
#include "platform/settings.h"

using namespace mirels;
using namespace fstest;

namespace {

// The eight signature bytes are followed by 40 filler bytes, 48 in all, with no real image data
// behind them. That is enough for the store to accept it as format png, while the plain text in
// broken.png is refused.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n", 8) + std::string(40, 'p');
const std::string kSvg = "<svg xmlns=\"http://www.w3.org/2000/svg\"/>";

class IconsTest : public FileServiceTest {
 protected:
  // The base SetUp has to run first, because the server address and the home folder used here come
  // from that fixture. The files go below server/icons in the home folder, which is where the
  // server looks for a request such as /icons/mirels/a.png.
  void SetUp() override {
    FileServiceTest::SetUp();
    platform::Settings s;
    s.iconServer = server->base();  // plain HTTP on the test's port
    platform::SetCurrentSettings(s);
    WriteFile(home.path() / "server" / "icons" / "mirels" / "a.png", kPng);
    WriteFile(home.path() / "server" / "icons" / "mirels" / "b.svg", kSvg);
    WriteFile(home.path() / "server" / "icons" / "mirels" / "broken.png", "not a picture");
  }
  // The settings are shared by the process, so they are reset before the base fixture is taken
  // down. Otherwise a later test could still read the icon address of this test's server.
  void TearDown() override {
    platform::ResetCurrentSettings();
    FileServiceTest::TearDown();
  }
  // Takes a path relative to /icons/, so "mirels/a.png" gives the server's base followed by
  // /icons/mirels/a.png. It reads the live server object and can't be used once a test has reset
  // it.
  std::string Url(const std::string& name) const { return server->base() + "/icons/" + name; }
};

TEST_F(IconsTest, DownloaderSavesOnlyWhatTheServerAnswers200For) {
  tDL d;
  fs::path target = Home() / "dl" / "deep" / "a.png";
  EXPECT_EQ(d.dl(Url("mirels/a.png"), target.string()), 200);
  EXPECT_EQ(ReadFile(target), kPng);
  EXPECT_EQ(d.lastfile(), target.string());
  EXPECT_TRUE(logs.has("Downloaded " + Url("mirels/a.png"), xNormal));

  // A 404 is returned as it came, but no file may appear: an error body saved under the icon's
  // name would later pass for a cached icon.
  fs::path missing = Home() / "dl" / "none.png";
  EXPECT_EQ(d.dl(Url("mirels/none.png"), missing.string()), 404);
  EXPECT_FALSE(fs::exists(missing));
  EXPECT_TRUE(logs.has(Url("mirels/none.png") + " - Not Found", xError));

  EXPECT_EQ(d.dl(Url("mirels/a.png"), ""), 200);  // fetched, nothing written
  // With an empty target the last file name stays that of the earlier saved download, since this
  // call saved nothing.
  EXPECT_EQ(d.lastfile(), target.string());

  // The port is read while the server still exists, and the address below is put together by hand
  // because Url() needs the server. With nobody listening there is no HTTP status to return, so
  // the result is -2.
  int port = server->port();
  server.reset();
  EXPECT_EQ(d.dl("http://127.0.0.1:" + std::to_string(port) + "/icons/a.png", missing.string()), -2);
  EXPECT_FALSE(fs::exists(missing));
}

TEST_F(IconsTest, DownloaderGivesUpAfterItsTimeOut) {
  // The handler sleeps 3000 ms and the call must be back within 2800 ms, so a pass shows that the
  // client stopped waiting by itself. A time-out gives the same -2 as a refused connection.
  // Raising the downloader's time-out to near three seconds means raising the sleep and the limit
  // as well.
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
  // With false as the first argument the root is taken as a full address. RootHost is lower-cased
  // and RootPath has backslashes, while addresses built by bntoURL keep the root's original
  // spelling, as "Icons.Example.com" below shows.
  s.SetRoot(false, "https://Icons.Example.com/icons/mirels");
  EXPECT_EQ(s.RootHost(), "icons.example.com");
  EXPECT_EQ(s.RootPath(), "\\icons\\mirels");
  EXPECT_TRUE(txIconsDL::isURL("HTTPS://x"));
  EXPECT_FALSE(txIconsDL::isURL("x-y-png"));
  EXPECT_EQ(txIconsDL::ext("a\\B.PNG"), ".png");
  // The dot in "dir.d" belongs to a folder, so only the part after the last separator counts and
  // the extension is empty.
  EXPECT_EQ(txIconsDL::ext("dir.d\\noext"), "");
  EXPECT_TRUE(txIconsDL::isBitmap("x.JPG"));
  EXPECT_FALSE(txIconsDL::isBitmap("x.svg"));
  EXPECT_EQ(txIconsDL::Urltobn("https://h.com/icons/a.png"), "h-com-icons-a-png");
  // In a dashed name the last dash stands for the dot of the extension and the earlier ones for
  // slashes: "tools-hammer-png" becomes tools/hammer.png below the root. A name without a dash,
  // such as "plain", is appended unchanged.
  EXPECT_EQ(s.bntoURL("tools-hammer-png"), "https://Icons.Example.com/icons/mirels/tools/hammer.png");
  EXPECT_EQ(s.bntoURL("plain"), "https://Icons.Example.com/icons/mirels/plain");

  fs::path cache(s.FlocalFolder);
  EXPECT_EQ(cache, Home() / "xicons");
  // A full address keeps its own host as the first folder under the cache, lower-cased so that
  // H.com and h.com share one file. A dashed name is placed under the root's host and path
  // instead.
  EXPECT_EQ(s.urltofn("https://H.com/icons/a.png"), (cache / "h.com" / "icons" / "a.png").string());
  EXPECT_EQ(s.urltofn("tools-hammer-png"),
            (cache / "icons.example.com" / "icons" / "mirels" / "tools" / "hammer.png").string());
  EXPECT_EQ(s.urltofn("plain"), (cache / "icons.example.com" / "icons" / "mirels" / "plain").string());
  // With false the key is made from the path below the cache folder, and the separator left at its
  // front becomes the leading dash. Urltobn has no such dash for a similar address, so the two
  // keys aren't interchangeable. With true only the last folder and the file name are used, giving
  // "pack-ok-svg".
  EXPECT_EQ(s.fntobn(s.urltofn("https://h.com/icons/a.png"), false), "-h-com-icons-a-png");
  EXPECT_EQ(s.fntobn("/some/where/pack/ok.svg", true), "pack-ok-svg");
}

TEST_F(IconsTest, AddressesThatWouldLeaveTheCacheAreRefused) {
  txIconsDL s;
  s.SetRoot(false, server->base() + "/icons");
  // The cases cover parent steps with slashes, parent steps with backslashes, a drive letter
  // inside the path, and a dashed name that turns into ../../x.png only after its dashes are
  // replaced. The check therefore has to look at the finished path and not just at the text passed
  // in.
  for (const char* bad : {"https://h.com/icons/../../../etc/passwd", "http://h.com/a/..\\..\\x.png",
                          "https://h.com/c:/x.png", "..-..-x-png"})
    EXPECT_THROW(s.urltofn(bad), std::invalid_argument) << bad;
  // urltofn throws for such an address, but getIcon turns the refusal into a null result and
  // leaves no entry behind.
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
  // The key of the entry is also the key of its picture in the bitmap container, so a change to
  // fntobn affects both lookups.
  ASSERT_NE(s.Fbc->Find(a->Fbn), nullptr);
  EXPECT_EQ(s.Fbc->Find(a->Fbn)->picture.format, "png");
  EXPECT_EQ(s.FcxSmall->Width, 16);
  EXPECT_EQ(s.FcxLarge->Height, 128);
  EXPECT_EQ(s.FcxLarge->Count(), 1);

  // The second call returns the same object with FDidDownload now false: the flag tells whether
  // the latest call fetched the icon, not whether it was ever fetched. The request count of one
  // confirms it.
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

  // An SVG keeps its source text in FSVG. As the second icon of this store it gets 1 in the medium
  // list, after a.png.
  txIcon* svg = s.getIcon(Url("mirels/b.svg"));
  ASSERT_NE(svg, nullptr);
  EXPECT_EQ(svg->FSVG, kSvg);
  EXPECT_EQ(svg->FcxMedium, 1);

  auto names = s.GetIconNames(true);
  // Passing true lists addresses, each ended by CR LF including the last. Passing false gives "key
  // - bn" lines, and for a downloaded icon both halves are the same.
  EXPECT_EQ(names->Text(), Url("mirels/a.png") + "\r\n" + Url("mirels/b.svg") + "\r\n");
  auto keys = s.GetIconNames(false);
  EXPECT_EQ(keys->Strings(0), a->Fbn + " - " + a->Fbn);
}

TEST_F(IconsTest, MissingAndBrokenIcons) {
  txIconsDL s;
  // A failed download leaves neither an entry nor a file, so a later call isn't misled by an empty
  // cache file.
  EXPECT_EQ(s.getIcon(Url("mirels/none.png")), nullptr);
  EXPECT_EQ(s.IconCount(), 0);
  EXPECT_TRUE(logs.has("DownloadIcon", xError));
  EXPECT_FALSE(fs::exists(s.urltofn(Url("mirels/none.png"))));

  // Here the download succeeds and the picture is what fails. getIcon still returns null, yet an
  // entry remains with its file name set and Fbn empty, so IconCount counts icons that can't be
  // shown.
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
  // With true the argument is a folder name, joined to the icon server from the settings as
  // base/icons/mirels. The key "a-png" is then looked up below that root.
  s.SetRoot(true, "mirels");
  EXPECT_EQ(s.RootURL(), server->base() + "/icons/mirels");
  std::string fn = s.DownloadIcon("a-png");
  ASSERT_FALSE(fn.empty());
  EXPECT_EQ(ReadFile(fn), kPng);
  // geticonXfn takes a path relative to /icons/ and reaches the same cached file as the key did.
  // It reports failure as an empty string.
  EXPECT_EQ(s.geticonXfn("mirels/a.png"), fn);
  EXPECT_EQ(s.geticonXfn("mirels/none.png"), "");

  WriteFile(Home() / "pack" / "x.png", kPng);
  WriteFile(Home() / "pack" / "sub" / "y.svg", kSvg);
  WriteFile(Home() / "pack" / "skip.txt", "no");
  txIconsDL local;
  // The relative folder is found under Home() and searched with its subfolders; skip.txt isn't
  // counted. Keys hold only the nearest folder, so y.svg is "sub-y-svg" and not "pack-sub-y-svg".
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
  // Passing true makes the constructor request a set of icons, 11 requests in all. Only
  // mirelgreen.png from that set was put on the server, so one entry results and the failed ones
  // don't stop the rest.
  txIconsDL ombra(true);
  EXPECT_EQ(server->seen().size(), 11u);
  EXPECT_EQ(ombra.IconCount(), 1);
}

TEST_F(IconsTest, DownloaderIconAndStoreTables) {
  using K = MemberKind;
  using T = TypeKind;
  const K P = K::Property;
  ExpectOwnMembers(tDL::staticClassInfo(), {{"lastfile", P, T::UString, "string"}});
  ExpectOwnMembers(txIcon::staticClassInfo(), {
                                                  {"url", P, T::UString, "string"},
                                                  {"fn", P, T::UString, "string"},
                                                  {"bn", P, T::UString, "string"},
                                                  {"DidDownload", P, T::Enumeration, "Boolean"},
                                                  {"DataObject", P, T::Class, "TObject"},
                                                  {"DataString", P, T::UString, "string"},
                                                  {"cxSmall", P, T::Integer, "Integer"},
                                                  {"cxMedium", P, T::Integer, "Integer"},
                                                  {"cxLarge", P, T::Integer, "Integer"},
                                                  {"isLottie", P, T::Enumeration, "Boolean"},
                                                  {"SVG", P, T::UString, "string"},
                                                  {"imgList", P, T::Integer, "Integer"},
                                                  {"width", P, T::Integer, "Integer"},
                                                  {"height", P, T::Integer, "Integer"},
                                                  {"Lottie", P, T::DynArray, "TBytes"},
                                              });
  // The dump tests below expect members in the order of these rows, for example useLocal, icons,
  // cxMedium, cxSmall, cxLarge, EnableBC.
  ExpectOwnMembers(txIconsDL::staticClassInfo(), {
                                                     {"bc", P, T::Class, "TIconBitmapContainer"},
                                                     {"localFolder", P, T::UString, "string"},
                                                     {"EnableDownload", P, T::Enumeration, "Boolean"},
                                                     {"useLocal", P, T::Enumeration, "Boolean"},
                                                     {"icons", P, T::Class, "TDictionary<string,txIcon>"},
                                                     {"cxMedium", P, T::Class, "TIconImageList"},
                                                     {"cxSmall", P, T::Class, "TIconImageList"},
                                                     {"cxLarge", P, T::Class, "TIconImageList"},
                                                     {"EnableBC", P, T::Enumeration, "Boolean"},
                                                     {"EnableCX", P, T::Enumeration, "Boolean"},
                                                     {"cxLargeSize", P, T::Integer, "Integer"},
                                                     {"cxSmallSize", P, T::Integer, "Integer"},
                                                     {"cxMediumSize", P, T::Integer, "Integer"},
                                                     {"EnableLottie", P, T::Enumeration, "Boolean"},
                                                     {"Lotties", P, T::Class, "TDictionary<string,TBytes>"},
                                                     {"RootURL", P, T::UString, "string"},
                                                     {"RootHost", P, T::UString, "string"},
                                                     {"RootPath", P, T::UString, "string"},
                                                     {"EnableFMXImgList", P, T::Enumeration, "Boolean"},
                                                 });
}

// A Lottie icon keeps its bytes: the table reads them as a byte array, the
// icon's dump names it as one and object-to-JSON writes it as null.
TEST_F(IconsTest, LottieBytesThroughTheIconsTable) {
  // Eleven characters of JSON plus the bytes 0x01 and 0xFF make 13. The last two would show any
  // text conversion or sign error on the way through the table.
  const std::string lottie = std::string("{\"v\":\"5.7\"}\x01\xff", 13);
  WriteFile(Home() / "anim.json", lottie);
  txIconsDL s;
  // Lottie support is off in a new store, so it has to be switched on before the file is added.
  s.FEnableLottie = true;
  txIcon* icon = s.AddIcon(Utf8FromPath(Home() / "anim.json"), true);
  ASSERT_NE(icon, nullptr);
  EXPECT_TRUE(icon->FisLottie);
  const MemberInfo* m = txIcon::staticClassInfo()->findProperty("Lottie");
  ASSERT_TRUE(m && m->items);
  ASSERT_EQ(m->items->count(icon), static_cast<std::int64_t>(lottie.size()));
  std::string read;
  for (std::int64_t i = 0; i < m->items->count(icon); ++i)
    read += static_cast<char>(m->items->itemValue(icon, i).toInt64());
  EXPECT_EQ(read, lottie);
  // Index 12 is the 0xFF byte. It must read as 255 and not -1, because the table's elements are
  // unsigned bytes.
  EXPECT_EQ(m->items->itemValue(icon, 12).toInt64(), 255);
  // Clearing and adding through the table change the icon's own FLottie, which ends up as the
  // single byte 7.
  m->items->clear(icon);
  m->items->addValue(icon, Variant(7));
  EXPECT_EQ(icon->FLottie, std::string(1, '\x07'));

  const std::string dump = RemoteLog::ObjectToJson(icon, Visibility::Published, 5);
  EXPECT_NE(dump.find(R"J("height" : "0", "Lottie" : "(dynamic array)" })J"), std::string::npos) << dump;
  const std::string j = xj(icon, true);
  EXPECT_NE(j.find(R"J("Lottie":null)J"), std::string::npos) << j;
}

// The store's containers and its dictionary of icons, as the dumps and
// object-to-JSON see them.
TEST_F(IconsTest, StoreContainersThroughItsTable) {
  txIconsDL s;
  std::string dump = RemoteLog::ObjectToJson(&s, Visibility::Published, 5);
  const char* const before[] = {
      R"J({ "@Class" : "txIconsDL", "bc" : { "@Class" : "TIconBitmapContainer" }, "localFolder" : )J",
      (R"J("useLocal" : "False", "icons" : "(dynamic array)", "cxMedium" : "(empty)", )J"
       R"J("cxSmall" : "(empty)", "cxLarge" : "(empty)", "EnableBC" : "True")J"),
      R"J("EnableLottie" : "False", "Lotties" : "(dynamic array)", "RootURL" : "")J"};
  for (const char* part : before) EXPECT_NE(dump.find(part), std::string::npos) << part << "\n" << dump;

  // The image lists dump as "(empty)" until an icon is loaded. After this call they dump as
  // objects with their sizes.
  txIcon* a = s.getIcon(Url("mirels/a.png"));
  ASSERT_NE(a, nullptr);
  const ClassInfo* ci = txIconsDL::staticClassInfo();
  const MemberInfo* icons = ci->findProperty("icons");
  ASSERT_TRUE(icons && icons->items && icons->items->isDictionary());
  ASSERT_EQ(icons->items->count(&s), 1);
  EXPECT_EQ(icons->items->itemKey(&s, 0), a->Fbn);
  EXPECT_EQ(icons->items->itemObject(&s, 0), a);
  EXPECT_EQ(ci->findProperty("cxSmall")->getObject(&s), s.FcxSmall.get());
  EXPECT_EQ(ci->findProperty("bc")->getObject(&s), s.Fbc.get());
  dump = RemoteLog::ObjectToJson(&s, Visibility::Published, 5);
  const char* const cx = R"J("cxSmall" : { "@Class" : "TIconImageList", "Width" : "16", "Height" : "16" })J";
  EXPECT_NE(dump.find(cx), std::string::npos) << dump;

  const std::string j = xj(&s, true);
  const std::vector<std::string> parts = {R"J("bc":{})J", R"J("cxLarge":{"Height":128,"Width":128})J",
                                          R"J("icons":[{")J" + a->Fbn + R"J(":{"bn":")J" + a->Fbn, R"J("Lotties":[])J"};
  for (const std::string& part : parts) EXPECT_NE(j.find(part), std::string::npos) << part << "\n" << j;

  // Entries added through the table keep the first of a key, in order.
  auto* extra = new txIcon();
  extra->Ffn = "x";
  EXPECT_TRUE(icons->items->addKeyed(&s, "k-x", extra));
  auto* twice = new txIcon();
  // A refused entry stays with the caller, which is why it is deleted here. The accepted one
  // belongs to the store and must not be deleted by the test.
  EXPECT_FALSE(icons->items->addKeyed(&s, "k-x", twice));
  delete twice;
  EXPECT_EQ(s.Find("k-x"), extra);
  EXPECT_EQ(icons->items->itemKey(&s, 1), "k-x");
  const std::string firstKey = a->Fbn;  // the clear frees a
  icons->items->clear(&s);
  EXPECT_EQ(s.IconCount(), 0);
  EXPECT_EQ(s.Find(firstKey), nullptr);
}

}  // namespace
