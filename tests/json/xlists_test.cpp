/*
 * Checks a string list, the runtime listing of object members, the serializer's exclusion lists
 * and its visibility levels, each against small literal expectations. Two sample classes register
 * their members in the macro blocks, and the later tests read those registrations back through
 * aRTTI(), the options object and the serializer. The order and visibility given at registration
 * therefore decide the expected names and JSON, and a change there has to be carried into those
 * tests.
 */
#include <gtest/gtest.h>

#include "foundation/json/serializer.h"
#include "foundation/json/serialoptions.h"
#include "foundation/json/xlists.h"

using namespace mirels;

namespace {
std::vector<std::string> Items(const TXListString& l) {
  std::vector<std::string> out;
  for (int i = 0; i < l.Count(); ++i) out.push_back(l.Items(i));
  return out;
}

class TFont : public TObject {
  MIRELS_CLASS(TFont)
 public:
  TFont() = default;
  std::string Name;
  std::int32_t Size = 0;
  TFont* Parent = nullptr;  // a class type that holds itself
};
class TControl : public TObject {
  MIRELS_CLASS(TControl)
 public:
  TControl() = default;
  std::string Caption;
  TFont* Font = nullptr;
  std::string Secret;
};
}  // namespace

MIRELS_DEFINE_CLASS(TFont, "test.fonts", TObject) {
  c.info().isPublicType = false;  // declared inside its unit only
  c.fieldProperty("Name", &TFont::Name);
  c.fieldProperty("Size", &TFont::Size);
  c.fieldProperty("Parent", &TFont::Parent);
}
MIRELS_DEFINE_CLASS(TControl, "test.fonts", TObject) {
  c.fieldProperty("Caption", &TControl::Caption);
  c.fieldProperty("Font", &TControl::Font);
  c.fieldProperty("Secret", &TControl::Secret, Visibility::Public);
  // A property whose type is a method: published, so GetProps names it, yet it turns up neither in
  // the dotted list nor in the JSON expected below. Its getter ignores the object and gives an
  // empty Variant.
  c.custom([] {
    MemberInfo m;
    m.name = "OnClick";
    m.kind = MemberKind::Property;
    m.visibility = Visibility::Published;
    m.typeKind = TypeKind::Method;
    m.get = [](const void*) { return Variant(); };
    return m;
  }());
}

TEST(XListString, ParseTextAddAndLookups) {
  struct Case {
    const char* text;
    const char* delim;
    std::vector<std::string> want;
  } cases[] = {
      {"a,b,", ",", {"a", "b"}},  {"a,,b", ",", {"a", "", "b"}}, {"a\r\nb\nc", "\r\n", {"a", "b\nc"}}, {"", ",", {}},
      {"x::y", "::", {"x", "y"}},
  };
  for (const auto& c : cases) {
    TXListString l;
    // A delimiter at the end adds no empty item, while one in the middle does: "a,b," gives two
    // items and "a,,b" three. A delimiter of several characters counts only as a whole, so with
    // "\r\n" the lone "\n" stays inside "b\nc".
    l.ParseText(c.text, c.delim);
    EXPECT_EQ(Items(l), c.want) << c.text;
  }

  TXListString l;
  EXPECT_EQ(l.Text(), "");
  l.Addvalue("k", "1");
  l.Addvalue("k", "2");
  l.Add("plain");
  EXPECT_EQ(l.getvaluefromname("k"), "1");
  EXPECT_EQ(l.GN("plain"), "");
  EXPECT_EQ(l.gv("plain"), "");
  // Only the first "k" is changed, and a name that is not there adds no line, so the count stays
  // 3.
  l.setvaluefromname("k", "9");
  l.setvaluefromname("missing", "9");
  EXPECT_EQ(l.Text(), "k=9\r\nk=2\r\nplain");
  l.SetNameFromIndex(1, "j");
  EXPECT_EQ(l.GetNameFromIndex(1), "j");
  EXPECT_EQ(l.Indexofname("j"), 1);
  EXPECT_THROW(l.GetNameFromIndex(3), EArgumentOutOfRangeException);
  EXPECT_EQ(l.StringList()->Count(), 3);
}

TEST(XListString, DuplicatesAndSorting) {
  for (TDuplicates d : {dupIgnore, dupError}) {
    TXListString l;
    l.Duplicates = d;
    EXPECT_EQ(l.Add("a"), 0);
    EXPECT_EQ(l.Add("a"), -1);
    EXPECT_EQ(l.Count(), 1);
  }
  TXListString s;
  s.Sorted = true;
  s.Add("c");
  s.Add("a");
  EXPECT_EQ(s.Add("b"), 1);
  EXPECT_EQ(Items(s), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(s.AddIf("b"), -1);
  TXListString acc;
  acc.Add("x");
  EXPECT_EQ(acc.Add("x"), 0);  // the first equal item
  EXPECT_EQ(acc.Count(), 2);
}

TEST(XListString, SerializerRefillsThroughAdd) {
  TXListString l;
  l.Duplicates = dupIgnore;
  l.Add("old");
  TJsonSerializer sz;
  // The old content goes first, and the third element is then dropped by dupIgnore, which leaves
  // two items.
  sz.JsonToObject(&l, R"(["a","b","a"])");
  EXPECT_EQ(Items(l), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(sz.ObjectToJson(&l), R"(["a","b"])");
  TXList<std::string>& base = l;
  EXPECT_EQ(base.xItems()->Count(), 2);
  EXPECT_EQ(base.xItems()->Items(1)->Value.toString(), "b");
}

TEST(TaRTTI, PropsAndDottedPaths) {
  TControl c;
  auto props = aRTTI().GetProps(&c);
  ASSERT_TRUE(props);
  EXPECT_EQ(props->ToVector(), (std::vector<std::string>{"Caption", "Font", "Secret", "OnClick"}));
  EXPECT_EQ(aRTTI().GetProps(nullptr), nullptr);
  EXPECT_EQ(aRTTI().GetPropsR(nullptr)->Count(), 0);
  // Font is null at this point, so the dotted names come from the registered class and not from an
  // object. Font.Parent is named but not opened, though its type has a Parent again.
  EXPECT_EQ(aRTTI().GetPropsR(&c)->ToVector(),
            (std::vector<std::string>{"Caption", "Font", "Font.Name", "Font.Size", "Font.Parent"}));
  c.Caption = "hi";
  EXPECT_EQ(aRTTI().GetPropVal(&c, "caption"), "hi");
  EXPECT_EQ(aRTTI().GetPropVal(&c, "nothing"), "");
}

TEST(SerializerOptions, ExclusionListsIgnoreCaseAndKeepOneEntry) {
  tSerializeroptions so;
  so.ExProps()->Add("Canvas");
  EXPECT_EQ(so.ExProps()->ToVector(), (std::vector<std::string>{"beginscenescount", "canvas"}));
  so.IncP("nothing");
  EXPECT_EQ(so.ExProps()->Count(), 2);
  so.IncP("CANVAS");
  EXPECT_EQ(so.ExProps()->ToVector(), (std::vector<std::string>{"beginscenescount"}));
  EXPECT_TRUE(so.isAlllowed("canvas"));
  EXPECT_FALSE(so.isAlllowed("BeginScenesCount"));

  TControl c;
  so.aObject = &c;
  so.ExAllR();
  EXPECT_GE(so.ExProps()->IndexOf("font.name"), 0);
  // Must be checked before ExAll, which does add the public Secret.
  EXPECT_LT(so.ExProps()->IndexOf("Secret"), 0);
  so.ExAll();
  EXPECT_GE(so.ExProps()->IndexOf("Secret"), 0);
}

TEST(SerializerLevels, PublicOrPublishedProperties) {
  TControl c;
  TFont f;
  c.Font = &f;
  c.Secret = "s";
  TJsonSerializer published(slPublishedProperty, true);
  EXPECT_EQ(published.ObjectToJson(&c), R"({"Caption":"","Font":{"Name":"","Size":0}})");
  TJsonSerializer pub(slPublicProperty, true);
  // The public level brings in Secret and leaves out Font, although it is set; TFont is registered
  // with isPublicType false.
  EXPECT_EQ(pub.ObjectToJson(&c), R"({"Caption":"","Secret":"s"})");
}
