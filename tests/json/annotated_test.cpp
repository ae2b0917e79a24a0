/*
 * Runs JSON documents through the annotation processor, which takes members named "$field-prop"
 * out of the data and acts on them. An order annotation moves its field, a dtype annotation runs a
 * named converter, and the annotations are kept in one record per document unless the caller
 * declines. joInfo finds that record by the document, so a test passes the same shared pointer to
 * parse and to joInfo. Later tests cover writing annotations back, turning arrays into keyed
 * objects, text output, unescaping, the parser's limits and the published member tables.
 */
#include <gtest/gtest.h>

#include "foundation/json/annotated.h"

namespace mirels {
namespace {

// Uses EXPECT because ASSERT cannot be used in a function that returns a value; a bad text is
// reported and the discarded value is still returned.
std::shared_ptr<JsonValue> Doc(std::string_view text) {
  auto v = std::make_shared<JsonValue>(JsonParse(text));
  EXPECT_FALSE(v->is_discarded()) << text;
  return v;
}

// Comparing the text checks member order and duplicate names as well as the values.
std::string Compact(const JsonValue& v) { return JsonText(v, jsontext::kReadableEscapes); }

// The property is what follows the first hyphen, so "$a-b-c" gives "b-c", and only a name that
// starts with "$" has one. Surrounding quotes are ignored. "x$a-hl" has no property, and its field
// is the whole name without "$" and "-".
TEST(AnnotatedJson, AnnotationNames) {
  struct Case {
    const char* name;
    const char* prop;
    const char* field;
  } cases[] = {
      {"$price-dtype", "dtype", "price"}, {"price", "", "price"}, {"$price", "", "price"},
      {"\"$a-order\"", "order", "a"},     {"$a-b-c", "b-c", "a"}, {"x$a-hl", "", "xahl"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tAJO::isProp(c.name), c.prop) << c.name;
    EXPECT_EQ(tAJO::propField(c.name), c.field) << c.name;
  }
}

// Order "0" is a position counted from zero, so a moves ahead of b. The annotation leaves the
// document in both runs; noinfo only decides whether the record keeps it, and Prop gives "" for
// what is absent.
TEST(AnnotatedJson, OrderMovesTheFieldAndIsRecordedUnlessNoInfo) {
  for (bool noinfo : {false, true}) {
    tAJO ajo;
    auto doc = Doc(R"({"b":1,"a":2,"$a-order":"0"})");
    ajo.parse(doc, noinfo);
    EXPECT_EQ(Compact(*doc), R"({"a":2,"b":1})");
    EXPECT_EQ(ajo.joInfo(doc)->Prop("a", "order"), noinfo ? "" : "0");
  }
}

TEST(AnnotatedJson, NestedAnnotationsGoToTheRootRecordAndBadOrderFails) {
  tAJO ajo;
  // The plain 5 in the list has to be passed over. No converter is called "nothing", so y keeps
  // its value, but the annotation is still recorded.
  auto doc = Doc(R"({"list":[{"x":1,"$x-hl":2},5],"inner":{"y":true,"$y-dtype":"nothing"}})");
  ajo.parse(doc, false);
  EXPECT_EQ(Compact(*doc), R"({"list":[{"x":1},5],"inner":{"y":true}})");
  TAJInfo* info = ajo.joInfo(doc);
  EXPECT_EQ(info, ajo.joInfo(doc));
  EXPECT_EQ(info->getHL("x"), 2);
  EXPECT_EQ(info->Prop("y", "dtype"), "nothing");

  // A text that is no number, a position beyond the only member and a negative one must all throw
  // rather than be ignored.
  for (const char* bad : {R"({"a":1,"$a-order":"x"})", R"({"a":1,"$a-order":5})", R"({"a":1,"$a-order":-1})"}) {
    auto d = Doc(bad);
    EXPECT_ANY_THROW(ajo.parse(d, true)) << bad;
  }
}

class Doubler : public tAJC {
 public:
  JsonValue Convert(const JsonValue& jv) override { return 2 * jv.get<int>(); }
};

TEST(AnnotatedJson, DtypeRunsTheNamedConverterOnly) {
  tAJO ajo;
  {
    // The block limits the converter's life. Lookup returns the object's own address, so it must
    // still exist while parse runs.
    Doubler twice;
    twice.SetName("twice");
    EXPECT_EQ(tAJO::GetAJC("twice"), &twice);
    auto doc = Doc(R"({"price":21,"$price-dtype":"twice","n":3,"$n-dtype":"unknown"})");
    ajo.parse(doc, false);
    EXPECT_EQ(Compact(*doc), R"({"price":42,"n":3})");
  }
  EXPECT_EQ(tAJO::GetAJC("twice"), nullptr);  // gone with its converter
}

TEST(AnnotatedJson, LevelsAndPrepareWriteTheAnnotationsBack) {
  tAJO ajo;
  auto doc = Doc(R"({"a":1,"rows":[{"r":1,"sub":[{"s":0}]},[{"deep":0}]],"$a-hl":"9"})");
  TAJInfo* info = ajo.joInfo(doc);
  // The document was never parsed, so its "$a-hl" of 9 has not reached the record and the level
  // reads -1, the value for no level.
  EXPECT_EQ(info->getHL("a"), -1);
  EXPECT_FALSE(info->isHL("a"));
  info->hl2("a");
  EXPECT_EQ(info->getHL("a"), 2);
  EXPECT_TRUE(info->isHL("a"));
  EXPECT_EQ(info->getHL(""), -1);
  info->AddProp("b", "hl", "x");
  // A level that is not a number also reads as -1, though its text is kept and written back by
  // prepare.
  EXPECT_EQ(info->getHL("b"), -1);
  // Writes the record's annotations into the root and the objects in its arrays, even those
  // without a field a or b. The root's old "9" is replaced by "2".
  info->prepare();
  EXPECT_TRUE(info->prepared);
  EXPECT_EQ(Compact(*doc),
            R"({"a":1,"rows":[{"r":1,"sub":[{"s":0,"$a-hl":"2","$b-hl":"x"}],"$a-hl":"2","$b-hl":"x"},)"
            R"([{"deep":0}]],"$a-hl":"2","$b-hl":"x"})");  // arrays reached through objects only
}

TEST(AnnotatedJson, ArrayToList) {
  tAJO ajo;
  TAJInfo* info = ajo.ArraytoList(R"([{"id":"k1","v":1},{"id":"k2","v":2},3,{"v":4},{"id":"k1","v":5}])", "id");
  // Each element's id becomes its member name and is taken out of the element. The 3 and the
  // object without an id are skipped, and the repeated k1 is kept as a second member, not merged.
  EXPECT_EQ(Compact(*info->jv), R"({"k1":{"v":1},"k2":{"v":2},"k1":{"v":5}})");
  EXPECT_EQ(info->getHL("k2"), 1);
  EXPECT_EQ(info->Prop("k2", "order"), "0");
  EXPECT_ANY_THROW(ajo.ArraytoList("{}", "id"));
}

TEST(AnnotatedJson, JoInfoOfTextThatIsNoJson) {
  tAJO ajo;
  EXPECT_EQ(ajo.joInfo(std::string_view("{nope")), nullptr);
  TAJInfo* info = ajo.joInfo(std::string_view(R"({"a":"x\"y","$a-hl":1})"));
  ASSERT_NE(info, nullptr);
  EXPECT_EQ(info->jv->size(), 2u);  // not stripped
  // By default the escapes are removed from the output, so this text is for reading and cannot be
  // parsed again.
  EXPECT_EQ(info->jvString(), "{\r\n  \"a\": \"x\"y\",\r\n  \"$a-hl\": 1\r\n}");
  // The options are read at each call, so a change shows in the next text. An indent of 0 drops
  // the leading spaces but keeps the line breaks.
  info->StringOptions->indent = 0;
  info->StringOptions->RemoveEsc = false;
  EXPECT_EQ(info->jvString(), "{\r\n\"a\": \"x\\\"y\",\r\n\"$a-hl\": 1\r\n}");
}

// The second argument replaces each \n, while \r is dropped. Outer quotes stay in place, and a
// surrogate pair becomes one four-byte UTF-8 character.
TEST(AnnotatedJson, Unescape) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"a\\tb", "a\tb"},       {"a\\nb", "a<br>b"},
      {"a\\u0041", "aA"},      {"\"q\\/\\\\\\\"\"", "\"q/\\\"\""},
      {"a\\rb", "ab"},         {"", ""},
      {"\\u00e9", "\xC3\xA9"}, {"\\ud83d\\ude00", "\xF0\x9F\x98\x80"},
  };
  for (const auto& c : cases) EXPECT_EQ(TAJInfo::JSONUnescape(c.in, "<br>"), c.out) << c.in;

  // The position counts from 1 and points at the backslash: in "a\b" that is 2. Neither \b nor \f
  // is accepted here.
  struct Bad {
    const char* in;
    const char* message;
  } bad[] = {
      {"\"x\\\"", "Invalid escape at position 3"}, {"a\\", "Invalid escape at position 2"},
      {"a\\b", "Invalid escape at position 2"},    {"a\\u004", "Invalid escape at position 2"},
      {"\\f", "Invalid escape at position 1"},     {"\\uzz00", "'$zz00' is not a valid integer value"},
  };
  for (const auto& b : bad) {
    try {
      TAJInfo::JSONUnescape(b.in, "\r\n");
      // Without this, an input that raised nothing would pass unnoticed.
      ADD_FAILURE() << b.in;
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), b.message) << b.in;
    }
  }
}

TEST(AnnotatedJson, ParserRejectsWhatIsNoJson) {
  for (const char* bad : {"", "{", "[1,]", "{\"a\" 1}", "01", "\"\x01\"", "1 2", "tru"}) {
    EXPECT_TRUE(JsonParse(bad).is_discarded()) << bad;
    EXPECT_EQ(aJ().joInfo(std::string_view(bad)), nullptr) << bad;
  }
  // Very deep nesting must come back as a discarded value, not exhaust the stack.
  std::string deep(100000, '[');
  EXPECT_TRUE(JsonParse(deep).is_discarded());
  JsonValue v = JsonParse(R"( {"n":-1.5e3,"s":"\u00e9\n","t":true,"z":null,"e":[],"o":{}} )");
  ASSERT_FALSE(v.is_discarded());
  // Numbers are written by the program's one float text.
  EXPECT_EQ(Compact(v), R"({"n":-1500,"s":"é\n","t":true,"z":null,"e":[],"o":{}})");
}

// The processor's side records and a record's document, annotations and
// options are published fields: the dumps and the inspector walk them.
TEST(AnnotatedJson, PublishedFieldsInTheMemberTables) {
  const ClassInfo* info = TAJInfo::staticClassInfo();
  for (const char* name : {"jv", "Props", "StringOptions"}) {
    const MemberInfo* m = info->findField(name);
    ASSERT_NE(m, nullptr) << name;
    EXPECT_EQ(m->visibility, Visibility::Published) << name;
    EXPECT_EQ(m->kind, MemberKind::Field) << name;
    EXPECT_TRUE(m->readable()) << name;
  }
  const MemberInfo* list = tAJO::staticClassInfo()->findField("infoList");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->visibility, Visibility::Published);
  ASSERT_TRUE(list->items && list->items->isObjectList());

  tAJO ajo;
  auto doc = Doc(R"({"b":1,"$b-hl":"2"})");
  ajo.parse(doc, false);
  TAJInfo* rec = ajo.joInfo(doc);
  // parse and joInfo share one record, so the list holds exactly one. The member tables belong to
  // the class, which is why every read is given the object.
  ASSERT_EQ(list->items->count(&ajo), 1);
  EXPECT_EQ(list->items->itemObject(&ajo, 0), rec);

  EXPECT_EQ(info->findField("jv")->get(rec).toString(), R"({"b":1})");
  EXPECT_EQ(info->findField("jv")->typeName, "TJSONValue");
  const MemberInfo* props = info->findField("Props");
  ASSERT_TRUE(props->items);
  ASSERT_EQ(props->items->count(rec), 1);
  // An annotation is kept as one "name=value" text under its full name.
  EXPECT_EQ(props->items->itemValue(rec, 0).toString(), "$b-hl=2");
  EXPECT_EQ(info->findField("StringOptions")->getObject(rec), rec->StringOptions.get());
}

}  // namespace
}  // namespace mirels
