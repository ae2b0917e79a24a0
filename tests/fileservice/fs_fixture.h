// Shared pieces of the file-service tests: a temporary home, a logger that
// keeps what it is sent, and a real HTTP server on an ephemeral loopback port
// that plays the file server ("/fs2/iFS/<operation>") over a temporary folder
// and the icon server ("/icons/<name>").
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
// (On Windows httplib.h brings windows.h, whose DeleteFile macro would rename
// the file-service client's member.)
#ifdef DeleteFile
#undef DeleteFile
#endif

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "core/datetime.h"
#include "core/object.h"
#include "core/text.h"
#include "core/utf8path.h"
#include "platform/memory/memory_platform.h"
#include "tests/portable.h"

namespace fstest {

namespace fs = std::filesystem;
using json = nlohmann::json;

// The folder lives exactly as long as the object, so whatever works in it has to be finished
// before the object goes.
class TempDir {
 public:
  TempDir() : path_(mirels::testing::MakeTempDir("mirels-fs-")) {
    // An empty path means that no folder was made. Going on would resolve the tests' paths against
    // the current directory.
    if (path_.empty()) std::abort();
  }
  ~TempDir() {
    // With an error_code, a failed removal is ignored. The throwing form could end the whole run
    // from inside a destructor.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  std::string str() const { return path_.string(); }

 private:
  fs::path path_;
};

// Creates missing parent folders and replaces an existing file. Binary mode keeps line ends as
// given, and the temporary stream closes at the end of the statement, so the bytes can be read
// back once this returns.
inline void WriteFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}
// A file that cannot be opened reads as an empty string, so a test that must tell missing from
// empty has to check for existence itself.
inline std::string ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// One thing a logger was sent.
struct LogEntry {
  // The logger is the class name it was asked for. A message sent without a name has an empty
  // name, while an object dump has its text in name and an empty value.
  std::string logger, name, value;
  mirels::TLevel level;
  bool dump = false;  // an object dump
};

// Catches what the program logs for as long as the object lives. All loggers append to one list in
// order of arrival, and of() and has() search copies of it.
class CapturingLogs : public mirels::ILoggerProvider {
 public:
  CapturingLogs() { mirels::InstallLoggerProvider(this); }
  ~CapturingLogs() override { mirels::InstallLoggerProvider(nullptr); }
  mirels::ILogger& loggerFor(std::string_view className) override {
    // Loggers may be asked for from several threads. Each class name gets one logger on first use,
    // held by pointer in the map, so the returned reference stays valid until this object is
    // destroyed.
    std::lock_guard<std::mutex> lock(m_);
    auto& l = loggers_[std::string(className)];
    if (!l) l = std::make_unique<Logger>(this, std::string(className));
    return *l;
  }
  // Returns a copy, so callers can walk it while other threads go on logging. of() and has() take
  // the lock only through this call; locking m_ themselves as well would deadlock, as the mutex is
  // not recursive.
  std::vector<LogEntry> entries() {
    std::lock_guard<std::mutex> lock(m_);
    return entries_;
  }
  std::vector<LogEntry> of(const std::string& logger) {
    std::vector<LogEntry> out;
    for (auto& e : entries())
      if (e.logger == logger) out.push_back(e);
    return out;
  }
  // Looks across all loggers and ignores the value. An empty name matches any unnamed message of
  // that level.
  bool has(const std::string& name, mirels::TLevel level) {
    for (auto& e : entries())
      if (e.name == name && e.level == level) return true;
    return false;
  }

 private:
  struct Logger : mirels::ILogger {
    Logger(CapturingLogs* o, std::string n) : owner(o), cls(std::move(n)) {}
    CapturingLogs* owner;
    std::string cls;
    // The recording methods all end here. The value is turned into text at once, so an entry
    // doesn't depend on the logged Variant afterwards.
    void add(std::string name, const mirels::Variant& v, mirels::TLevel l, bool dump = false) {
      std::lock_guard<std::mutex> lock(owner->m_);
      owner->entries_.push_back({cls, std::move(name), v.toString(), l, dump});
    }
    void Send(const mirels::Variant& v, mirels::TLevel l) override { add("", v, l); }
    // Only the text and the dump mark are kept; the object itself is not looked at.
    void Send(const mirels::Variant& v, const mirels::TObject*, mirels::TLevel l) override {
      add(v.toString(), mirels::Variant(), l, true);
    }
    void Send(std::string_view n, const mirels::Variant& v, mirels::TLevel l) override { add(std::string(n), v, l); }
    // The list's lines are not recorded, only the name it was sent under.
    void Send(std::string_view n, const mirels::TStringList*) override { add(std::string(n), {}, mirels::xNormal); }
    void SendBig(const mirels::Variant& v, const mirels::TObject*) override { add("", v, mirels::xNormal); }
    void error(const mirels::Variant& v, mirels::TLevel l) override { add("", v, l); }
    void error(const mirels::Variant& v, const mirels::TObject*, mirels::TLevel l) override {
      add(v.toString(), {}, l, true);
    }
    void error(std::string_view n, const mirels::Variant& v, mirels::TLevel l) override { add(std::string(n), v, l); }
    void warn(const mirels::Variant& v, mirels::TLevel l) override { add("", v, l); }
    void warn(const mirels::Variant& v, const mirels::TObject*, mirels::TLevel l) override {
      add(v.toString(), {}, l, true);
    }
    void warn(std::string_view n, const mirels::Variant& v, mirels::TLevel l) override { add(std::string(n), v, l); }
    void info(const mirels::Variant& v) override { add("", v, mirels::xinfo); }
    void vs(const mirels::Variant& v) override { add("", v, mirels::xNormal); }
    // Leaves no entry, so a test cannot observe this call.
    void vo(const mirels::TObject*) override {}
  };
  // Guards both loggers_ and entries_.
  std::mutex m_;
  std::map<std::string, std::unique_ptr<Logger>> loggers_;
  std::vector<LogEntry> entries_;
};

// A request as it arrived. Parameters are a multimap because a query may repeat a name.
struct SeenRequest {
  std::string method, path, body;
  std::multimap<std::string, std::string> params;
  httplib::Headers headers;
};

// The HTTP server of the tests. Server paths are Windows text below "D:\data",
// kept in `root`/data.
class TestServer {
 public:
  using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

  // The order matters: the routes are set before anything can arrive, and the port is bound before
  // the thread starts, so port_ is known. The wait at the end keeps a test from using or stopping
  // a server that isn't listening yet.
  explicit TestServer(fs::path root) : root_(std::move(root)) {
    auto any = [this](const httplib::Request& req, httplib::Response& res) { Dispatch(req, res); };
    svr_.Get(R"(/.*)", any);
    svr_.Post(R"(/.*)", any);
    port_ = svr_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { svr_.listen_after_bind(); });
    while (!svr_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  ~TestServer() {
    // stop() makes the listening call return so that the thread can be joined. Destroying a thread
    // that is still joinable would end the program.
    svr_.stop();
    thread_.join();
  }
  int port() const { return port_; }
  std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }
  std::string fsBase() const { return base() + "/fs2"; }

  // Replaces the answer of one path ("/fs2/iFS/GetFile", "/icons/x.png").
  void On(const std::string& path, Handler h) {
    // Dispatch reads this map on server threads, hence the lock. The path must match exactly, and
    // an empty handler brings the built-in answer back.
    std::lock_guard<std::mutex> lock(m_);
    overrides_[path] = std::move(h);
  }
  std::vector<SeenRequest> seen() {
    std::lock_guard<std::mutex> lock(m_);
    return seen_;
  }
  std::vector<SeenRequest> seen(const std::string& path) {
    std::vector<SeenRequest> out;
    // The lock is taken and released inside seen(), and the matches keep their order of arrival.
    for (auto& r : seen())
      if (r.path == path) out.push_back(r);
    return out;
  }
  void clearSeen() {
    std::lock_guard<std::mutex> lock(m_);
    seen_.clear();
  }

  // "D:\data\a\b.txt" -> root/data/a/b.txt
  fs::path Local(const std::string& winPath) const {
    // For "D:\data\a.txt" this leaves "\data\a.txt", then "/data/a.txt", and finally "data/a.txt"
    // below root_. The leading slash has to go because joining an absolute path would discard
    // root_. The text must have a drive, a colon and a separator; "D:" alone makes the last substr
    // throw.
    std::string rel = winPath.substr(2);  // drop "D:"
    for (char& c : rel)
      if (c == '\\') c = '/';
    return root_ / rel.substr(1);
  }
  static std::string TimeText(const fs::path& p) {
    auto t = fs::last_write_time(p);
    // File times have their own clock, so the time is moved to the system clock and cut to its
    // ticks before it becomes the program's date text.
    auto sys = std::chrono::time_point_cast<std::chrono::system_clock::duration>(std::chrono::file_clock::to_sys(t));
    return mirels::DateTimeToStr(mirels::ToDateTime(sys));
  }
  // Describes one path as the service would. A missing file gets the same members, with fExists
  // false, Size 0 and an empty WriteTimeS, so callers need no second shape.
  json Record(const std::string& winPath) const {
    fs::path p = Local(winPath);
    json r = {{"fAOName", ""}, {"AOIcon", ""}, {"fn", ""}, {"AOG", ""}, {"AOGS", ""}, {"LastJson", ""}, {"info", ""}};
    r["FullFN"] = winPath;
    bool exists = fs::exists(p);
    r["fExists"] = exists;
    r["IsDir"] = exists && fs::is_directory(p);
    // Asking the size of something missing would throw, so only regular files are measured and
    // folders count as 0.
    r["Size"] = exists && fs::is_regular_file(p) ? static_cast<long long>(fs::file_size(p)) : 0;
    r["WriteTimeS"] = exists ? TimeText(p) : "";
    r["svWriteTime"] = "2024-06-20T13:05:09.000Z";
    return r;
  }

 private:
  static void Value(httplib::Response& res, const json& v) {
    res.set_content(json{{"value", v}}.dump(), "application/json");
  }
  // Each request is recorded first, then offered to an override, and only then given the built-in
  // answer. That way seen() also holds the requests that end in an error.
  void Dispatch(const httplib::Request& req, httplib::Response& res) {
    // The handler is copied under the lock but run after its release. A handler may wait for
    // seconds, and meanwhile the test must still be able to call On() and seen().
    Handler h;
    {
      std::lock_guard<std::mutex> lock(m_);
      SeenRequest s{req.method, req.path, req.body, {}, req.headers};
      for (auto& p : req.params) s.params.insert(p);
      seen_.push_back(std::move(s));
      if (auto it = overrides_.find(req.path); it != overrides_.end()) h = it->second;
    }
    if (h) return h(req, res);
    const std::string prefix = "/fs2/iFS/";
    if (req.path.starts_with("/icons/")) {
      // 7 is the length of "/icons/", so "/icons/x.png" gives "x.png".
      fs::path p = root_ / "icons" / req.path.substr(7);
      if (!fs::is_regular_file(p)) {
        res.status = 404;
        return;
      }
      res.set_content(ReadFile(p), "application/octet-stream");
      return;
    }
    if (!req.path.starts_with(prefix)) {
      res.status = 404;
      return;
    }
    std::string op = req.path.substr(prefix.size());
    // This is the one operation asked with GET. For the others the verb is checked before the
    // name, so an unknown operation gets 405 with GET and 404 with POST.
    if (op == "GetServerDir") {
      if (req.method != "GET")
        res.status = 405;
      else
        Value(res, "D:\\data");
      return;
    }
    if (req.method != "POST") {
      res.status = 405;
      return;
    }
    json in = json::object();
    // Only a body declared as JSON is parsed. Uploadfile sends raw file bytes, which must stay
    // untouched in req.body.
    if (req.get_header_value("Content-Type") == "application/json" && !req.body.empty()) in = json::parse(req.body);
    if (op == "GetPathMap") return Value(res, "http://srv/data=D:\\data\r\nhttp://srv/cfg=D:\\data\\cfg");
    if (op == "MyIP") return Value(res, req.remote_addr);
    // A file record is the whole answer, without the {"value": ...} wrapper that simple results
    // get. The same holds for renameFile and GetItems.
    if (op == "GetFile") return res.set_content(Record(in["apath"]).dump(), "application/json");
    if (op == "DownloadFile") {
      fs::path p = Local(in["apath"]);
      if (!fs::is_regular_file(p)) {
        res.status = 404;
        res.set_content(R"({"error":{"code":"NotFound","message":"File not found"}})", "application/json");
        return;
      }
      return res.set_content(ReadFile(p), "application/octet-stream");
    }
    // The content travels inside JSON, so it has to be valid UTF-8 or dump() throws. A missing
    // file gives empty text here, where DownloadFile answers 404.
    if (op == "DownloadFileText") return Value(res, ReadFile(Local(in["apath"])));
    if (op == "UploadFileText") {
      WriteFile(Local(in["apath"]), in["acontent"]);
      return Value(res, true);
    }
    if (op == "Uploadfile") {
      // The target comes from the query, since the body is taken up by the file's bytes.
      WriteFile(Local(req.get_param_value("afile")), req.body);
      return Value(res, true);
    }
    // remove() returns false when there was nothing to delete, and that becomes the answer.
    if (op == "DeleteFile") return Value(res, fs::remove(Local(in["apath"])));
    if (op == "renameFile") {
      fs::rename(Local(in["apath"]), Local(in["aNewPath"]));
      return res.set_content(Record(in["aNewPath"]).dump(), "application/json");
    }
    if (op == "GetItems") {
      std::string apath = in["apath"];
      json list = {{"files", json::array()}, {"root", apath}, {"fExists", true}, {"url", ""}};
      fs::path base = Local(apath);
      auto add = [&](const fs::directory_entry& e) {
        bool dir = e.is_directory();
        if ((dir && !in["doDirs"].get<bool>()) || (!dir && !in["doFiles"].get<bool>())) return;
        // For base "D:\data", the entry sub/b.txt becomes "sub\b.txt" and is recorded as
        // "D:\data\sub\b.txt". A trailing backslash on the folder is dropped below so that it
        // isn't doubled.
        std::string rel = fs::relative(e.path(), base).string();
        for (char& c : rel)
          if (c == '/') c = '\\';
        std::string folder = apath;
        if (!folder.empty() && folder.back() == '\\') folder.pop_back();
        list["files"].push_back(Record(folder + "\\" + rel));
      };
      if (fs::is_directory(base)) {
        // The order of directory iteration is unspecified, so the entries are collected and sorted
        // to give tests a stable list.
        std::vector<fs::directory_entry> entries;
        if (in["doRecurse"].get<bool>())
          for (auto& e : fs::recursive_directory_iterator(base)) entries.push_back(e);
        else
          for (auto& e : fs::directory_iterator(base)) entries.push_back(e);
        std::sort(entries.begin(), entries.end());
        for (auto& e : entries) add(e);
      }
      return res.set_content(list.dump(), "application/json");
    }
    res.status = 404;
  }

  fs::path root_;
  httplib::Server svr_;
  int port_ = 0;
  std::thread thread_;
  // Guards overrides_ and seen_, which the test and the server's threads share. root_ is set once
  // in the constructor and only read after that.
  std::mutex m_;
  std::map<std::string, Handler> overrides_;
  std::vector<SeenRequest> seen_;
};

// One member of a class's own table: what an inspector, the object dumps and
// the persistence engine see of it.
struct ExpectedMember {
  const char* name;
  mirels::MemberKind kind;
  mirels::TypeKind typeKind;
  const char* typeName;
  // Published is the default, so a table has to name the visibility only where it differs.
  mirels::Visibility visibility = mirels::Visibility::Published;
};

// Turns a member into one line of text, such as "Qty property Integer Integer published". Expected
// and actual members both pass through here, so a mismatch prints as readable lines.
inline std::string DescribeMember(const std::string& name, mirels::MemberKind kind, mirels::TypeKind typeKind,
                                  const std::string& typeName, mirels::Visibility visibility) {
  using mirels::TypeKind;
  std::string k;
  switch (typeKind) {
    case TypeKind::UString:
      k = "UString";
      break;
    case TypeKind::Enumeration:
      k = "Enumeration";
      break;
    case TypeKind::Integer:
      k = "Integer";
      break;
    case TypeKind::Int64:
      k = "Int64";
      break;
    case TypeKind::Float:
      k = "Float";
      break;
    case TypeKind::Class:
      k = "Class";
      break;
    case TypeKind::Method:
      k = "Method";
      break;
    case TypeKind::DynArray:
      k = "DynArray";
      break;
    default:
      // Kinds without a name here still differ by their number, so two of them cannot be taken for
      // each other.
      k = "kind " + std::to_string(static_cast<int>(typeKind));
      break;
  }
  // Indexed by the numeric value of Visibility, so the texts must stay in the enum's order.
  static const char* const vis[] = {"private", "protected", "public", "published"};
  return name + (kind == mirels::MemberKind::Field ? " field " : " property ") + k + " " + typeName + " " +
         vis[static_cast<int>(visibility)];
}

// The class's own members, its fields and then its properties, each in the
// order the class declares them; every published one can be read.
inline void ExpectOwnMembers(const mirels::ClassInfo* ci, std::initializer_list<ExpectedMember> expected) {
  // The two lists are compared whole, so a missing, extra, renamed or reordered member fails the
  // check.
  std::vector<std::string> want, got;
  for (const auto& e : expected) want.push_back(DescribeMember(e.name, e.kind, e.typeKind, e.typeName, e.visibility));
  for (const auto* list : {&ci->fields, &ci->properties})
    for (const mirels::MemberInfo& m : *list) {
      got.push_back(DescribeMember(m.name, m.kind, m.typeKind, m.typeName, m.visibility));
      if (m.isPublished()) {
        EXPECT_TRUE(m.readable()) << ci->name << "." << m.name;
      }
    }
  EXPECT_EQ(got, want) << ci->name;
}

// A test's world: MIRELS_HOME in a temporary folder, the in-memory platform,
// captured logs and the server.
class FileServiceTest : public ::testing::Test {
 protected:
  // A derived fixture must call this before it uses server. Only the "home" folder is created
  // here; WriteFile makes the server's folders when a test needs them.
  void SetUp() override {
    mirels::testing::SetEnv("MIRELS_HOME", mirels::Utf8FromPath(home.path() / "home").c_str());
    fs::create_directories(home.path() / "home");
    server = std::make_unique<TestServer>(home.path() / "server");
  }
  void TearDown() override {
    // Stopping the server joins its thread, so no handler is still working in the folder when home
    // removes it.
    server.reset();
    mirels::testing::UnsetEnv("MIRELS_HOME");
  }
  fs::path Home() const { return home.path() / "home"; }

  // Members are destroyed in reverse order, so the folder, declared first, outlives the platform,
  // the logs and the server.
  TempDir home;
  mirels::platform::memory::MemoryPlatform platform;
  CapturingLogs logs;
  std::unique_ptr<TestServer> server;
};

}  // namespace fstest
