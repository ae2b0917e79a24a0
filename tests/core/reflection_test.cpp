/*
 * Checks the class information that lets code find, read and write members by name. Small classes
 * are declared with MIRELS_CLASS, and a MIRELS_DEFINE_CLASS block for each lists its fields and
 * properties; the tests then look members up through ClassInfo and use them on live objects. The
 * order of the lines in those blocks matters, because the tests compare whole lists of names.
 */
#include <gtest/gtest.h>

#include "core/object.h"

using namespace mirels;

namespace {

class TBase : public TObject {
  MIRELS_CLASS(TBase)
 public:
  std::string FName;
  std::int32_t FCount = 0;
  std::string GetName() const { return FName; }
  void SetName(std::string v) { FName = std::move(v); }
  std::int32_t GetCount() const { return FCount; }
};

class TChild : public TBase {
  MIRELS_CLASS(TChild)
 public:
  bool FFlag = false;
  TBase* FOther = nullptr;
  bool GetFlag() const { return FFlag; }
  // Throws on purpose, to show that an exception in a getter reaches the caller of get().
  std::string GetBroken() const { throw std::runtime_error("getter failed"); }
  TBase* GetOther() const { return FOther; }
};

}  // namespace

MIRELS_DEFINE_CLASS(TBase, "test.unit", TObject) {
  c.field("FName", &TBase::FName);
  c.field("FCount", &TBase::FCount, Visibility::Protected);
  c.property("Name", &TBase::GetName, &TBase::SetName);
  // Without a setter the property is read-only, which writable() reports below.
  c.property("Count", &TBase::GetCount);
}

MIRELS_DEFINE_CLASS(TChild, "test.unit", TBase) {
  c.field("FFlag", &TChild::FFlag);
  c.field("FOther", &TChild::FOther);
  c.property("Zeta", &TChild::GetFlag);
  c.property("broken", &TChild::GetBroken);
  c.property("Other", &TChild::GetOther);
}

static std::vector<std::string> names(const std::vector<const MemberInfo*>& ms) {
  std::vector<std::string> out;
  for (auto* m : ms) out.push_back(m->name);
  return out;
}

TEST(Reflection, ClassNamesAndAncestry) {
  TChild c;
  EXPECT_EQ(c.ClassName(), "TChild");
  EXPECT_EQ(c.classInfo()->unitName, "test.unit");
  EXPECT_TRUE(c.classInfo()->isOrDescendsFrom("TBase"));
  EXPECT_TRUE(c.classInfo()->isOrDescendsFrom("TObject"));
  EXPECT_FALSE(c.classInfo()->isOrDescendsFrom("tbase"));  // names compare exactly
}

TEST(Reflection, MemberOrders) {
  const ClassInfo* ci = TChild::staticClassInfo();
  // With true the class's own fields come before the inherited ones; with false, in the next
  // check, the ancestor's properties come first. Within one class the order of definition is kept.
  EXPECT_EQ(names(ci->allFields(true)), (std::vector<std::string>{"FFlag", "FOther", "FName", "FCount"}));
  // The sorted list below ignores case: by character code "broken" would come last, after "Zeta".
  EXPECT_EQ(names(ci->allProperties(false)), (std::vector<std::string>{"Name", "Count", "Zeta", "broken", "Other"}));
  EXPECT_EQ(names(ci->publishedPropertiesSorted()),
            (std::vector<std::string>{"broken", "Count", "Name", "Other", "Zeta"}));
}

TEST(Reflection, KindsTypeNamesAndAccess) {
  TChild c;
  const ClassInfo* ci = c.classInfo();
  // Property lookup ignores case, unlike the class names in isOrDescendsFrom.
  const MemberInfo* name = ci->findProperty("NAME");
  // ASSERT leaves the test here, since the lines below dereference the pointer.
  ASSERT_NE(name, nullptr);
  EXPECT_EQ(name->typeName, "string");
  EXPECT_EQ(name->typeKind, TypeKind::UString);
  name->set(&c, Variant("abc"));
  EXPECT_EQ(name->get(&c).toString(), "abc");

  const MemberInfo* count = ci->findProperty("count");
  ASSERT_NE(count, nullptr);
  EXPECT_FALSE(count->writable());
  EXPECT_EQ(ci->findField("FFlag")->typeName, "Boolean");
  EXPECT_EQ(ci->findField("FCount")->visibility, Visibility::Protected);

  const MemberInfo* other = ci->findProperty("Other");
  EXPECT_EQ(other->typeKind, TypeKind::Class);
  EXPECT_EQ(other->objectClass, TBase::staticClassInfo());
  TBase b;
  c.FOther = &b;
  EXPECT_EQ(other->getObject(&c), &b);

  EXPECT_THROW(ci->findProperty("broken")->get(&c), std::runtime_error);
}

TEST(Reflection, RegistryCreatesByName) {
  // Registration must come first, as create() finds the class by its name. It returns an owning
  // raw pointer, which the unique_ptr takes over.
  RegisterClass<TChild>();
  std::unique_ptr<TObject> o(ClassRegistry::instance().create("TChild"));
  EXPECT_EQ(o->ClassName(), "TChild");
  EXPECT_NE(dynamic_cast<TChild*>(o.get()), nullptr);
  try {
    ClassRegistry::instance().create("TNoSuchClass");
    // Reached only if create() did not throw; without it the test would pass silently. The catch
    // is written out so that the name carried by the exception can be checked.
    FAIL();
  } catch (const EClassNotFound& e) {
    EXPECT_EQ(e.className, "TNoSuchClass");
  }
}

// Nothing is compared: the test passes if both calls return without an exception.
TEST(Reflection, QuernWithoutLoggerIsSilent) {
  TChild c;
  c.quern().Send("hello");
  c.quern().error("name", Variant(1));
}

namespace {
class TNode : public TObject {
  MIRELS_CLASS(TNode)
 public:
  TNode* FNext = nullptr;
  // The word class declares TPeer in the enclosing namespace, so the pointer can be used before
  // the class is defined below.
  class TPeer* FPeer = nullptr;
};
class TPeer : public TObject {
  MIRELS_CLASS(TPeer)
 public:
  TNode* FBack = nullptr;
};
}  // namespace

MIRELS_DEFINE_CLASS(TNode, "test.unit", TObject) {
  c.field("FNext", &TNode::FNext);
  c.field("FPeer", &TNode::FPeer);
}
MIRELS_DEFINE_CLASS(TPeer, "test.unit", TObject) { c.field("FBack", &TPeer::FBack); }

// The classes form a ring: TNode points to itself and to TPeer, which points back. Looking up
// objectClass must end rather than recurse, and must give the one ClassInfo of each class, hence
// the comparison by address.
TEST(Reflection, MembersOfTheirOwnOrAReferringClass) {
  const ClassInfo* node = TNode::staticClassInfo();
  EXPECT_EQ(node->findField("FNext")->objectClass, node);
  EXPECT_EQ(node->findField("FNext")->typeName, "TNode");
  const ClassInfo* peer = node->findField("FPeer")->objectClass;
  EXPECT_EQ(peer, TPeer::staticClassInfo());
  EXPECT_EQ(peer->findField("FBack")->objectClass, node);
}

namespace {

class TPair : public TObject {
  MIRELS_CLASS(TPair)
 public:
  std::string FText;
  std::string FChecked;
  double FWhen = 0;
  TBase* FRef = nullptr;
  int setterCalls = 0;
  // The prefix and the counter show whether a write went through the setter or straight to the
  // field.
  void SetChecked(std::string v) {
    ++setterCalls;
    FChecked = "checked:" + v;
  }
};

}  // namespace

// The four lines cover the forms of the call: no setter given, a setter method, a null setter with
// an explicit type name, and NoSetter. Leaving the setter out still gives a writable property that
// stores directly, as "Text" shows; NoSetter makes the property read-only while its field stays
// writable.
MIRELS_DEFINE_CLASS(TPair, "test.unit", TObject) {
  c.fieldWithProperty("FText", "Text", &TPair::FText);
  c.fieldWithProperty("FChecked", "Checked", &TPair::FChecked, &TPair::SetChecked);
  // FWhen is a plain double, so the type name has to be given; both the field and the property
  // report it.
  c.fieldWithProperty("FWhen", "When", &TPair::FWhen, nullptr, "TDateTime");
  c.fieldWithProperty("FRef", "Ref", &TPair::FRef, NoSetter);
}

// One line declares the private field and the published property over it.
TEST(Reflection, FieldWithProperty) {
  TPair p;
  const ClassInfo* ci = p.classInfo();
  EXPECT_EQ(names(ci->allFields()), (std::vector<std::string>{"FText", "FChecked", "FWhen", "FRef"}));
  EXPECT_EQ(names(ci->allProperties()), (std::vector<std::string>{"Text", "Checked", "When", "Ref"}));
  // The fields are private to reflection although the C++ members are public: visibility comes
  // from the definition, not from the C++ access.
  for (const MemberInfo* f : ci->allFields()) EXPECT_EQ(f->visibility, Visibility::Private) << f->name;
  for (const MemberInfo* m : ci->allProperties()) {
    EXPECT_TRUE(m->isPublished()) << m->name;
    EXPECT_EQ(m->kind, MemberKind::Property) << m->name;
  }

  ci->findProperty("Text")->set(&p, Variant(std::string("direct")));
  EXPECT_EQ(p.FText, "direct");
  EXPECT_EQ(ci->findField("FText")->get(&p).toString(), "direct");

  ci->findProperty("Checked")->set(&p, Variant(std::string("x")));
  EXPECT_EQ(p.FChecked, "checked:x");  // through the setter
  EXPECT_EQ(p.setterCalls, 1);
  ci->findField("FChecked")->set(&p, Variant(std::string("raw")));  // the field itself is written directly
  EXPECT_EQ(p.FChecked, "raw");
  EXPECT_EQ(p.setterCalls, 1);

  EXPECT_EQ(ci->findProperty("When")->typeName, "TDateTime");
  EXPECT_EQ(ci->findField("FWhen")->typeName, "TDateTime");

  TBase other;
  p.FRef = &other;
  const MemberInfo* ref = ci->findProperty("Ref");
  EXPECT_EQ(ref->getObject(&p), &other);
  EXPECT_FALSE(ref->writable());
  EXPECT_TRUE(ci->findField("FRef")->writable());
}
