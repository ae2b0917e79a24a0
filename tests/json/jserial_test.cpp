/*
 * Exercises JSON loading and saving of objects through GSZ(), together with whitespace stripping,
 * file decoding, serializer options and downloads. Each fixture test works in its own temporary
 * folder, and a recorder installed as the logger provider lets it check what was logged. Objects
 * are written and read back through real files, while downloads run against an HTTP server on a
 * thread of the test itself. Logger provider and platform settings are shared by the process, so
 * they are put back when a test is done with them.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/stringlist.h"
#include "foundation/json/jserial.h"
#include "platform/settings.h"
#include "serial_fixture.h"
#include "tests/portable.h"

using namespace mirels;
using namespace mirels::sertest;
namespace fs = std::filesystem;

namespace {

// Records what the classes log through their hook.
struct Recorder : ILogger, ILoggerProvider {
  // Guards lines in add and has, so that logging from another thread can't disturb a search.
  std::mutex m;
  std::vector<std::string> lines;
  void add(std::string s) {
    std::lock_guard<std::mutex> l(m);
    lines.push_back(std::move(s));
  }
  bool has(const std::string& s) {
    std::lock_guard<std::mutex> l(m);
    return std::find(lines.begin(), lines.end(), s) != lines.end();
  }
  // Every logger name gets this same object, so lines from all classes land in one list.
  ILogger& loggerFor(std::string_view) override { return *this; }
  void Send(const Variant& v, TLevel) override { add(v.toString()); }
  void Send(const Variant& v, const TObject*, TLevel) override { add(v.toString()); }
  // Named values are stored as name=value, and the level is dropped. Warnings, info lines, string
  // lists and big texts are not recorded, so has can't find them.
  void Send(std::string_view n, const Variant& v, TLevel) override { add(std::string(n) + "=" + v.toString()); }
  void Send(std::string_view, const TStringList*) override {}
  void SendBig(const Variant&, const TObject*) override {}
  void error(const Variant& v, TLevel) override { add(v.toString()); }
  void error(const Variant& v, const TObject*, TLevel) override { add(v.toString()); }
  void error(std::string_view n, const Variant& v, TLevel) override { add(std::string(n) + "=" + v.toString()); }
  void warn(const Variant&, TLevel) override {}
  void warn(const Variant&, const TObject*, TLevel) override {}
  void warn(std::string_view, const Variant&, TLevel) override {}
  void info(const Variant&) override {}
  void vs(const Variant&) override {}
  void vo(const TObject*) override {}
};

class JSerialTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = mirels::testing::MakeTempDir(std::string("jserial_") +
                                       ::testing::UnitTest::GetInstance()->current_test_info()->name() + "_");
    ASSERT_FALSE(dir.empty());
    // The provider is a bare pointer to a member of the fixture, so TearDown has to take it out
    // before the fixture is destroyed.
    InstallLoggerProvider(&rec);
  }
  void TearDown() override {
    InstallLoggerProvider(nullptr);
    fs::remove_all(dir);
  }
  std::string Write(const std::string& name, const std::string& text) {
    fs::path p = dir / name;
    // The temporary stream closes at the end of this statement, so the file is complete before its
    // path is returned.
    std::ofstream(p, std::ios::binary) << text;
    return p.string();
  }
  static std::string Read(const fs::path& p) {
    std::ifstream f(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
  }
  fs::path dir;
  Recorder rec;
};

}  // namespace

TEST(StripJsonWhitespace, KeepsStringsWhole) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"{\n\t\"a\" : 1 ,\r\n \"b\":[ 1, 2 ]\f\v}", R"({"a":1,"b":[1,2]})"},
      {R"({ "s" : "a  b\t" })", R"({"s":"a  b\t"})"},
      {R"({ "q" : "x \" y " , "z" : 1 })", R"({"q":"x \" y ","z":1})"},
      {"\"open  end", "\"openend"},
      {"   ", ""},
  };
  // An escaped quote does not end a string, so the spaces after it are kept. A string that is
  // never closed gets no such protection: its inner spaces are removed like any others.
  for (const auto& c : cases) EXPECT_EQ(StripJsonWhitespace(c.in), c.out) << c.in;
}

TEST_F(JSerialTest, LoadobjectSpreadOutEqualsOneLine) {
  TItem a, b;
  GSZ().Loadobject(&a, Write("a.json", "{\n\t\"Name\" :  \"x  y\",\n\t\"Size\" : 3\n}\n"));
  std::string text = GSZ().Loadobject(&b, Write("b.json", R"({"Name":"x  y","Size":3})"));
  // Loadobject returns the text it loaded, with the two spaces inside the string still there.
  EXPECT_EQ(text, R"({"Name":"x  y","Size":3})");
  EXPECT_EQ(a.Name, "x  y");
  EXPECT_EQ(a.Size, 3);
  EXPECT_EQ(b.Name, a.Name);
}

TEST_F(JSerialTest, MissingOrBlankFileLogsAndChangesNothing) {
  // A missing file and one holding only whitespace are treated alike: empty result, a log line
  // with the path, and the object left as it was. Broken JSON, tested at the end, throws instead.
  for (std::string f : {(dir / "none.json").string(), Write("blank.json", " \r\n\t ")}) {
    TItem it("keep");
    EXPECT_EQ(GSZ().Loadobject(&it, f), "");
    EXPECT_EQ(it.Name, "keep");
    EXPECT_TRUE(rec.has("Could not load=" + f));
  }
  TItem it("keep");
  EXPECT_EQ(GSZ().LoadobjectJS(&it, ""), "");
  EXPECT_EQ(it.Name, "keep");
  EXPECT_THROW(GSZ().Loadobject(&it, Write("bad.json", "{nope")), EJsonDeserializeError);
}

TEST_F(JSerialTest, SaveObjectPlainCompactAndCreatesFolders) {
  TItemList list;
  list.Add("\xC3\xA9");
  // A second owner for the same object is made on purpose, to show how a repeated object is
  // written.
  list.items.emplace_back(list.items[0].get());  // the same object twice
  fs::path file = dir / "x" / "y" / "list.json";
  bool ok = GSZ().SaveObject(&list, file.string());
  // One of the two owners must let go before list is destroyed, or the object would be deleted
  // twice. This comes ahead of the checks, so a failing one can't skip it.
  list.items[1].release();
  EXPECT_TRUE(ok);
  EXPECT_EQ(Read(file), "[{\"Name\":\"\xC3\xA9\",\"Size\":0},null]");

  // What SaveObject writes reads back unchanged (UTF-8 without a mark).
  TItemList back;
  GSZ().Loadobject(&back, file.string());
  // The repeated object was written as null, and null adds no entry on loading, so one item comes
  // back.
  ASSERT_EQ(back.items.size(), 1u);
  EXPECT_EQ(back.items[0]->Name, "\xC3\xA9");

  std::string js;
  TItem it("i");
  EXPECT_TRUE(GSZ().SaveObjectGetJS(&it, (dir / "i.json").string(), js));
  // The text handed back is the indented form, as from GetJS, while GetJSRaw gives the same
  // content on one line.
  EXPECT_EQ(js, "{\n  \"Name\": \"i\",\n  \"Size\": 0\n}");
  EXPECT_EQ(GSZ().GetJSRaw(&it), R"({"Name":"i","Size":0})");
  EXPECT_EQ(GSZ().GetJS(&it), js);

  // A file that cannot be written: logged and reported as false.
  fs::create_directories(dir / "taken");
  // The target path is an existing folder, so it can't be opened as a file.
  EXPECT_FALSE(GSZ().SaveObject(&it, (dir / "taken").string()));
}

TEST_F(JSerialTest, FileDecoding) {
  std::string text;
  EXPECT_EQ(StringFromFile(text, (dir / "none").string()), -1);
  // A lone E9 byte is not valid UTF-8, so the file is read as ANSI text and é comes back as its
  // two UTF-8 bytes.
  EXPECT_EQ(StringFromFile(text, Write("ansi", "caf\xE9")), 0);
  EXPECT_EQ(text, "caf\xC3\xA9");
  // The length 6 is passed because the text contains zero bytes. The literal is split after FE
  // because the letter a is a hex digit and would otherwise be read as part of the escape.
  EXPECT_EQ(StringFromFile(text, Write("u16", std::string("\xFF\xFE"
                                                          "a\0b\0",
                                                          6))),
            0);
  EXPECT_EQ(text, "ab");
  EXPECT_EQ(StringFromFile(text, Write("bom8", "\xEF\xBB\xBF{}")), 0);
  EXPECT_EQ(text, "{}");
}

TEST_F(JSerialTest, OptionsAndLevels) {
  auto so = GSZ().makeso(nullptr);
  so->LogInfo = true;
  TItem it("n");
  GSZ().GetJSRaw(&it, so.get());
  EXPECT_GE(so->Log()->IndexOf("Writing: Name"), 0);
  EXPECT_EQ(so->JS, "");  // only the escaped form sets JS
  GSZ().GetJS(&it, so.get());
  EXPECT_EQ(so->JS, R"({"Name":"n","Size":0})");
  // Without options the serializer covers published properties; LevelPublic below widens that to
  // public ones.
  EXPECT_EQ(GSZ().GetSz(nullptr)->SerializeLevel(), slPublishedProperty);
  so->LevelPublic = true;
  EXPECT_EQ(GSZ().GetSz(so.get())->SerializeLevel(), slPublicProperty);
  EXPECT_EQ(TJSerial::Clean(R"("a"b")"), "ab");
  EXPECT_TRUE(tJUtil::issimplevalue(JsonValue(nullptr)));
  EXPECT_FALSE(tJUtil::issimplevalue(JsonValue::array()));
}

TEST_F(JSerialTest, DownloadFile) {
  httplib::Server srv;
  srv.Get("/ok", [](const httplib::Request&, httplib::Response& r) { r.set_content("{\"a\":1}", "application/json"); });
  srv.Get("/missing", [](const httplib::Request&, httplib::Response& r) { r.status = 404; });
  // Binding before the thread starts makes the port known here. The wait below then holds back the
  // first request until the server is running.
  int port = srv.bind_to_any_port("127.0.0.1");
  std::thread t([&] { srv.listen_after_bind(); });
  while (!srv.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  std::string base = "http://127.0.0.1:" + std::to_string(port);
  fs::path file = dir / "got.json";
  EXPECT_TRUE(GSZ().downloadfile(base + "/ok", file.string()));
  EXPECT_EQ(Read(file), "{\"a\":1}");
  EXPECT_TRUE(rec.has("Downloaded " + base + "/ok"));
  // A 404 answer counts as a failure and its body is not saved.
  EXPECT_FALSE(GSZ().downloadfile(base + "/missing", (dir / "m.json").string()));
  EXPECT_TRUE(rec.has("Failed to download " + base + "/missing"));
  EXPECT_FALSE(fs::exists(dir / "m.json"));
  srv.stop();
  t.join();
  // With the server stopped there is no answer at all. That case is logged with another prefix
  // than the 404, and the rest of the line is left unchecked.
  EXPECT_FALSE(GSZ().downloadfile(base + "/ok", (dir / "n.json").string()));
  bool logged = false;
  for (const auto& l : rec.lines) logged |= l.rfind("Error downloading ", 0) == 0;
  EXPECT_TRUE(logged);
}

// The serializer's download is bounded like every other call: an answer past
// the size setting is refused, and nothing is left under the file's name or
// beside it.
TEST_F(JSerialTest, DownloadFileRefusesAnOversizedAnswerAndLeavesNothing) {
  httplib::Server srv;
  // One byte more than 1 MiB, 1048577 in all, so the first limit below is missed by the smallest
  // possible amount.
  const std::string big((1 << 20) + 1, 'z');
  // The handler refers to big instead of copying it, so big has to live until the server thread is
  // joined.
  srv.Get("/big", [&](const httplib::Request&, httplib::Response& r) { r.set_content(big, "application/json"); });
  int port = srv.bind_to_any_port("127.0.0.1");
  std::thread t([&] { srv.listen_after_bind(); });
  while (!srv.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  mirels::platform::Settings s;
  s.maxResponseBytes = 1 << 20;
  // The setting applies to the whole process, so it is reset at the end to keep the small limit
  // from reaching later tests.
  mirels::platform::SetCurrentSettings(s);
  std::string url = "http://127.0.0.1:" + std::to_string(port) + "/big";
  fs::path file = dir / "big.json";
  EXPECT_FALSE(GSZ().downloadfile(url, file.string()));
  EXPECT_FALSE(fs::exists(file));
  EXPECT_FALSE(fs::exists(dir / "big.json.part"));
  // Under a 2 MiB limit the same answer is accepted, which shows that the size alone caused the
  // refusal.
  s.maxResponseBytes = 2 << 20;
  mirels::platform::SetCurrentSettings(s);
  EXPECT_TRUE(GSZ().downloadfile(url, file.string()));
  EXPECT_EQ(fs::file_size(file), big.size());
  EXPECT_FALSE(fs::exists(dir / "big.json.part"));
  mirels::platform::ResetCurrentSettings();
  srv.stop();
  t.join();
}
