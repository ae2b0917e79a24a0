/*
 * Hands out one logger per class name from a table that lasts as long as the process, plus one
 * main logger, and passes their records to the RemoteLog transport. A request by class name comes
 * through the installed provider to LookUp, which makes a missing logger and binds it to its class
 * setting, whose flag it then follows. The send methods turn their arguments into text, pass it on
 * and count the call for the logger, the process and the statistics. StartLogModule sets up the
 * provider and the watch; the table and the main logger are also made on first use. Viewer
 * commands come back through the transport.
 */
#include "foundation/log/logger.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <shared_mutex>
#include <unordered_map>

#include "core/formatsettings.h"
#include "core/reflectlist.h"
#include "core/stringlist.h"
#include "core/utf8path.h"
#include "foundation/json/filesaver.h"
#include "foundation/json/xjops.h"
#include "foundation/log/devicemodels.h"
#include "foundation/log/host.h"
#include "foundation/log/logbus.h"
#include "foundation/log/logcfg.h"
#include "foundation/log/loginfo.h"
#include "foundation/log/logvar.h"
#include "foundation/log/watch.h"
#include "platform/folders.h"
#include "platform/pathmap.h"

namespace mirels {

namespace {

// The developer machines (upper case, as `cpu` gives them).
const char* const kDeveloperMachines[] = {"MIRELS-DEV1", "MIRELS-DEV2"};

// Together with std::equal_to<>, this lets find take a string_view as it is, so looking up an
// existing logger builds no std::string.
struct StringHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// The per-class loggers: created once, never removed or destroyed.
struct LoggerTable {
  std::shared_mutex m;
  std::unordered_map<std::string, tLogTest*, StringHash, std::equal_to<>> lol;
  tLogCFG* oLog = nullptr;
};

std::once_flag gTableOnce;
std::atomic<LoggerTable*> gTable{nullptr};
std::once_flag gModuleOnce;
std::atomic<tLogTest*> gMain{nullptr};
std::atomic<TWatch*> gWatch{nullptr};
std::atomic<TMsgWatch*> gMsgWatch{nullptr};
// Calls counted by all loggers; the module's start sets the zero.
SpreadCounter gGlobalCount;
std::atomic<std::int64_t> gGlobalZero{0};
std::atomic<tLogTest*> gLastConstructed{nullptr};

void InstallProvider();

// Set while this thread reads the settings file: the reading may look up
// loggers (its own class reports a file it could not load), and those
// lookups must find the table instead of waiting for its own making.
thread_local bool tReadingSettings = false;

LoggerTable& createLogList() {
  // A call_once must not be entered again from inside its own function, so a lookup made during
  // Load returns here, with the table that was stored before the reading began.
  if (tReadingSettings) return *gTable.load();
  std::call_once(gTableOnce, [] {
    auto* t = new LoggerTable();
    t->oLog = new tLogCFG();
    gTable.store(t);
    tReadingSettings = true;
    t->oLog->Load();
    tReadingSettings = false;
    // The JSON layer switches its own classes' loggers through these
    // settings. When its settings start ran first (and made this lookup),
    // its switch-off has not reached the table yet: apply it now.
    SetXJsonLoggerSwitch(
        [](std::string_view name, bool enable) { LogSettings().GetClass(std::string(name))->setEnable(enable); });
    // Goes to t->oLog directly, because LogSettings() would enter the call_once that is still
    // running here.
    if (!xJsonLog)
      for (const char* name : kXJsonLoggerClasses) t->oLog->GetClass(name)->setEnable(false);
  });
  return *gTable.load();
}

// Finds or makes the logger of a class. ownFlag is the flag the logger is born with; it counts
// until setownerclass binds the class setting, and stays in force for an empty name, which gets no
// setting.
tLogTest& LookUp(std::string_view name, bool ownFlag) {
  LoggerTable& t = createLogList();
  {
    std::shared_lock<std::shared_mutex> lock(t.m);
    auto it = t.lol.find(name);
    if (it != t.lol.end()) return *it->second;
  }
  tLogTest* made = nullptr;
  {
    std::unique_lock<std::shared_mutex> lock(t.m);
    // Another thread may have added the name between the two locks; without this second look a
    // logger would be made that the table does not hold.
    auto it = t.lol.find(name);
    if (it != t.lol.end()) return *it->second;
    made = new tLogTest(ownFlag);
    t.lol.emplace(std::string(name), made);
  }
  // Done after the table's lock is released, since binding takes the locks of the logger and of
  // the settings.
  made->setownerclass(std::string(name));
  return *made;
}

// Returns copies of the pointers, so callers can lock single loggers without holding the table;
// the pointers stay good because loggers are not removed. The main logger is not in the table.
std::vector<tLogTest*> AllClassLoggers() {
  LoggerTable& t = createLogList();
  std::shared_lock<std::shared_mutex> lock(t.m);
  std::vector<tLogTest*> out;
  for (auto& [_, l] : t.lol) out.push_back(l);
  return out;
}

class LogProvider final : public ILoggerProvider {
 public:
  ILogger& loggerFor(std::string_view className) override {
    if (className.empty()) return quern();
    return LookUp(className, false);
  }
};

void InstallProvider() {
  static LogProvider provider;
  InstallLoggerProvider(&provider);
}

// ASCII only: 'Q' (81) becomes 'q' (113), while the bytes of a multi-byte UTF-8 character lie
// above 127, outside the tested range, and pass unchanged.
std::string Lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  return s;
}

std::string Upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return s;
}

const char* LevelText(std::int32_t level) {
  switch (level) {
    case Info:
      return "Info";
    case Warning:
      return "Warning";
    case Error:
      return "Error";
    default:
      return "";
  }
}

const EnumInfo kZMQStateInfo{"TZMQState",
                             {"Idle", "Bind", "Connect", "Connected", "Disconnect", "Disconnected", "Shutdown"}};

// A handler slot. Handlers have no name to show or to store, so the member
// reads as empty; it is there so that whoever walks the table sees it.
MemberInfo& HandlerProperty(ClassBuilder<tLogTest>& c, std::string name, std::string typeName) {
  return c.custom(HandlerMember(std::move(name), std::move(typeName)));
}

// A string list of the logger, read through a copy taken under the logger's
// lock, so that a walk of the table never meets a list being changed.
MemberInfo& LinesProperty(ClassBuilder<tLogTest>& c, std::string name,
                          std::function<std::vector<std::string>(const tLogTest&)> lines) {
  auto items = reflect::ValueItems<tLogTest>(
      [lines](const tLogTest& l) { return static_cast<std::int64_t>(lines(l).size()); },
      [lines](const tLogTest& l, std::int64_t i) {
        std::vector<std::string> v = lines(l);
        // The size and each item are read from separate copies, so an index that fitted the size
        // is checked again against this copy. Outside the range the item is an empty Variant.
        return i >= 0 && static_cast<std::size_t>(i) < v.size() ? Variant(v[static_cast<std::size_t>(i)]) : Variant();
      },
      TypeKind::UString, "string");
  return c.custom(
      reflect::ListMember(std::move(name), MemberKind::Property, Visibility::Published, "TStringList", items));
}

}  // namespace

MIRELS_DEFINE_CLASS(tLogTest, "liblogtest", TObject) {
  c.property("EnableWatches", &tLogTest::EnableWatches, &tLogTest::SetEnableWatches);
  c.property("server", &tLogTest::server);
  c.property("service", &tLogTest::service);
  LinesProperty(c, "watches", [](const tLogTest& l) {
    std::vector<std::string> out;
    for (const auto& [name, value] : l.watches()) out.push_back(name + "=" + value);
    return out;
  });
  c.property("Enabled", &tLogTest::Enabled, &tLogTest::setenabled);
  c.property("logtoserver", &tLogTest::logtoserver, &tLogTest::setLogtoserver);
  c.property("loglocal", &tLogTest::loglocal, &tLogTest::setLoglocal);
  c.property("logtodebug", &tLogTest::logtodebug, &tLogTest::setLogtodebug);
  c.property("LogURI", &tLogTest::LogURI);
  HandlerProperty(c, "onWatches", "tWatchEvent");
  c.property("cpu", &tLogTest::cpu);
  LinesProperty(c, "Dev", [](const tLogTest& l) { return l.Dev(); });
  c.property("isDev", &tLogTest::isDev);
  HandlerProperty(c, "OnENabledChange", "tliblogevent");
  c.property("OwnerClass", &tLogTest::OwnerClass, &tLogTest::setownerclass).attrs.watched = true;
  c.property("msgcount", &tLogTest::msgcount);
  c.property("MyCFG", &tLogTest::MyCFG, &tLogTest::setmyCFG);
  // The list of addresses is never made.
  c.property("IPs", [](const tLogTest&) -> TStringList* { return nullptr; });
  c.property("InfoStr", &tLogTest::getInfoStr);
  c.property("EnableST", &tLogTest::EnableST, &tLogTest::setEnableST);
  c.property("EnableFullSTSend", &tLogTest::EnableFullSTSend, &tLogTest::setEnableFullSTSend);
  HandlerProperty(c, "onLogSent", "tLogTestSend");
  HandlerProperty(c, "onLogSentSimples", "tLogTestSendSimples");
  c.property("Clientid", &tLogTest::Clientid);
  c.property("Connected", &tLogTest::Connected);
  Enum(c.property("State", &tLogTest::State, nullptr, Visibility::Published, "TZMQState"), kZMQStateInfo);
  c.property("AppVer", &tLogTest::AppVer);
  HandlerProperty(c, "onEH", "tEHEvent");
  HandlerProperty(c, "onAppLog", "tAppLogEvent");
  c.property("noInfo", &tLogTest::noInfo, &tLogTest::setNoInfo);
}

// ---------------------------------------------------------------------------
// Module

namespace {
std::mutex gStartErrorM;
std::string gStartError;
}  // namespace

void StartLogModule() {
  std::call_once(gModuleOnce, [] {
    // From here on every object's quern() finds its logger in the table.
    InstallProvider();
    // The JSON layer's settings start before this module (the device facts
    // are rendered through that layer); its switch-off of the JSON engine's
    // class loggers reaches their class settings through the table.
    XJsonStart();
    gGlobalZero.store(gGlobalCount.value());
    try {
      CreateLogInfo();
      StartDeviceModels();
      createLogList();
      if (!gWatch.load()) {
        auto* w = new TWatch();
        auto* stats = new TMsgWatch();
        w->setMsgwatch(stats);
        gWatch.store(w);
        w->AddObject(stats);
        // Set last: After() uses this pointer as soon as it is not null, so the object must be
        // finished and attached by then.
        gMsgWatch.store(stats);
      }
      quern();
      // Threads are stopped before the statics they use go.
      std::atexit(StopLogModule);
    } catch (const std::exception& e) {
      // The exception stays inside the call_once function, so the start counts as done and is not
      // tried again. The steps after the one that failed have not run; LogModuleStartError gives
      // the reason.
      std::lock_guard<std::mutex> lock(gStartErrorM);
      gStartError = e.what();
    }
  });
}

void StopLogModule() {
  if (TWatch* w = gWatch.load()) w->Stop();
  RemoteLog::Close();
}

std::string LogModuleStartError() {
  std::lock_guard<std::mutex> lock(gStartErrorM);
  return gStartError;
}

MIRELS_DEFINE_CLASS(tAppLogItem, "liblogtest", TObject) {
  c.fieldProperty("DT", &tAppLogItem::DT, Visibility::Published, "TDateTime");
  c.fieldProperty("v", &tAppLogItem::v);
  c.fieldProperty("Level", &tAppLogItem::Level);
}

tAppLogItem::tAppLogItem() : DT(logging::host::Now()) {}
tAppLogItem::tAppLogItem(Variant value, std::string level)
    : DT(logging::host::Now()), v(std::move(value)), Level(std::move(level)) {}

tLogTest& quern() {
  // Once the main logger is made, this costs one atomic load. It starts enabled and is made
  // without a class setting, so its own flag decides.
  tLogTest* m = gMain.load();
  if (m) return *m;
  static std::once_flag once;
  std::call_once(once, [] {
    createLogList();
    gMain.store(new tLogTest(true));
  });
  return *gMain.load();
}

tLogTest& quernCFG(const std::string& name) { return LookUp(name, true); }

tLogCFG& LogSettings() { return *createLogList().oLog; }

std::int32_t QuernGlobalMsgCount() {
  // A signed 32-bit count, as the viewer's side knows it: it wraps.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(gGlobalCount.value() - gGlobalZero.load()));
}

std::size_t LoggerCount() {
  LoggerTable& t = createLogList();
  std::shared_lock<std::shared_mutex> lock(t.m);
  return t.lol.size();
}

TWatch* WatchThread() { return gWatch.load(); }

// ---------------------------------------------------------------------------
// tLogTest

tLogTest::tLogTest(bool aenabled) {
  FEnabled.store(aenabled);
  // Until a class setting is bound, the logger tests its own flag. The threshold comes from
  // RemoteLog, not from the logger.
  BindSwitch(&FEnabled);
  BindThreshold(&RemoteLog::Threshold());
  for (const char* d : kDeveloperMachines) fdev.emplace_back(d);
  // The transport, when made, takes its command handler from the logger
  // constructed last.
  gLastConstructed.store(this);
  RemoteLog::SetOnLoggerCreate([](TObject* sender, TLogTransport* transport) {
    // The pointer is read when the transport is made, not here, so a callback set by an older
    // constructor still picks the newest logger, and does nothing if that one has been destroyed.
    if (tLogTest* l = gLastConstructed.load()) l->AfterLoggerCreate(sender, transport);
  });
}

tLogTest::~tLogTest() {
  tLogTest* self = this;
  gLastConstructed.compare_exchange_strong(self, nullptr);
  if (int id = watchSub_.exchange(0)) DefaultMessageBus().Unsubscribe(id);
}

std::string tLogTest::OwnerClass() const {
  std::lock_guard<std::mutex> lock(m_);
  return fOwnerClass;
}

void tLogTest::setownerclass(const std::string& v) {
  {
    std::lock_guard<std::mutex> lock(m_);
    fOwnerClass = v;
  }
  setmyCFG(v.empty() ? nullptr : LogSettings().GetClass(v));
}

void tLogTest::setmyCFG(tLogClassCFG* cfg) {
  // A bound logger follows its setting's flag at every call; an unbound one
  // its own flag.
  std::lock_guard<std::mutex> lock(bindM_);
  // bindM_ keeps the pointer, the copied flag and the switch together, so that two bindings at
  // once cannot leave FMyCFG naming one setting while the switch follows another.
  FMyCFG.store(cfg, std::memory_order_release);
  if (cfg) FEnabled.store(cfg->enable());
  BindSwitch(cfg ? &cfg->EnableFlag() : &FEnabled);
}

std::string tLogTest::server() const {
  std::lock_guard<std::mutex> lock(m_);
  return Fserver;
}
std::string tLogTest::service() const {
  std::lock_guard<std::mutex> lock(m_);
  return Fservice;
}
std::string tLogTest::LogURI() const {
  std::lock_guard<std::mutex> lock(m_);
  return flogURI;
}

std::vector<std::pair<std::string, std::string>> tLogTest::watches() const {
  std::lock_guard<std::mutex> lock(m_);
  return fwatches;
}

std::vector<std::string> tLogTest::Dev() const {
  std::lock_guard<std::mutex> lock(m_);
  return fdev;
}

std::string tLogTest::cpu() const { return Upper(logging::host::DeviceName()); }

bool tLogTest::isDev() const {
  // cpu() and the list are both upper case, so a host named mirels-dev1 matches MIRELS-DEV1; the
  // comparison itself is exact.
  std::string c = cpu();
  for (const std::string& d : Dev())
    if (d == c) return true;
  return false;
}

void tLogTest::After(int calls) {
  // One slot serves all the counters, so it is worked out once per call. gMsgWatch is null until
  // the module's start has made it, and calls before that are missing from its statistics.
  unsigned slot = SpreadCounter::Slot();
  fmsgcount.addAt(slot, calls);
  gGlobalCount.addAt(slot, calls);
  if (TMsgWatch* w = gMsgWatch.load(std::memory_order_acquire)) w->msg(calls, slot);
}

void tLogTest::SendText(std::string text, TxLogLevel wl) {
  RemoteLog::Send(text, wl, {}, DataFormat::Text, {}, OwnerClass(), {});
}

void tLogTest::Send(const Variant& value, TLevel level) {
  if (!Admits(level, 1)) return;
  SendText(value.toString(), WireLevel(level));
  After();
}

void tLogTest::Send(const Variant& value, const TObject* object, TLevel level) {
  if (!Enabled()) return;
  TxLogLevel wl = WireLevel(level);
  // The text is built only when there is an object and its level passes. The count below runs
  // either way, so on an enabled logger a null object or a level that is held back still counts as
  // one call.
  if (object && RemoteLog::Passes(wl))
    RemoteLog::Send(value.toString(), object, Visibility::Published, 5, wl, {}, OwnerClass());
  After();
}

void tLogTest::Send(std::string_view name, const Variant& value, TLevel level) {
  if (!Admits(level, 1)) return;
  SendText(std::string(name) + " = " + VariantToStr(value, false), WireLevel(level));
  After();
}

void tLogTest::Send(std::string_view name, const TStringList* list) {
  if (!Enabled()) return;
  if (list && RemoteLog::Passes(Info)) {
    // A list of three lines named "files" gives the text "files (3)"; the lines themselves travel
    // beside it as comma text.
    std::string text = std::string(name) + " (" + std::to_string(list->Count()) + ")";
    RemoteLog::Send(text, Info, {}, DataFormat::StringList, list->CommaText(), OwnerClass(), {});
  }
  After();
}

void tLogTest::SendBig(const Variant& value, const TObject* object) {
  if (!Enabled()) return;
  if (object && RemoteLog::Passes(Info))
    RemoteLog::Send(value.toString(), object, Visibility::Private, 5, Info, {}, OwnerClass());
  After();
}

// error, warn and info count twice: once as the send they make, once
// themselves.
void tLogTest::error(const Variant& value, TLevel level) {
  if (!Admits(level, 2)) return;
  SendText(value.toString(), WireLevel(level));
  After(2);
}

void tLogTest::error(const Variant& value, const TObject* object, TLevel level) {
  if (!Enabled()) return;
  // Send counts one call and the After below the second, which gives the same total as After(2) in
  // the overloads that send text.
  Send(value, object, level);
  After();
}

void tLogTest::error(std::string_view name, const Variant& value, TLevel level) {
  if (!Admits(level, 2)) return;
  SendText(std::string(name) + " = " + VariantToStr(value, false), WireLevel(level));
  After(2);
}

// A warning takes the path of an error and differs only in the level it passes on, so it counts
// twice as well.
void tLogTest::warn(const Variant& value, TLevel level) { error(value, level); }
void tLogTest::warn(const Variant& value, const TObject* object, TLevel level) { error(value, object, level); }
void tLogTest::warn(std::string_view name, const Variant& value, TLevel level) { error(name, value, level); }

void tLogTest::info(const Variant& value) {
  if (!Admits(xinfo, 2)) return;
  SendText(value.toString(), Info);
  After(2);
}

void tLogTest::vs(const Variant& value) { Send(value, xNormal); }

void tLogTest::vo(const TObject* object) {
  if (!object) return;
  SendBig(Variant(object->ClassName()), object);
}

// ---------------------------------------------------------------------------

void tLogTest::Init(const std::string& aserver, const std::string& aservice, std::int32_t aport) {
  std::string broker = "tcp://" + aserver + ":" + std::to_string(aport);
  RemoteLog::Connect(broker, aservice);
  {
    std::lock_guard<std::mutex> lock(m_);
    flogURI = broker;
    Fserver = aserver;
    Fservice = aservice;
  }
  RemoteLog::SetLogLevel(Info);
  // Sets the logger's own flag; a logger bound to a class setting still follows that setting.
  FEnabled.store(true);
  Send(Variant(getInfoStr()), xNormal);
  if (TMsgWatch* w = gMsgWatch.load()) w->setConnected(logging::host::Now());
}

void tLogTest::init() { Init(logging::host::LogServerHost(), "test", 7337); }

void tLogTest::InitNoInfo(const std::string& aserver, const std::string& aservice, std::int32_t aport) {
  // Must come before Init: the flag is read while the info text is being built, and that text is
  // then kept until disConnect empties it, so setting it later would not change the text.
  setNoInfo(true);
  Init(aserver, aservice, aport);
}

void tLogTest::disConnect() {
  RemoteLog::Disconnect();
  {
    std::lock_guard<std::mutex> lock(m_);
    finfostr.clear();
  }
  FEnabled.store(false);
}

std::string tLogTest::getInfoStr() const {
  {
    std::lock_guard<std::mutex> lock(m_);
    if (!finfostr.empty()) {
      // The kept text is handed over again, so SetLoggerInfoStr receives the text of whichever
      // logger was asked last.
      SetLoggerInfoStr(finfostr);
      return finfostr;
    }
  }
  // The device facts are gathered outside the logger's lock: gathering them
  // may log through other loggers.
  bool withDevice = !noInfo();
  std::vector<std::string> deviceLines;
  if (withDevice) deviceLines = LogInfoLines();
  std::string device = logging::host::DeviceName();
  std::string user = logging::host::UserName();
  // For device BOX and user ann the text begins with the lines "!n=BOX (ann)", "cpu=BOX" and
  // "user=ann", each ended by CR LF; the exe line and any device facts follow.
  std::string text = "!n=" + device + " (" + user + ")\r\n" + "cpu=" + device + "\r\n" + "user=" + user + "\r\n" +
                     "exe=" + logging::host::ExePath() + "\r\n";
  for (const auto& line : deviceLines) text += line + "\r\n";
  std::lock_guard<std::mutex> lock(m_);
  SetLoggerInfoStr(text);
  finfostr = text;
  return text;
}

void tLogTest::NewInfo() {
  try {
    // If the refresh throws, the message goes out as an error record and the caller does not see
    // the exception.
    std::string text = RefreshLogInfoJson();
    Send(Variant(text), xNormal);
  } catch (const std::exception& e) {
    error(Variant(std::string(e.what())), xError);
  }
}

void tLogTest::Log(const std::string& adesc, const Variant& aval, const std::string& acol, const TObject*) {
  if (!Enabled()) return;
  std::string value = aval.toString();
  if (logtoserver()) {
    // The colour picks the level: "red" is Error, "blue" is Warning, and other text, an empty one
    // included, is Info. The match is exact, so "Red" gives Info.
    TxLogLevel wl = acol == "red" ? Error : acol == "blue" ? Warning : Info;
    if (RemoteLog::Passes(wl)) SendText(adesc + " = " + value, wl);
  }
  if (logtodebug()) logging::host::DebugLog(adesc + " " + value);
}

void tLogTest::EH(TObject* sender, const std::exception& e) {
  if (!Enabled()) return;
  std::string text = e.what();
  if (sender) text += "(" + sender->ClassName() + ")";
  Send(Variant("UNHANDLED EXCEPTION " + text), xNormal);
  // The handler is taken from the main logger, so one handler serves all loggers. onEH returns a
  // copy, which runs with no lock held and gets the original exception.
  if (auto h = mirels::quern().onEH()) h(sender, e);
}

void tLogTest::StartTimer(const std::string& aName) {
  // There is one start time, whatever the name: a second StartTimer replaces it, and EndTimer uses
  // its name for the text alone.
  DefaultTimer.store(logging::host::Now());
  Send(Variant("Timer Started [" + aName + "]"), xNormal);
}

void tLogTest::EndTimer(const std::string& aname) {
  // The time is counted in days, hence the factors below: 90.5 seconds give ms 90500, s 90 and m
  // 1. The small additions keep a whole value that floating point holds as 89.9999999999 from
  // being cut to 89.
  double elapsedDays = logging::host::Now() - DefaultTimer.load();
  // Whole units, each truncated on its own.
  double ms = std::trunc(elapsedDays * 86400000.0 + 1e-6);
  double s = std::trunc(elapsedDays * 86400.0 + 1e-9);
  double m = std::trunc(elapsedDays * 1440.0 + 1e-11);
  auto fmt = [](double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.2f", v);
    std::string text = buf;
    auto dot = text.find('.');
    if (dot != std::string::npos) text.replace(dot, 1, FormatSettings().DecimalSeparator);
    return text;
  };
  Send(Variant("TIMER ENDED [" + aname + "] ms: " + fmt(ms) + " s: " + fmt(s) + " m: " + fmt(m)), xNormal);
}

std::string tLogTest::GetDeviceInfo() {
  return "Ver: " + AppVer() + " " + logging::host::UserName() + " " + logging::host::DeviceSummary();
}

void tLogTest::SendDeviceInfo() {
  if (!Enabled()) return;
  Send(Variant(GetDeviceInfo()), xNormal);
}

void tLogTest::W(const std::string& aname, const std::string& aval) {
  std::lock_guard<std::mutex> lock(m_);
  // Names match without regard to ASCII case, and the first spelling and position stay. After
  // W("FPS", "1") and W("fps", "2") there is one entry, FPS with the value 2. The search is linear
  // over the list.
  std::string key = Lower(aname);
  for (auto& l : fwatches)
    if (Lower(l.first) == key) {
      l.second = aval;
      return;
    }
  fwatches.emplace_back(aname, aval);
}
// The explicit std::string is needed: a bare const char* would convert to bool first and call this
// same overload again.
void tLogTest::W(const std::string& aname, bool aval) { W(aname, std::string(aval ? "True" : "False")); }
void tLogTest::W(const std::string& aname, std::int32_t aval) { W(aname, std::to_string(aval)); }
void tLogTest::W(const std::string& aname, double aval) { W(aname, Variant(aval).toString()); }

void tLogTest::AppLog(const Variant& v, TLevel aLevel) {
  auto h = mirels::quern().onAppLog();
  if (!h) return;
  const char* text = aLevel == xWarn ? "Warning" : aLevel == xError ? "Error" : aLevel == xinfo ? "Info" : "";
  h(v, text);
}

bool tLogTest::isMine(const TObject* aObject) const {
  // An unbound logger or a null object gives false; otherwise class names are compared without
  // regard to ASCII case.
  tLogClassCFG* cfg = FMyCFG.load();
  return cfg && aObject && Lower(aObject->ClassName()) == cfg->GetOwnerClassLC();
}

namespace {
std::mutex gShowMessageM;
std::function<void(const std::string&)> gShowMessage;
}  // namespace

void SetShowMessageHandler(std::function<void(const std::string& text)> handler) {
  std::lock_guard<std::mutex> lock(gShowMessageM);
  gShowMessage = std::move(handler);
}

// Finds the client program and returns its path without starting it. The copy beside the
// application wins over the one in the fixed folder, and a file system error counts as not found.
// With neither present the result is empty and a message is shown or logged.
std::string tLogTest::RunClient() const {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path beside = platform::BesideApp("quern.exe");
  if (fs::is_regular_file(beside, ec)) return Utf8FromPath(beside);
  fs::path fixed = platform::MapToLocal("c:\\quern\\quern.exe");
  if (fs::is_regular_file(fixed, ec)) return Utf8FromPath(fixed);
  std::function<void(const std::string&)> show;
  {
    std::lock_guard<std::mutex> lock(gShowMessageM);
    // Copied so that the handler runs without the lock and may itself set a new handler.
    show = gShowMessage;
  }
  const std::string text = "Cannot find client";
  if (show)
    show(text);
  else
    TObject::quern().error(Variant(text), xError);
  return {};
}

void tLogTest::setOnLogSent(LogSentEvent h) {
  {
    std::lock_guard<std::mutex> lock(m_);
    FonLogSent = std::move(h);
  }
  // Both setters install the same hook, and gSent serves both kinds of handler, so setting one on
  // this logger does not switch off the other.
  RemoteLog::SetOnSend([this](const std::string& msg, std::int32_t level, const std::string& service,
                              std::int32_t dataFormat,
                              const std::string& data) { gSent(msg, level, service, dataFormat, data); });
}

void tLogTest::SetOnLogSentSimples(LogSentSimplesEvent h) {
  {
    std::lock_guard<std::mutex> lock(m_);
    FonLogSentSimples = std::move(h);
  }
  RemoteLog::SetOnSend([this](const std::string& msg, std::int32_t level, const std::string& service,
                              std::int32_t dataFormat,
                              const std::string& data) { gSent(msg, level, service, dataFormat, data); });
}

void tLogTest::gSent(const std::string& msg, std::int32_t level, const std::string& service, std::int32_t dataFormat,
                     const std::string& data) {
  LogSentEvent full;
  LogSentSimplesEvent simple;
  {
    // The copies are called after unlocking, because a handler may use methods of this logger that
    // lock m_.
    std::lock_guard<std::mutex> lock(m_);
    full = FonLogSent;
    simple = FonLogSentSimples;
  }
  try {
    const char* lt = LevelText(level);
    // An exception from this handler skips the simple one for the same record.
    if (full) full(msg, lt, service, dataFormat, data);
    if (simple) simple(msg, lt);
  } catch (const std::exception& e) {
    // The report goes out as a record; the front does not hand records made
    // inside the hook back to it, so a handler that keeps failing cannot recurse.
    quernCFG("tLogTest").error("gsent", Variant(e.what()), xError);
  }
}

void tLogTest::setonEH(EHEvent h) {
  {
    std::lock_guard<std::mutex> lock(m_);
    FonEH = h;
  }
  // Only the main logger spreads its handler, and only to the class loggers that exist now. EH
  // asks the main logger for the handler, so a logger made later is served too. The loggers are
  // locked one at a time, after this one's lock is released.
  if (this != gMain.load()) return;
  for (tLogTest* l : AllClassLoggers())
    if (l != this) {
      std::lock_guard<std::mutex> lock(l->m_);
      l->FonEH = h;
    }
}

void tLogTest::SetOnAppLog(AppLogEvent h) {
  {
    std::lock_guard<std::mutex> lock(m_);
    FonAppLog = h;
  }
  if (this != gMain.load()) return;
  for (tLogTest* l : AllClassLoggers())
    if (l != this) {
      std::lock_guard<std::mutex> lock(l->m_);
      l->FonAppLog = h;
    }
}

tLogTest::EHEvent tLogTest::onEH() const {
  std::lock_guard<std::mutex> lock(m_);
  return FonEH;
}

tLogTest::AppLogEvent tLogTest::onAppLog() const {
  std::lock_guard<std::mutex> lock(m_);
  return FonAppLog;
}

// ---------------------------------------------------------------------------
// Viewer commands

void tLogTest::AfterLoggerCreate(TObject*, TLogTransport* transport) {
  // Commands go to the logger that was the newest when the transport was made, with no sender
  // object.
  transport->setOnOmbraCmd(
      [this](TLogTransport*, const std::string& cmd, std::string& r) { ombraCmdIn(nullptr, cmd, r); });
}

void tLogTest::ombraCmdIn(TObject*, const std::string& acmd, std::string&) {
  Send(Variant("CommandIn " + acmd), xNormal);
  // Commands are matched in lower case, so QUIT works like quit. An unknown command leaves just
  // the CommandIn record, and the reply string is not touched.
  std::string lc = Lower(acmd);
  if (lc == "quit") {
    std::string exe = logging::host::ExeFileName();
    Send(Variant("Killing " + exe), xNormal);
    // This user's other processes of this executable file first; then this
    // one, once the two records above have left (at most a second), with
    // status 0.
    logging::host::EndOtherCopiesOfThisProgram();
    RemoteLog::FlushAndClose(std::chrono::milliseconds(1000));
    logging::host::ExitNow(0);
  } else if (lc == "init") {
    Send(Variant(getInfoStr()), xNormal);
  }
}

void tLogTest::SetEnableWatches(bool value) {
  if (value) {
    if (watchSub_.load() != 0) return;
    int id = DefaultMessageBus().Subscribe(MessageBus::LiveWatchHandler(
        [this](TObject* sender, TxLiveWatchesMessage& m) { HandleLiveWatches(sender, m); }));
    int none = 0;
    // Two threads can both find 0 above and subscribe. The exchange lets one id in; the other
    // thread removes its own subscription again, so that the watches are not added twice to a
    // message.
    if (!watchSub_.compare_exchange_strong(none, id)) DefaultMessageBus().Unsubscribe(id);
  } else if (int id = watchSub_.exchange(0)) {
    DefaultMessageBus().Unsubscribe(id);
  }
}

void tLogTest::HandleLiveWatches(TObject*, TxLiveWatchesMessage& m) {
  TWatch* w = gWatch.load();
  if (!Enabled() || !w || !w->Started()) return;
  if (onWatches) {
    // The handler gets a copy of the pairs set with W. What goes into the message comes from the
    // watch's own lines, so changes to this list do not reach the viewer through it.
    auto list = watches();
    onWatches(list);
  }
  for (const TWatch::Line& l : w->allvalues()) m.Add(l.name, l.value, TxWatchAlign::Left);
}

std::string LogAnswerExcerpt(std::string_view answer, std::size_t limit) {
  if (answer.size() <= limit) return std::string(answer);
  // Example with limit 5: "abcdéf" has 7 bytes, and byte 5 is the second half of é, so the cut
  // moves back to 4 and the result is "abcd... (7 bytes)". The limit covers the kept part, not the
  // suffix. Reading answer[cut] stays in range because limit is below the size here.
  std::size_t cut = limit;
  // Not inside a character: continuation bytes are 10xxxxxx.
  while (cut > 0 && (static_cast<unsigned char>(answer[cut]) & 0xC0) == 0x80) --cut;
  std::string out(answer.substr(0, cut));
  out += "... (" + std::to_string(answer.size()) + " bytes)";
  return out;
}

}  // namespace mirels
