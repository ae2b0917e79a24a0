/*
 * Checks the serializer against the fixture classes, in both directions. Most writing tests parse
 * the output again and compare values, while those concerned with escaping, layout or single
 * values compare the exact text. Reading tests start from values that the document should replace
 * or leave alone, then look at the object, at the exception or at the log. Options are passed by
 * pointer and collect the log, so they are declared before the serializer that uses them.
 */
#include <gtest/gtest.h>

#include "core/datetime.h"
#include "foundation/json/serializer.h"
#include "serial_fixture.h"

using namespace mirels;
using namespace mirels::sertest;

namespace {

// Parsing the result frees the tests from spacing and escapes. The constructor argument true
// writes enumerations by name; ValueForms passes false to get the ordinal.
JsonValue Write(TObject* o, tSerializeroptions* so = nullptr) {
  TJsonSerializer sz(slPublishedProperty, true);
  if (so) sz.SetO(so);
  return JsonParse(sz.ObjectToJson(o));
}

// Keeps the order of the document, so the tests can check the sequence of members as well as their
// presence.
std::vector<std::string> Keys(const JsonValue& j) {
  std::vector<std::string> out;
  for (const auto& [k, v] : j.items()) out.push_back(k);
  return out;
}

// Returns "" when nothing was thrown. Exceptions of other types are not caught and fail the test.
std::string ReadError(TObject* o, const std::string& text) {
  TJsonSerializer sz;
  try {
    sz.JsonToObject(o, text);
  } catch (const EJsonDeserializeError& e) {
    return e.what();
  }
  return "";
}

}  // namespace

TEST(Serializer, WritesBaseClassFirstWithNamesCommentsAndExclusions) {
  TThing t;
  t.Name = "n";
  t.Count = 3;
  t.Color = clBlue;
  t.Renamed = "r";
  JsonValue j = Write(&t);
  // Base class first; RefCount, Hidden (not serializable), Broken (getter
  // fails), null objects and the event are left out; the comment precedes X.
  EXPECT_EQ(Keys(j), (std::vector<std::string>{"Name", "Count", "Big", "Color", "Flag", "When", "Ratio", "#Comment#->X",
                                               "X", "ReadOnly", "Colors", "Id", "Rec", "Arr", "Items", "Tags"}));
  EXPECT_EQ(j["Color"], "clBlue");
  EXPECT_EQ(j["Flag"], false);
  EXPECT_TRUE(j["When"].is_null());  // a zero date-time
  EXPECT_EQ(j["#Comment#->X"], "a note");
  EXPECT_EQ(j["Id"], "{00000000-0000-0000-0000-000000000000}");
  EXPECT_EQ(j["Rec"], JsonValue::parse(R"({"a":0,"s":""})"));  // "m" is excluded by default
  // A set is one text in brackets, not a JSON array, so the empty set is "[]" in quotes.
  EXPECT_EQ(j["Colors"], "[]");
}

TEST(Serializer, ValueForms) {
  TThing t;
  t.When = EncodeDateTime(2024, 6, 20, 13, 5, 9, 123);
  t.Ratio = 1.5;
  t.Big = 1234567890123LL;
  // Bits 0 and 2, which are clRed and clBlue; clGreen at bit 1 is left out.
  t.Colors = 0b101;
  t.Tags = {"a", "b"};
  t.Id = StringToGUID("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
  JsonValue j = Write(&t);
  EXPECT_EQ(j["When"], "2024-06-20T13:05:09.123Z");
  EXPECT_EQ(j["Ratio"], 1.5);
  EXPECT_EQ(j["Big"], 1234567890123LL);
  EXPECT_EQ(j["Colors"], "[clRed,clBlue]");
  EXPECT_EQ(j["Tags"], JsonValue::parse(R"(["a","b"])"));
  t.Arr.fArray = {1, 2};
  // Written again, because j was made before Arr was filled.
  EXPECT_EQ(Write(&t)["Arr"], JsonValue::parse("[1,2]"));
  EXPECT_EQ(j["Id"], "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");

  TJsonSerializer numbers(slPublishedProperty, false);
  t.Color = clGreen;
  EXPECT_EQ(JsonParse(numbers.ObjectToJson(&t))["Color"], 1);
}

TEST(Serializer, EachObjectOnceAndNoEndlessCycles) {
  TThing t, shared;
  // Lives on the stack, which is fine since the destructor of TThing deletes Owned and OwnedList
  // but not Next or Other.
  shared.Name = "s";
  t.Next = &t;  // refers to itself
  t.Other = &shared;
  t.Owned = nullptr;
  TItemList* list = new TItemList();
  list->Add("x");
  list->items.push_back(nullptr);  // an empty slot is skipped
  // From here t owns the list and deletes it.
  t.OwnedList = list;
  JsonValue j = Write(&t);
  EXPECT_FALSE(j.contains("Next"));
  EXPECT_EQ(j["Other"]["Name"], "s");
  EXPECT_EQ(j["OwnedList"], JsonValue::parse(R"([{"Name":"x","Size":0}])"));

  // Unique off: a self reference still ends instead of recursing.
  tSerializeroptions so;
  so.Unique = false;
  t.Next = &t;
  JsonValue u = Write(&t, &so);
  EXPECT_FALSE(u.contains("Next"));
}

TEST(Serializer, SameObjectTwiceInAnArrayIsNullTheSecondTime) {
  TThing t;
  auto* list = new TItemList();
  list->Add("a");
  t.OwnedList = list;
  TItem* a = list->items[0].get();
  t.Other = nullptr;
  // A list whose two slots hold one object.
  list->items.emplace_back(a);
  TJsonSerializer sz;
  std::string text = sz.ObjectToJson(list);
  // Both slots own the same item, so one must let go before t deletes the list, or the item would
  // be deleted twice.
  list->items[1].release();
  // The repeat becomes null and keeps its place in the array, unlike an empty slot, which is
  // skipped.
  EXPECT_EQ(text, R"([{"Name":"a","Size":0},null])");
}

TEST(Serializer, TextFormsEscapedAndPlain) {
  TItem it("\xC3\xA9/\"\\\x01\t\xF0\x9F\x98\x80");
  TJsonSerializer sz;
  // Characters beyond U+FFFF need two escapes: U+1F600 less 0x10000 is 0xF600, whose upper ten
  // bits give D83D and lower ten DE00. The slash is escaped too.
  EXPECT_EQ(sz.ObjectToJson(&it), "{\"Name\":\"\\u00E9\\/\\\"\\\\\\u0001\\t\\uD83D\\uDE00\",\"Size\":0}");
  EXPECT_EQ(sz.O()->JS, sz.ObjectToJson(&it));
  TJsonSerializer plain;
  // The plain form leaves non-ASCII and control 01 as raw bytes but still escapes slash, quote,
  // backslash and tab.
  EXPECT_EQ(plain.ObjectToJsonString(&it), "{\"Name\":\"\xC3\xA9\\/\\\"\\\\\x01\\t\xF0\x9F\x98\x80\",\"Size\":0}");
  EXPECT_EQ(plain.ObjectToJson(&it, true),
            "{\n  \"Name\": \"\\u00E9\\/\\\"\\\\\\u0001\\t\\uD83D\\uDE00\",\n  \"Size\": 0\n}");
}

TEST(Serializer, ErrorsAndDebugLines) {
  TThing t;
  tSerializeroptions so;
  // With this set, a member whose getter fails is written as "Serial error" instead of being left
  // out.
  so.IncErrors = true;
  so.LogErrors = true;
  so.ExProps()->Add("Count");
  JsonValue j = Write(&t, &so);
  EXPECT_EQ(j["Broken"], "Serial error");
  EXPECT_FALSE(j.contains("Count"));
  // IndexOf wants the entire line, so the wording and the two spaces before the name matter.
  EXPECT_GE(so.Log()->IndexOf("***ERROR*** TThing:  Broken"), 0);

  so.ExClasses()->Add("TITEM");  // compared without regard to case
  t.Owned = new TItem("o");
  EXPECT_FALSE(Write(&t, &so).contains("Owned"));

  TJsonSerializer sz;
  TValueRef v;
  // A kind without a JSON form must throw and not yield empty text; FAIL covers the case that
  // nothing is thrown.
  v.kind = TypeKind::Array;
  v.typeName = "TStatic";
  try {
    sz.ValueToJson(v);
    FAIL();
  } catch (const EJsonSerializeError& e) {
    EXPECT_STREQ(e.what(), "Not supported data type \"TStatic\"");
  }
  EXPECT_EQ(sz.ValueToJson(TValueRef::Object(nullptr)), "null");
}

TEST(Serializer, ReadsMembersIgnoringCaseAndLeavesReadOnlyAlone) {
  TThing t;
  TJsonSerializer sz;
  sz.JsonToObject(&t, R"({"NAME":"n","count":4,"color":"CLBLUE","Flag":true,"X":"r","ReadOnly":"w",
     "RefCount":1,"When":"2024-06-20T13:05:09.123Z","Ratio":2.25,"Colors":"[clGreen]",
     "Id":"{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}","Rec":{"a":5,"S":"q"},"Tags":["p","q"],
     "Hidden":"h","Big":"77","Arr":[3,4]})");
  EXPECT_EQ(t.Arr.fArray, (std::vector<std::int32_t>{3, 4}));
  EXPECT_EQ(t.Name, "n");
  EXPECT_EQ(t.Count, 4);
  EXPECT_EQ(t.Color, clBlue);
  EXPECT_TRUE(t.Flag);
  EXPECT_EQ(t.Renamed, "r");
  EXPECT_EQ(t.ReadOnly, "ro");
  // The document says 1, but RefCount is excluded when reading as well as when writing, so the
  // initial 7 stays.
  EXPECT_EQ(t.RefCount, 7);
  EXPECT_EQ(t.Hidden, "h");  // annotations play no part in reading
  EXPECT_DOUBLE_EQ(t.When, EncodeDateTime(2024, 6, 20, 13, 5, 9, 123));
  EXPECT_DOUBLE_EQ(t.Ratio, 2.25);
  // clGreen has ordinal 1, so its bit is 1 << 1 = 2.
  EXPECT_EQ(t.Colors, 2u);
  EXPECT_EQ(GUIDToString(t.Id), "{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
  EXPECT_EQ(t.Rec.a, 5);
  EXPECT_EQ(t.Rec.s, "q");
  EXPECT_EQ(t.Tags, (std::vector<std::string>{"p", "q"}));
  // Given as the text "77"; a number in quotes is converted.
  EXPECT_EQ(t.Big, 77);
}

TEST(Serializer, EnumerationsByOrdinalOrNameAndUnknownNames) {
  struct Case {
    const char* json;
    TColor want;
  } cases[] = {{R"({"Color":2})", clBlue},
               {R"({"Color":"clblue"})", clBlue},
               {R"({"Color":"2"})", clBlue},
               {R"({"Color":"nope"})", clGreen},
               {R"({"When":null})", clGreen}};
  for (const auto& c : cases) {
    TThing t;
    // Starts from clGreen, which is neither the default clRed nor the clBlue being read, so an
    // untouched value can be told from a reset one.
    t.Color = clGreen;
    TJsonSerializer().JsonToObject(&t, c.json);
    EXPECT_EQ(t.Color, c.want) << c.json;
  }
}

TEST(Serializer, ReadingObjectsAndLists) {
  TThing t;
  t.Items.push_back(std::make_unique<TItem>("old"));
  TJsonSerializer sz;
  sz.JsonToObject(&t, R"({"Items":[{"Name":"a"},{"name":"b","Size":2}],
                         "Owned":{"Name":"o"},"OwnedList":[{"Name":"l"}],"ownedlist":[{"Name":"ignored"}]})");
  // Two and not three: "old" was removed before the array was read in.
  ASSERT_EQ(t.Items.size(), 2u);
  EXPECT_EQ(t.Items[1]->Name, "b");
  EXPECT_EQ(t.Items[1]->Size, 2);
  // Owned was null, so reading created the object; t deletes it in its destructor.
  ASSERT_NE(t.Owned, nullptr);
  EXPECT_EQ(t.Owned->Name, "o");
  ASSERT_NE(t.OwnedList, nullptr);
  ASSERT_EQ(t.OwnedList->items.size(), 1u);
  EXPECT_EQ(t.OwnedList->items[0]->Name, "l");

  // The nested list member must match the property's name exactly.
  TThing u;
  TJsonSerializer().JsonToObject(&u, R"({"items":[{"Name":"a"}]})");
  EXPECT_TRUE(u.Items.empty());

  // An array refills a list object, and changes nothing for other objects.
  TItemList list;
  list.Add("gone");
  sz.JsonToObject(&list, R"([{"Name":"1"},{"Name":"2"}])");
  ASSERT_EQ(list.items.size(), 2u);
  EXPECT_EQ(list.items[0]->Name, "1");
  TItem item("keep");
  sz.JsonToObject(&item, R"([{"Name":"1"},{"Name":"2"}])");
  EXPECT_EQ(item.Name, "keep");

  // Given a class instead of an object, the serializer creates one and the caller has to delete
  // it.
  TObject* made = sz.JsonToObject(TItem::staticClassInfo(), R"({"Name":"new","Size":3})");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(static_cast<TItem*>(made)->Size, 3);
  delete made;
  // An empty object and broken text both give null here without an exception, whereas broken text
  // read into an existing object throws.
  EXPECT_EQ(sz.JsonToObject(TItem::staticClassInfo(), "{}"), nullptr);
  EXPECT_EQ(sz.JsonToObject(TItem::staticClassInfo(), "{broken"), nullptr);
}

TEST(Serializer, ReadingFailures) {
  TItemList list;
  list.Add("kept");
  TThing t;
  TItem item;
  struct Case {
    TObject* target;
    const char* json;
    const char* message;
  } cases[] = {
      {nullptr, "{}", "Object param cannot be null!"},
      {&item, "12", "Not a valid Json"},
      {&item, "{broken", "Not a valid Json"},
      {&list, R"({"Other":[]})",
       "Deserialize error for object \"TObjectList<TItem>\" : Not valid value for \"List\" List"},
  };
  for (const auto& c : cases) EXPECT_EQ(ReadError(c.target, c.json), c.message) << c.json;
  // The failure comes before the list is cleared, so the old item is still there.
  ASSERT_EQ(list.items.size(), 1u);
  EXPECT_EQ(list.items[0]->Name, "kept");

  // A member that cannot be applied is logged and left out; the others are read.
  struct Skip {
    TObject* target;
    const char* json;
    const char* logged;
  } skips[] = {
      {&item, R"({"Size":"1x","Name":"after"})",
       "***ERROR*** Deserialize error for object \"TItem\" : Deserialize error type \"TItem.Integer\" : "
       "'1x' is not a valid integer value:  Size"},
      {&t, R"({"Name":"before","Rec":5,"Count":3})",
       "***ERROR*** Deserialize error for object \"TThing\" : Not a JSON object for record \"TRec\":  Rec"},
  };
  for (const auto& c : skips) {
    // New options for each case, so a line found in the log belongs to this case.
    tSerializeroptions so;
    so.LogErrors = true;
    TJsonSerializer sz;
    sz.SetO(&so);
    EXPECT_NO_THROW(sz.JsonToObject(c.target, c.json)) << c.json;
    EXPECT_GE(so.Log()->IndexOf(c.logged), 0) << so.Log()->Text();
  }
  // Name follows the bad Size in the document, so its new value shows that reading went on.
  EXPECT_EQ(item.Name, "after");
  EXPECT_EQ(t.Name, "before");
  EXPECT_EQ(t.Count, 3);
}

TEST(Serializer, SingleValues) {
  TJsonSerializer sz;
  auto value = [](TypeKind k, const char* type, Variant v) {
    TValueRef r;
    r.kind = k;
    r.typeName = type;
    r.v = std::move(v);
    return r;
  };
  // TDate and TTime use US text, so 13:05:09 becomes "1:05:09 PM". The empty cases differ: a zero
  // date and a null pointer give null, an empty variant gives "". A Boolean inside a variant also
  // gives null, and 5000000000 shows that integers above 32 bits pass whole.
  struct Case {
    TValueRef v;
    const char* want;
  } cases[] = {
      {value(TypeKind::Float, "TDate", Variant(EncodeDate(2024, 6, 20))), R"("6\/20\/2024")"},
      {value(TypeKind::Float, "TDate", Variant(0.0)), "null"},
      {value(TypeKind::Float, "TTime", Variant(EncodeTime(13, 5, 9, 0))), R"("1:05:09 PM")"},
      {value(TypeKind::Float, "Double", Variant(0.1)), "0.1"},
      {value(TypeKind::Variant, "Variant", Variant(5000000000LL)), "5000000000"},
      {value(TypeKind::Variant, "Variant", Variant(true)), "null"},
      {value(TypeKind::Variant, "Variant", Variant()), R"("")"},
      {value(TypeKind::Pointer, "Pointer", Variant()), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(sz.ValueToJsonString(c.v), c.want) << c.v.typeName;
}
