// Object-to-JSON operations over the engine.
#include <gtest/gtest.h>

#include "foundation/json/filesaver.h"
#include "foundation/json/xjops.h"
#include "persist_family.h"

namespace mirels {
namespace {

using namespace ptest;

// The object behind xJson() outlives a single test, so tests that check its entries call Forget
// for their object first.
class Xj : public ::testing::Test {
 protected:
  // This runs before each test, so both calls must bear being repeated within one process.
  void SetUp() override {
    XJsonStart();
    RegisterClass<TPItem>();
  }
};

TEST_F(Xj, WritesWithoutClassNameAndPutsItBack) {
  TPSample a;
  a.Theme = "dark";
  std::string text = xj(&a, true);
  EXPECT_EQ(text.find("$type"), std::string::npos);
  // Searching backwards from position 0 can match only at the very start, so this checks that Big
  // is the first member.
  EXPECT_EQ(text.rfind(R"({"Big":0,)", 0), 0u) << text;
  // This variable is shared by all conversions; a call that left it changed would affect the ones
  // after it.
  EXPECT_EQ(XPersistence::ClassTypeVariable, "$type");
  EXPECT_EQ(xj(nullptr, true), "");
}

TEST_F(Xj, RoundTripThroughTextIncludingNonAscii) {
  TPSample a;
  // The literal is split because the e that follows is a hex digit and would be taken into the
  // \x9F escape.
  a.Theme =
      "Gr\xC3\xBC\xC3\x9F"
      "e \xE2\x82\xAC \xF0\x9F\x98\x80";
  a.Ratio = 0.1;
  a.Items.push_back(std::make_unique<TPItem>());
  a.Items.back()->Name = "\xC3\xA9";
  std::string text = xj(&a, true);
  for (char c : text) ASSERT_LT(static_cast<unsigned char>(c), 128u) << text;
  EXPECT_NE(text.find(R"(\u00FC)"), std::string::npos) << text;
  TPSample b;
  EXPECT_TRUE(xjtoObject(text, &b, true));
  EXPECT_EQ(b.Theme, a.Theme);
  EXPECT_EQ(b.Ratio, 0.1);
  ASSERT_EQ(b.Items.size(), 1u);
  EXPECT_EQ(b.Items[0]->Name, "\xC3\xA9");
  // Writing the loaded copy again gives the same text, which also covers the fields not compared
  // one by one.
  EXPECT_EQ(xj(&b, true), text);
  // Raw UTF-8 text, as another program may send it: nothing is lost on the way.
  const std::string raw = "\xD0\x9F\xD1\x80\xD0\xB8 \xF0\x9F\x98\x80 \xE2\x82\xAC";
  EXPECT_TRUE(xjtoObject("{\"Theme\":\"" + raw + "\"}", &b, true));
  EXPECT_EQ(b.Theme, raw);
}

TEST_F(Xj, OneOperationsObjectAndItemPerObject) {
  TPSample a;
  xJson().Forget(&a);  // an earlier object at this address may have left its entry
  xj(&a, true);
  tXJOps* ops = xJson().GetOps(&a);
  ASSERT_EQ(ops->Items.size(), 1u);
  // The name is a running number: "0" after the first call and "1" after the second, while the
  // list still holds a single item.
  EXPECT_EQ(ops->Items[0]->name, "0");
  xj(&a, true);
  EXPECT_EQ(xJson().GetOps(&a), ops);
  ASSERT_EQ(ops->Items.size(), 1u);
  EXPECT_EQ(ops->Items[0]->name, "1");
  EXPECT_EQ(ops->Items[0]->classname, "TPSample");
  EXPECT_EQ(ops->Items[0]->json, ops->fJson);
  // A mode set on the cached operations object stays in force.
  ops->mode = xjInc;
  // In xjInc mode the path list says what is written, so with only Theme listed the other
  // properties are left out.
  ops->ap("Theme");
  EXPECT_EQ(xj(&a, true), R"({"Theme":"light"})");
  // Without this, a later object at the same address could be given these operations, with their
  // mode and path list.
  xJson().Forget(&a);
}

TEST_F(Xj, EmptyTextOrNoObjectIsReportedNotRaised) {
  LogCapture cap;
  TPSample a;
  // The result is true even though nothing was loaded; the failure shows only in the log.
  EXPECT_TRUE(xjtoObject("", &a, true));
  EXPECT_EQ(a.Theme, "light");
  EXPECT_TRUE(cap.log.hasValue(" tXJOps.LoadObject - no json", xError));
  EXPECT_TRUE(xjtoObject(R"({"Theme":"x"})", nullptr, true));
  EXPECT_TRUE(cap.log.has(" tXJOps.LoadObject", xError));
  // A syntax error is reported; what was read before it stays.
  EXPECT_TRUE(xjtoObject(R"({"Theme":"x","Count":)", &a, true));
  EXPECT_EQ(a.Theme, "x");
  // Both are shared state and must be back at their resting values after the failed load too.
  EXPECT_EQ(XPersistence::ClassTypeVariable, "$type");
  EXPECT_EQ(XPersistence::FIOReference, nullptr);
}

TEST_F(Xj, PathListOperations) {
  tXJOps ops;
  ops.ap("Name");
  ops.ap("root.NAME");
  ops.ap("ROOT.Theme");
  ops.apo("Font");
  // ap puts root. in front when it is missing and compares without regard to case: root.NAME
  // counts as a repeat of Name, and ROOT.Theme keeps its spelling. apo marks its entry with a
  // star.
  EXPECT_EQ(ops.slp.CommaText(), "root.Font*,root.Name,ROOT.Theme");
  ops.reset();
  ops.mode = xjInc;
  ops.ap("root.a.b.c");
  ops.MakeArray();
  // One path brings in its parents below root, from the shortest to the full path.
  EXPECT_EQ(ops.props, (XExcludePropertyListArray{"root.a", "root.a.b", "root.a.b.c"}));
  TPSample s;
  tXJOps bound(&s);
  // Only a lower bound is checked, so a property added to TPSample doesn't break the test.
  EXPECT_GT(bound.apd(), 10);
  EXPECT_GE(bound.slp.IndexOf("root.Theme"), 0);
}

TEST_F(Xj, StringUtilities) {
  TStringList l;
  l.Add("a.b.c");
  l.Add("x");
  l.SetDelimiter('.');
  // Spider lists the parents of each entry, longest first and without the entry itself: a.b.c
  // gives a.b and a, while x has no parent and adds nothing.
  EXPECT_EQ(txStr::Spider(l)->CommaText(), "a.b,a");
  // Position -1 cuts off the last part, position 0 the first.
  EXPECT_EQ(txStr::chop("a.b.c", '.', -1), "a.b");
  EXPECT_EQ(txStr::chop("a.b.c", '.', 0), "b.c");
  EXPECT_EQ(txStr::sep("p;q", ';')->Count(), 2);
}

TEST_F(Xj, ItemMetaJsonAndNiceJson) {
  tXJItem item;
  item.name = "n1";
  item.classname = "TPSample";
  item.json = R"({"a":[1,2]})";
  // The log is filled in so that its absence from the text below means something.
  item.ParseLog = std::make_unique<TStringList>();
  std::string meta = item.MetaJson();
  for (const char* member : {"\"name\"", "\"classname\"", "\"ownerName\"", "\"ParentName\"", "\"IsComp\""})
    EXPECT_NE(meta.find(member), std::string::npos) << member << " in " << meta;
  EXPECT_EQ(meta.find("\"json\""), std::string::npos);
  EXPECT_EQ(meta.find("ParseLog"), std::string::npos);
  tXJItem copy;
  copy.SetMetaJson(meta);
  EXPECT_EQ(copy.name, "n1");
  EXPECT_EQ(copy.classname, "TPSample");
  // niceJson indents by four spaces and ends lines with a bare LF, unlike the writer's own
  // indented layout with CR LF.
  EXPECT_EQ(item.niceJson(), "{\n    \"a\": [\n        1,\n        2\n    ]\n}");
}

// The published fields of the saver and the registry: the dumps and the
// inspector walk them through the member tables.
TEST_F(Xj, SaverAndRegistryPublishTheirLists) {
  // Looks up a field in the class's member table and checks that it is a published list of
  // objects. It returns null when the field is absent, so callers test the result before using it;
  // the failure is recorded by then.
  auto publishedField = [](const ClassInfo* ci, const char* name) -> const MemberInfo* {
    const MemberInfo* m = ci->findField(name);
    EXPECT_NE(m, nullptr) << ci->name << "." << name;
    if (!m) return nullptr;
    EXPECT_EQ(m->visibility, Visibility::Published) << name;
    EXPECT_EQ(m->kind, MemberKind::Field) << name;
    EXPECT_TRUE(m->items && m->items->isObjectList()) << name;
    return m;
  };
  TPSample a;
  xJson().Forget(&a);
  xj(&a, true);
  tXJOps* ops = xJson().GetOps(&a);
  txjSaver* saver = ops->GetSaver();
  if (const MemberInfo* items = publishedField(txjSaver::staticClassInfo(), "items")) {
    EXPECT_EQ(items->typeName, "TList<tXJItem>");
    ASSERT_EQ(items->items->count(saver), 1);
    // The table must lead to the list's own object, not to a copy, so addresses are compared.
    EXPECT_EQ(items->items->itemObject(saver, 0), ops->Items[0].get());
  }
  if (const MemberInfo* objects = publishedField(TXjSON::staticClassInfo(), "OpsObjects")) {
    std::int64_t n = objects->items->count(&xJson());
    EXPECT_EQ(n, static_cast<std::int64_t>(xJson().OpsObjects.size()));
    bool found = false;
    // Other objects may have entries as well, so the whole list is searched and no position is
    // assumed.
    for (std::int64_t i = 0; i < n; ++i) found = found || objects->items->itemObject(&xJson(), i) == ops;
    EXPECT_TRUE(found);
  }
  xJson().GetOps(TPSample::staticClassInfo());
  if (const MemberInfo* classes = publishedField(TXjSON::staticClassInfo(), "OpsClasses")) {
    EXPECT_EQ(classes->items->count(&xJson()), static_cast<std::int64_t>(xJson().OpsClasses.size()));
  }
  xJson().Forget(&a);
}

TEST_F(Xj, GlobalSettingsSwitchTheEngineLoggers) {
  EXPECT_FALSE(xJsonLog);  // switched off at start
  std::vector<std::pair<std::string, bool>> calls;
  // The lambda refers to the local vector, so it must be removed before the test returns; the last
  // line does that.
  SetXJsonLoggerSwitch([&](std::string_view n, bool v) { calls.emplace_back(std::string(n), v); });
  LogCapture cap;
  xjGlobals().setlog(true);
  EXPECT_TRUE(xJsonLog);
  // One setlog call reaches six loggers, with XPersistence first and tXJOps last.
  ASSERT_EQ(calls.size(), 6u);
  EXPECT_EQ(calls[0], std::make_pair(std::string("XPersistence"), true));
  EXPECT_EQ(calls[5], std::make_pair(std::string("tXJOps"), true));
  EXPECT_TRUE(cap.log.has("GlobalSEttings.setlog", xNormal));
  xjGlobals().setExComps(false);
  EXPECT_FALSE(xJsonExComps);
  // These switches are global, so both are returned to their earlier state for the tests that
  // follow.
  xjGlobals().setExComps(true);
  xjGlobals().setlog(false);
  SetXJsonLoggerSwitch(nullptr);
}

}  // namespace
}  // namespace mirels
