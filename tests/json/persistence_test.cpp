// The persistence engine: document form, selection by path, tolerant reading,
// object creation errors and the number separators.
#include <gtest/gtest.h>

#include <future>
#include <sstream>

#include "core/formatsettings.h"
#include "core/guid.h"
#include "foundation/json/persistence.h"
#include "json_test_util.h"
#include "persist_family.h"

namespace mirels {
namespace {

using namespace ptest;

// Sets the values that kFilled spells out, so the two must change together. Link stays null and
// Fixed keeps its default.
void Fill(TPSample& s) {
  s.Theme = "dark";
  s.Count = 42;
  // This is 2^53 + 1, which a double can't hold. A detour through floating point would turn it
  // into 9007199254740992 and fail the comparison.
  s.Big = 9007199254740993LL;
  s.Ratio = 2.5;
  s.Visible = true;
  s.Mode = TTheme::thBlue;
  s.Styles = 5;
  s.Stamp = 45000.75;
  s.Day = 45000;
  s.Clock = 0.5;
  s.Color = 255;
  s.Font->Name = "Mono";
  s.Font->Size = 12;
  for (auto [n, c] : {std::pair{"a", 1}, std::pair{"b", 2}}) {
    s.Items.push_back(std::make_unique<TPItem>());
    s.Items.back()->Name = n;
    s.Items.back()->Count = c;
  }
  s.Lines->Add("x");
  s.Lines->Add("y");
}

// The members stand in sorted order, not in the order of registration. Mode appears as its
// ordinal, Styles as its bit mask, and the null Link as empty text.
const char* const kFilled =
    R"({"Big":9007199254740993,"Clock":0.5,"Color":"#FF0000","Count":42,"Day":45000,"Fixed":"fixed",)"
    R"("Font":{"Name":"Mono","Size":12},"Items":[{"Count":1,"Name":"a"},{"Count":2,"Name":"b"}],)"
    R"("Lines":["x","y"],"Link":"","Mode":2,"Probe":"p","Ratio":2.5,"Stamp":45000.75,"Styles":5,)"
    R"("Theme":"dark","Visible":true})";

// The engine with its process-wide settings back in their start state.
class Engine : public ::testing::Test {
 protected:
  // The settings are static and outlive a test, so each one starts from the same state. TPItem is
  // registered so that list items can be created by class name. With the class name member
  // cleared, documents carry no type names unless a test sets it again.
  void SetUp() override {
    RegisterClass<TPItem>();
    XPersistence::ClassTypeVariable.clear();
    XPersistence::FRootObject = nullptr;
    XPersistence::FIOReference = nullptr;
    XPersistence::FExcludeProperties.clear();
  }
  void TearDown() override { XPersistence::ClassTypeVariable = "$type"; }

  // Passing a log pointer switches logging on and receives the lines; without one the log is off.
  std::string Save(TObject* o, int mode = 0, XExcludePropertyListArray props = {},
                   std::unique_ptr<TStringList>* log = nullptr) {
    std::ostringstream s;
    XPersistence p;
    auto lines = p.KorvSaveSettingsToStream(o, mode, props, log != nullptr, false, false, true, s);
    if (log) *log = std::move(lines);
    return s.str();
  }
  std::unique_ptr<TStringList> Load(TObject* o, const std::string& text, int mode = 0,
                                    XExcludePropertyListArray props = {}) {
    std::stringstream s(text);
    XPersistence p;
    // Logging is on for each load, so that tests can check the failures noted in the returned
    // lines.
    return p.KorvLoadSettingsFromStream(o, mode, props, true, false, false, true, s);
  }
};

TEST_F(Engine, EveryKindHasItsDocumentFormAndRoundTrips) {
  TPSample a;
  Fill(a);
  EXPECT_EQ(Save(&a), kFilled);

  TPSample b;
  // Fixed has no setter, so loading must leave "other" in place. The expected text is kFilled with
  // that value exchanged: the search includes the quotes and is case-sensitive, so it finds the 7
  // characters of the value and not the name "Fixed".
  b.Fixed = "other";
  Load(&b, kFilled);
  EXPECT_EQ(Save(&b), std::string(kFilled).replace(std::string(kFilled).find("\"fixed\""), 7, "\"other\""));
  EXPECT_EQ(b.Big, a.Big);
  EXPECT_EQ(b.Mode, TTheme::thBlue);
  EXPECT_EQ(b.Color, 255);
  ASSERT_EQ(b.Items.size(), 2u);
  EXPECT_EQ(b.Items[1]->Name, "b");
  EXPECT_EQ(b.Lines->Text(), a.Lines->Text());
}

TEST_F(Engine, ClassNameMemberWrittenFirstAndCreatesListItems) {
  XPersistence::ClassTypeVariable = "$type";
  TPSample a;
  Fill(a);
  std::string doc = Save(&a);
  // Searching backwards from position 0 can only match at the start, which makes this a prefix
  // test.
  EXPECT_EQ(doc.rfind(R"({"$type":"TPSample","Big":)", 0), 0u) << doc;
  EXPECT_NE(doc.find(R"({"$type":"TPItem","Count":1,"Name":"a"})"), std::string::npos);
  TPSample b;
  Load(&b, doc);
  ASSERT_EQ(b.Items.size(), 2u);
  EXPECT_EQ(b.Items[0]->Name, "a");
}

TEST_F(Engine, NamesSortByClearedCaseBit) {
  TPOrder o;
  // Clearing bit 0x20 maps small letters to capitals, so abc comes before ABD. The underscore,
  // 0x5F, lacks that bit and stays above Z, 0x5A, which puts _u last. Item precedes Item2 as its
  // prefix.
  EXPECT_EQ(Save(&o), R"({"abc":0,"ABD":0,"b1":0,"Item":0,"Item2":0,"Zed":0,"_u":0})");
}

TEST_F(Engine, ComponentsByNameOnlyWhileExcluded) {
  TComponent comp;
  comp.Name = "comp1";
  TPHolder h;
  h.Ref = &comp;
  EXPECT_EQ(Save(&h), R"({"Ref":"comp1"})");
  std::ostringstream s;
  XPersistence p;
  // Differs from Save in the last flag, which is false here: the component is then written out as
  // an object instead of by its name.
  p.KorvSaveSettingsToStream(&h, 0, {}, false, false, false, false, s);
  EXPECT_EQ(s.str(), R"({"Ref":{"Name":"comp1"}})");
}

TEST_F(Engine, FontSizeTravelsWithIsFMX) {
  TFont f;
  f.Size = 12;
  EXPECT_EQ(Save(&f), R"({"Size":12,"IsFMX":false})");
  Load(&f, R"({"Size":12,"IsFMX":true})");
  // With IsFMX true the size is scaled by 0.75 on reading, 12 to 9; with false it is taken as it
  // stands.
  EXPECT_EQ(f.Size, 9);
  Load(&f, R"({"Size":12,"IsFMX":false})");
  EXPECT_EQ(f.Size, 12);
}

TEST_F(Engine, ColourNullAndEmptyObjectAndNoObject) {
  TPSample a;
  a.Color = -1;
  EXPECT_NE(Save(&a).find(R"("Color":"gcNull")"), std::string::npos);
  TPSample b;
  Load(&b, R"({"Color":"gcNull"})");
  EXPECT_EQ(b.Color, -1);
  TPersistent plain;
  EXPECT_EQ(Save(&plain), "{}");
  // A null object is an error at the top level, whereas a null member such as Link is written as
  // empty text.
  testing::ExpectError<XJSONWriter::EObjectOrArrayExpected>([&] { Save(nullptr); },
                                                            "Object or array expected as top-level value");
}

TEST_F(Engine, ModesSelectByPath) {
  TPSample a;
  Fill(a);
  // Mode 2 keeps only the listed paths, mode 1 drops them. Paths ignore case, a trailing * also
  // covers what lies below, and list items are addressed without an index. In mode 2 a list needs
  // its own path besides those of its item members, hence both root.Items and root.Items.Name.
  struct Case {
    int mode;
    XExcludePropertyListArray props;
    std::string expected;
  } cases[] = {
      {2, {"root.Theme"}, R"({"Theme":"dark"})"},
      {2, {"ROOT.font*"}, R"({"Font":{"Name":"Mono","Size":12}})"},
      {2, {"root.Items", "root.Items.Name"}, R"({"Items":[{"Name":"a"},{"Name":"b"}]})"},
      {1,
       {"root.Font.Name", "root.Items.Count", "root.Big", "root.Clock", "root.Color", "root.Count", "root.Day",
        "root.Fixed", "root.Lines", "root.Link", "root.Mode", "root.Probe", "root.Ratio", "root.Stamp", "root.Styles",
        "root.Theme", "root.Visible"},
       R"({"Font":{"Size":12},"Items":[{"Name":"a"},{"Name":"b"}]})"},
  };
  for (const Case& c : cases) EXPECT_EQ(Save(&a, c.mode, c.props), c.expected);
}

TEST_F(Engine, SaveLogStartsWithModeLinesAndNamesExclusions) {
  TPSample a;
  std::unique_ptr<TStringList> log;
  Save(&a, 1, {"root.Theme"}, &log);
  // Stops the test if the log is too short, since the lines below index into it.
  ASSERT_GT(log->Count(), 3);
  EXPECT_EQ((*log)[0], "MODE 1 (Korv Ex Mode)");
  EXPECT_EQ((*log)[1], "Exclude Components TRUE");
  EXPECT_EQ((*log)[2], "Exclude Events TRUE");
  // IndexOf compares whole lines, so the leading blanks and the closing comma belong to the
  // expected text.
  EXPECT_GE(log->IndexOf("   '{EXCLUDED}: ISin ExProps root.Theme',"), 0);
  EXPECT_GE(log->IndexOf("   Skipped Theme"), 0);
  Save(&a, 0, {}, nullptr);  // log off: nothing
}

TEST_F(Engine, PropListHoldsFullItemPaths) {
  TPSample a;
  Fill(a);
  std::ostringstream s;
  XPersistence p;
  p.KorvSaveSettingsToStream(&a, 2, {"root.Items", "root.Items.Name"}, false, false, false, true, s);
  // The recorded paths carry the item index, Item0 and Item1, although the selection names
  // root.Items.Name just once for all items.
  EXPECT_EQ(p.proplist()->Text(), "root.Items\r\nroot.Items.Item0.Name\r\nroot.Items.Item1.Name\r\n");
}

// The modes mean the same as in saving. A member that is not selected keeps the value it had, and
// an item is still created when one of its members is excluded.
TEST_F(Engine, ReadingSelectsByPath) {
  const std::string doc = R"({"Theme":"t","Count":7,"Items":[{"Name":"n","Count":3}]})";
  TPSample a;
  Load(&a, doc, 2, {"root.Theme"});
  EXPECT_EQ(a.Theme, "t");
  EXPECT_EQ(a.Count, 0);
  TPSample b;
  Load(&b, doc, 1, {"root.Theme", "root.Items.Count"});
  EXPECT_EQ(b.Theme, "light");
  EXPECT_EQ(b.Count, 7);
  ASSERT_EQ(b.Items.size(), 1u);
  EXPECT_EQ(b.Items[0]->Name, "n");
  EXPECT_EQ(b.Items[0]->Count, 0);
}

TEST_F(Engine, ReadingIsTolerant) {
  TPSample a;
  a.Theme = "keep";
  a.Visible = true;
  // Packs many irregular cases into one document: unknown names with nested values, a name in
  // another case, a number given as text, nulls, a read-only member and text that is no number.
  // Big follows the bad Ratio to show that reading goes on after a failure.
  auto log = Load(&a, R"({"unknown":{"x":[1,{"y":null}]},"UNKNOWN2":[],"count":"12","theme":null,)"
                      R"("Visible":null,"Fixed":"changed","Ratio":"abc","Big":5,"Lines":["a",null,"b","c"],)"
                      R"("Link":{"Name":"z"},"Font":{"Size":12,"IsFMX":true},"Items":[null,{"Name":"q"}],"Mode":1})");
  EXPECT_EQ(a.Count, 12);
  EXPECT_EQ(a.Theme, "keep");
  EXPECT_TRUE(a.Visible);
  EXPECT_EQ(a.Fixed, "fixed");
  EXPECT_EQ(a.Ratio, 0);
  EXPECT_EQ(a.Big, 5);
  EXPECT_EQ(a.Lines->CommaText(), "a,b,c");
  EXPECT_EQ(a.Link, nullptr);
  EXPECT_EQ(a.Font->Size, 12);  // IsFMX belongs to the platform font class only
  ASSERT_EQ(a.Items.size(), 1u);
  EXPECT_EQ(a.Items[0]->Name, "q");
  EXPECT_EQ(a.Mode, TTheme::thDark);
  bool setFail = false, fail = false;
  for (int i = 0; i < log->Count(); ++i) {
    // Only the start of the line is compared, up to the bracket that opens the details.
    setFail |= (*log)[i].rfind("SET FAIL Ratio (", 0) == 0;
    fail |= (*log)[i].rfind("FAIL Link (", 0) == 0;
  }
  EXPECT_TRUE(setFail) << log->Text();
  EXPECT_TRUE(fail) << log->Text();
}

TEST_F(Engine, UnregisteredItemClassFailsOnlyThatProperty) {
  // Must exist before the load, because the failure goes to the logger and not to the caller as an
  // exception.
  LogCapture cap;
  TPBadList o;
  Load(&o, R"({"Things":[{"Name":"a"}],"After":"yes"})");
  EXPECT_TRUE(o.Things.empty());
  EXPECT_EQ(o.After, "yes");
  EXPECT_TRUE(cap.log.has("ReadGenericObjectList", xError));
}

TEST_F(Engine, CreationErrors) {
  using testing::ExpectError;
  ExpectError<ETMSFNCReaderException>([] { XPersistence::CreateObject("TNope", nullptr); }, "Type \"TNope\" not found");
  // Registered first, so that the lookup succeeds and the error is about the kind of type.
  // XPersistence is registered below for the same reason.
  RegisterClass<TGUID>();
  ExpectError<ETMSFNCReaderException>([] { XPersistence::CreateObject("TGUID", nullptr); },
                                      "Type \"TGUID\" is not an class type");
  ExpectError<ETMSFNCReaderException>([] { XPersistence::CreateObject("TPItem", TPFont::staticClassInfo()); },
                                      "Type \"TPItem\" does not inherit from TPFont");
  RegisterClass<XPersistence>();
  ExpectError<ETMSFNCReaderException>([] { XPersistence::CreateObject("XPersistence", nullptr); },
                                      "Type \"XPersistence\" not supported");
  XPersistence::ClassTypeVariable = "$type";
  TPSample s;
  ExpectError<ETMSFNCReaderException>([&] { Load(&s, R"({"Theme":"x"})"); },
                                      "\"$type\" property not found in Object descriptor.");
  // The caller owns the created object. TPItem passes the check because it inherits from the
  // required TPersistent.
  std::unique_ptr<TObject> made(XPersistence::CreateObject("TPItem", TPersistent::staticClassInfo()));
  EXPECT_EQ(made->ClassName(), "TPItem");
}

TEST_F(Engine, TypeTests) {
  EXPECT_TRUE(XPersistence::IsGenericList(TPItem::staticClassInfo()) == false);
  ClassInfo list;
  list.name = "TList<System.string>";
  ClassInfo derived;
  derived.name = "TMyList";
  // The derived class has no generic name of its own, so the test must follow the parent. The item
  // type matches without its unit and regardless of case: "String" fits System.string.
  derived.parent = &list;
  EXPECT_TRUE(XPersistence::IsGenericList(&derived, "String"));
  EXPECT_FALSE(XPersistence::IsGenericList(&derived, "Integer"));
  EXPECT_TRUE(XPersistence::IsGenericList(&derived, ""));
  EXPECT_TRUE(XPersistence::IsStrings(TStringList::staticClassInfo()));
  EXPECT_FALSE(XPersistence::IsComponent(TPItem::staticClassInfo()));
  EXPECT_FALSE(XPersistence::IsComponent(nullptr));
  // The result is the name inside the angle brackets, after its last dot.
  EXPECT_EQ(korvCleanClass("taObjectList<x.fs.types.TbsFile>"), "TbsFile");
  EXPECT_EQ(korvCleanClass("TbsFile"), "");
  EXPECT_EQ(ColorToHTMLEx(255), "#FF0000");
  // The colour number holds blue, green and red from high to low, the reverse of HTML: C0, 80, 40
  // becomes 40, 80, C0.
  EXPECT_EQ(ColorToHTMLEx(0x00C08040), "#4080C0");
  EXPECT_EQ(HTMLToColorEx("#FF0000"), 255);
  EXPECT_EQ(HTMLToColorEx("#4080C0"), 0x00C08040);
  TPSample s;
  const MemberInfo* link = s.classInfo()->findProperty("Link");
  const MemberInfo* font = s.classInfo()->findProperty("Font");
  // Link is registered as a field and can be set, while Font has only a getter.
  EXPECT_TRUE(XPersistence::IsAssignableProperty(&s, *link));
  EXPECT_FALSE(XPersistence::IsAssignableProperty(&s, *font));
}

TEST_F(Engine, SeparatorsForcedOnlyOnTheSavingThreadAndRestoredOnFailure) {
  TFormatSettings before = FormatSettings();
  // Both separators differ from the "." and "," that saving needs, so a missing switch or a
  // missing restore would show.
  FormatSettings().DecimalSeparator = ",";
  FormatSettings().ThousandSeparator = ";";
  TPSample a;
  a.Ratio = 2.5;
  std::string seenHere, seenElsewhere;
  a.onProbe = [&] {
    seenHere = FormatSettings().DecimalSeparator + FormatSettings().ThousandSeparator;
    // The async policy forces a separate thread, which must still see the comma while the save is
    // running. Waiting for the result keeps the check inside the save.
    seenElsewhere = std::async(std::launch::async, [] { return FormatSettings().DecimalSeparator; }).get();
  };
  EXPECT_NE(Save(&a).find("\"Ratio\":2.5"), std::string::npos);
  EXPECT_EQ(seenHere, ".,");
  EXPECT_EQ(seenElsewhere, ",");

  TPSample b;
  Load(&b, R"({"Ratio":3.25})");
  EXPECT_EQ(b.Ratio, 3.25);

  a.failProbe = true;
  // The exception leaves from the middle of the save, in the getter of Probe, and the separators
  // must be back in place nonetheless.
  EXPECT_THROW(Save(&a), std::runtime_error);
  EXPECT_EQ(FormatSettings().DecimalSeparator, ",");
  EXPECT_EQ(FormatSettings().ThousandSeparator, ";");
  // The document breaks off after the comma, so reading fails once it has begun.
  EXPECT_THROW(Load(&b, R"({"Ratio":1.5,)"), std::exception);
  EXPECT_EQ(FormatSettings().DecimalSeparator, ",");
  // Undoes the changes made above, which would otherwise carry over into later tests.
  FormatSettings() = before;
}

}  // namespace
}  // namespace mirels
