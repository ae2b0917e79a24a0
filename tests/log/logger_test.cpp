// The loggers' own rules: switches, counting, the table behind quern(),
// timers, watches lines, handler copies and the information text.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/log/host.h"
#include "foundation/log/logcfg.h"
#include "foundation/log/watch.h"
#include "logfixture.h"
#include "platform/folders.h"
#include "platform/pathmap.h"
#include "tests/portable.h"

using namespace mirels;
using namespace mirels::testing;

namespace {
// Differs from Tcounted only in the case of one letter, so the pair shows that the logger lookup
// minds case while isMine does not.
class TCounted : public TObject {
  MIRELS_CLASS(TCounted)
 public:
  TCounted() = default;
};
class Tcounted : public TObject {
  MIRELS_CLASS(Tcounted)
 public:
  Tcounted() = default;
};

// A call and what it adds to the logger's, the global and the message
// statistics' counts.
struct CountCase {
  const char* what;
  std::function<void()> call;
  // One number for all three counters: each call has to raise them by the same amount.
  std::int64_t added;
};

// Works on differences, so counts left by earlier tests do not matter. Two of the three counters
// are shared between loggers, so nothing else may log while the cases run.
void ExpectCounts(tLogTest& l, const std::vector<CountCase>& cases) {
  TMsgWatch* stats = WatchThread()->msgwatch();
  for (const CountCase& c : cases) {
    std::int64_t before = l.msgcount();
    std::int32_t global = QuernGlobalMsgCount();
    std::int64_t statsBefore = stats->count();
    c.call();
    EXPECT_EQ(l.msgcount() - before, c.added) << c.what;
    EXPECT_EQ(QuernGlobalMsgCount() - global, c.added) << c.what;
    EXPECT_EQ(stats->count() - statsBefore, c.added) << c.what;
  }
}
}  // namespace

MIRELS_DEFINE_CLASS(TCounted, "logger.test", TObject) {}
MIRELS_DEFINE_CLASS(Tcounted, "logger.test", TObject) {}

TEST_F(LogTest, QuernGivesOneLoggerPerExactClassName) {
  TCounted a, b;
  Tcounted c;
  EXPECT_EQ(&a.quern(), &b.quern());
  EXPECT_NE(&a.quern(), &c.quern());
  // The cast gives both sides the same pointer type, so equality means that there is one logger
  // object behind both lookups.
  EXPECT_EQ(&a.quern(), static_cast<ILogger*>(&quernCFG("TCounted")));
  EXPECT_EQ(&MainLogger(), static_cast<ILogger*>(&quern()));
  EXPECT_EQ(quernCFG("TCounted").OwnerClass(), "TCounted");
  EXPECT_EQ(quern().OwnerClass(), "");
  EXPECT_TRUE(quernCFG("TCounted").isMine(&a));
  EXPECT_TRUE(quernCFG("TCounted").isMine(&c));  // compared in lower case
  // The main logger has an empty owner class, which matches no object's class name.
  EXPECT_FALSE(quern().isMine(&a));
}

TEST_F(LogTest, CountingPerOperation) {
  ConnectOnly();
  tLogTest& l = quernCFG("TCountingTable");
  // error, warn and info count two, Send and vs count one. A record that the threshold holds back
  // still counts in full, as the info and "send filtered" rows show, while vo without an object
  // and Log count nothing.
  std::vector<CountCase> cases = {
      {"error", [&] { l.error(Variant("e"), xError); }, 2},
      {"warn", [&] { l.warn(Variant("w"), xWarn); }, 2},
      {"info", [&] { l.info(Variant("i")); }, 2},
      {"error name", [&] { l.error("n", Variant(1), xError); }, 2},
      {"error object", [&] { l.error(Variant("o"), nullptr, xError); }, 2},
      {"vs", [&] { l.vs(Variant("v")); }, 1},
      {"send filtered", [&] { l.Send(Variant("s"), xNormal); }, 1},
      {"send no object", [&] { l.Send(Variant("s"), nullptr, xError); }, 1},
      {"vo none", [&] { l.vo(nullptr); }, 0},
      {"Log", [&] { l.Log("d", Variant(1), "red"); }, 0},
  };
  TMsgWatch* stats = WatchThread()->msgwatch();
  ExpectCounts(l, cases);
  EXPECT_TRUE(stats->donefirst());
  EXPECT_GE(stats->LastMsg(), stats->FirstMsg());
}

TEST_F(LogTest, ClassSettingDecidesForPerClassLoggers) {
  ConnectOnly();
  tLogTest& l = quernCFG("TSwitched");
  // This is the very entry the logger is bound to, so setEnable acts on the logger at once, with
  // no new lookup.
  tLogClassCFG* cfg = LogSettings().GetClass("TSwitched");
  EXPECT_EQ(l.MyCFG(), cfg);
  EXPECT_TRUE(cfg->enable());  // no settings file: switched on
  EXPECT_TRUE(cfg->AutoCreated());

  cfg->setEnable(false);
  std::int64_t before = l.msgcount();
  // A logger that is switched off does not even count, unlike one whose record is only held back
  // by the threshold.
  l.error(Variant("silent"), xError);
  EXPECT_EQ(l.msgcount(), before);
  l.setenabled(true);  // the own flag does not matter while bound
  EXPECT_FALSE(l.Enabled());
  cfg->setEnable(true);
  l.error(Variant("loud"), xError);
  // The marker is sent last and ends the collecting, so a single record before it proves that
  // "silent" never went out.
  auto got = Until("m");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rec.MessageText, "loud");
  EXPECT_EQ(got[0].rec.LogClass, "TSwitched");

  // The main logger follows its own flag.
  quern().setenabled(false);
  before = quern().msgcount();
  quern().error(Variant("quiet"), xError);
  EXPECT_EQ(quern().msgcount(), before);
  quern().setenabled(true);
}

// Text and numbers handed to the hook as they are decide, count and send
// exactly as the same values made into Variants.
TEST_F(LogTest, ValuesAsTheyAreThroughTheHook) {
  ConnectOnly();
  quernCFG("TCountingAsIs");
  ILogger& h = LoggerFor("TCountingAsIs");
  tLogTest& l = quernCFG("TCountingAsIs");
  // The calls go through the interface and the counts are read from the concrete logger, which
  // makes sense only if both are one object.
  ASSERT_EQ(&h, static_cast<ILogger*>(&l));
  const std::string text = "w";
  // The lambdas hold text and h by reference and are run a second time further down, so both must
  // live to the end of the test.
  std::vector<CountCase> cases = {
      {"error literal", [&] { h.error("e", xError); }, 2},
      {"warn string", [&] { h.warn(text, xWarn); }, 2},
      {"warn moved string", [&] { h.warn(std::string("m"), xWarn); }, 2},
      {"error name number", [&] { h.error("n", 1, xError); }, 2},
      {"send number", [&] { h.Send(42, xError); }, 1},
      {"send name double", [&] { h.Send("d", 2.5, xWarn); }, 1},
      {"info held back", [&] { h.info("i"); }, 2},
      {"vs held back", [&] { h.vs(7); }, 1},
      {"send held back", [&] { h.Send("s", xNormal); }, 1},
      {"send name held back", [&] { h.Send("n", 3, xNormal); }, 1},
      {"warn name held back", [&] { h.warn("n", true, xNormal); }, 2},
  };
  TMsgWatch* stats = WatchThread()->msgwatch();
  ExpectCounts(l, cases);
  auto got = Until("m2");
  std::vector<std::string> texts;
  for (const auto& g : got) texts.push_back(g.rec.MessageText);
  // Six of the eleven calls pass the threshold. The level argument decides, not the method's name:
  // the warn with xNormal is missing here. A named value is sent as "name = value", so "n" and 1
  // become "n = 1".
  EXPECT_EQ(texts, (std::vector<std::string>{"e", "w", "m", "n = 1", "42", "d = 2.5"}));
  for (const auto& g : got) EXPECT_EQ(g.rec.LogClass, "TCountingAsIs");

  // Switched off, the same calls count nothing and send nothing.
  LogSettings().GetClass("TCountingAsIs")->setEnable(false);
  std::int64_t before = l.msgcount();
  std::int64_t statsBefore = stats->count();
  // Called directly, because ExpectCounts would look for the increases in the table, and here
  // there must be none.
  for (const CountCase& c : cases) c.call();
  EXPECT_EQ(l.msgcount(), before);
  // Compared before the next Until, whose marker goes through the main logger and can raise the
  // shared statistics.
  EXPECT_EQ(stats->count(), statsBefore);
  EXPECT_TRUE(Until("m3").empty());
  LogSettings().GetClass("TCountingAsIs")->setEnable(true);
  h.error("back", xError);
  // The starting value is from before the silent calls, so a difference of 2, which is one error,
  // also shows that none of them was counted late.
  EXPECT_EQ(l.msgcount() - before, 2);
}

// Calls held back by the threshold on many threads at once: every one counts.
TEST_F(LogTest, HeldBackCallsCountExactlyAcrossThreads) {
  ILogger& h = LoggerFor("TCountingThreads");
  tLogTest& l = quernCFG("TCountingThreads");
  TMsgWatch* stats = WatchThread()->msgwatch();
  // The number of calls must be even, since the expected sum takes exactly half of them for each
  // branch.
  constexpr int kThreads = 8, kCalls = 20000;
  std::int64_t before = l.msgcount();
  std::int32_t global = QuernGlobalMsgCount();
  std::int64_t statsBefore = stats->count();
  // Zero means that no call has been timed yet in this process; then there is no earlier value to
  // hold the new one against.
  double firstBefore = stats->FirstMsg();
  std::vector<std::thread> threads;
  // The thread number is copied, as the loop goes on changing it; the logger is only referred to
  // and outlives the threads, which are joined below.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&h, t] {
      for (int i = 0; i < kCalls; ++i) {
        if (i % 2) {
          h.Send("held back", xNormal);  // one count
        } else {
          h.info(t);  // two counts
        }
      }
    });
  // The counters are read only after every thread has ended, otherwise the sums would still be
  // moving.
  for (auto& t : threads) t.join();
  // Each thread makes 10000 Sends at one count and 10000 infos at two, which is 30000; eight
  // threads give 240000.
  const std::int64_t expected = std::int64_t{kThreads} * (kCalls / 2) * 3;
  EXPECT_EQ(l.msgcount() - before, expected);
  EXPECT_EQ(QuernGlobalMsgCount() - global, expected);
  EXPECT_EQ(stats->count() - statsBefore, expected);
  if (firstBefore != 0) {
    EXPECT_EQ(stats->FirstMsg(), firstBefore);  // the first call's time stays
  }
  EXPECT_GE(stats->LastMsg(), stats->FirstMsg());
}

// The time of the latest call is that call's time (to the millisecond or so),
// after a pause as well as amid a stream of calls.
TEST_F(LogTest, LastMsgIsTheTimeOfTheLatestCall) {
  using namespace std::chrono;
  ILogger& h = LoggerFor("TStamped");
  quernCFG("TStamped");
  TMsgWatch* stats = WatchThread()->msgwatch();
  // Times are in days, so one millisecond is 1 / 86400000.
  constexpr double kMs = 1.0 / 86400000.0;
  h.Send("first", xNormal);
  // The quiet pass sleeps once for 300 ms; the busy pass logs about every half millisecond for the
  // same time. Together they show that the stamp is fresh both after silence and in a stream.
  for (bool busy : {false, true}) {
    double start = logging::host::Now();
    // steady_clock measures the pause while host::Now gives the stamps, so the lower bound of 200
    // ms leaves 100 ms of slack between the two clocks.
    auto until = steady_clock::now() + milliseconds(300);
    while (steady_clock::now() < until) {
      if (busy) h.Send("busy", xNormal);
      std::this_thread::sleep_for(busy ? microseconds(500) : milliseconds(300));
    }
    h.Send("latest", xNormal);
    double end = logging::host::Now();
    // A stale reading would be at least the pause (300 ms) old.
    EXPECT_GE(stats->LastMsg(), start + 200 * kMs) << (busy ? "busy" : "after a pause");
    EXPECT_LE(stats->LastMsg(), end + kMs) << (busy ? "busy" : "after a pause");
    // "first" was sent before start was read, so the time of the first call can never be later
    // than start.
    EXPECT_LE(stats->FirstMsg(), start);
  }
}

TEST_F(LogTest, QuernCFGWithEmptyNameIsOnAndUnbound) {
  tLogTest& l = quernCFG("");
  // An empty name has no settings entry, so MyCFG can be null and has to be checked before use.
  EXPECT_EQ(l.MyCFG(), nullptr);
  EXPECT_TRUE(l.Enabled());
}

TEST_F(LogTest, TimerTexts) {
  ConnectOnly();
  quern().StartTimer("t");
  // The timer holds its start time in days. Moving it back by 1.5 / 86400 makes 1.5 seconds seem
  // to have passed without a wait.
  quern().DefaultTimer.store(quern().DefaultTimer.load() - 1.5 / 86400.0);
  quern().EndTimer("t");
  // Raised only after the first pair, so both records of "t" are held back and the start of "u" is
  // the one record that arrives.
  RemoteLog::SetLogLevel(Info);
  quern().StartTimer("u");
  auto got = Until("m");
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].rec.MessageText, "Timer Started [u]");
  // The end record stayed back at threshold Warning; check its text directly.
  std::string seen;
  quern().SetOnLogSentSimples([&](const std::string& msg, const std::string&) { seen = msg; });
  quern().DefaultTimer.store(logging::host::Now() - 1.5 / 86400.0);
  quern().EndTimer("u");
  // The first 23 characters end after "150"; the next digit is skipped because a few milliseconds
  // may pass before EndTimer, so 1500 to 1509 are all accepted. Seconds and minutes are cut to
  // whole numbers, which turns 1.5 s into "1.00" and "0.00".
  EXPECT_EQ(seen.substr(0, 23), "TIMER ENDED [u] ms: 150") << seen;
  EXPECT_EQ(seen.substr(24, 3), ".00") << seen;
  EXPECT_NE(seen.find(" s: 1.00 m: 0.00"), std::string::npos) << seen;
}

TEST_F(LogTest, UnhandledExceptionReport) {
  ConnectOnly();
  RemoteLog::SetLogLevel(Info);
  TCounted sender;
  std::string handled;
  quern().setonEH([&](TObject*, const std::exception& e) { handled = e.what(); });
  // Without a sender the report ends after the message; with one, the class name follows in
  // parentheses. The handler keeps the latest message only.
  quern().EH(nullptr, std::runtime_error("bad"));
  quern().EH(&sender, std::runtime_error("worse"));
  auto got = Until("m");
  // The handler refers to a local string, and TearDown does not clear this one, so it has to go
  // before the test ends.
  quern().setonEH(nullptr);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].rec.MessageText, "UNHANDLED EXCEPTION bad");
  EXPECT_EQ(got[1].rec.MessageText, "UNHANDLED EXCEPTION worse(TCounted)");
  EXPECT_EQ(handled, "worse");
}

TEST_F(LogTest, HandlersCopiedToExistingClassLoggersOnly) {
  // Looked up before the handler is set, and the other logger after it: this order is what the
  // test is about.
  tLogTest& before = quernCFG("TBeforeCopy");
  std::string level;
  quern().SetOnAppLog([&](const Variant&, const std::string& l) { level = l; });
  tLogTest& after = quernCFG("TAfterCopy");
  EXPECT_TRUE(static_cast<bool>(before.onAppLog()));
  EXPECT_FALSE(static_cast<bool>(after.onAppLog()));
  after.AppLog(Variant(1), xWarn);  // calls the main logger's handler
  EXPECT_EQ(level, "Warning");
  after.AppLog(Variant(1), xNormal);
  // The empty text replaces "Warning", so the handler did run again, and a normal level is passed
  // on as an empty string.
  EXPECT_EQ(level, "");
  // Cleared here because the handler writes to a local and TearDown leaves it in place.
  quern().SetOnAppLog(nullptr);
}

TEST_F(LogTest, WatchesLinesAreReplacedByName) {
  tLogTest& l = quernCFG("TWatchLines");
  l.W("a", 1);
  l.W("b", true);
  // Replaces the value where it stands, so "a" keeps the first place and the count stays 2.
  l.W("a", 2);
  auto w = l.watches();
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(w[0], (std::pair<std::string, std::string>{"a", "2"}));
  EXPECT_EQ(w[1], (std::pair<std::string, std::string>{"b", "True"}));
}

TEST_F(LogTest, InformationTextIsCachedUntilDisconnect) {
  // Leaves the device lines out, so that the text has a fixed length of four lines: name, cpu,
  // user and exe.
  quern().setNoInfo(true);
  std::string text = quern().getInfoStr();
  int lines = 0;
  // Counts line ends; each step of 2 goes past the CRLF just found, otherwise the same one would
  // be found again.
  for (std::size_t p = 0; (p = text.find("\r\n", p)) != std::string::npos; p += 2) ++lines;
  EXPECT_EQ(lines, 4);
  EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
  EXPECT_EQ(text.rfind("!n=", 0), 0u);
  EXPECT_NE(text.find("\r\ncpu="), std::string::npos);
  EXPECT_NE(text.find("\r\nuser="), std::string::npos);
  // The executable's full path: "/..." here, "X:\..." on Windows.
  const std::size_t exe = text.find("\r\nexe=");
  ASSERT_NE(exe, std::string::npos);
  // Six characters are skipped for CRLF and "exe=". On Windows three are taken and the drive
  // letter is dropped, so "X:\" leaves ":\"; elsewhere the first character alone must be "/".
  EXPECT_EQ(text.substr(exe + 6, mirels::testing::kWindows ? 3 : 1).substr(mirels::testing::kWindows ? 1 : 0),
            mirels::testing::kWindows ? ":\\" : "/")
      << text;
  EXPECT_EQ(LoggerInfoStr(), text);
  SetLoggerInfoStr("");
  EXPECT_EQ(quern().getInfoStr(), text);  // the cache, copied out again
  EXPECT_EQ(LoggerInfoStr(), text);
}

TEST_F(LogTest, IdentityProperties) {
  EXPECT_FALSE(quern().cpu().empty());
  for (char c : quern().cpu()) EXPECT_FALSE(c >= 'a' && c <= 'z');
  EXPECT_EQ(quern().Dev().size(), 2u);
  EXPECT_EQ(quern().AppVer(), "");
  EXPECT_EQ(quern().GetDeviceInfo().rfind("Ver:  ", 0), 0u);
  EXPECT_EQ(quern().Clientid(), 0);
  // SetUp has disconnected and reset the front, and this test connects nowhere.
  EXPECT_EQ(quern().State(), TZMQState::Idle);
}

TEST_F(LogTest, LoggerDumpsThroughItsMemberTable) {
  std::string j = RemoteLog::ObjectToJson(&quernCFG("TDumped"), Visibility::Published, 5);
  // rfind with position 0 matches only at the very start, so this fixes the class name and the
  // first member of the dump.
  EXPECT_EQ(j.rfind(R"({ "@Class" : "tLogTest", "EnableWatches" : "False")", 0), 0u) << j;
  EXPECT_NE(j.find(R"("OwnerClass" : "TDumped")"), std::string::npos) << j;
  // The settings entry is written out as an object of its own inside the logger's, not just named.
  EXPECT_NE(j.find(R"("MyCFG" : { "@Class" : "tLogClassCFG", "enable" : "True", "OwnerClass" : "TDumped")"),
            std::string::npos)
      << j;
}

TEST(LogAnswerExcerpt, KeepsAShortAnswerAndCutsALongOneAtACharacter) {
  const std::string euro = "\xE2\x82\xAC";  // three bytes
  struct Case {
    std::string answer;
    // Counted in bytes. The mark "... (n bytes)" comes on top of the limit, and n is the length of
    // the whole answer.
    std::size_t limit;
    std::string expected;
  } cases[] = {
      {"", 4, ""},
      {"abcd", 4, "abcd"},
      {"abcde", 4, "abcd... (5 bytes)"},
      {"ab" + euro + "z", 4, "ab... (6 bytes)"},  // not inside the euro sign
      {"ab" + euro + "z", 5, "ab" + euro + "... (6 bytes)"},
      {euro + euro, 3, euro + "... (6 bytes)"},
  };
  // "ab", the euro sign and "z" make 6 bytes, the sign taking bytes 3 to 5. A limit of 4 falls
  // inside it, so the cut moves back to "ab"; a limit of 5 ends right after it and keeps it.
  for (const Case& c : cases) EXPECT_EQ(LogAnswerExcerpt(c.answer, c.limit), c.expected) << c.answer;
  const std::string big(200000, 'x');
  // Without a limit given, 65536 bytes are kept.
  EXPECT_EQ(LogAnswerExcerpt(big), big.substr(0, 65536) + "... (200000 bytes)");
}

// The published members an inspector and the object dumps walk, in the
// order the class declares them, with the kind of each.
TEST_F(LogTest, MemberTableHasEveryPublishedProperty) {
  struct Expected {
    const char* name;
    TypeKind kind;
  };
  // The order counts as well as the names: a published property added to the class needs its row
  // here at the same place. Switches such as Enabled are listed as enumerations, and lists such as
  // watches and Dev as classes.
  const Expected expected[] = {
      {"EnableWatches", TypeKind::Enumeration},
      {"server", TypeKind::UString},
      {"service", TypeKind::UString},
      {"watches", TypeKind::Class},
      {"Enabled", TypeKind::Enumeration},
      {"logtoserver", TypeKind::Enumeration},
      {"loglocal", TypeKind::Enumeration},
      {"logtodebug", TypeKind::Enumeration},
      {"LogURI", TypeKind::UString},
      {"onWatches", TypeKind::Method},
      {"cpu", TypeKind::UString},
      {"Dev", TypeKind::Class},
      {"isDev", TypeKind::Enumeration},
      {"OnENabledChange", TypeKind::Method},
      {"OwnerClass", TypeKind::UString},
      {"msgcount", TypeKind::Int64},
      {"MyCFG", TypeKind::Class},
      {"IPs", TypeKind::Class},
      {"InfoStr", TypeKind::UString},
      {"EnableST", TypeKind::Enumeration},
      {"EnableFullSTSend", TypeKind::Enumeration},
      {"onLogSent", TypeKind::Method},
      {"onLogSentSimples", TypeKind::Method},
      {"Clientid", TypeKind::Float},
      {"Connected", TypeKind::Enumeration},
      {"State", TypeKind::Enumeration},
      {"AppVer", TypeKind::UString},
      {"onEH", TypeKind::Method},
      {"onAppLog", TypeKind::Method},
      {"noInfo", TypeKind::Enumeration},
  };
  const auto& props = tLogTest::staticClassInfo()->properties;
  // Has to stop the test on a mismatch, because the loop takes its end from props and uses the
  // same index in expected.
  ASSERT_EQ(props.size(), std::size(expected));
  for (std::size_t i = 0; i < props.size(); ++i) {
    EXPECT_EQ(props[i].name, expected[i].name) << i;
    EXPECT_EQ(props[i].typeKind, expected[i].kind) << props[i].name;
    EXPECT_EQ(props[i].kind, MemberKind::Property) << props[i].name;
    EXPECT_TRUE(props[i].isPublished()) << props[i].name;
    EXPECT_TRUE(props[i].readable()) << props[i].name;
  }
  const ClassInfo* ci = tLogTest::staticClassInfo();
  EXPECT_EQ(ci->findProperty("State")->typeName, "TZMQState");
  EXPECT_EQ(ci->findProperty("onWatches")->typeName, "tWatchEvent");
  EXPECT_EQ(ci->findProperty("OnENabledChange")->typeName, "tliblogevent");
  EXPECT_EQ(ci->findProperty("onLogSent")->typeName, "tLogTestSend");
  EXPECT_EQ(ci->findProperty("onLogSentSimples")->typeName, "tLogTestSendSimples");
  EXPECT_EQ(ci->findProperty("onEH")->typeName, "tEHEvent");
  EXPECT_EQ(ci->findProperty("onAppLog")->typeName, "tAppLogEvent");
}

TEST_F(LogTest, ListsAndStateThroughTheMemberTable) {
  tLogTest& l = quernCFG("TListedMembers");
  l.W("a", 1);
  l.W("b", true);
  const ClassInfo* ci = tLogTest::staticClassInfo();
  // Reads a list member the way an inspector would, through its count and item accessors. A name
  // that is unknown or is not a list gives an empty result, which the comparisons below then
  // report.
  auto lines = [&](const char* name) {
    std::vector<std::string> out;
    const MemberInfo* m = ci->findProperty(name);
    if (!m || !m->items) return out;
    for (std::int64_t i = 0, n = m->items->count(&l); i < n; ++i) out.push_back(m->items->itemValue(&l, i).toString());
    return out;
  };
  // A watch is shown as one line, "name=value", although W stores a pair.
  EXPECT_EQ(lines("watches"), (std::vector<std::string>{"a=1", "b=True"}));
  EXPECT_EQ(lines("Dev"), l.Dev());
  EXPECT_EQ(lines("Dev").size(), 2u);

  std::string j = RemoteLog::ObjectToJson(&l, Visibility::Published, 5);
  // An empty list is dumped as "(empty)" and an event without a handler as an empty string. The
  // IPs text contains a closing bracket followed by a quote, which would end a plain raw string
  // early, hence the J in its delimiter.
  for (const char* part : {R"("watches" : )", R"("Dev" : )", R"J("IPs" : "(empty)")J", R"("State" : "Idle")",
                           R"("onWatches" : "")", R"("OnENabledChange" : "")", R"("onLogSent" : "")",
                           R"("onLogSentSimples" : "")", R"("onEH" : "")", R"("onAppLog" : "")"})
    EXPECT_NE(j.find(part), std::string::npos) << part << "\n" << j;
  // Declaration order: watches between service and Enabled.
  EXPECT_LT(j.find(R"("service" : )"), j.find(R"("watches" : )"));
  EXPECT_LT(j.find(R"("watches" : )"), j.find(R"("Enabled" : )"));
}

namespace {
// Drive C: of the Windows paths is a folder of the test.
class DriveCInFolder : public platform::PathMapper {
 public:
  explicit DriveCInFolder(std::filesystem::path root) : root_(std::move(root)) {}
  std::filesystem::path toLocal(std::string_view path) override {
    // The length is tested first, so the characters after it can be read. Any path that does not
    // start with the C: drive is passed on unchanged.
    if (path.size() < 3 || (path[0] != 'c' && path[0] != 'C') || path.substr(1, 2) != ":\\")
      return std::filesystem::path(std::string(path));
    // Takes off all three characters of "C:\". If the separator stayed, the rest would begin with
    // a slash, and joining it to root_ would throw the test folder away.
    std::string rest(path.substr(3));
    for (char& ch : rest)
      if (ch == '\\') ch = '/';
    // For example "c:\quern\quern.exe" becomes quern/quern.exe below the test folder.
    return root_ / rest;
  }

 private:
  std::filesystem::path root_;
};

void Touch(const std::filesystem::path& file) {
  // An ofstream creates the file but not its folders, so these have to come first.
  std::filesystem::create_directories(file.parent_path());
  std::ofstream(file) << "x";
}
}  // namespace

// The viewer program is looked for beside this program, then as
// c:\quern\quern.exe; when neither is there the user is told.
TEST_F(LogTest, RunClientFindsTheViewerOrSaysItCannot) {
  namespace fs = std::filesystem;
  fs::path drive = MakeTempDir("mirels_drive_c_");
  // The mapper is shared by the whole process; the old one is kept so that it can be put back at
  // the end.
  auto oldMapper = platform::SetCurrentPathMapper(std::make_shared<DriveCInFolder>(drive));
  fs::path beside = platform::BesideApp("quern.exe");
  fs::path fixed = drive / "quern" / "quern.exe";
  std::error_code ec;
  // The form with an error code does not throw when the file is absent, which is the usual case.
  // This file lies beside the real program and not in the test folder, so it has to be removed by
  // name.
  fs::remove(beside, ec);
  std::vector<std::string> shown;
  SetShowMessageHandler([&](const std::string& text) { shown.push_back(text); });

  EXPECT_EQ(quern().RunClient(), "");
  EXPECT_EQ(shown, std::vector<std::string>{"Cannot find client"});
  Touch(fixed);
  EXPECT_EQ(fs::path(quern().RunClient()), fixed);
  Touch(beside);
  // Both files exist now, and the one beside the program wins.
  EXPECT_EQ(fs::path(quern().RunClient()), beside);
  // Still the one message from the first call: finding the viewer shows nothing.
  EXPECT_EQ(shown.size(), 1u);

  // Without a message box the text goes to the viewer as an error.
  SetShowMessageHandler(nullptr);
  fs::remove(beside, ec);
  fs::remove(fixed, ec);
  ConnectOnly();
  EXPECT_EQ(quern().RunClient(), "");
  bool sent = false;
  for (const ViewerMsg& m : Until("end"))
    sent = sent || (m.rec.MessageText == "Cannot find client" && m.rec.Level == 3);
  EXPECT_TRUE(sent);
  // Put back before the folder that the test's mapper points to is deleted.
  platform::SetCurrentPathMapper(oldMapper);
  fs::remove_all(drive, ec);
}
