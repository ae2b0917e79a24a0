// The calling side of remote logging: the logger `tLogTest` with its send
// operations, caller-side levels and their wire levels, the table of
// per-class loggers behind every object's `quern()`, the main logger and the
// connection start `Init` with the machine's information text.
#pragma once

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/object.h"
#include "foundation/log/counter.h"
#include "foundation/log/remotelog.h"

namespace mirels {

class tLogClassCFG;
class tLogCFG;
class TWatch;
class TMsgWatch;
class TStringList;

// The wire level of a caller-side level.
constexpr TxLogLevel WireLevel(TLevel level) { return static_cast<TxLogLevel>(LogWireLevel(level)); }
static_assert(WireLevel(xNormal) == FYI && WireLevel(xError) == Error && WireLevel(xWarn) == Warning &&
              WireLevel(xinfo) == Info);

class tLogTest : public TObject, public ILogger {
  MIRELS_CLASS(tLogTest)
 public:
  using WatchEvent = std::function<void(std::vector<std::pair<std::string, std::string>>& list)>;
  using LogSentEvent = std::function<void(const std::string& msg, const std::string& level, const std::string& service,
                                          std::int32_t dataFormat, const std::string& data)>;
  using LogSentSimplesEvent = std::function<void(const std::string& msg, const std::string& level)>;
  using EHEvent = std::function<void(TObject* sender, const std::exception& e)>;
  using AppLogEvent = std::function<void(const Variant& v, const std::string& level)>;
  using EnabledEvent = std::function<void(TObject* sender, bool IsEnabled)>;

  explicit tLogTest(bool aenabled = true);
  ~tLogTest() override;

  // The send family. The template forms of the hook (text and numbers as
  // they are) stay visible beside the Variant forms.
  using ILogger::error;
  using ILogger::info;
  using ILogger::Send;
  using ILogger::vs;
  using ILogger::warn;
  void Send(const Variant& value, TLevel level = xNormal) override;
  void Send(const Variant& value, const TObject* object, TLevel level) override;
  void Send(std::string_view name, const Variant& value, TLevel level) override;
  void Send(std::string_view name, const TStringList* list) override;
  void SendBig(const Variant& value, const TObject* object) override;
  void error(const Variant& value, TLevel level = xError) override;
  void error(const Variant& value, const TObject* object, TLevel level) override;
  void error(std::string_view name, const Variant& value, TLevel level = xError) override;
  void warn(const Variant& value, TLevel level = xWarn) override;
  void warn(const Variant& value, const TObject* object, TLevel level) override;
  void warn(std::string_view name, const Variant& value, TLevel level = xWarn) override;
  void info(const Variant& value) override;
  void vs(const Variant& value) override;
  void vo(const TObject* object) override;

  // Connection.
  void Init(const std::string& aserver, const std::string& aservice, std::int32_t aport);
  void init();
  void init(const std::string& aserver) { Init(aserver, "test", 7337); }
  void InitNoInfo(const std::string& aserver, const std::string& aservice, std::int32_t aport);
  void disConnect();

  void Log(const std::string& adesc, const Variant& aval, const std::string& acol, const TObject* aobject = nullptr);
  void EH(TObject* sender, const std::exception& e);
  void StartTimer(const std::string& aName);
  void EndTimer(const std::string& aname);
  std::string GetDeviceInfo();
  void SendDeviceInfo();
  // Refreshes the device facts and sends their JSON text.
  void NewInfo();
  void W(const std::string& aname, const std::string& aval);
  void W(const std::string& aname, bool aval);
  void W(const std::string& aname, std::int32_t aval);
  void W(const std::string& aname, double aval);
  void W(const std::string& aname, const char* aval) { W(aname, std::string(aval)); }
  void AppLog(const Variant& v, TLevel aLevel);
  bool isMine(const TObject* aObject) const;
  // The viewer program's path: quern.exe beside the program, else
  // c:\quern\quern.exe. When neither is there the user is shown "Cannot find
  // client" (SetShowMessageHandler) and the result is empty.
  std::string RunClient() const;

  // Properties.
  bool Enabled() const { return IsOn(); }
  void setenabled(bool v) { FEnabled.store(v, std::memory_order_relaxed); }
  std::string OwnerClass() const;
  void setownerclass(const std::string& v);
  tLogClassCFG* MyCFG() const { return FMyCFG.load(); }
  void setmyCFG(tLogClassCFG* cfg);
  std::string getInfoStr() const;
  std::string cpu() const;
  bool isDev() const;
  std::vector<std::string> Dev() const;
  std::int64_t msgcount() const { return fmsgcount.value(); }
  std::string server() const;
  std::string service() const;
  std::string LogURI() const;
  bool logtoserver() const { return flogtoserver.load(); }
  void setLogtoserver(bool v) { flogtoserver.store(v); }
  bool loglocal() const { return floglocal.load(); }
  void setLoglocal(bool v) { floglocal.store(v); }
  bool logtodebug() const { return Flogtodebug.load(); }
  void setLogtodebug(bool v) { Flogtodebug.store(v); }
  bool noInfo() const { return FnoInfo.load(); }
  void setNoInfo(bool v) { FnoInfo.store(v); }
  bool EnableST() const { return fEnableST.load(); }
  void setEnableST(bool v) { fEnableST.store(v); }
  bool EnableFullSTSend() const { return FEnableFullSTSend.load(); }
  void setEnableFullSTSend(bool v) { FEnableFullSTSend.store(v); }
  bool EnableWatches() const { return watchSub_.load() != 0; }
  void SetEnableWatches(bool value);
  std::vector<std::pair<std::string, std::string>> watches() const;
  double Clientid() const { return RemoteLog::GetClientID(); }
  bool Connected() const { return RemoteLog::HasTransport(); }
  TZMQState State() const { return RemoteLog::State(); }
  std::string AppVer() const { return {}; }

  // Handlers.
  WatchEvent onWatches;
  EnabledEvent OnENabledChange;  // never called
  void setOnLogSent(LogSentEvent h);
  void SetOnLogSentSimples(LogSentSimplesEvent h);
  void setonEH(EHEvent h);
  void SetOnAppLog(AppLogEvent h);
  EHEvent onEH() const;
  AppLogEvent onAppLog() const;

  // The one timer's start (a local date-time).
  std::atomic<double> DefaultTimer{0};

  // Transport hooks.
  void AfterLoggerCreate(TObject* sender, TLogTransport* transport);
  void ombraCmdIn(TObject* sender, const std::string& acmd, std::string& r);
  void HandleLiveWatches(TObject* sender, class TxLiveWatchesMessage& m);
  void gSent(const std::string& msg, std::int32_t level, const std::string& service, std::int32_t dataFormat,
             const std::string& data);

 protected:
  void Counted(int calls) override { After(calls); }

 private:
  void After(int calls = 1);
  void SendText(std::string text, TxLogLevel wl);

  std::atomic<bool> FEnabled{false};
  std::atomic<bool> flogtoserver{true}, floglocal{false}, Flogtodebug{false}, FnoInfo{false};
  std::atomic<bool> fEnableST{true}, FEnableFullSTSend{true};
  std::atomic<tLogClassCFG*> FMyCFG{nullptr};
  SpreadCounter fmsgcount;
  std::mutex bindM_;      // one binding of a class setting at a time
  mutable std::mutex m_;  // guards the texts, lists and handlers below
  std::string fOwnerClass;
  std::string Fservice, Fserver, flogURI;
  mutable std::string finfostr;
  std::vector<std::pair<std::string, std::string>> fwatches;
  std::vector<std::string> fdev;
  LogSentEvent FonLogSent;
  LogSentSimplesEvent FonLogSentSimples;
  EHEvent FonEH;
  AppLogEvent FonAppLog;
  std::atomic<int> watchSub_{0};
};

// An entry of an application log fed by the application-log event.
class tAppLogItem : public TObject {
  MIRELS_CLASS(tAppLogItem)
 public:
  tAppLogItem();
  tAppLogItem(Variant value, std::string level);
  double DT = 0;  // set to the current date-time on construction
  Variant v;
  std::string Level;
};

// The module's start: the per-class logger table, the watch thread (created,
// not started) with its message statistics, the main logger, and the logging
// hook of every object. Runs once; later calls return at once.
void StartLogModule();

// The module's end: the watch thread and the transport are stopped and
// joined; records made after it are dropped. Registered to run at exit.
void StopLogModule();

// What went wrong during the module's start (empty when nothing did); the
// start goes on past a failure.
std::string LogModuleStartError();

// Shows the logger's own messages to the user (a message box); the shell
// installs it, nullptr removes it. Without one such a message goes to the
// viewer as an error record of the class tLogTest.
void SetShowMessageHandler(std::function<void(const std::string& text)> handler);

// The main logger.
tLogTest& quern();
// The logger of a class name, from the same table as every object's quern().
tLogTest& quernCFG(const std::string& name);
// The settings object of the per-class switches.
tLogCFG& LogSettings();
// Calls counted by all loggers together.
std::int32_t QuernGlobalMsgCount();
// Loggers in the table (for tests and the inspector).
std::size_t LoggerCount();

// What a log record carries of a peer's answer: the answer itself up to
// `limit` bytes; a longer one is cut there (back to the start of a UTF-8
// character) and followed by "... (N bytes)", N the whole answer's size.
// An answer may be as large as the peer likes; a record stays small.
constexpr std::size_t kLogAnswerBytes = std::size_t{64} << 10;
std::string LogAnswerExcerpt(std::string_view answer, std::size_t limit = kLogAnswerBytes);

}  // namespace mirels
