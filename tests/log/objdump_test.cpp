// Object dumps through the member tables: limits, objects met again,
// missing objects and members that fail.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>

#include "foundation/json/annotated.h"
#include "foundation/json/xjops.h"
#include "foundation/log/remotelog.h"

using namespace mirels;

namespace {

// Two links per node are enough to build a loop, a shared target and a long chain, the shapes a
// dump has to survive.
class TNode : public TObject {
  MIRELS_CLASS(TNode)
 public:
  std::string FTag;
  TObject* FNext = nullptr;  // declared as TObject: the member tables cannot name their own class yet
  TObject* FOther = nullptr;
};

// The getters return constants, so the expected dump can be written out in full. One getter
// throws, to show that a failing member costs only its own entry.
class TSecret : public TObject {
  MIRELS_CLASS(TSecret)
 public:
  std::string FHidden = "h";
  std::int32_t FCount = 2;
  std::string GetA() const { return "a"; }
  std::int32_t GetB() const { return 5; }
  std::string GetBroken() const { throw std::runtime_error("getter failed"); }
  int GetColour() const { return 1; }
  // Bits 0 and 2 are set, which selects fsBold and fsUnderline from the names in kStyles and skips
  // fsItalic.
  std::int64_t GetStyles() const { return 0b101; }
  std::int64_t GetNoNames() const { return 1; }
  bool GetFlag() const { return true; }
  std::string GetQuote() const { return "say \"hi\"\n"; }
};

const EnumInfo kColour{"TColourKind", {"ckRed", "ckGreen"}};
const EnumInfo kStyles{"TStyles", {"fsBold", "fsItalic", "fsUnderline"}};

// Must match the dump's own form of an address exactly: 16 upper-case hex digits padded with
// zeros, so 0x7FFE12AB reads 000000007FFE12AB.
std::string Address(const void* p) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%016" PRIX64, static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p)));
  return buf;
}

}  // namespace

// The order of these calls is the order of the members in the dump, which the expected texts below
// depend on.
MIRELS_DEFINE_CLASS(TNode, "dump.test", TObject) {
  c.field("FTag", &TNode::FTag);
  c.field("FNext", &TNode::FNext);
  c.field("FOther", &TNode::FOther);
}

MIRELS_DEFINE_CLASS(TSecret, "dump.test", TObject) {
  c.field("FHidden", &TSecret::FHidden);
  c.field("FCount", &TSecret::FCount, Visibility::Private);
  c.property("A", &TSecret::GetA);
  c.property("broken", &TSecret::GetBroken);
  c.property("B", &TSecret::GetB);
  // The getter returns a plain int, so the kind and the names have to be set on the table entry;
  // with them the value 1 prints as ckGreen.
  Enum(c.property("Colour", &TSecret::GetColour), kColour).typeKind = TypeKind::Enumeration;
  {
    MemberInfo& m = c.property("Styles", &TSecret::GetStyles);
    m.typeKind = TypeKind::Set;
    m.enumInfo = &kStyles;
  }
  c.property("NoNames", &TSecret::GetNoNames).typeKind = TypeKind::Set;
  c.property("Flag", &TSecret::GetFlag);
  c.property("Quote", &TSecret::GetQuote);
  c.property("FHidden", &TSecret::GetA);  // same name as a field: left out
  c.property("Hidden", &TSecret::GetA, nullptr, Visibility::Public);
}

TEST(ObjectDump, PublishedOnlyWithSetsEnumsAndAFailingGetter) {
  TSecret s;
  // Both fields and the public Hidden are below the published level. As the field FHidden is not
  // shown here, the property of that name is, with the getter's "a". The entry for broken is
  // missing altogether.
  EXPECT_EQ(RemoteLog::ObjectToJson(&s, Visibility::Published, 5),
            R"({ "@Class" : "TSecret", "A" : "a", "B" : "5", "Colour" : "ckGreen", "Styles" : "[fsBold,fsUnderline]", )"
            R"J("NoNames" : "[???]", "Flag" : "True", "Quote" : "say \"hi\"\n", "FHidden" : "a" })J");
}

TEST(ObjectDump, EveryFieldThenProperties) {
  TSecret s;
  std::string j = RemoteLog::ObjectToJson(&s, Visibility::Private, 5);
  // 71 characters reach just past the name "B". It follows "A" directly, so the cut also shows
  // that the throwing getter between them left no trace.
  EXPECT_EQ(j.substr(0, 71), R"({ "@Class" : "TSecret", "FHidden" : "h", "FCount" : "2", "A" : "a", "B")");
  EXPECT_EQ(j.find(R"("FHidden" : "a")"), std::string::npos);  // the property of the same name
}

TEST(ObjectDump, SelfReferenceAndTwoReferences) {
  TNode a, b;
  a.FTag = std::string(1, 'a');
  b.FTag = std::string(1, 'b');
  // The object being dumped is already known when its own link is reached, so it prints as class
  // and address instead of recursing without end. Null links print as (empty).
  a.FNext = &a;
  a.FOther = &b;
  EXPECT_EQ(
      RemoteLog::ObjectToJson(&a, Visibility::Private, 5),
      R"J({ "@Class" : "TNode", "FTag" : "a", "FNext" : "(TNode @ )J" + Address(&a) +
          R"J()", "FOther" : { "@Class" : "TNode", "FTag" : "b", "FNext" : "(empty)", "FOther" : "(empty)" } })J");

  TNode top, shared;
  // There is no loop here, yet the second link still prints as an address: an object is written
  // out once per dump, where it is first met.
  top.FNext = &shared;
  top.FOther = &shared;
  std::string j = RemoteLog::ObjectToJson(&top, Visibility::Private, 5);
  EXPECT_NE(j.find(R"("FNext" : { "@Class" : "TNode")"), std::string::npos);
  EXPECT_NE(j.find(R"J("FOther" : "(TNode @ )J" + Address(&shared) + ")\""), std::string::npos) << j;
}

// Each nested object uses up one level, so the limit of 5 covers the nodes tagged 1 to 5. The
// sixth would be dumped at level 0, which yields an empty text, and a member with no text is left
// out.
TEST(ObjectDump, ChainOfSevenStopsAtFive) {
  TNode n[7];
  for (int i = 0; i < 7; ++i) {
    n[i].FTag = std::to_string(i + 1);
    if (i < 6) n[i].FNext = &n[i + 1];
  }
  std::string j = RemoteLog::ObjectToJson(&n[0], Visibility::Private, 5);
  EXPECT_NE(j.find(R"("FTag" : "5")"), std::string::npos);
  EXPECT_EQ(j.find(R"("FTag" : "6")"), std::string::npos);
  // The fifth object shows no FNext member at all, but still its FOther.
  EXPECT_NE(j.find(R"J({ "@Class" : "TNode", "FTag" : "5", "FOther" : "(empty)" })J"), std::string::npos) << j;
  EXPECT_EQ(RemoteLog::ObjectToJson(nullptr, Visibility::Private, 5), "");
  EXPECT_EQ(RemoteLog::ObjectToJson(&n[0], Visibility::Private, 0), "");
}

// Published fields are in a dump of published members, ahead of the
// published properties.
TEST(ObjectDump, PublishedFieldsOfTheJsonLayer) {
  // The JSON value is shown as its own text, so its quotes are escaped inside the dump. The added
  // property does not appear, since a dynamic array prints only as a placeholder, while the
  // options object is expanded as a nested dump.
  TAJInfo rec(std::make_shared<JsonValue>(JsonParse(R"({"b":1})")));
  rec.AddProp("b", "hl", "2");
  EXPECT_EQ(RemoteLog::ObjectToJson(&rec, Visibility::Published, 5),
            R"J({ "@Class" : "TAJInfo", "jv" : "{\"b\":1}", "Props" : "(dynamic array)", )J"
            R"J("StringOptions" : { "@Class" : "TAJStringOptions", "RemoveEsc" : "True", "RemoveQuotes" : "False", )J"
            R"J("RemoveCommas" : "False", "indent" : "2" }, "prepared" : "False" })J");
  tAJO ajo;
  EXPECT_NE(RemoteLog::ObjectToJson(&ajo, Visibility::Published, 5).find(R"("infoList" : )"), std::string::npos);
  txjSaver saver;
  EXPECT_NE(RemoteLog::ObjectToJson(&saver, Visibility::Published, 5).find(R"("items" : )"), std::string::npos);
  TXjSON registry;
  std::string j = RemoteLog::ObjectToJson(&registry, Visibility::Published, 5);
  EXPECT_NE(j.find(R"("OpsClasses" : )"), std::string::npos) << j;
  EXPECT_NE(j.find(R"("OpsObjects" : )"), std::string::npos) << j;
}
