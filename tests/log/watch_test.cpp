// The watch thread and the message statistics.
#include <thread>

#include "foundation/log/dispatch.h"
#include "foundation/log/watch.h"
#include "logfixture.h"

using namespace mirels;
using namespace mirels::testing;

namespace {

// An object whose values a test can change between passes. Only risky can fail: it throws once
// fail is set, which is atomic so that it may change while the watch thread reads.
class TGauge : public TObject {
  MIRELS_CLASS(TGauge)
 public:
  std::int32_t level = 3;
  std::string text;
  double when = 46373.5;  // 12:00:00
  std::atomic<bool> fail{false};
  std::int32_t GetLevel() const { return level; }
  std::string GetText() const { return text; }
  double GetWhen() const { return when; }
  std::int32_t GetRisky() const {
    if (fail.load()) throw std::runtime_error("gone bad");
    return 1;
  }
  std::int32_t GetPlain() const { return 9; }
};

// Its name property takes the place of the class name in the lines, so one named pump is shown as
// pump.value, not TNamed.value.
class TNamed : public TObject {
  MIRELS_CLASS(TNamed)
 public:
  std::string n;
  std::string GetName() const { return n; }
  std::int32_t GetValue() const { return 1; }
};

class TPlain : public TObject {
  MIRELS_CLASS(TPlain)
 public:
  std::int32_t GetValue() const { return 1; }
};

// Returns the value of the first line with that name. The marker for a missing name cannot be
// taken for an empty value, which a pass writes as (blank).
std::string ValueOf(const std::vector<TWatch::Line>& lines, const std::string& name) {
  for (auto& l : lines)
    if (l.name == name) return l.value;
  return "<missing>";
}

// Each test gets its own w, apart from the module's WatchThread(), and starts with the viewer
// already connected.
class WatchTest : public LogTest {
 protected:
  void SetUp() override {
    LogTest::SetUp();
    ConnectOnly();
  }
  TWatch w;
};

}  // namespace

MIRELS_DEFINE_CLASS(TGauge, "watch.test", TObject) {
  c.property("level", &TGauge::GetLevel).attrs.watched = true;
  c.property("text", &TGauge::GetText).attrs.watched = true;
  // The type name TDateTime makes the value appear as a time: the .5 of 46373.5 is half a day,
  // hence 12:00:00 PM.
  c.property("when", &TGauge::GetWhen, nullptr, Visibility::Published, "TDateTime").attrs.watched = true;
  c.property("risky", &TGauge::GetRisky).attrs.watched = true;
  c.property("plain", &TGauge::GetPlain);
}
MIRELS_DEFINE_CLASS(TNamed, "watch.test", TObject) {
  c.property("name", &TNamed::GetName);
  c.property("value", &TNamed::GetValue).attrs.watched = true;
}
MIRELS_DEFINE_CLASS(TPlain, "watch.test", TObject) { c.property("value", &TPlain::GetValue); }

TEST_F(WatchTest, PassWritesLinesNamedPerClassWithinOnePass) {
  TGauge g1, g2;
  TNamed named;
  named.n = "pump";
  TPlain plain;
  w.AddObject(&g1);
  w.AddObject(&g2);
  w.AddObject(&named);
  w.AddObject(&plain);
  EXPECT_EQ(w.classWatches("TGauge"), (std::vector<std::string>{"level", "text", "when", "risky"}));
  EXPECT_TRUE(w.classWatches("TPlain").empty());
  w.RunPass();
  auto lines = w.allvalues();
  EXPECT_EQ(ValueOf(lines, "TGauge.level"), "3");
  // The second TGauge of a pass gets the suffix 1; the first keeps the bare class name.
  EXPECT_EQ(ValueOf(lines, "TGauge1.level"), "3");
  EXPECT_EQ(ValueOf(lines, "TGauge.text"), "(blank)");
  EXPECT_EQ(ValueOf(lines, "TGauge.when"), "12:00:00 PM");
  EXPECT_EQ(ValueOf(lines, "pump.value"), "1");
  // Four lines for each of the two gauges and one for pump.
  EXPECT_EQ(lines.size(), 9u);  // TPlain adds nothing
  EXPECT_EQ(w.objectValues(&g1).size(), 4u);

  // Numbering starts again with each pass.
  g2.level = 8;
  w.RunPass();
  EXPECT_EQ(ValueOf(w.allvalues(), "TGauge1.level"), "8");
  // Nine again: a pass replaces the lines of the one before and does not add to them.
  EXPECT_EQ(w.allvalues().size(), 9u);
}

TEST_F(WatchTest, FailingObjectIsReportedAndDropped) {
  TGauge good, bad;
  bad.fail = true;
  w.AddObject(&bad);
  w.AddObject(&good);
  RemoteLog::SetLogLevel(Info);
  w.RunPass();
  auto got = Until("m");
  EXPECT_FALSE(w.IsRegistered(&bad));
  EXPECT_TRUE(w.IsRegistered(&good));
  std::vector<std::string> texts;
  for (auto& m : got) texts.push_back(m.rec.MessageText);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "twatche.execute = gone bad"), 1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Removals = 1"), 1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "Done Removals"), 1);
  // With bad gone, good is the first of its class and bears the unnumbered name.
  w.RunPass();
  EXPECT_EQ(ValueOf(w.allvalues(), "TGauge.level"), "3");
}

TEST_F(WatchTest, ExcludedAndEmptyRegistrations) {
  w.AddObject(nullptr);
  w.RunPass();
  w.RunPass();
  // A null registration is kept as an entry, and each pass over it adds one to nilcount: two
  // passes, 2.
  EXPECT_EQ(w.nilcount(), 2);
  EXPECT_EQ(w.ObjectCount(), 1u);
  w.clear(false);
  EXPECT_EQ(w.ObjectCount(), 0u);
}

TEST_F(WatchTest, ThreadRunsWhenStartedAndStopsForGood) {
  ManualDispatcher ui;
  SetMainThreadDispatcher(&ui);
  std::atomic<int> updates{0};
  w.onUpdate = [&](TWatch*) { ++updates; };
  TGauge g;
  w.AddObject(&g);
  w.setinverval(0);
  EXPECT_FALSE(w.Started());
  w.setenabled(true);
  // Waits for three updates, up to 400 rounds of 2 ms, and pumps the dispatcher each time because
  // this test thread plays the main thread.
  for (int i = 0; i < 400 && updates.load() < 3; ++i) {
    ui.Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_GE(updates.load(), 3);
  w.setenabled(false);
  // Gives a pass still under way time to end, so that the count read next stands still unless a
  // new pass starts.
  for (int i = 0; i < 50; ++i) {
    ui.Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  std::uint64_t passes = w.Passes();
  w.setenabled(true);  // a thread cannot run twice
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ui.Pump();
  EXPECT_EQ(w.Passes(), passes);
  w.setenabled(false);
  // w outlives g, and the dispatcher setting outlives ui, so both are unhooked before these locals
  // go.
  w.RemoveObject(&g);
  SetMainThreadDispatcher(nullptr);
}

TEST_F(WatchTest, ObjectsThatGoAreNeverRead) {
  w.setinverval(0);
  w.setenabled(true);
  // Watchable values come and go while the thread reads continuously.
  for (int i = 0; i < 200; ++i) {
    auto* v = new tWatchVal();
    v->setName(std::string(1, 'v').append(std::to_string(i)));
    v->setVal("x");
    w.AddObject(v);
    std::this_thread::yield();
    // Once this returns the thread must no longer touch v, since the next line frees it.
    w.RemoveObject(v);
    delete v;
  }
  w.setenabled(false);
  // rfind with position 0 matches only at the start, so this asks that no line of a removed value
  // is left.
  for (auto& l : w.allvalues()) EXPECT_EQ(l.name.rfind("v", 0), std::string::npos) << l.name;
  // A watchable value registers with the module's thread and leaves it when destroyed.
  {
    tWatchVal mine;
    EXPECT_TRUE(WatchThread()->IsRegistered(&mine));
  }
  EXPECT_EQ(WatchThread()->ObjectCount(), 1u);  // the message statistics only
}

TEST_F(WatchTest, SetAndResetValues) {
  tWatchVal v;
  EXPECT_TRUE(w.SetVal(&v, "val", Variant("seven")));
  EXPECT_EQ(v.val(), "seven");
  EXPECT_FALSE(w.SetVal(&v, "nothing", Variant(1)));
  EXPECT_FALSE(w.ResetVal(&v, "val"));  // a long string is not reset
}

// The published members an inspector and the object dumps walk, in the
// order the class declares them.
TEST_F(WatchTest, MemberTableHasEveryPublishedProperty) {
  const char* const expected[] = {"objects",  "classes", "Enabled", "interval", "allvalues", "LastUpdate", "counts",
                                  "nilcount", "ex",      "working", "EnableTV", "CatTV",     "onUpdate",   "msgwatch"};
  const auto& props = TWatch::staticClassInfo()->properties;
  // Stops here on a wrong size, since the loop indexes expected by the table's length.
  ASSERT_EQ(props.size(), std::size(expected));
  for (std::size_t i = 0; i < props.size(); ++i) {
    EXPECT_EQ(props[i].name, expected[i]) << i;
    EXPECT_TRUE(props[i].isPublished()) << props[i].name;
    EXPECT_TRUE(props[i].readable()) << props[i].name;
  }
  const ClassInfo* ci = TWatch::staticClassInfo();
  EXPECT_EQ(ci->findProperty("onUpdate")->typeKind, TypeKind::Method);
  EXPECT_EQ(ci->findProperty("onUpdate")->typeName, "TNotifyEvent");
  EXPECT_EQ(ci->findProperty("EnableTV")->typeName, "Boolean");
  EXPECT_EQ(ci->findProperty("CatTV")->typeName, "Boolean");
}

TEST_F(WatchTest, RegistrationsThroughTheMemberTable) {
  TGauge g;
  TNamed named;
  named.n = "pump";
  w.AddObject(&g);
  w.AddObject(&named);
  w.RunPass();
  const ClassInfo* ci = TWatch::staticClassInfo();
  // Reads a list property through the member table alone: objects give their class name or nil,
  // other items their text. A missing or non-list property gives an empty vector, which the
  // comparisons below then report.
  auto items = [&](const char* name) {
    std::vector<std::string> out;
    const MemberInfo* m = ci->findProperty(name);
    if (!m || !m->items) return out;
    for (std::int64_t i = 0, n = m->items->count(&w); i < n; ++i) {
      if (m->items->isObjectList()) {
        const TObject* o = m->items->itemObject(&w, i);
        out.push_back(o ? o->ClassName() : "nil");
      } else {
        out.push_back(m->items->itemValue(&w, i).toString());
      }
    }
    return out;
  };
  EXPECT_EQ(items("objects"), (std::vector<std::string>{"TGauge", "TNamed"}));
  EXPECT_EQ(items("classes"), (std::vector<std::string>{"TGauge=level,text,when,risky", "TNamed=value"}));
  ASSERT_EQ(items("allvalues").size(), 5u);
  EXPECT_EQ(items("allvalues")[0], "TGauge.level=3");
  // Only the gauge is counted: the line of the other object bears its own name, not its class's.
  EXPECT_EQ(items("counts"), (std::vector<std::string>{"tgauge=1"}));
  EXPECT_EQ(items("ex"), (std::vector<std::string>{"tIPCHecker"}));

  const MemberInfo* tv = ci->findProperty("EnableTV");
  ASSERT_TRUE(tv && tv->set);
  tv->set(&w, Variant(true));
  EXPECT_TRUE(tv->get(&w).toBool());
  std::string j = RemoteLog::ObjectToJson(&w, Visibility::Published, 5);
  // EnableTV is True because of the write above; CatTV was left alone, and onUpdate is empty as no
  // handler is set.
  for (const char* part : {R"("objects" : )", R"("classes" : )", R"("allvalues" : )", R"("counts" : )", R"("ex" : )",
                           R"("EnableTV" : "True")", R"("CatTV" : "False")", R"("onUpdate" : "")"})
    EXPECT_NE(j.find(part), std::string::npos) << part << "\n" << j;
  w.clear(false);
}
