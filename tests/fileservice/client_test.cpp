/*
 * Drives the txFS client against the fixture's HTTP server and checks both ends: what a call
 * returns, and which requests, files and log lines it leaves behind. server->Local turns a server
 * path such as D:\data\a.txt into a real file, so a test can place a file, call the client and
 * read the result back. Rooted calls join the name to the active root, which has to be set before
 * them. The closing tests look at local files and paths alone.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "app/fileservice/fs_client.h"
#include "foundation/fileutil/ioutils.h"
#include "fs_fixture.h"

using namespace mirels;
using namespace fstest;

namespace {

class ClientTest : public FileServiceTest {
 protected:
  void SetUp() override {
    // The base set-up comes first, because the client is created with the address of the fixture's
    // server.
    FileServiceTest::SetUp();
    fsc = txDataService::Create<txFS>(server->fsBase());
  }
  // Sets a file's write time on the server side or here, as a date-time.
  static void SetTime(const fs::path& p, TDateTime t) { ioutils::TFile::Native().SetLastWriteTime(p.string(), t); }
  std::unique_ptr<txFS> fsc;
};

TEST_F(ClientTest, RootingAddsExactlyOneBackslash) {
  struct Case {
    const char* root;
    const char* expect;
  } cases[] = {{"D:\\data", "D:\\data\\a.txt"}, {"D:\\data\\", "D:\\data\\a.txt"}, {"D:", "D:\\a.txt"}};
  tbsPathMapItem item;
  // The client refers to this item rather than copying it: the loop changes FPath afterwards and
  // doroot follows. So the item must live as long as it is the active root.
  fsc->SetActiveRoot(&item);
  for (const auto& c : cases) {
    item.FPath = c.root;
    EXPECT_EQ(fsc->doroot("a.txt"), c.expect) << c.root;
  }
  item.FPath = "";
  // A root with an empty path counts as no root, just like a null one.
  EXPECT_THROW(fsc->GetFile("a.txt", true), ENoActiveRoot);
  fsc->SetActiveRoot(nullptr);
  EXPECT_THROW(fsc->GetFiles("x", false, true), ENoActiveRoot);
  EXPECT_THROW(fsc->GetFiles(), ENoActiveRoot);
  // The missing root is noticed before anything is sent, so the server has seen no request.
  EXPECT_TRUE(server->seen().empty());
}

TEST_F(ClientTest, PathMapAndListings) {
  WriteFile(server->Local("D:\\data\\a.txt"), "a");
  WriteFile(server->Local("D:\\data\\sub\\b.txt"), "bb");
  tbsPathMap* pm = fsc->GetPathMap();
  ASSERT_EQ(pm->count(), 2);
  EXPECT_EQ(pm->pm(0)->Furl, "http://srv/data");
  EXPECT_EQ(pm->pm(1)->FPath, "D:\\data\\cfg");
  fsc->SetActiveRoot(pm->pm(0));

  auto files = fsc->GetFiles();
  ASSERT_EQ(files->files()->Count(), 2);
  EXPECT_EQ(files->files()->Items(1)->FFullFN, "D:\\data\\sub\\b.txt");
  EXPECT_EQ(files->files()->Items(1)->FSize, 2);

  auto same = fsc->GetItems("D:\\data", "*.*", false, true, false);
  // An empty rooted name stands for the root folder itself, so this must list the same as the full
  // path given unrooted.
  auto rooted = fsc->GetFiles("", false, true);
  auto plain = fsc->GetFiles("D:\\data", false, false);
  for (auto* l : {rooted.get(), plain.get()}) {
    ASSERT_EQ(l->files()->Count(), same->files()->Count());
    EXPECT_EQ(l->files()->Items(0)->FFullFN, "D:\\data\\a.txt");
  }
  auto folders = fsc->GetFolders("D:\\data", true, false);
  ASSERT_EQ(folders->files()->Count(), 1);
  EXPECT_TRUE(folders->files()->Items(0)->FIsDir);
  auto body = json::parse(server->seen("/fs2/iFS/GetItems").back().body);
  // Comparing the whole body pins the field names and flags sent to the server: a folder listing
  // asks for folders without files, and the recursion flag is passed on.
  EXPECT_EQ(body,
            (json{{"apath", "D:\\data"}, {"amask", "*.*"}, {"doDirs", true}, {"doFiles", false}, {"doRecurse", true}}));

  // A new map keeps the chosen root alive and unchanged.
  tbsPathMapItem* root = fsc->ActiveRoot();
  fsc->GetPathMap();
  EXPECT_EQ(fsc->ActiveRoot(), root);
  EXPECT_EQ(root->FPath, "D:\\data");
}

TEST_F(ClientTest, DownloadHonoursIfNewer) {
  const TDateTime serverTime = EncodeDateTime(2024, 6, 20, 12, 0, 0, 0);
  fs::path remote = server->Local("D:\\data\\cfg\\paths.txt");
  WriteFile(remote, "from server");
  SetTime(remote, serverTime);
  fs::path local = Home() / "dl" / "paths.txt";

  // With ifnewer set, the server's file is fetched only if it was written later than the local one
  // or there is no local one; the same second counts as not newer. Date-times count in days, so
  // 1.0 / 24 is one hour.
  struct Case {
    const char* name;
    bool localExists;
    TDateTime localTime;
    bool ifnewer;
    bool expectRequest;
  } cases[] = {
      {"no local file", false, 0, true, true},
      {"local written later", true, serverTime + 1.0 / 24, true, false},
      {"local same second", true, serverTime, true, false},
      {"server later", true, serverTime - 1, true, true},
      {"ifnewer clear", true, serverTime + 1, false, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Clears the folder so that a file fetched for the previous row does not pass for a local
    // copy.
    fs::remove_all(Home() / "dl");
    if (c.localExists) {
      WriteFile(local, "local copy");
      // The time is set after writing, since writing would move it to now.
      SetTime(local, c.localTime);
    }
    server->clearSeen();
    auto r = fsc->Download("D:\\data\\cfg\\paths.txt", local.string(), c.ifnewer, false);
    ASSERT_TRUE(r);
    // A skipped download still returns an entry marked as downloaded, because the file is there to
    // use; Fdlskipped alone tells the two outcomes apart.
    EXPECT_TRUE(r->fDownloaded);
    EXPECT_TRUE(r->fExists);
    EXPECT_EQ(r->FFullFN, local.string());
    EXPECT_EQ(r->Fdlskipped, !c.expectRequest);
    EXPECT_EQ(server->seen("/fs2/iFS/DownloadFile").size(), c.expectRequest ? 1u : 0u);
    EXPECT_EQ(ReadFile(local), c.expectRequest ? "from server" : "local copy");
  }
}

TEST_F(ClientTest, DownloadOfMissingOrFailingEntries) {
  fs::path local = Home() / "dl" / "x.txt";
  EXPECT_EQ(fsc->Download("D:\\data\\nothing.txt", local.string(), false, false), nullptr);
  EXPECT_FALSE(fs::exists(local));
  // The missing file was already known from its entry, so its bytes were never asked for.
  EXPECT_TRUE(server->seen("/fs2/iFS/DownloadFile").empty());
  // The cast selects the overload that takes an entry; a null entry gives null back.
  EXPECT_EQ(fsc->Download(static_cast<TbsFile*>(nullptr), local.string(), false, false), nullptr);

  // The entry says it exists, the bytes do not come: logged, noted, nil.
  auto ghost = TAO::New<TbsFile>();
  // This entry is made by hand and claims to exist, which gets Download past its check and lets
  // the request for the bytes fail with 404.
  ghost->FFullFN = "D:\\data\\ghost.txt";
  ghost->fExists = true;
  EXPECT_EQ(fsc->Download(ghost.get(), local.string(), false, false), nullptr);
  EXPECT_EQ(ghost->FError, "xfs.download " + local.string() +
                               " File server 127.0.0.1:" + std::to_string(server->port()) +
                               " answered DownloadFile with 404 Not Found: File not found");
  EXPECT_TRUE(logs.has("xfs.download " + local.string(), xError));
  EXPECT_FALSE(fs::exists(local));
}

TEST_F(ClientTest, UploadsRenameDeleteAndText) {
  struct Case {
    const char* name;
    std::function<bool()> call;
    const char* serverFile;
    const char* content;
  };
  fs::path localFile = Home() / "up.bin";
  // The length is given because of the zero byte inside, at which a plain literal would end.
  WriteFile(localFile, std::string("bin\0ary", 7));
  tbsPathMapItem root;
  root.FPath = "D:\\data";
  fsc->SetActiveRoot(&root);
  Case cases[] = {
      {"Upload file", [&] { return fsc->Upload(localFile.string(), "u1.bin", true); }, "D:\\data\\u1.bin", "bin\0ary"},
      {"Upload stream",
       [&] {
         // The position is both input and output: sending starts at index 4, so just "REST"
         // arrives, and afterwards it stands at the end, 8.
         std::size_t pos = 4;
         bool ok = fsc->Upload(std::string("skipREST"), pos, "D:\\data\\u2.bin", false);
         return ok && pos == 8;
       },
       "D:\\data\\u2.bin", "REST"},
      {"UploadText", [&] { return fsc->UploadText("t.txt", "hello", true); }, "D:\\data\\t.txt", "hello"},
      {"NewFile", [&] { return fsc->NewFile("D:\\data\\n.txt", "new"); }, "D:\\data\\n.txt", "new"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.call());
    std::string expected = c.content;
    // The table holds plain C strings, which stop at the zero byte, so this row gets its seven
    // bytes back here.
    if (std::string(c.name) == "Upload file") expected = std::string("bin\0ary", 7);
    EXPECT_EQ(ReadFile(server->Local(c.serverFile)), expected);
  }
  // The client itself joins the name to the root, so the request carries the full server path.
  EXPECT_EQ(server->seen("/fs2/iFS/Uploadfile")[0].params.find("afile")->second, "D:\\data\\u1.bin");

  auto renamed = fsc->RenameFile("D:\\data\\n.txt", "D:\\data\\m.txt");
  EXPECT_EQ(renamed->FFullFN, "D:\\data\\m.txt");
  EXPECT_TRUE(renamed->fExists);
  EXPECT_TRUE(fsc->DeleteFile("D:\\data\\m.txt"));
  EXPECT_FALSE(fs::exists(server->Local("D:\\data\\m.txt")));

  // A local file that cannot be read makes the upload return false and log an error instead of
  // throwing.
  EXPECT_FALSE(fsc->Upload((Home() / "missing.bin").string(), "x.bin", true));
  EXPECT_TRUE(logs.has("txdfiles.Upload x.bin", xError));

  auto entry = fsc->GetFile("t.txt", true);
  EXPECT_EQ(fsc->DownloadText(entry.get()), "hello");
  // DownloadText marks the entry it was given, so the caller can see there that the text came.
  EXPECT_TRUE(entry->fDownloaded);
}

TEST_F(ClientTest, LocalRecords) {
  // A missing path still yields a record: it has the time of the check, but no name and no
  // existence flag.
  auto none = txFS::GetLocal((Home() / "nope").string());
  EXPECT_FALSE(none->fExists);
  EXPECT_EQ(none->FFullFN, "");
  EXPECT_FALSE(none->FCheckTimeS.empty());

  fs::path f = Home() / "f.txt";
  WriteFile(f, "12345");
  auto file = txFS::GetLocal(f.string());
  EXPECT_TRUE(file->fExists);
  EXPECT_FALSE(file->FIsDir);
  EXPECT_EQ(file->FSize, 5);
  EXPECT_FALSE(file->fonclient);
  // The tolerance is one hour, as date-times count in days.
  EXPECT_NEAR(file->WriteTime(), Now(), 1.0 / 24);

  auto dir = txFS::GetLocal(Home().string());
  EXPECT_TRUE(dir->fExists);
  EXPECT_TRUE(dir->FIsDir);
  EXPECT_EQ(dir->FSize, 0);
  EXPECT_NE(dir->Fattr & 0x10, 0);  // the directory bit

  auto older = TAO::New<TbsFile>();
  // The write time alone is filled in, as text, and that is enough for IsNewer.
  older->FWriteTimeS = DateTimeToStr(EncodeDateTime(2020, 1, 1, 0, 0, 1, 0));
  EXPECT_TRUE(txFS::IsNewer(file.get(), older.get()));
  EXPECT_FALSE(txFS::IsNewer(older.get(), file.get()));
}

// A path with the system's separators ('\\' on Windows, where the folder and
// the name are joined with it).
std::string Separated(std::string path) {
  if (mirels::testing::kWindows) std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// Both slashes separate folders on any system, since the names come from a server with Windows
// paths. Refused are names that climb with "..", start at a root, contain a colon (a drive or a
// stream) or leave no name at all. "... " is refused too, because Windows drops trailing dots and
// blanks.
TEST(SafeLocalPath, ServerNamesNeverLeaveTheFolder) {
  struct Case {
    const char* name;
    const char* expect;  // nullptr: refused
  } cases[] = {
      {"a.txt", "/dl/a.txt"},
      {"sub\\b.txt", "/dl/sub/b.txt"},
      {"sub/./c.txt", "/dl/sub/c.txt"},
      {"..\\evil.txt", nullptr},
      {"sub/../../evil", nullptr},
      {"..", nullptr},
      {"... ", nullptr},
      {"\\etc\\passwd", nullptr},
      {"/etc/passwd", nullptr},
      {"C:\\Windows\\x.exe", nullptr},
      {"c:evil", nullptr},
      {"\\\\server\\share\\x", nullptr},
      {"file.txt:stream", nullptr},
      {"", nullptr},
      {"./", nullptr},
  };
  for (const auto& c : cases) {
    // Result and expectation both go through Separated, so the table can use '/' on each system. A
    // refused name must throw rather than return some changed path.
    if (c.expect)
      EXPECT_EQ(Separated(SafeLocalPath("/dl", c.name)), Separated(c.expect)) << c.name;
    else
      EXPECT_THROW(SafeLocalPath("/dl", c.name), std::invalid_argument) << c.name;
  }
}

}  // namespace
